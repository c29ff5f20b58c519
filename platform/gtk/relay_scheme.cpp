/*
 * Receives texts from the relay's script as POST requests to a private URI scheme and hands each
 * one whole to the window's callback. OnRequest checks a request on the UI thread and packs it
 * into a Reading, ReadBody drains the body on a worker, and BodyRead, back on the UI thread,
 * answers the request and passes the text on. The State is shared by the RelayScheme, the
 * registration on the web context and the readings under way, so a request can finish after the
 * window has gone. Clearing its view is what turns later requests away.
 */
#include "platform/gtk/relay_scheme.h"

#include <gio/gio.h>

#include <array>
#include <libsoup/soup.h>

#include "common/syscall.h"

namespace bz {

// Held through shared_ptr by several owners; its fields are used on the UI thread alone, so they
// need no lock.
struct RelayScheme::State {
  // Null once the window has gone.
  WebKitWebView* view;
  // Not owned. It is followed only after view is found set, so the folder must live until
  // ~RelayScheme has cleared view.
  const StartFolder* start_folder;
  std::string secret;
  Arrive arrive;
};

namespace {

using State = RelayScheme::State;

// "brenikzarp-relay://text/" + the relay's name of the document + "/" + the
// text's number.
constexpr std::string_view kTextAddress = "brenikzarp-relay://text/";
constexpr std::size_t kDocumentNameLength = 32;
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

bool IsLowerHex(std::string_view text) {
  for (char c : text) {
    if (!g_ascii_isdigit(c) && (c < 'a' || c > 'f'))
      return false;
  }
  return true;
}

// Fills document and number from an address such as the prefix, 32 hexadecimal digits, "/" and
// "42". On failure number may already have been changed, so the caller must not use it.
bool ReadAddress(const char* address, std::string& document, std::uint64_t& number) {
  std::string_view rest(address != nullptr ? address : "");
  if (!rest.starts_with(kTextAddress))
    return false;
  rest.remove_prefix(kTextAddress.size());
  // The name, the slash and at least one digit must be there, so digits below is never empty.
  if (rest.size() <= kDocumentNameLength + 1 || rest[kDocumentNameLength] != '/')
    return false;
  const std::string_view name = rest.substr(0, kDocumentNameLength);
  const std::string_view digits = rest.substr(kDocumentNameLength + 1);
  // At most 15 digits keeps the sum far from overflowing 64 bits; refusing a leading zero leaves
  // each number one spelling.
  if (!IsLowerHex(name) || digits.size() > 15 || (digits.size() > 1 && digits[0] == '0'))
    return false;
  number = 0;
  for (char c : digits) {
    if (!g_ascii_isdigit(c))
      return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  document.assign(name);
  return true;
}

// Takes as long whatever the guess, so that timing tells nothing of the secret.
bool SameSecret(std::string_view given, std::string_view secret) {
  // An empty secret matches nothing, not even an empty key, so when NewRelaySecret fails every
  // request is refused.
  if (given.size() != secret.size() || secret.empty())
    return false;
  // Gathers the differing bits of all characters instead of stopping at the first mismatch, which
  // would make the time depend on the guess.
  unsigned char differ = 0;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return differ == 0;
}

bool CarriesSecret(SoupMessageHeaders* headers, const std::string& secret) {
  GHashTable* parameters = nullptr;
  if (soup_message_headers_get_content_type(headers, &parameters) == nullptr)
    return false;
  // The key belongs to the table, so it is compared before the table is destroyed.
  const auto* key = static_cast<const char*>(g_hash_table_lookup(parameters, "key"));
  const bool same = key != nullptr && SameSecret(key, secret);
  g_hash_table_destroy(parameters);
  return same;
}

bool Accepts(const State& state,
             WebKitURISchemeRequest* request,
             std::string& document,
             std::uint64_t& number) {
  // The view test comes first because the rest of the condition needs a live view and
  // start_folder.
  if (state.view == nullptr || webkit_uri_scheme_request_get_web_view(request) != state.view ||
      !state.start_folder->Holds(webkit_web_view_get_uri(state.view)))
    return false;
  if (g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0 ||
      !ReadAddress(webkit_uri_scheme_request_get_uri(request), document, number))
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

// An empty answer that the relay's script may read: the text has been taken.
void Answer(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  g_object_unref(empty);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  // The response takes over the headers, so they are not freed here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// One request's body on its way into a text. Made on the UI thread, filled
// on a worker, handed back whole to the UI thread.
struct Reading {
  // Keeps the State alive while the worker runs, even if the window and the context let go of
  // theirs.
  std::shared_ptr<State> state;
  // The reading owns one reference to the request and one to the body, both dropped in the
  // destructor.
  WebKitURISchemeRequest* request;
  GInputStream* body;
  std::string document;
  std::uint64_t number = 0;
  std::size_t expected = 0;
  std::string text;

  ~Reading() {
    g_object_unref(body);
    g_object_unref(request);
  }
};

// On a worker: the body into one text, sized up front when its length is
// known, so that it is never copied to grow.
void ReadBody(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* reading = static_cast<Reading*>(data);
  std::string& text = reading->text;
  text.resize(reading->expected);
  std::size_t filled = 0;
  std::array<char, 65536> spill{};
  for (;;) {
    // Once text is full, reads go to the spill buffer and are appended. With 3 bytes expected and
    // 3 sent, one further read into the spill returns 0 and ends the loop; with no length known,
    // everything comes through the spill.
    const bool full = filled == text.size();
    char* into = full ? spill.data() : text.data() + filled;
    const std::size_t room = full ? spill.size() : std::min(text.size() - filled, kReadPiece);
    GError* error = nullptr;
    const gssize n = g_input_stream_read(reading->body, into, room, nullptr, &error);
    if (n < 0) {
      // The task takes ownership of the error, and BodyRead frees it after propagating it.
      g_task_return_error(task, error);
      return;
    }
    if (n == 0)
      break;
    if (full)
      text.append(spill.data(), static_cast<std::size_t>(n));
    filled += static_cast<std::size_t>(n);
  }
  // Cuts off the unfilled end when fewer bytes came than were expected.
  text.resize(filled);
  g_task_return_boolean(task, TRUE);
}

// On the UI thread once the body has been read.
void BodyRead(GObject*, GAsyncResult* result, gpointer) {
  GTask* task = G_TASK(result);
  auto* reading = static_cast<Reading*>(g_task_get_task_data(task));
  GError* error = nullptr;
  if (!g_task_propagate_boolean(task, &error)) {
    webkit_uri_scheme_request_finish_error(reading->request, error);
    g_error_free(error);
    return;
  }
  // The window may have gone while the worker read. The callback is then empty, and calling it
  // would throw.
  if (reading->state->view == nullptr) {
    Refuse(reading->request);
    return;
  }
  Answer(reading->request);
  reading->state->arrive(reading->document, reading->number, std::move(reading->text));
}

void OnRequest(WebKitURISchemeRequest* request, gpointer data) {
  const std::shared_ptr<State>& state = *static_cast<std::shared_ptr<State>*>(data);
  std::string document;
  std::uint64_t number = 0;
  GInputStream* body = nullptr;
  if (!Accepts(*state, request, document, number) ||
      (body = webkit_uri_scheme_request_get_http_body(request)) == nullptr) {
    Refuse(request);
    return;
  }
  // The engine's reference to the request is not enough once this handler returns, so the reading
  // takes its own; get_http_body already gave one for the body.
  auto* reading = new Reading{
      state, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), body, std::move(document), number, 0,
      {}};
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // Without a Content-Length, expected stays 0 and ReadBody grows the text as bytes come.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
    reading->expected = static_cast<std::size_t>(soup_message_headers_get_content_length(headers));
  GTask* task = g_task_new(nullptr, nullptr, &BodyRead, nullptr);
  g_task_set_task_data(task, reading, [](gpointer data) { delete static_cast<Reading*>(data); });
  g_task_run_in_thread(task, &ReadBody);
  // The running task holds its own reference, and the Reading is deleted with the task.
  g_object_unref(task);
}

}  // namespace

std::string NewRelaySecret() {
  std::array<unsigned char, 16> bits{};
  if (sys::GetRandom(bits.data(), bits.size()).is_error())
    return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string secret;
  // Each byte gives two digits, high half first: 0x3f becomes "3f", so 16 bytes make 32
  // characters.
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

// Runs on the UI thread, as BodyRead does, so no reading can be between its view check and its
// callback on another thread. Dropping the callback also releases whatever it captured.
RelayScheme::~RelayScheme() {
  state_->view = nullptr;
  state_->arrive = nullptr;
}

}  // namespace bz
