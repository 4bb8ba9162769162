/*
 * Runs a small HTTP/1.x server for tests on a loopback socket. The constructor binds and listens,
 * then starts AcceptLoop, which gives each accepted connection a Serve thread of its own and
 * tracks its fd in m_open and its thread in m_threads under m_mutex. Serve parses the head and
 * records the request before reading the body. It applies the optional body cut, and calls the
 * handler and writes one "Connection: close" reply only for a whole, uncut request. The destructor
 * stops accepting first, then shuts down open connections and joins every Serve thread.
 */
#include "tests/web/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace melno::test {

namespace {

// Loops because send may write only part of the buffer. MSG_NOSIGNAL makes a write to a peer that
// has gone return an error instead of raising SIGPIPE. Returns false on the first error or
// zero-byte write.
bool SendAll(int fd, const std::string& data)
{
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Any status not listed gets "Status", so the status line keeps its three fields.
const char* Reason(int status)
{
  switch (status) {
  case 200: return "OK";
  case 301: return "Moved Permanently";
  case 302: return "Found";
  case 404: return "Not Found";
  case 500: return "Internal Server Error";
  default: return "Status";
  }
}

} // namespace

// Matches names without regard to case. With duplicate headers, the first one received wins;
// nullopt means the header is absent.
std::optional<std::string> ReceivedRequest::Header(const std::string& name) const
{
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name.c_str()) == 0)
      return value;
  return std::nullopt;
}

LoopbackServer::LoopbackServer(Handler handler, Bodies bodies)
    : m_handler(std::move(handler)), m_bodies(bodies)
{
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The zeroed address leaves port 0, so the kernel picks a free port, which getsockname reads
  // back below.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listen, 64) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { AcceptLoop(); });
}

LoopbackServer::~LoopbackServer()
{
  m_stop = true;
  // After this join no thread can be added to m_threads, so the swap below takes them all.
  m_acceptor.join();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // shutdown, not close: it wakes a Serve thread blocked in recv and leaves closing the fd to
    // that thread.
    for (int fd : m_open)
      ::shutdown(fd, SHUT_RDWR);
  }
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Joined outside the lock because each Serve takes m_mutex before it ends. A Serve still
    // inside its handler keeps the join waiting until the handler returns.
    threads.swap(m_threads);
  }
  for (std::thread& thread : threads)
    thread.join();
  ::close(m_listen);
}

void LoopbackServer::SetBodyCut(BodyCut cut)
{
  // Serve copies m_cut under this lock once a head is parsed, so a request already past that point
  // keeps the cut it copied.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_cut = std::move(cut);
}

std::vector<ReceivedRequest> LoopbackServer::Requests() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

void LoopbackServer::AcceptLoop()
{
  while (!m_stop) {
    pollfd waiting{m_listen, POLLIN, 0};
    // The 50 ms timeout lets the loop notice m_stop soon after it is set; a timeout, or a failed
    // poll or accept, just goes round again.
    if (::poll(&waiting, 1, 50) <= 0)
      continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
      continue;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open.push_back(fd);
    m_threads.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackServer::Serve(int fd)
{
  std::string data;
  char buffer[65536];
  std::size_t headEnd = std::string::npos;
  // Reads until the blank line that ends the head. If the peer closes or recv fails first, headEnd
  // stays npos, and the connection is closed with nothing recorded and no reply.
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0)
      break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ReceivedRequest request;
  std::int64_t cut = -1;
  std::size_t index = 0;
  bool complete = headEnd != std::string::npos;
  if (complete) {
    request.head = data.substr(0, headEnd + 4);
    std::string rest = data.substr(headEnd + 4);
    const std::size_t lineEnd = request.head.find("\r\n");
    const std::string line = request.head.substr(0, lineEnd);
    // The first and last spaces split the request line. "GET /a?b=1 HTTP/1.1" gives s1 3 and s2
    // 10, so target "/a?b=1", path "/a" and version "HTTP/1.1".
    const std::size_t s1 = line.find(' '), s2 = line.rfind(' ');
    request.method = line.substr(0, s1);
    request.target = line.substr(s1 + 1, s2 - s1 - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    request.version = line.substr(s2 + 1);
    for (std::size_t at = lineEnd + 2; at < headEnd;) {
      const std::size_t end = request.head.find("\r\n", at);
      const std::string header = request.head.substr(at, end - at);
      const std::size_t colon = header.find(':');
      std::string value = header.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(header.substr(0, colon), value);
      at = end + 2;
    }
    // No Content-Length means no body; a value stoull cannot read throws out of this thread.
    const std::uint64_t length = std::stoull(request.Header("Content-Length").value_or("0"));
    BodyCut cutter;
    {
      // The request is stored with its head only, before any body byte is awaited, so Requests
      // shows a cut or still-arriving request; index marks the slot to refresh later. The cutter
      // is copied here and called outside the lock.
      std::lock_guard<std::mutex> lock(m_mutex);
      cutter = m_cut;
      index = m_requests.size();
      m_requests.push_back(request);
    }
    if (cutter)
      cut = cutter(request);
    // Body bytes to read: length 5242880 with cut 1048576 gives 1048576, and cut -1 gives the
    // whole length.
    const std::uint64_t want = cut >= 0 ? std::min<std::uint64_t>(length, static_cast<std::uint64_t>(cut)) : length;
    auto take = [&](const char* bytes, std::size_t count) {
      // Clamps each chunk to what is still wanted, dropping bytes past want; bodyBytes grows even
      // when bodies are only counted.
      count = static_cast<std::size_t>(std::min<std::uint64_t>(count, want - request.bodyBytes));
      if (m_bodies == Bodies::Keep)
        request.body.append(bytes, count);
      request.bodyBytes += count;
    };
    take(rest.data(), rest.size());
    while (request.bodyBytes < want) {
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0)
        break;
      take(buffer, static_cast<std::size_t>(n));
    }
    // A body shorter than declared, as after a cut or an early close, leaves the request
    // incomplete.
    complete = request.bodyBytes == length;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests[index] = request;
  }
  // A cut request is never answered, even when its cut covered the whole body; the connection is
  // just closed below.
  if (complete && cut < 0) {
    const int now = ++m_inFlight;
    // Raises m_maxInFlight to now unless another thread stored a larger value. A failed
    // compare_exchange reloads seen, so the loop ends once seen is at least now.
    int seen = m_maxInFlight;
    while (now > seen && !m_maxInFlight.compare_exchange_weak(seen, now)) {
    }
    const Reply reply = m_handler(request);
    // The request ends here, with its answer ready: the client may read the answer and send its
    // next request before this thread's send has returned.
    --m_inFlight;
    if (!reply.hangUp) {
      std::string out = request.version == "HTTP/1.0" ? "HTTP/1.0 " : "HTTP/1.1 ";
      out += std::to_string(reply.status) + " " + Reason(reply.status) + "\r\n";
      for (const auto& [key, value] : reply.headers)
        out += key + ": " + value + "\r\n";
      if (!reply.undeclaredLength)
        out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      out += "Connection: close\r\n\r\n" + reply.body;
      SendAll(fd, out);
    }
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Removed under the lock before close, so the destructor's shutdown pass never touches an fd
  // this thread has closed.
  m_open.erase(std::remove(m_open.begin(), m_open.end(), fd), m_open.end());
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Window bits 31 ask zlib for a gzip wrapper. One Z_FINISH deflate call writes into a buffer of
// the input's size plus 64 bytes, and out is trimmed to the bytes written.
std::string Gzip(const std::string& text)
{
  z_stream stream{};
  deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::string out(text.size() + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

} // namespace melno::test
