// Loopback peers for tests: RAII owners of the servers that tools/stack/start.sh runs (prosody,
// nginx-rtmp, Xvfb, PulseAudio, a recording HTTP server), each in its own temporary folder on
// 127.0.0.1, plus the small helpers tests around them need.
//
// A peer starts in its constructor (which throws std::runtime_error, with the peer's log, when the
// peer does not come up within its bound) and is stopped by process id in its destructor: SIGTERM,
// a bounded wait, then SIGKILL. A peer also ends when the test process dies without stopping it.
// Peer objects are not thread-safe; make and use each on one thread.
#pragma once

#include "runtime/TestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace melno::test {

using namespace std::chrono_literals;

// The bounded wait for a condition and the temporary folder every test shares.
using testsupport::TempDir;
using testsupport::WaitUntil;

// The whole content of a file; empty when it cannot be read.
std::string ReadTextFile(const std::filesystem::path& path);

// `text` as a JSON string, quotes included (control characters as \uXXXX).
std::string JsonString(const std::string& text);

// The text of one of the program's log files (UTF-16LE after its byte-order mark) as UTF-8; "" when
// the file cannot be read.
std::string ReadLogFile(const std::filesystem::path& path);

// True while process `pid` runs; a zombie counts as ended and is reaped when it is our child (so
// use it for peers, not for a Process, whose exit code it would take).
bool ProcessAlive(int pid);

// True when something accepts TCP connections on 127.0.0.1:`port`.
bool PortAcceptsConnections(int port);

// A loopback port of the test's own, held while this lives so that no one else takes it. Refusing:
// bound, never listening, so a connection to it is refused. Silent: listening, so a connection is
// made (and waits in the backlog until Fd() accepts it) and nothing is ever said. Throws when no
// port can be had.
class LoopbackPort {
public:
  enum class Kind { Refusing, Silent };
  explicit LoopbackPort(Kind kind);
  ~LoopbackPort();
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  int Port() const { return m_port; }
  // "127.0.0.1:<port>"
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  int Fd() const { return m_fd; }

private:
  int m_fd = -1;
  int m_port = 0;
};

// A child program (no shell) with its standard output and error captured together. The destructor
// kills what still runs (its whole process group) and reaps it.
class Process {
public:
  using Environment = std::map<std::string, std::string>;

  // Starts argv[0] (searched in PATH) with the test's environment plus `environment`.
  explicit Process(const std::vector<std::string>& argv, const Environment& environment = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int Pid() const { return m_pid; }
  // Waits up to `timeout` for the program to end; false when it still runs.
  bool WaitFor(std::chrono::milliseconds timeout);
  // The exit code once ended: 128 + signal number for a signal, -1 while running.
  int ExitCode() const { return m_exitCode; }
  // Output so far (all of it once WaitFor returned true).
  std::string Output() const;
  // Sends SIGKILL to the process group and reaps the program.
  void Kill();

private:
  void ReadOutput();
  bool Reap(bool block);

  int m_pid = -1;
  int m_exitCode = -1;
  int m_outputFd = -1;
  bool m_ended = false;
  mutable std::mutex m_outputLock;
  std::string m_output;
  std::thread m_reader;
};

struct CommandResult {
  int exitCode = -1;  // -1 when the command was killed on its time-out
  std::string output; // standard output and error together
};

// Runs a command to completion, killed when it outlasts `timeout`.
CommandResult RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const Process::Environment& environment = {});

// What every peer shares: its folder, process id and the KEY=VALUE lines start.sh printed.
class Peer {
public:
  virtual ~Peer();
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int Pid() const { return m_pid; }
  const std::filesystem::path& Dir() const { return m_dir.Path(); }
  std::filesystem::path LogFile() const { return Value("LOG"); }
  // A value start.sh printed (PORT, DISPLAY, CA_FILE, ...); throws when it is missing.
  const std::string& Value(const std::string& key) const;
  bool Running() const { return m_pid > 0 && ProcessAlive(m_pid); }
  // Stops the peer by its process id and waits (bounded) until it is gone. Idempotent.
  void Stop();

protected:
  Peer(std::string kind, std::vector<std::string> options);
  // Runs start.sh again in the same folder with `options`.
  void Start(const std::vector<std::string>& options);
  void RunStop(bool kill);

private:
  std::string m_kind;
  TempDir m_dir;
  int m_pid = -1;
  std::map<std::string, std::string> m_values;
};

struct XmppUser {
  std::string name;
  std::string password;
};

// Whether clients may use c2s without TLS; Only: the server offers no TLS at all.
enum class PlainC2s { Refused, Allowed, Only };

struct ProsodyOptions {
  std::string domain = "localhost";
  // Empty: "alice" and "bob" with random passwords.
  std::vector<XmppUser> users;
  PlainC2s plain = PlainC2s::Refused;
  // Users who are each other's contacts (one roster group, subscription both).
  std::vector<std::string> contacts;
  // False: new rooms show real JIDs to moderators only, as servers do by default.
  bool publicJids = true;
  // Not empty: a second virtual host on the same server, with the same users and passwords.
  std::string extraHost;
  // Not zero: the messages rooms keep in their history are replayed with delay stamps this long
  // before they came, as texts of an earlier lesson would be.
  std::chrono::seconds historyAge{0};
};

// prosody serving `domain` and the multi-user chat "conference.<domain>" on 127.0.0.1, c2s only,
// TLS with a certificate made for this run and signed by a CA made for this run (CaFile()).
class Prosody : public Peer {
public:
  explicit Prosody(ProsodyOptions options = {});

  std::string Host() const { return "127.0.0.1"; }
  int Port() const;
  const std::string& Domain() const { return Value("DOMAIN"); }
  const std::string& MucDomain() const { return Value("MUC_DOMAIN"); }
  const std::vector<XmppUser>& Users() const { return m_users; }
  // The password of `name`; throws for an unknown user.
  const std::string& Password(const std::string& name) const;
  // The CA certificate (PEM) the server's certificate chains to; the server's own files beside it.
  std::filesystem::path CaFile() const { return Value("CA_FILE"); }
  std::filesystem::path CertFile() const { return Value("CERT_FILE"); }

private:
  std::vector<XmppUser> m_users;
};

// nginx with the RTMP module on 127.0.0.1 (streaming host 1) and 127.0.0.2 (streaming host 2), one
// port: application "lc" accepts publishing from 127.0.0.1 and playing from anyone, records every
// published stream as FLV into RecordDir() ("<stream>-<time>.flv") and logs a line per ended session
// ("<address> [<time>] <command> <app> <name> \"<tcUrl>\" <bytes in> <bytes out>") to AccessLog().
class NginxRtmp : public Peer {
public:
  NginxRtmp();

  std::string Host() const { return "127.0.0.1"; }
  std::string Host2() const { return "127.0.0.2"; }
  int Port() const;
  // rtmp://127.0.0.1:<port>/lc, and with "/<stream>" appended.
  std::string Url() const { return Value("URL"); }
  std::string StreamUrl(const std::string& stream) const { return Url() + "/" + stream; }
  // The same on streaming host 2.
  std::string Url2() const { return Value("URL2"); }
  std::filesystem::path RecordDir() const { return Value("RECORD_DIR"); }
  std::filesystem::path AccessLog() const { return Value("ACCESS_LOG"); }
  // The .flv files in RecordDir(), sorted by name.
  std::vector<std::filesystem::path> RecordedFiles() const;
  // SIGKILL now: the server vanishes mid-stream as in a crash.
  void Kill();
  // Starts the server again on the same port (killing it first if it runs).
  void Restart();

private:
  int m_port = 0;
};

// Xvfb on a free display number.
class Xvfb : public Peer {
public:
  explicit Xvfb(const std::string& screen = "1280x1024x24");
  // ":<number>", for DISPLAY.
  const std::string& Display() const { return Value("DISPLAY"); }
};

// A PulseAudio daemon with one null sink (the default sink) whose monitor is the default source,
// reached over a unix socket in its folder. With a tone it also has a microphone "melno_mic"
// carrying a sine of that frequency, which is then the default source.
class PulseNull : public Peer {
public:
  // `underrunLog`: the daemon logs at debug level, so Underruns() can count.
  explicit PulseNull(std::optional<int> toneHz = std::nullopt, bool underrunLog = false);
  // How many times the playback stream `name` ran dry, as the daemon itself saw it (started with
  // `underrunLog`).
  std::size_t Underruns(const std::string& name) const;
  // "melno_mic" with a tone; throws without one.
  const std::string& Microphone() const { return Value("MICROPHONE"); }
  // "unix:<socket>", for PULSE_SERVER.
  const std::string& Server() const { return Value("PULSE_SERVER"); }
  const std::string& SinkName() const { return Value("SINK"); }
  const std::string& MonitorSource() const { return Value("MONITOR"); }
  // PULSE_SERVER and PULSE_CLIENTCONFIG (no autospawn) for a client process.
  Process::Environment ClientEnvironment() const;
};

// A private D-Bus session bus with gnome-keyring's Secret Service on it, unlocked with a password
// made for this run, its "login" collection the default. Nothing of the keyring of the user who
// runs the tests is touched.
class Keyring : public Peer {
public:
  // busOnly: the private bus with no Secret Service on it.
  explicit Keyring(bool busOnly = false);
  // For DBUS_SESSION_BUS_ADDRESS.
  const std::string& BusAddress() const { return Value("DBUS_SESSION_BUS_ADDRESS"); }
  // The keyring daemon's HOME and XDG_RUNTIME_DIR.
  std::filesystem::path Home() const { return Value("KEYRING_HOME"); }
  std::filesystem::path RuntimeDir() const { return Value("XDG_RUNTIME_DIR"); }
};

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // without the query
  std::string query;   // after '?', empty when none
  std::string version; // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers; // in order, values trimmed
  std::string body;    // decoded from chunked transfer when it was chunked
  std::string raw;     // every byte received for this request

  // The first header named `name` (case-insensitive).
  std::optional<std::string> Header(const std::string& name) const;
};

// A recording HTTP server: every request is kept (Requests()); a path answers with the response set
// for it, else with the file of that path under Root() (GET, HEAD), else 404.
class HttpRecorder : public Peer {
public:
  HttpRecorder();

  std::string Host() const { return "127.0.0.1"; }
  int Port() const;
  // http://127.0.0.1:<port>
  std::string Url() const { return Value("URL"); }
  // The static file folder.
  std::filesystem::path Root() const { return Value("ROOT"); }
  // Requests to `path` (no query) get this answer from now on, whatever the method.
  void SetResponse(const std::string& path, int status, const std::string& body,
                   const std::string& contentType = "text/plain");
  // The requests received so far, oldest first. A request whose response has been sent is there,
  // and so is one a hold keeps waiting.
  std::vector<HttpRequest> Requests() const;
  // Holds the answers to requests for `path` (no query) until Release(the name returned), at most
  // the recorder's HOLD_LIMIT of 120 s.
  std::string Hold(const std::string& path);
  void Release(const std::string& hold);

private:
  void WriteResponses() const;

  struct Response {
    int status;
    std::string bodyFile;
    std::string contentType;
  };
  std::map<std::string, Response> m_responses;
  int m_bodyCount = 0;
  int m_holds = 0;
};

struct LessonStackOptions {
  // The pages run the commands a test queues (Queue) and report what they did (Reports).
  bool autopilot = true;
  // The user ids of the teacher (the lecturer of the stack's courses) and the student.
  std::string teacher = "teacher";
  std::string student = "student";
};

// The local lesson stack of tools/stack/lesson.sh, the same one the run command starts: prosody with
// the accounts teacher, student and observer (random passwords; teacher and student are mutual
// contacts), nginx on streaming hosts 1 and 2, and the web host with a web and a sign-on origin per
// account. Stopped, with its folder, on destruction.
class LessonStack {
public:
  explicit LessonStack(LessonStackOptions options = {});
  ~LessonStack();
  LessonStack(const LessonStack&) = delete;
  LessonStack& operator=(const LessonStack&) = delete;

  const std::filesystem::path& Dir() const { return m_dir.Path(); }
  // A value of lesson.env (XMPP_PORT, XMPP_DOMAIN, XMPP_CA_FILE, STREAM_PORT, ACCESS_LOG, ...).
  const std::string& Value(const std::string& key) const;
  std::vector<std::string> Accounts() const;
  const std::string& Password(const std::string& account) const;
  int XmppPort() const { return std::stoi(Value("XMPP_PORT")); }
  std::string Domain() const { return Value("XMPP_DOMAIN"); }
  std::filesystem::path CaFile() const { return Value("XMPP_CA_FILE"); }
  int StreamPort() const { return std::stoi(Value("STREAM_PORT")); }
  std::filesystem::path AccessLog() const { return Value("ACCESS_LOG"); }
  std::filesystem::path RecordDir() const { return Value("RECORD_DIR"); }
  // "http://127.0.0.1:<port>" of the account's web and sign-on origins.
  std::string WebOrigin(const std::string& account) const { return Origin(account, "web"); }
  std::string SignOnOrigin(const std::string& account) const { return Origin(account, "sso"); }
  // Where the web host keeps uploads (<uuid>/<file>) and the recorded lesson.
  std::filesystem::path Uploads() const { return Dir() / "web" / "uploads"; }
  // Queues one autopilot command (a JSON object: {"id", "call", "args"} or {"id", "action",
  // "args"}) for the pages of an account's origin ("web" or "sso").
  void Queue(const std::string& account, const std::string& kind, const std::string& command);
  // Holds the web host's answers to the account's requests for `path` made by the page `page` (a
  // path; any page when empty): for `seconds`, or with 0 until Release(the name returned).
  std::string Hold(const std::string& account, const std::string& path, const std::string& page = {},
                   int seconds = 0);
  void Release(const std::string& hold);
  // What the pages of that origin reported so far, one JSON object per line.
  std::vector<std::string> Reports(const std::string& account, const std::string& kind) const;
  // The first of those reports after the first `after` that holds every one of `parts`; "" if none.
  std::string FindReport(const std::string& account, const std::string& kind, std::size_t after,
                         const std::vector<std::string>& parts) const;

private:
  std::string Origin(const std::string& account, const std::string& kind) const;

  TempDir m_dir;
  std::map<std::string, std::string> m_values;
  std::map<std::string, std::string> m_passwords;
  std::map<std::string, std::string> m_origins; // "<account>.<kind>" -> origin
  int m_queued = 0;
  int m_holds = 0;
};

struct InstanceOptions {
  int toneHz = 440;
};

// One program instance of a lesson stack (tools/stack/lesson.sh instance): its own MELNO_HOME (links
// to the skin and helper programs of the build), Xvfb, PulseAudio with a tone microphone, keyring
// and synthetic camera, and the program's environment pointing at the stack.
class Instance {
public:
  Instance(const LessonStack& stack, const std::string& account, InstanceOptions options = {});
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  const std::string& Account() const { return m_account; }
  const std::filesystem::path& Dir() const { return m_dir; }
  std::filesystem::path Home() const { return m_environment.at("MELNO_HOME"); }
  // The program's environment: the MELNO_ variables, DISPLAY, PULSE_SERVER, DBUS_SESSION_BUS_ADDRESS.
  const Process::Environment& Environment() const { return m_environment; }
  // The sign-on page address a person starts from.
  std::string Page() const;
  // Starts `argv` with this instance's environment.
  std::unique_ptr<Process> Run(const std::vector<std::string>& argv) const;

private:
  std::string m_account;
  std::filesystem::path m_dir;
  Process::Environment m_environment;
};

} // namespace melno::test
