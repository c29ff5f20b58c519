#include "platform/gtk/relay/relay_scheme.h"

#include <gio/gio.h>

#include <array>
#include <libsoup/soup.h>
#include <map>
#include <optional>

#include "common/syscall.h"
#include "platform/gtk/relay/relay_body.h"

namespace bz {

struct RelayScheme::State {
  // Null once the window has gone.
  WebKitWebView* view;
  const StartFolder* start_folder;
  std::string secret;
  Arrive arrive;
  // The pieces of each text that have come, by document and number.
  struct Assembly {
    std::vector<std::string> pieces;
    std::vector<bool> have;
    std::size_t count = 0;
  };
  std::map<std::pair<std::string, std::uint64_t>, Assembly> assemblies = {};
};

namespace {

using State = RelayScheme::State;

// A text comes in pieces because the engine takes each request's body into
// this process in one message, on the UI thread: for 256 MB that held the
// window still for a quarter of a second.

// Takes as long whatever the guess, so that timing tells nothing of the secret.
bool SameSecret(std::string_view given, std::string_view secret) {
  if (given.size() != secret.size() || secret.empty())
    return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return differ == 0;
}

bool CarriesSecret(SoupMessageHeaders* headers, const std::string& secret) {
  GHashTable* parameters = nullptr;
  if (soup_message_headers_get_content_type(headers, &parameters) == nullptr)
    return false;
  const auto* key = static_cast<const char*>(g_hash_table_lookup(parameters, "key"));
  const bool same = key != nullptr && SameSecret(key, secret);
  g_hash_table_destroy(parameters);
  return same;
}

// Whether the request comes from the relay: the secret, the view, a document
// the bridge serves, the start page's origin.
bool FromRelay(const State& state, WebKitURISchemeRequest* request) {
  if (state.view == nullptr || webkit_uri_scheme_request_get_web_view(request) != state.view ||
      !state.start_folder->Holds(webkit_web_view_get_uri(state.view)))
    return false;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers != nullptr &&
         state.start_folder->IsOrigin(soup_message_headers_get_one(headers, "Origin")) &&
         CarriesSecret(headers, state.secret);
}

void Refuse(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "refused");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// An empty answer that the relay's script may read: the text it sent has
// been taken.
void Answer(WebKitURISchemeRequest* request) {
  GInputStream* stream = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, 0);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "application/octet-stream");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// One request's body on its way into a text. Made on the UI thread, filled
// on a worker, handed back whole to the UI thread.
struct Reading {
  std::shared_ptr<State> state;
  WebKitURISchemeRequest* request;
  GInputStream* body;
  TextPiece piece;
  // What piece.document views.
  std::string document;
  std::string text;

  ~Reading() {
    g_object_unref(body);
    g_object_unref(request);
  }
};

// On a worker: the body into one text.
void ReadBody(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* reading = static_cast<Reading*>(data);
  GError* error = nullptr;
  if (!ReadRelayBody(reading->body, reading->piece.length, reading->text, &error)) {
    g_task_return_error(task, error);
    return;
  }
  g_task_return_boolean(task, TRUE);
}

// On the UI thread once the body has been read.
void BodyRead(GObject*, GAsyncResult* result, gpointer) {
  GTask* task = G_TASK(result);
  auto* reading = static_cast<Reading*>(g_task_get_task_data(task));
  State& state = *reading->state;
  TextPiece& piece = reading->piece;
  const auto key = std::make_pair(reading->document, piece.number);
  GError* error = nullptr;
  if (!g_task_propagate_boolean(task, &error)) {
    // The relay sends the whole text another way.
    state.assemblies.erase(key);
    webkit_uri_scheme_request_finish_error(reading->request, error);
    g_error_free(error);
    return;
  }
  if (state.view == nullptr) {
    Refuse(reading->request);
    return;
  }
  Answer(reading->request);
  State::Assembly& assembly = state.assemblies[key];
  if (assembly.pieces.size() != piece.pieces) {
    assembly.pieces.assign(piece.pieces, {});
    assembly.have.assign(piece.pieces, false);
    assembly.count = 0;
  }
  if (!assembly.have[piece.piece]) {
    assembly.have[piece.piece] = true;
    ++assembly.count;
  }
  assembly.pieces[piece.piece] = std::move(reading->text);
  if (assembly.count < piece.pieces)
    return;
  std::vector<std::string> pieces = std::move(assembly.pieces);
  state.assemblies.erase(key);
  state.arrive(reading->document, piece.number, std::move(pieces));
}

void OnRequest(WebKitURISchemeRequest* request, gpointer data) {
  const std::shared_ptr<State>& state = *static_cast<std::shared_ptr<State>*>(data);
  if (!FromRelay(*state, request)) {
    Refuse(request);
    return;
  }
  const std::optional<TextPiece> piece =
      ReadTextAddress(webkit_uri_scheme_request_get_uri(request));
  GInputStream* body = nullptr;
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0 || !piece ||
      (body = webkit_uri_scheme_request_get_http_body(request)) == nullptr) {
    Refuse(request);
    return;
  }
  auto* reading =
      new Reading{state, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, *piece, {}, {}};
  reading->document.assign(piece->document);
  reading->piece.document = reading->document;
  GTask* task = g_task_new(nullptr, nullptr, &BodyRead, nullptr);
  g_task_set_task_data(task, reading, [](gpointer data) { delete static_cast<Reading*>(data); });
  g_task_run_in_thread(task, &ReadBody);
  g_object_unref(task);
}

}  // namespace

std::string NewRelaySecret() {
  std::array<unsigned char, 16> bits{};
  if (sys::GetRandom(bits.data(), bits.size()).is_error())
    return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char bit : bits) {
    secret.push_back(kDigits[bit >> 4]);
    secret.push_back(kDigits[bit & 0xf]);
  }
  return secret;
}

RelayScheme::RelayScheme(WebKitWebContext* context,
                         WebKitWebView* view,
                         const StartFolder& start_folder,
                         std::string secret,
                         Arrive arrive)
    : state_(std::make_shared<State>(
          State{view, &start_folder, std::move(secret), std::move(arrive)})) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kRelayScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kRelayScheme);
  // The context outlives the window: the registration holds the state, which
  // the window's end leaves refusing everything.
  webkit_web_context_register_uri_scheme(
      context, kRelayScheme, &OnRequest, new std::shared_ptr<State>(state_),
      [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

RelayScheme::~RelayScheme() {
  state_->view = nullptr;
  state_->arrive = nullptr;
}

void RelayScheme::Forget() {
  state_->assemblies.clear();
}

}  // namespace bz
