/*
 * Runs a script in the relay's world that fetches a text's pieces, joins them and hands the result
 * to the page's shim as events. TakeValueByScheme packs the value into a dictionary whose keys
 * become the script's variable names, so the two must match. The script's fetch loops share one
 * counter and store each piece at its own index, so responses may arrive in any order. The
 * script's answer or failure then reaches `done` through the completion callback.
 */
#include "platform/gtk/values/value_by_scheme.h"

#include <memory>
#include <string_view>

#include "platform/gtk/relay/page_scripts.h"
#include "platform/gtk/values/value_message.h"

namespace bz {

namespace {

// How many of a value's pieces the relay asks for at a time: each piece is
// decoded as it comes while the later ones are still on their way.
constexpr int kFetchesAtOnce = 32;

// Run as an async function in the relay's world, where the page can change
// nothing it calls, with the arguments TakeValueByScheme gives it.
constexpr std::string_view kTakeValue = R"js(
if (window !== window.top || document.URL !== served) return false;
const request = {mode: 'cors', credentials: 'omit', cache: 'no-store', redirect: 'error',
                 referrerPolicy: 'no-referrer',
                 headers: {'Content-Type': 'text/plain;key=' + key}};
const decoder = new TextDecoder('utf-8', {ignoreBOM: true});
const decoded = new Array(pieces);
let next = 0;
const fetchPieces = async function() {
  while (next < pieces) {
    const piece = next++;
    const response = await fetch(address + piece, request);
    if (!response.ok) throw new Error('refused');
    decoded[piece] = decoder.decode(await response.arrayBuffer());
  }
};
const fetching = [];
for (let i = 0; i < Math.min(atOnce, pieces); i++) fetching.push(fetchPieces());
await Promise.all(fetching);
if (document.URL !== served) return false;
const text = decoded.join('');
const give = function(name, detail) {
  document.dispatchEvent(new CustomEvent(name, {detail: detail}));
};
if (sync === 1) {
  give(syncFileDataEvent, text);
  give(dataSyncEvent, record);
} else {
  give(fileDataEvent, text);
}
return true;
)js";

// The builder takes over a new GVariant's floating reference, so callers release nothing.
void Add(GVariantBuilder& arguments, const char* name, GVariant* value) {
  g_variant_builder_add(&arguments, "{sv}", name, value);
}

}  // namespace

void TakeValueByScheme(WebKitWebView* view,
                       const std::string& secret,
                       const SchemeValue& value,
                       std::function<void(bool applied)> done) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  // g_variant_new_string copies its text, so `value` and `secret` need not outlive this call; it
  // requires valid UTF-8.
  Add(arguments, "served", g_variant_new_string(value.document.c_str()));
  Add(arguments, "address", g_variant_new_string(value.address.c_str()));
  Add(arguments, "key", g_variant_new_string(secret.c_str()));
  // The engine takes strings and numbers, not booleans.
  Add(arguments, "pieces", g_variant_new_int32(static_cast<gint32>(value.pieces)));
  // An upper limit: 5 pieces start 5 loops, while 100 start 32, each taking the next index when
  // its piece is decoded.
  Add(arguments, "atOnce", g_variant_new_int32(kFetchesAtOnce));
  // With 1 the script gives the text first and the record after it; with 0 the record goes unused.
  Add(arguments, "sync", g_variant_new_int32(value.form == ValueForm::kDataSync ? 1 : 0));
  Add(arguments, "record", g_variant_new_string(value.record.c_str()));
  Add(arguments, "fileDataEvent", g_variant_new_string(kFileDataEvent));
  Add(arguments, "syncFileDataEvent", g_variant_new_string(kSyncFileDataEvent));
  Add(arguments, "dataSyncEvent", g_variant_new_string(kDataSyncEvent));
  webkit_web_view_call_async_javascript_function(
      view, kTakeValue.data(), static_cast<gssize>(kTakeValue.size()),
      g_variant_builder_end(&arguments), kRelayWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes back the heap copy of `done` passed as user data, so it is freed after the one
        // call below, on success or failure.
        std::unique_ptr<std::function<void(bool)>> done(
            static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        JSCValue* answer = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        bool applied = false;
        if (answer != nullptr) {
          // A refused fetch throws in the script, which leaves no answer here, so `applied` stays
          // false, as it does when the document's address has changed.
          applied = jsc_value_is_boolean(answer) && jsc_value_to_boolean(answer);
          g_object_unref(answer);
        }
        if (error != nullptr)
          g_error_free(error);
        (*done)(applied);
      },
      new std::function<void(bool)>(std::move(done)));
}

}  // namespace bz
