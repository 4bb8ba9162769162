// Loopback peers for tests: RAII owners of the servers that tools/stack/start.sh runs (prosody,
// nginx-rtmp, Xvfb, PulseAudio, a recording HTTP server), each in its own temporary folder on
// 127.0.0.1, plus the small helpers tests around them need.
//
// A peer starts in its constructor (which throws std::runtime_error, with the peer's log, when the
// peer does not come up within its bound) and is stopped by process id in its destructor: SIGTERM,
// a bounded wait, then SIGKILL. A peer also ends when the test process dies without stopping it.
// Peer objects are not thread-safe; make and use each on one thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace melno::test {

using namespace std::chrono_literals;

// Polls `predicate` until it returns true or `timeout` passes; returns its last answer. A bounded
// wait for a condition, never a pause.
bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = 10ms);

// A fresh folder (under TMPDIR or /tmp), removed with everything in it on destruction.
class TempDir {
public:
  explicit TempDir(const std::string& prefix = "melno");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return m_path; }

private:
  std::filesystem::path m_path;
};

// True while process `pid` runs; a zombie counts as ended and is reaped when it is our child (so
// use it for peers, not for a Process, whose exit code it would take).
bool ProcessAlive(int pid);

// True when something accepts TCP connections on 127.0.0.1:`port`.
bool PortAcceptsConnections(int port);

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

// Whether clients may use c2s without TLS.
enum class PlainC2s { Refused, Allowed };

struct ProsodyOptions {
  std::string domain = "localhost";
  // Empty: "alice" and "bob" with random passwords.
  std::vector<XmppUser> users;
  PlainC2s plain = PlainC2s::Refused;
  // False: new rooms show real JIDs to moderators only, as servers do by default.
  bool publicJids = true;
  // Not empty: a second virtual host on the same server, with the same users and passwords.
  std::string extraHost;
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

// nginx with the RTMP module: application "lc" accepts publishing and playing and records every
// published stream as FLV into RecordDir() ("<stream>-<time>.flv").
class NginxRtmp : public Peer {
public:
  NginxRtmp();

  std::string Host() const { return "127.0.0.1"; }
  int Port() const;
  // rtmp://127.0.0.1:<port>/lc, and with "/<stream>" appended.
  std::string Url() const { return Value("URL"); }
  std::string StreamUrl(const std::string& stream) const { return Url() + "/" + stream; }
  std::filesystem::path RecordDir() const { return Value("RECORD_DIR"); }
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
// reached over a unix socket in its folder.
class PulseNull : public Peer {
public:
  PulseNull();
  // "unix:<socket>", for PULSE_SERVER.
  const std::string& Server() const { return Value("PULSE_SERVER"); }
  const std::string& SinkName() const { return Value("SINK"); }
  const std::string& MonitorSource() const { return Value("MONITOR"); }
  // PULSE_SERVER and PULSE_CLIENTCONFIG (no autospawn) for a client process.
  Process::Environment ClientEnvironment() const;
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
  // The requests received so far, oldest first. A request whose response has been sent is there.
  std::vector<HttpRequest> Requests() const;

private:
  void WriteResponses() const;

  struct Response {
    int status;
    std::string bodyFile;
    std::string contentType;
  };
  std::map<std::string, Response> m_responses;
  int m_bodyCount = 0;
};

} // namespace melno::test
