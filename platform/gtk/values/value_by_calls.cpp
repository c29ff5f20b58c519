#include "platform/gtk/values/value_by_calls.h"

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/engine/release_elsewhere.h"
#include "platform/gtk/relay/page_scripts.h"
#include "platform/gtk/values/value_message.h"

namespace bz {

namespace {

// A piece's conversion holds the UI thread for a few milliseconds; fewer,
// larger pieces would hold it longer at a time.
constexpr std::size_t kPiece = std::size_t{512} << 10;
// Calls on their way at once: the page's process takes one piece while the
// UI thread converts the next.
constexpr std::size_t kCallsAtOnce = 8;

// The engine passes a string argument as a C string, which ends at the first
// NUL: a piece holding one goes with each NUL as the escape and '0', and each
// escape as the escape and '1'.
constexpr char kEscape = '\x01';

// Run as an async function in the relay's world, where the page can change
// nothing it calls, once for each piece in order, with the arguments
// PieceArguments gives it. The pieces wait in that world's own global object,
// which no other world sees.
constexpr std::string_view kTakePiece = R"js(
const slot = 'brenikzarpValuePieces';
if (window !== window.top || document.URL !== served) {
  delete globalThis[slot];
  return false;
}
if (piece === 0) globalThis[slot] = {value: value, pieces: []};
const held = globalThis[slot];
if (held === undefined || held.value !== value || held.pieces.length !== piece) {
  delete globalThis[slot];
  return false;
}
held.pieces.push(escaped === 1 ?
                 text.replaceAll('\u00010', '\0').replaceAll('\u00011', '\u0001') : text);
if (piece + 1 < pieces) return true;
delete globalThis[slot];
// Joined as the page extension joins its parts: the engine copies them into
// one string at the first look.
let whole = '';
for (const part of held.pieces) whole += part;
held.pieces = [];
const give = function(name, detail) {
  document.dispatchEvent(new CustomEvent(name, {detail: detail}));
};
if (sync === 1) {
  give(syncFileDataEvent, whole);
  give(dataSyncEvent, record);
} else {
  give(fileDataEvent, whole);
}
return true;
)js";

struct Calls {
  WebKitWebView* view = nullptr;
  CalledValue value = {};
  // Where each piece begins, cut between characters; the text's size last.
  std::vector<std::size_t> cuts;
  std::size_t sent = 0;
  GCancellable* cancellable = nullptr;
  std::function<void(bool)> done = {};
  bool over = false;

  ~Calls() {
    large_release::ReleaseElsewhere(std::move(value.text));
    g_object_unref(cancellable);
    g_object_unref(view);
  }
};

std::vector<std::size_t> CutsOf(const std::string& text) {
  std::vector<std::size_t> cuts{0};
  while (cuts.back() < text.size()) {
    std::size_t cut = std::min(cuts.back() + kPiece, text.size());
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
      ++cut;
    cuts.push_back(cut);
  }
  if (cuts.size() == 1)
    cuts.push_back(0);
  return cuts;
}

// `piece` as a string the engine takes whole, and whether it is escaped.
std::pair<GVariant*, bool> PieceString(std::string_view piece) {
  auto* text = new std::string;
  // Where the next NUL and the next escape are, each found once.
  std::size_t nul = piece.find('\0');
  std::size_t escape = piece.find(kEscape);
  const bool escaped = nul != std::string_view::npos || escape != std::string_view::npos;
  if (!escaped) {
    text->assign(piece);
  } else {
    text->reserve(piece.size() + piece.size() / 8);
    std::size_t from = 0;
    while (nul != std::string_view::npos || escape != std::string_view::npos) {
      const std::size_t at = std::min(nul, escape);
      text->append(piece.substr(from, at - from));
      text->push_back(kEscape);
      if (at == nul) {
        text->push_back('0');
        nul = piece.find('\0', at + 1);
      } else {
        text->push_back('1');
        escape = piece.find(kEscape, at + 1);
      }
      from = at + 1;
    }
    text->append(piece.substr(from));
  }
  // Valid UTF-8 without NUL, its own NUL last: a GVariant string as it is.
  GVariant* string = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, text);
  return {string, escaped};
}

void Add(GVariantBuilder& arguments, const char* name, GVariant* value) {
  g_variant_builder_add(&arguments, "{sv}", name, value);
}

GVariant* PieceArguments(const Calls& calls, std::size_t piece) {
  const std::string& text = *calls.value.text;
  const auto [string, escaped] = PieceString(
      std::string_view(text).substr(calls.cuts[piece], calls.cuts[piece + 1] - calls.cuts[piece]));
  const std::size_t pieces = calls.cuts.size() - 1;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  Add(arguments, "served", g_variant_new_string(calls.value.document.c_str()));
  Add(arguments, "value", g_variant_new_uint64(calls.value.id));
  // The engine takes strings and numbers, not booleans.
  Add(arguments, "piece", g_variant_new_uint64(piece));
  Add(arguments, "pieces", g_variant_new_uint64(pieces));
  Add(arguments, "escaped", g_variant_new_int32(escaped ? 1 : 0));
  Add(arguments, "text", string);
  if (piece + 1 == pieces) {
    Add(arguments, "sync", g_variant_new_int32(calls.value.form == ValueForm::kDataSync ? 1 : 0));
    Add(arguments, "record", g_variant_new_string(calls.value.record.c_str()));
    Add(arguments, "fileDataEvent", g_variant_new_string(kFileDataEvent));
    Add(arguments, "syncFileDataEvent", g_variant_new_string(kSyncFileDataEvent));
    Add(arguments, "dataSyncEvent", g_variant_new_string(kDataSyncEvent));
  }
  return g_variant_builder_end(&arguments);
}

struct Call {
  std::shared_ptr<Calls> calls;
  std::size_t piece;
};

void SendNext(const std::shared_ptr<Calls>& calls);

void Answered(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  Calls& calls = *call->calls;
  GError* error = nullptr;
  JSCValue* answer = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                           result, &error);
  bool taken = false;
  if (answer != nullptr) {
    taken = jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
    g_object_unref(answer);
  }
  if (error != nullptr)
    g_error_free(error);
  if (calls.over)
    return;
  if (g_cancellable_is_cancelled(calls.cancellable)) {
    calls.over = true;
    return;
  }
  const bool last = call->piece + 2 == calls.cuts.size();
  if (!taken || last) {
    calls.over = true;
    calls.done(taken);
    return;
  }
  SendNext(call->calls);
}

void SendNext(const std::shared_ptr<Calls>& calls) {
  const std::size_t pieces = calls->cuts.size() - 1;
  if (calls->over || calls->sent == pieces)
    return;
  const std::size_t piece = calls->sent++;
  // The engine takes a reference of its own and leaves a floating one
  // floating: the piece would never be freed.
  GVariant* arguments = g_variant_ref_sink(PieceArguments(*calls, piece));
  webkit_web_view_call_async_javascript_function(
      calls->view, kTakePiece.data(), static_cast<gssize>(kTakePiece.size()), arguments,
      kRelayWorld, nullptr, calls->cancellable, &Answered, new Call{calls, piece});
  g_variant_unref(arguments);
}

}  // namespace

void TakeValueByCalls(WebKitWebView* view,
                      CalledValue value,
                      GCancellable* cancellable,
                      std::function<void(bool applied)> done) {
  auto calls = std::make_shared<Calls>();
  calls->view = WEBKIT_WEB_VIEW(g_object_ref(view));
  calls->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
  calls->cuts = CutsOf(*value.text);
  calls->value = std::move(value);
  calls->done = std::move(done);
  for (std::size_t i = 0; i < kCallsAtOnce; ++i)
    SendNext(calls);
}

}  // namespace bz
