// The page extension: the part of the program that runs in the page's
// process. It takes a large text the window hands over in parts
// (value_message.h) and gives it to the page's shim as the statement it
// stands for would have.
//
// It acts only on the window's own messages, which nothing in a page can
// send, and only in the top document at the address the window names.
#include <unistd.h>

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "common/window/value_statement.h"
#include "platform/gtk/values/value_message.h"

namespace {

// The text of the FileData assignment applied last, which the data sync after
// it names rather than carry again, and the document's context it belongs to.
struct Kept {
  JSCContext* context = nullptr;
  JSCValue* text = nullptr;

  void Clear() {
    g_clear_object(&text);
    g_clear_object(&context);
  }
  ~Kept() { Clear(); }
};

// The parts of the value that is coming, joined as they come. The window
// sends a value's parts, in order, only after the values before it.
struct Pending {
  JSCContext* context = nullptr;
  guint64 value = 0;
  guint32 parts = 0;
  JSCValue* text = nullptr;
  // A part that could not be taken spoils the value.
  bool spoilt = false;

  void Clear() {
    g_clear_object(&text);
    g_clear_object(&context);
    parts = 0;
    spoilt = false;
  }
  ~Pending() { Clear(); }
};

// One for each page, kept on it.
struct PageState {
  // The extension's own world: the page cannot change what its scripts call.
  WebKitScriptWorld* world;
  Kept kept;
  Pending pending;
};

// The string of the file `fd` of `size` bytes of valid UTF-8; null when the
// file does not hold that many bytes.
JSCValue* StringOfFile(JSCContext* context, int fd, std::uint64_t size) {
  struct stat status = {};
  if (fstat(fd, &status) != 0 || static_cast<std::uint64_t>(status.st_size) != size)
    return nullptr;
  if (size == 0)
    return jsc_value_new_string(context, "");
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED)
    return nullptr;
  GBytes* bytes = g_bytes_new_static(mapped, size);
  JSCValue* text = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  munmap(mapped, size);
  return text;
}

void Dispatch(JSCValue* dispatch, const char* event, JSCValue* detail) {
  JSCValue* result =
      jsc_value_function_call(dispatch, G_TYPE_STRING, event, JSC_TYPE_VALUE, detail, G_TYPE_NONE);
  g_clear_object(&result);
}

WebKitFrame* TopFrame(WebKitWebPage* page) {
  // Deprecated for when frames of other sites run in processes of their
  // own, which this engine does not do; the top frame is always here then.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// The one file a message carries, or -1; the caller closes it.
int FileOf(WebKitUserMessage* message) {
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  if (files == nullptr || g_unix_fd_list_get_length(files) != 1)
    return -1;
  return g_unix_fd_list_get(files, 0, nullptr);
}

// Makes the string of the part `message` carries and joins it to the parts
// of its value before it. Ropes join strings without copying them, so the
// whole is copied once, if ever, where the page reads it.
void TakePart(WebKitWebPage* page, PageState& state, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bz::kValuePartMessageType)))
    return;
  const char* document = nullptr;
  guint64 value = 0;
  guint64 size = 0;
  // "&s" views the text in the message, where "s" would copy it.
  g_variant_get(parameters, "(&stt)", &document, &value, &size);
  Pending& pending = state.pending;
  if (pending.value != value) {
    pending.Clear();
    pending.value = value;
  }
  if (pending.spoilt)
    return;
  // Until the part is taken.
  pending.spoilt = true;
  WebKitFrame* frame = TopFrame(page);
  if (g_strcmp0(webkit_frame_get_uri(frame), document) != 0)
    return;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, state.world);
  if (pending.context != nullptr && pending.context != context)
    return;
  const int fd = FileOf(message);
  if (fd < 0)
    return;
  g_autoptr(JSCValue) part = StringOfFile(context, fd, size);
  close(fd);
  if (part == nullptr)
    return;
  if (pending.text == nullptr) {
    pending.text = JSC_VALUE(g_object_ref(part));
  } else {
    g_autoptr(JSCValue) join =
        jsc_context_evaluate(context, "(function(a, b){ return a + b; })", -1);
    if (join == nullptr || !jsc_value_is_function(join)) {
      jsc_context_clear_exception(context);
      return;
    }
    JSCValue* joined = jsc_value_function_call(join, JSC_TYPE_VALUE, pending.text, JSC_TYPE_VALUE,
                                               part, G_TYPE_NONE);
    g_clear_object(&pending.text);
    pending.text = joined;
    if (pending.text == nullptr || !jsc_value_is_string(pending.text)) {
      jsc_context_clear_exception(context);
      return;
    }
  }
  if (pending.context == nullptr)
    pending.context = JSC_CONTEXT(g_object_ref(context));
  ++pending.parts;
  pending.spoilt = false;
}

// Gives the shim the value of `message`; says whether it did.
bool Apply(WebKitWebPage* page, PageState& state, WebKitUserMessage* message) {
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr ||
      !g_variant_is_of_type(parameters, G_VARIANT_TYPE(bz::kValueMessageType)))
    return false;
  guint32 form = 0;
  const char* document = nullptr;
  const char* record = nullptr;
  gboolean again = FALSE;
  guint64 value = 0;
  guint32 parts = 0;
  // The record may be large: "&s" views it in the message, where "s" would copy it.
  g_variant_get(parameters, "(u&s&sbtu)", &form, &document, &record, &again, &value, &parts);
  const bool file_data = form == static_cast<guint32>(bz::ValueForm::kFileData);
  if (!file_data && form != static_cast<guint32>(bz::ValueForm::kDataSync))
    return false;
  WebKitFrame* frame = TopFrame(page);
  if (g_strcmp0(webkit_frame_get_uri(frame), document) != 0)
    return false;
  g_autoptr(JSCContext) context = webkit_frame_get_js_context_for_script_world(frame, state.world);
  g_autoptr(JSCValue) text = nullptr;
  Pending& pending = state.pending;
  if (again) {
    if (state.kept.context == context && state.kept.text != nullptr)
      text = JSC_VALUE(g_object_ref(state.kept.text));
  } else if (parts > 0 && pending.value == value && pending.parts == parts && !pending.spoilt &&
             pending.context == context) {
    text = std::exchange(pending.text, nullptr);
  }
  pending.Clear();
  state.kept.Clear();
  if (text == nullptr)
    return false;
  g_autoptr(JSCValue) dispatch =
      jsc_context_evaluate(context,
                           "(function(name, detail){ document.dispatchEvent(new "
                           "CustomEvent(name, {detail: detail})); })",
                           -1);
  // What cannot even be called leaves the value to the window's statement.
  if (dispatch == nullptr || !jsc_value_is_function(dispatch)) {
    jsc_context_clear_exception(context);
    return false;
  }
  if (file_data) {
    Dispatch(dispatch, bz::kFileDataEvent, text);
    state.kept.context = JSC_CONTEXT(g_object_ref(context));
    state.kept.text = JSC_VALUE(g_object_ref(text));
  } else {
    g_autoptr(JSCValue) json = jsc_value_new_string(context, record);
    Dispatch(dispatch, bz::kSyncFileDataEvent, text);
    Dispatch(dispatch, bz::kDataSyncEvent, json);
  }
  return true;
}

gboolean OnMessage(WebKitWebPage* page, WebKitUserMessage* message, gpointer data) {
  const char* name = webkit_user_message_get_name(message);
  if (g_strcmp0(name, bz::kValuePartMessage) == 0) {
    TakePart(page, *static_cast<PageState*>(data), message);
    return TRUE;
  }
  if (g_strcmp0(name, bz::kValueMessage) != 0)
    return FALSE;
  const bool applied = Apply(page, *static_cast<PageState*>(data), message);
  webkit_user_message_send_reply(
      message, webkit_user_message_new(bz::kValueMessage, g_variant_new_boolean(applied)));
  return TRUE;
}

void OnDocumentLoaded(WebKitWebPage* page, gpointer data) {
  auto& state = *static_cast<PageState*>(data);
  if (state.kept.context == nullptr && state.pending.context == nullptr)
    return;
  g_autoptr(JSCContext) context =
      webkit_frame_get_js_context_for_script_world(TopFrame(page), state.world);
  if (context != state.kept.context)
    state.kept.Clear();
  if (context != state.pending.context)
    state.pending.Clear();
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer world) {
  auto* state = new PageState{static_cast<WebKitScriptWorld*>(world), {}, {}};
  g_object_set_data_full(G_OBJECT(page), "brenikzarp-values", state,
                         [](gpointer data) { delete static_cast<PageState*>(data); });
  g_signal_connect(page, "user-message-received", G_CALLBACK(OnMessage), state);
  // A document that has gone keeps nothing of its own alive.
  g_signal_connect(page, "document-loaded", G_CALLBACK(&OnDocumentLoaded), state);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  // Lives as long as the process.
  g_signal_connect(extension, "page-created", G_CALLBACK(OnPageCreated), webkit_script_world_new());
}
