// An HTTP server inside the test process, on 127.0.0.1 and a free port, for the flows the recording
// server cannot play: replies chosen per request by the test (any status, headers, compressed
// bodies, redirects), a connection cut in the middle of a request body, handlers that hold a request
// until the test lets it go, and a sink that counts a large body without keeping it.
//
// One request per connection (every reply says "Connection: close"); each connection has a thread
// of its own. The handler runs on that thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace melno::test {

struct ReceivedRequest {
  std::string head; // request line and headers as received, with the blank line
  std::string method, target, path, version;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;            // empty when bodies are not kept
  std::uint64_t bodyBytes = 0; // bytes of body received

  std::optional<std::string> Header(const std::string& name) const;
};

struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hangUp = false; // close the connection without answering
  bool undeclaredLength = false; // no Content-Length: the body ends when the connection closes
};

class LoopbackServer {
public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;
  // Called once the head is read: a number of body bytes after which the connection is closed
  // without an answer, or -1 to read the whole body.
  using BodyCut = std::function<std::int64_t(const ReceivedRequest&)>;
  enum class Bodies { Keep, Count };

  explicit LoopbackServer(Handler handler, Bodies bodies = Bodies::Keep);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return m_port; }
  void SetBodyCut(BodyCut cut);
  // Requests whose head has been read, oldest first (a cut one included).
  std::vector<ReceivedRequest> Requests() const;
  // Requests read whose handler has not yet returned its answer (the answer may still be on its
  // way), now and at most so far.
  int InFlight() const { return m_inFlight; }
  int MaxInFlight() const { return m_maxInFlight; }

private:
  void AcceptLoop();
  void Serve(int fd);

  Handler m_handler;
  Bodies m_bodies;
  BodyCut m_cut;
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_inFlight{0};
  std::atomic<int> m_maxInFlight{0};
  mutable std::mutex m_mutex;
  std::vector<ReceivedRequest> m_requests;
  std::vector<int> m_open;
  std::vector<std::thread> m_threads;
  std::thread m_acceptor;
};

// A gzip member holding `text` (for replies with "Content-Encoding: gzip").
std::string Gzip(const std::string& text);

} // namespace melno::test
