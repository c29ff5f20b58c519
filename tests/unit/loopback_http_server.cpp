/*
 * Answers HTTP requests on a loopback port with whatever a handler returns. The constructor
 * listens and starts Serve, which gives each accepted connection a thread running Answer. Answer
 * reads one request, records it, and sends the response, which may be chunked, cut short, or held
 * until Release. `mutex_` guards the recorded requests and the two flags that end the serving and
 * the holding.
 */
#include "tests/unit/loopback_http_server.h"

#include <poll.h>
#include <unistd.h>

#include <sys/socket.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdio>
#include <netinet/in.h>
#include <stdexcept>

namespace bz::test {

namespace {

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a client that has hung
// up an error here instead of a SIGPIPE that would end the process.
void SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0)
      return;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, so the characters pass through unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the system picks a free one, and getsockname reads it back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on loopback");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  {
    // `released_` is set as well, or an answer still held would never finish and its join would
    // hang.
    std::lock_guard lock(mutex_);
    stopping_ = true;
    released_ = true;
  }
  released_cv_.notify_all();
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  // Serve has ended, so the list no longer grows and needs no lock. Holding it would block an
  // Answer that still wants it. Each join lasts until the client has closed its end.
  for (std::thread& connection : connections_)
    connection.join();
}

std::string LoopbackHttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> LoopbackHttpServer::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::Release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

void LoopbackHttpServer::Serve() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
      return;
    std::lock_guard lock(mutex_);
    if (stopping_) {
      ::close(connection);
      return;
    }
    connections_.emplace_back([this, connection] { Answer(connection); });
  }
}

void LoopbackHttpServer::Answer(int connection) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) {
      ::close(connection);
      return;
    }
    head.append(buffer, static_cast<std::size_t>(got));
  }
  HttpRequest request;
  std::size_t line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const std::size_t space = first.find(' ');
  // The path lies between the first and last space: in "GET /a?v=2 HTTP/1.1" these are at 3 and
  // 10, which leaves six characters from 4.
  request.path = first.substr(space + 1, first.rfind(' ') - space - 1);
  // Ends when a line break stands right at `start`, which is the empty line after the headers.
  for (std::size_t start = line_end + 2; (line_end = head.find("\r\n", start)) != start;
       start = line_end + 2) {
    const std::string line = head.substr(start, line_end - start);
    const std::size_t colon = line.find(':');
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    // Names are stored in lower case, so lookups must use it too; a repeated header keeps its last
    // value.
    request.headers[Lower(line.substr(0, colon))] = value;
  }
  {
    // Recorded before the handler runs, so Requests shows it even while the answer is held. The
    // handler itself runs without the lock, possibly on several threads at once.
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  const HttpResponse response = handler_(request);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\n";
  out += "Connection: close\r\n";
  if (response.chunk_size)
    out += "Transfer-Encoding: chunked\r\n";
  else
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  for (const auto& [name, value] : response.headers)
    out += name + ": " + value + "\r\n";
  out += "\r\n";
  SendAll(connection, out.data(), out.size());
  std::size_t first_part = response.body.size();
  if (response.cut_after)
    first_part = std::min(first_part, *response.cut_after);
  if (response.hold_after)
    first_part = std::min(first_part, *response.hold_after);
  // Sends body[from, to): as it stands, or in chunks whose headers name
  // their whole size, so that a part of a chunk is a chunk cut short.
  const auto send_body = [&](std::size_t from, std::size_t to) {
    if (!response.chunk_size)
      return SendAll(connection, response.body.data() + from, to - from);
    // With chunks of 4, a body of 10 and a first part of 6, the first call sends a whole chunk,
    // then the header "4" and two bytes. The second starts at 6, inside that chunk, so it sends no
    // header, just the other two bytes, and then a chunk of 2. The size must not be zero.
    const std::size_t size = *response.chunk_size;
    for (std::size_t at = from; at < to;) {
      const std::size_t chunk_end = std::min((at / size + 1) * size, response.body.size());
      if (at % size == 0) {
        char header[32];
        const int length = std::snprintf(header, sizeof header, "%zx\r\n", chunk_end - at);
        SendAll(connection, header, static_cast<std::size_t>(length));
      }
      const std::size_t end = std::min(chunk_end, to);
      SendAll(connection, response.body.data() + at, end - at);
      if (end == chunk_end)
        SendAll(connection, "\r\n", 2);
      at = end;
    }
  };
  send_body(0, first_part);
  if (response.hold_after) {
    std::unique_lock lock(mutex_);
    released_cv_.wait(lock, [this] { return released_; });
  }
  // A cut answer also lacks the final empty chunk, so the client gets less than the headers
  // promised.
  if (!response.cut_after) {
    send_body(first_part, response.body.size());
    if (response.chunk_size)
      SendAll(connection, "0\r\n\r\n", 5);
  }
  ::shutdown(connection, SHUT_WR);
  // Reading to the end lets the client see the whole answer before the close.
  while (::recv(connection, buffer, sizeof buffer, 0) > 0) {
  }
  ::close(connection);
}

HttpResponse ServeFile(const HttpRequest& request,
                       const std::string& body,
                       const std::string& etag) {
  HttpResponse response;
  response.headers.emplace_back("ETag", etag);
  const std::string range = request.Header("range");
  // A part is sent only while the client's ETag still matches; otherwise it gets the whole body.
  // For "bytes=5-" and a body of 12, the range is "bytes 5-11/12". An end named in the request is
  // ignored.
  if (range.rfind("bytes=", 0) == 0 && request.Header("if-range") == etag) {
    const std::size_t start = std::stoul(range.substr(6));
    response.status = 206;
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                       std::to_string(body.size() - 1) + "/" +
                                                       std::to_string(body.size()));
    response.body = body.substr(start);
    return response;
  }
  response.body = body;
  return response;
}

}  // namespace bz::test
