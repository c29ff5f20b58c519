// The cookies a download sends and keeps: those of the web view's own
// session, so that a page whose user has signed in downloads as that user,
// and a cookie the server sets on a download is the page's from then on.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bz {

class DownloadCookies {
 public:
  virtual ~DownloadCookies() = default;
  // Gives the Cookie header for `url` ("" for none) to `answer`, at most
  // once, from any thread; never is fine when the session has gone.
  virtual void HeaderFor(std::string url, std::function<void(std::string)> answer) = 0;
  // Keeps the Set-Cookie headers of a response from `url`.
  virtual void Store(std::string url, std::vector<std::string> set_cookies) = 0;
};

}  // namespace bz
