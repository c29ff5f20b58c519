// A small HTTP/1.1 server on 127.0.0.1 for the download tests: one request
// per connection, answered by the test's own function, which can cut the
// body short or hold it back, as a failing network would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bz::test {

struct HttpRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case

  std::string Header(const std::string& name) const {
    auto found = headers.find(name);
    return found != headers.end() ? found->second : "";
  }
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sends only this many bytes of the body, then closes the connection.
  std::optional<std::size_t> cut_after;
  // Sends this many bytes, then waits until Release() before the rest.
  std::optional<std::size_t> hold_after;
  // Sends the body in chunks of this size (Transfer-Encoding: chunked)
  // instead of with a Content-Length; a cut leaves out the closing chunk.
  std::optional<std::size_t> chunk_size;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::string Url(const std::string& path) const;
  // The requests so far, oldest first.
  std::vector<HttpRequest> Requests();
  // Lets held bodies go on.
  void Release();

 private:
  void Serve();
  void Answer(int connection);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  bool stopping_ = false;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

// The answer of a server that stores `body` with the ETag `etag`: the whole
// file, or the range a request asks for when its If-Range names that ETag.
HttpResponse ServeFile(const HttpRequest& request,
                       const std::string& body,
                       const std::string& etag);

}  // namespace bz::test
