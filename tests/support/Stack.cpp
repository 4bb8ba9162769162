/*
 * Starts the outside services a test needs through bash scripts, runs programs with their output
 * captured, and talks to the running services through files. Process spawns a child in its own
 * process group, with stdin from /dev/null and stdout and stderr sharing one pipe; a reader thread
 * drains that pipe into a locked string, and Reap, WaitFor and Kill settle the exit code. Peer
 * runs start.sh for one kind of service, keeps the KEY=VALUE lines it prints, and runs stop.sh on
 * Stop or destruction; Prosody, NginxRtmp, Xvfb, PulseNull, Keyring and HttpRecorder are Peers
 * that add arguments and read those values. LessonStack and Instance do the same through
 * lesson.sh. Response tables, holds and queued commands are written under a temporary name and
 * then renamed into place.
 */
#include "tests/support/Stack.h"

#include "platform/TextConvert.h"


#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace melno::test {

namespace {

// The script folder and, below, the build's bin folder are fixed at compile time by macros.
const char* StackScripts() {
  return MELNO_STACK_SCRIPTS;
}

const char* BuildBin() {
  return MELNO_BUILD_BIN;
}

constexpr auto kStartBound = 120s; // start.sh bounds each wait itself (90 s at most); this only catches a hang
// Bounds stop.sh; LessonDown allows four times this (80 s) for a lesson teardown.
constexpr auto kStopBound = 20s;

// Writes `text` as the file `target`, renamed into place: a peer that reads it never takes half.
void WriteWhole(const std::filesystem::path& target, const std::string& text) {
  auto part = target;
  part += ".part";
  std::ofstream(part, std::ios::binary) << text;
  std::filesystem::rename(part, target);
}

std::string Tail(const std::string& text, size_t bytes) {
  // Keeps the last `bytes` characters and marks the cut with a "..." prefix, so the result can be
  // three characters longer than `bytes`.
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// The peers are started by start.sh, which exits at once: they would be orphans reparented to init
// (which in a container may never reap them). As the subreaper, this process reaps them itself.
void BecomeSubreaper() {
  // The static initializer runs the prctl call once per process, however many peers or stacks are
  // built.
  static const bool done = [] {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    return true;
  }();
  (void)done;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  // The four-iterator std::equal returns false when the lengths differ, so "Host" matches "host"
  // but not "hostname".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Splits the head of one recorded request ("METHOD target VERSION\r\nName: value\r\n...\r\n\r\n").
void ParseHead(const std::string& raw, HttpRequest& request) {
  // Only the part before the blank line is parsed; with no blank line the whole text is treated as
  // head.
  auto headEnd = raw.find("\r\n\r\n");
  std::istringstream head(raw.substr(0, headEnd == std::string::npos ? raw.size() : headEnd));
  std::string line;
  std::getline(head, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream requestLine(line);
  // "GET /a?b=1 HTTP/1.1" gives method "GET", target "/a?b=1" and version "HTTP/1.1".
  requestLine >> request.method >> request.target >> request.version;
  auto question = request.target.find('?');
  // With no '?', substr(0, npos) keeps the whole target as path and query stays empty; "/a?b=1"
  // splits into "/a" and "b=1".
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    // Lines without a colon are skipped. Repeated header names are all kept, in order, and Header
    // returns the first.
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t");
    value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }
}

} // namespace

std::string ReadTextFile(const std::filesystem::path& path) {
  // A file that cannot be opened yields an empty string rather than an error, which Requests and
  // Reports rely on for absent files.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string ReadLogFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::u16string units;
  // Reads the file as little-endian 16-bit units, low byte first, starting after its first two
  // bytes; an odd last byte is dropped. The bytes "h\0i\0" after those two give "hi".
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return platform::Utf16ToUtf8(units);
}

bool ProcessAlive(int pid) {
  if (pid <= 0) return false;
  std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the ") " that closes the command name. rfind is used because the name
  // itself may contain ')'.
  auto paren = stat.rfind(')');
  // A missing /proc entry reads as empty text, so a gone process or pid 0 counts as dead.
  if (paren == std::string::npos || paren + 2 >= stat.size()) return false;
  // A zombie ('Z') has exited. It is reaped without blocking and reported as dead, which is what
  // lets the WaitUntil loops in this file finish.
  if (stat[paren + 2] != 'Z') return true;
  waitpid(pid, nullptr, WNOHANG); // ours when this process is the subreaper; harmless otherwise
  return false;
}

LoopbackPort::LoopbackPort(Kind kind) {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  // sin_port is left at zero, so bind lets the kernel pick a free loopback port; getsockname then
  // reads the chosen number back.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      (kind == Kind::Silent && listen(m_fd, 16) != 0)) {
    if (m_fd >= 0) close(m_fd);
    throw std::runtime_error("no loopback port for the test");
  }
  m_port = ntohs(address.sin_port);
}

LoopbackPort::~LoopbackPort() { close(m_fd); }

bool PortAcceptsConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A blocking connect; true only if something is listening on the loopback port.
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

Process::Process(const std::vector<std::string>& argv, const Environment& environment) {
  if (argv.empty()) throw std::invalid_argument("Process: empty command");
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");

  // The child's environment is this process's environment with `environment` laid over it; a key
  // in both takes the given value.
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry; ++entry) {
    std::string text = *entry;
    auto equals = text.find('=');
    if (equals != std::string::npos) merged[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [key, value] : environment) merged[key] = value;
  std::vector<std::string> envText;
  for (const auto& [key, value] : merged) envText.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& text : envText) envp.push_back(text.data());
  envp.push_back(nullptr);
  // posix_spawnp needs non-const char pointers, so argv is copied into strings that live until the
  // spawn returns.
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& text : args) argp.push_back(text.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both stdout and stderr go to the write end, so Output interleaves them. dup2 clears
  // close-on-exec on fds 1 and 2 only, so the pipe's original descriptors do not reach the
  // program.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // A process group id of 0 makes the child lead a new group whose id is its pid; Kill signals
  // -m_pid to reach its descendants too.
  posix_spawnattr_setpgroup(&attributes, 0);
  int error = posix_spawnp(&m_pid, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent closes its copy of the write end, so the reader sees end of file once every
  // descendant holding the pipe has exited.
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    throw std::system_error(error, std::generic_category(), "spawn " + argv[0]);
  }
  m_outputFd = fds[0];
  // The reader thread starts only after m_outputFd is set, because it reads that field through
  // `this`.
  m_reader = std::thread([this] { ReadOutput(); });
}

Process::~Process() {
  // A running child is killed and reaped before the reader is joined, so the destructor does not
  // wait on a live program.
  if (!m_ended) Kill();
  if (m_reader.joinable()) m_reader.join();
  if (m_outputFd >= 0) close(m_outputFd);
}

// Reader thread: collects output until every writer closed the pipe or the program has ended and
// a grandchild still holds the pipe (then it stops after a short grace).
void Process::ReadOutput() {
  std::optional<std::chrono::steady_clock::time_point> giveUpAt;
  char buffer[4096];
  for (;;) {
    pollfd entry{m_outputFd, POLLIN, 0};
    // Polls in 50 ms steps so the loop can notice m_ended even while a descendant keeps the pipe
    // open without writing.
    int ready = poll(&entry, 1, 50);
    if (ready > 0) {
      ssize_t count = read(m_outputFd, buffer, sizeof buffer);
      // read returns 0 at end of file, when every writer has closed; an error ends the thread as
      // well.
      if (count <= 0) return;
      std::lock_guard lock(m_outputLock);
      m_output.append(buffer, static_cast<size_t>(count));
      continue;
    }
    std::lock_guard lock(m_outputLock);
    // The 2 s grace starts at the first idle poll after the exit is recorded, and output that
    // keeps arriving during it is still collected.
    if (m_ended && !giveUpAt) giveUpAt = std::chrono::steady_clock::now() + 2s;
    if (giveUpAt && std::chrono::steady_clock::now() >= *giveUpAt) return;
  }
}

bool Process::Reap(bool block) {
  if (m_ended) return true;
  int status = 0;
  pid_t done = waitpid(m_pid, &status, block ? 0 : WNOHANG);
  if (done != m_pid) return false;
  std::lock_guard lock(m_outputLock);
  // A normal exit gives its status; death by signal gives 128 plus the signal, so SIGKILL (9)
  // gives 137.
  m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Set under m_outputLock because the reader thread reads m_ended under the same lock.
  m_ended = true;
  return true;
}

bool Process::WaitFor(std::chrono::milliseconds timeout) {
  // Checks every 5 ms without blocking. After success the reader is joined, so Output then holds
  // everything the reader gathered.
  if (!WaitUntil([this] { return Reap(false); }, timeout, 5ms)) return false;
  if (m_reader.joinable()) m_reader.join();
  return true;
}

std::string Process::Output() const {
  std::lock_guard lock(m_outputLock);
  return m_output;
}

void Process::Kill() {
  if (m_ended) return;
  kill(-m_pid, SIGKILL);
  // The pid is signalled on its own as well, in case the program moved itself into another process
  // group.
  kill(m_pid, SIGKILL);
  Reap(true);
  if (m_reader.joinable()) m_reader.join();
}

CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const Process::Environment& environment) {
  Process process(argv, environment);
  if (!process.WaitFor(timeout)) {
    process.Kill();
    // A timeout is reported as exit code -1 with whatever output arrived before the kill.
    return {-1, process.Output()};
  }
  return {process.ExitCode(), process.Output()};
}

Peer::Peer(std::string kind, std::vector<std::string> options)
    : m_kind(std::move(kind)), m_dir("melno-" + m_kind) {
  // Must come before Start: the services start.sh leaves running become children of this process
  // only once it is the subreaper.
  BecomeSubreaper();
  Start(options);
}

Peer::~Peer() {
  try {
    Stop();
  } catch (...) {
    // Stop already fell back to SIGKILL; a destructor must not throw.
  }
}

void Peer::Start(const std::vector<std::string>& options) {
  std::vector<std::string> argv{"bash", std::string(StackScripts()) + "/start.sh", m_kind,
                                Dir().string(), "--owner", std::to_string(getpid())};
  argv.insert(argv.end(), options.begin(), options.end());
  CommandResult result = RunCommand(argv, kStartBound);
  if (result.exitCode != 0) {
    // The log tail is read before RunStop(true), which may remove the service's files.
    std::string log = Tail(ReadTextFile(Dir() / (m_kind + ".log")), 3000);
    RunStop(true);
    throw std::runtime_error(m_kind + " did not start (exit " + std::to_string(result.exitCode) +
                             "): " + result.output + "\n--- " + m_kind + " log ---\n" + log);
  }
  m_values.clear();
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    auto equals = line.find('=');
    // start.sh reports its results as KEY=VALUE lines; the text after the first '=' is kept whole,
    // and a later line with the same key wins.
    if (equals != std::string::npos) m_values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  // Every peer needs a PID line: without one Value throws out_of_range, and a non-number makes
  // stoi throw.
  m_pid = std::stoi(Value("PID"));
}

const std::string& Peer::Value(const std::string& key) const {
  auto found = m_values.find(key);
  if (found == m_values.end()) throw std::out_of_range(m_kind + " has no value " + key);
  return found->second;
}

void Peer::RunStop(bool kill) {
  int watchdog = 0;
  // The watchdog pid is read before stop.sh runs. If the file is missing it stays 0, which
  // ProcessAlive treats as dead, so the wait below returns at once.
  std::ifstream(Dir() / "watchdog.pid") >> watchdog;
  std::vector<std::string> argv{"bash", std::string(StackScripts()) + "/stop.sh", Dir().string()};
  if (kill) argv.push_back("--kill");
  RunCommand(argv, kStopBound);
  // Both were reparented to this process (the subreaper): reap them, and nothing else.
  WaitUntil([&] { return !ProcessAlive(watchdog); }, 2s);
  // Reaps the peer if it is already a zombie; whether it is gone is checked by Stop.
  ProcessAlive(m_pid);
}

void Peer::Stop() {
  // m_pid is -1 after a Stop, so a second call, such as the destructor's after an explicit Stop,
  // does nothing.
  if (m_pid <= 0) return;
  RunStop(false);
  // A peer still alive 3 s after stop.sh gets SIGKILL, then up to 3 s more to be reaped.
  if (!WaitUntil([this] { return !ProcessAlive(m_pid); }, 3s)) {
    ::kill(m_pid, SIGKILL);
    WaitUntil([this] { return !ProcessAlive(m_pid); }, 3s);
  }
  m_pid = -1;
}

namespace {

std::vector<std::string> ProsodyArguments(const ProsodyOptions& options) {
  std::vector<std::string> arguments{"--domain", options.domain};
  for (const auto& user : options.users) {
    arguments.push_back("--user");
    arguments.push_back(user.name + ":" + user.password);
  }
  if (options.plain == PlainC2s::Allowed) arguments.push_back("--plain");
  if (options.plain == PlainC2s::Only) arguments.push_back("--no-tls");
  if (!options.contacts.empty()) {
    std::string list;
    // Contacts are joined with commas, so {"a", "b"} becomes "a,b".
    for (const auto& name : options.contacts) list += (list.empty() ? "" : ",") + name;
    arguments.push_back("--contacts");
    arguments.push_back(list);
  }
  if (!options.publicJids) arguments.push_back("--hidden-jids");
  if (!options.extraHost.empty()) {
    arguments.push_back("--extra-host");
    arguments.push_back(options.extraHost);
  }
  // Zero or negative ages leave the option out.
  if (options.historyAge.count() > 0) {
    arguments.push_back("--history-age");
    arguments.push_back(std::to_string(options.historyAge.count()));
  }
  return arguments;
}

} // namespace

Prosody::Prosody(ProsodyOptions options) : Peer("prosody", ProsodyArguments(options)) {
  // USERS lists "name:password" pairs separated by commas, in the order start.sh printed them.
  std::istringstream list(Value("USERS"));
  std::string entry;
  while (std::getline(list, entry, ',')) {
    auto colon = entry.find(':');
    m_users.push_back({entry.substr(0, colon), entry.substr(colon + 1)});
  }
}

int Prosody::Port() const {
  return std::stoi(Value("PORT"));
}

const std::string& Prosody::Password(const std::string& name) const {
  for (const auto& user : m_users) {
    if (user.name == name) return user.password;
  }
  throw std::out_of_range("prosody has no user " + name);
}

NginxRtmp::NginxRtmp() : Peer("nginx", {}) {
  // The port is kept apart from m_values, which a new Start replaces, so Restart can ask for the
  // same number again.
  m_port = std::stoi(Value("PORT"));
}

int NginxRtmp::Port() const {
  return m_port;
}

std::vector<std::filesystem::path> NginxRtmp::RecordedFiles() const {
  std::vector<std::filesystem::path> files;
  std::error_code ignored;
  // With the error_code overload, a missing record folder yields an empty list instead of an
  // exception; the paths are sorted by name.
  for (const auto& entry : std::filesystem::directory_iterator(RecordDir(), ignored)) {
    if (entry.path().extension() == ".flv") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void NginxRtmp::Kill() {
  RunStop(true);
}

void NginxRtmp::Restart() {
  RunStop(true);
  // Starts again on the port clients already know, so they can reconnect after the kill.
  Start({"--port", std::to_string(m_port)});
}

Xvfb::Xvfb(const std::string& screen) : Peer("xvfb", {"--screen", screen}) {}

namespace {

std::vector<std::string> PulseArguments(std::optional<int> toneHz, bool underrunLog) {
  std::vector<std::string> arguments;
  // The tone option is passed only when a frequency is given.
  if (toneHz) arguments.insert(arguments.end(), {"--tone", std::to_string(*toneHz)});
  if (underrunLog) arguments.push_back("--debug-log");
  return arguments;
}

} // namespace

PulseNull::PulseNull(std::optional<int> toneHz, bool underrunLog)
    : Peer("pulse", PulseArguments(toneHz, underrunLog)) {}

std::size_t PulseNull::Underruns(const std::string& name) const {
  // "Implicit underrun of 'NAME'" or "Actual underrun of 'NAME'", once per underrun.
  const std::string log = ReadTextFile(Dir() / "pulse.log");
  const std::string mark = "underrun of '" + name + "'";
  std::size_t count = 0;
  // Counts every place the quoted name occurs in the whole log, one per underrun line as described
  // above.
  for (auto at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) ++count;
  return count;
}

Keyring::Keyring(bool busOnly) : Peer("keyring", busOnly ? std::vector<std::string>{"--bus-only"} : std::vector<std::string>{}) {}

Process::Environment PulseNull::ClientEnvironment() const {
  return {{"PULSE_SERVER", Server()}, {"PULSE_CLIENTCONFIG", Value("PULSE_CLIENTCONFIG")}};
}

std::optional<std::string> HttpRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

HttpRecorder::HttpRecorder() : Peer("http", {}) {}

int HttpRecorder::Port() const {
  return std::stoi(Value("PORT"));
}

void HttpRecorder::SetResponse(const std::string& path, int status, const std::string& body,
                               const std::string& contentType) {
  auto folder = Dir() / "responses";
  std::filesystem::create_directories(folder);
  // Each body gets a new numbered file, so a body the server may still be reading is never
  // rewritten; a later call for the same path replaces its table entry.
  auto file = folder / (std::to_string(++m_bodyCount) + ".body");
  std::ofstream(file, std::ios::binary) << body;
  m_responses[path] = {status, file.string(), contentType};
  WriteResponses();
}

// Written to a side file and renamed over the old one, so the server never reads half a table.
void HttpRecorder::WriteResponses() const {
  std::string json = "{";
  for (const auto& [path, response] : m_responses) {
    // A size over 1 means an entry follows the opening brace, so every entry after the first is
    // preceded by a comma.
    if (json.size() > 1) json += ",";
    json += JsonString(path) + ":{\"status\":" + std::to_string(response.status) +
            ",\"body_file\":" + JsonString(response.bodyFile) +
            ",\"content_type\":" + JsonString(response.contentType) + "}";
  }
  json += "}";
  WriteWhole(Value("RESPONSES"), json);
}

std::string HttpRecorder::Hold(const std::string& path) {
  const auto folder = Dir() / "holds";
  std::filesystem::create_directories(folder);
  // Hold names run test-1, test-2, ... per recorder; Release deletes that file, and deleting one
  // already gone is ignored.
  const std::string name = "test-" + std::to_string(++m_holds);
  WriteWhole(folder / (name + ".json"), "{\"path\": " + JsonString(path) + "}");
  return name;
}

void HttpRecorder::Release(const std::string& hold) {
  std::error_code error;
  std::filesystem::remove(Dir() / "holds" / (hold + ".json"), error);
}

std::vector<HttpRequest> HttpRecorder::Requests() const {
  std::vector<HttpRequest> requests;
  for (int index = 1;; ++index) {
    char stem[16];
    // Recorded requests are numbered 000001, 000002, ...; reading stops at the first number with
    // no .raw file.
    std::snprintf(stem, sizeof stem, "%06d", index);
    auto raw = Dir() / "requests" / (std::string(stem) + ".raw");
    if (!std::filesystem::exists(raw)) break;
    HttpRequest request;
    request.raw = ReadTextFile(raw);
    // A request without a .body file gets an empty body.
    request.body = ReadTextFile(Dir() / "requests" / (std::string(stem) + ".body"));
    ParseHead(request.raw, request);
    requests.push_back(std::move(request));
  }
  return requests;
}

namespace {

// KEY=VALUE lines, taken literally.
std::map<std::string, std::string> ReadValues(const std::filesystem::path& file) {
  std::map<std::string, std::string> values;
  std::istringstream lines(ReadTextFile(file));
  std::string line;
  while (std::getline(lines, line)) {
    auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

// The string values of `key` in a flat JSON text written by our own scripts, in order ("key":
// "value", no escapes in the values).
std::vector<std::string> JsonStrings(const std::string& json, const std::string& key) {
  std::vector<std::string> found;
  std::string pattern = "\"" + key + "\": \"";
  // The match is literal and needs exactly one space after the colon; the value ends at the next
  // quote, or runs to the end of the text if none follows.
  for (auto at = json.find(pattern); at != std::string::npos; at = json.find(pattern, at)) {
    at += pattern.size();
    found.push_back(json.substr(at, json.find('"', at) - at));
  }
  return found;
}

// Runs lesson.sh; throws with its output when it fails.
void RunLesson(const std::vector<std::string>& arguments, const std::string& what) {
  std::vector<std::string> argv{"bash", std::string(StackScripts()) + "/lesson.sh"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // lesson.sh up and instance get three times the single-service start bound, 360 s.
  CommandResult result = RunCommand(argv, 3 * kStartBound);
  if (result.exitCode != 0) {
    throw std::runtime_error(what + " did not start (exit " + std::to_string(result.exitCode) +
                             "): " + Tail(result.output, 3000));
  }
}

// Stops everything lesson.sh started under `dir` and removes it; then reaps those processes,
// which were reparented to this process (the subreaper), and nothing else.
void LessonDown(const std::filesystem::path& dir) {
  std::vector<int> pids;
  std::error_code ignored;
  // The error_code overload makes a missing or unreadable tree yield no pids rather than throw.
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    auto name = it->path().filename();
    // Pids are gathered before "down" runs, since the folder is removed with them.
    if (name != "pid" && name != "extra.pid" && name != "watchdog.pid") continue;
    std::istringstream lines(ReadTextFile(it->path()));
    int pid = 0;
    std::string start;
    while (lines >> pid >> start) pids.push_back(pid);
  }
  RunCommand({"bash", std::string(StackScripts()) + "/lesson.sh", "down", dir.string()}, kStopBound * 4);
  // Each collected pid gets up to 3 s; ProcessAlive reaps it once it becomes a zombie.
  for (int pid : pids) WaitUntil([pid] { return !ProcessAlive(pid); }, 3s);
}

} // namespace

LessonStack::LessonStack(LessonStackOptions options) : m_dir("melno-lesson") {
  BecomeSubreaper();
  std::vector<std::string> arguments{"up", Dir().string(), "--owner", std::to_string(getpid())};
  if (options.autopilot) arguments.push_back("--autopilot");
  arguments.insert(arguments.end(), {"--teacher", options.teacher, "--student", options.student});
  try {
    // A failed start still runs LessonDown over the folder, so anything lesson.sh had started is
    // stopped before the error is passed on.
    RunLesson(arguments, "the lesson stack");
  } catch (...) {
    LessonDown(Dir());
    throw;
  }
  m_values = ReadValues(Dir() / "lesson.env");
  std::string accounts = ReadTextFile(Dir() / "accounts.json");
  auto names = JsonStrings(accounts, "name");
  auto passwords = JsonStrings(accounts, "password");
  // Names and passwords are paired by position in accounts.json; any name or password without a
  // partner is dropped.
  for (size_t i = 0; i < names.size() && i < passwords.size(); ++i) m_passwords[names[i]] = passwords[i];
  // {"teacher": {"web": "http://...", "sso": "http://..."}, ...}
  std::string origins = ReadTextFile(Value("WEB_ORIGINS"));
  for (const auto& name : names) {
    // Each account's entry is taken up to its first closing brace, and its web and sso URLs are
    // stored under keys such as "teacher.web".
    auto at = origins.find("\"" + name + "\": {");
    if (at == std::string::npos) continue;
    auto end = origins.find('}', at);
    std::string entry = origins.substr(at, end - at);
    for (const std::string kind : {"web", "sso"}) {
      auto values = JsonStrings(entry, kind);
      if (!values.empty()) m_origins[name + "." + kind] = values.front();
    }
  }
}

LessonStack::~LessonStack() {
  LessonDown(Dir());
}

const std::string& LessonStack::Value(const std::string& key) const {
  auto found = m_values.find(key);
  if (found == m_values.end()) throw std::out_of_range("the lesson stack has no value " + key);
  return found->second;
}

std::vector<std::string> LessonStack::Accounts() const {
  std::vector<std::string> names;
  std::istringstream list(Value("ACCOUNTS"));
  // ACCOUNTS holds names separated by whitespace.
  for (std::string name; list >> name;) names.push_back(name);
  return names;
}

const std::string& LessonStack::Password(const std::string& account) const {
  auto found = m_passwords.find(account);
  if (found == m_passwords.end()) throw std::out_of_range("the lesson stack has no account " + account);
  return found->second;
}

std::string LessonStack::Origin(const std::string& account, const std::string& kind) const {
  auto found = m_origins.find(account + "." + kind);
  if (found == m_origins.end()) throw std::out_of_range("no " + kind + " origin for " + account);
  return found->second;
}

void LessonStack::Queue(const std::string& account, const std::string& kind, const std::string& command) {
  auto folder = Dir() / "web" / "autopilot" / (account + "." + kind) / "queue";
  char stem[16];
  // Commands are numbered 000001, 000002, ... across all accounts in the order queued, and each
  // file appears whole.
  std::snprintf(stem, sizeof stem, "%06d", ++m_queued);
  WriteWhole(folder / (std::string(stem) + ".json"), command);
}

std::string LessonStack::Hold(const std::string& account, const std::string& path, const std::string& page,
                              int seconds) {
  const auto folder = Dir() / "web" / "holds";
  const std::string name = "test-" + std::to_string(++m_holds);
  // Gives, for example, {"account": "teacher", "path": "/x", "seconds": 5}; an empty page and a
  // non-positive seconds are left out.
  std::string hold = "{\"account\": " + JsonString(account) + ", \"path\": " + JsonString(path);
  if (!page.empty()) hold += ", \"page\": " + JsonString(page);
  if (seconds > 0) hold += ", \"seconds\": " + std::to_string(seconds);
  hold += "}";
  WriteWhole(folder / (name + ".json"), hold);
  return name;
}

void LessonStack::Release(const std::string& hold) {
  std::error_code error;
  std::filesystem::remove(Dir() / "web" / "holds" / (hold + ".json"), error);
}

std::string LessonStack::FindReport(const std::string& account, const std::string& kind, std::size_t after,
                                    const std::vector<std::string>& parts) const {
  const auto reports = Reports(account, kind);
  // Starts at index `after`, so a caller can pass the count seen earlier and only match newer
  // reports. The first report containing every part is returned, the first one at all if `parts`
  // is empty, and an empty string if none matches.
  for (std::size_t i = after; i < reports.size(); ++i)
    if (std::all_of(parts.begin(), parts.end(),
                    [&](const std::string& part) { return reports[i].find(part) != std::string::npos; }))
      return reports[i];
  return {};
}

std::vector<std::string> LessonStack::Reports(const std::string& account, const std::string& kind) const {
  std::vector<std::string> reports;
  std::istringstream lines(ReadTextFile(Dir() / "web" / "autopilot" / (account + "." + kind + ".jsonl")));
  for (std::string line; std::getline(lines, line);) {
    // Blank lines are skipped; a missing report file gives an empty list.
    if (!line.empty()) reports.push_back(line);
  }
  return reports;
}

Instance::Instance(const LessonStack& stack, const std::string& account, InstanceOptions options)
    : m_account(account), m_dir(stack.Dir() / account) {
  try {
    // The build's bin folder and the instance's tone are passed to lesson.sh.
    RunLesson({"instance", stack.Dir().string(), account, "--owner", std::to_string(getpid()), "--bin",
               BuildBin(), "--tone", std::to_string(options.toneHz)},
              "instance " + account);
  } catch (...) {
    // Only this instance's folder is taken down on failure; the stack is left running.
    LessonDown(m_dir);
    throw;
  }
  // These values are laid over this process's environment by every program that Run starts.
  m_environment = ReadValues(m_dir / "instance.env");
}

Instance::~Instance() {
  LessonDown(m_dir);
}

std::string Instance::Page() const {
  std::string page = ReadTextFile(m_dir / "page");
  while (!page.empty() && (page.back() == '\n' || page.back() == '\r')) page.pop_back();
  return page;
}

std::unique_ptr<Process> Instance::Run(const std::vector<std::string>& argv) const {
  return std::make_unique<Process>(argv, m_environment);
}

} // namespace melno::test
