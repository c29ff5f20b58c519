// The window's private URI scheme, the road for texts too large for a script
// message. A script message becomes a script value in this process, made on
// the UI thread in one piece, which for a text of many megabytes holds the
// window still for seconds; the body of a request to the scheme is read here
// as a stream, off the UI thread, and never becomes a script value.
//
// Only the relay uses it: each window has a secret that only the relay's
// script world knows, sent as a parameter of the request's media type (a
// header, which neither the page nor a server sees; an address would show
// in the page's resource timing). A request without it, from another view,
// while the view shows a document the bridge does not serve, or of another
// origin than the start page's is refused and reaches nothing.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/policy/start_folder.h"
#include "platform/gtk/relay/relay_framing.h"

namespace bz {

// A new secret: 128 random bits as 32 lower-case hexadecimal digits; empty
// when the system gives no random bits, and then the scheme is not used.
std::string NewRelaySecret();

class RelayScheme {
 public:
  // Receives, on the UI thread, each text the requests carried: the relay's
  // name of the document that posted it, its number and the text, in pieces
  // to be joined.
  using Arrive = std::function<
      void(std::string_view document, std::uint64_t number, std::vector<std::string> pieces)>;

  // Serves the scheme on `context` (secure, so a page of https may use it,
  // and open to cross-origin requests) for the requests of `view` carrying
  // `secret`, while the view shows a document of `start_folder`.
  RelayScheme(WebKitWebContext* context,
              WebKitWebView* view,
              const StartFolder& start_folder,
              std::string secret,
              Arrive arrive);
  // Later requests are refused; bodies being read are dropped.
  ~RelayScheme();

  // A new document has come: pieces of texts of earlier ones are dropped.
  void Forget();

  RelayScheme(const RelayScheme&) = delete;
  RelayScheme& operator=(const RelayScheme&) = delete;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace bz
