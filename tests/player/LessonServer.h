#pragma once
// A loopback HTTP server for recorded-lesson tests: python3's http.server on 127.0.0.1 on a free
// port, serving one folder; stopped by its process id.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace melno::testing {

class LessonServer {
 public:
  explicit LessonServer(const std::filesystem::path& folder) {
    static const char* kScript =
        "import http.server, os, sys\n"
        "os.chdir(sys.argv[1])\n"
        "class Quiet(http.server.SimpleHTTPRequestHandler):\n"
        "    def log_message(self, *args): pass\n"
        "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Quiet)\n"
        "print(server.server_address[1], flush=True)\n"
        "server.serve_forever()\n";
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
      m_failure = "no pipe for the lesson server's output";
      return;
    }
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", "-c", kScript, folder.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    // Ready once it prints its port. A server that ends first closes the pipe; the bound only
    // catches one that hangs.
    std::string text;
    bool ended = m_pid < 0;
    for (pollfd ready{out[0], POLLIN, 0}; !ended && text.find('\n') == std::string::npos;) {
      char c;
      ended = poll(&ready, 1, 60000) != 1 || read(out[0], &c, 1) != 1;
      if (!ended) text.push_back(c);
    }
    close(out[0]);
    if (!text.empty() && text.find_first_not_of("0123456789\n") == std::string::npos)
      m_port = std::stoi(text);
    else
      m_failure = "the lesson server printed no port line before it ended or 60 s passed; its output: " + text;
  }

  ~LessonServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
  }

  int Port() const { return m_port; }
  // Why the server did not start, for failure messages.
  const std::string& Failure() const { return m_failure; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path; }

 private:
  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_failure;
};

}  // namespace melno::testing
