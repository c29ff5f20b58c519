#include "platform/gtk/chooser/folder_chooser.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>
#include <mutex>
#include <optional>
#include <utility>

#include "common/path.h"
#include "common/syscall.h"
#include "common/unique_fd.h"
#include "platform/gtk/process/session_instance.h"

namespace bz {

namespace {

constexpr char kPortal[] = "org.freedesktop.portal.Desktop";
constexpr char kPortalPath[] = "/org/freedesktop/portal/desktop";
constexpr char kFileChooser[] = "org.freedesktop.portal.FileChooser";
constexpr char kRequest[] = "org.freedesktop.portal.Request";
// The first version of the portal's chooser that chooses folders.
constexpr guint32 kFolderVersion = 3;
// How long the chooser waits for the bus and the portal to say whether there
// is one (a portal that the bus starts on demand included) before it shows
// GTK's chooser instead.
constexpr guint kPortalWaitMilliseconds = 5000;

constexpr char kGone[] = "the window has gone";

}  // namespace

// The answer of one choice, handed from the UI thread to the one waiting.
class FolderChooser::Reply {
 public:
  static ErrorOr<std::shared_ptr<Reply>> Make() {
    auto pipe = TRY(sys::Pipe());
    auto reply = std::make_shared<Reply>();
    reply->read_end_ = std::move(pipe.first);
    reply->write_end_ = std::move(pipe.second);
    return reply;
  }

  // UI thread; the first answer counts.
  void Give(ErrorOr<std::string> answer) {
    std::lock_guard lock(mutex_);
    if (answer_)
      return;
    answer_ = std::move(answer);
    write_end_.Reset();
  }

  ErrorOr<std::string> Wait(const StopFlag& stop) {
    if (stop.wake_fd() < 0)
      return Error::FromText("the window cannot tell when it goes");
    if (!TRY(sys::WaitReadableOrWoken(read_end_.get(), stop.wake_fd())))
      return Error::FromText(kGone);
    std::lock_guard lock(mutex_);
    if (!answer_)
      return Error::FromText("the chooser gave no answer");
    return std::move(*answer_);
  }

 private:
  std::mutex mutex_;
  std::optional<ErrorOr<std::string>> answer_;
  UniqueFd read_end_;
  // Closed when the answer is there, which makes the read end readable.
  UniqueFd write_end_;
};

// One choice, on the UI thread: it looks for the portal, asks it or shows
// GTK's chooser, and answers once. What GLib calls back holds it, so it lives
// as long as a callback may still come.
class FolderChooser::Choice : public std::enable_shared_from_this<Choice> {
 public:
  Choice(GtkWindow* parent,
         std::string title,
         std::string start_folder,
         std::shared_ptr<Reply> reply)
      : parent_(parent),
        title_(std::move(title)),
        start_folder_(std::move(start_folder)),
        reply_(std::move(reply)) {}

  ~Choice() {
    g_object_unref(cancel_);
    if (bus_ != nullptr)
      g_object_unref(bus_);
  }

  Choice(const Choice&) = delete;
  Choice& operator=(const Choice&) = delete;

  bool Finished() const { return finished_; }

  void Start() {
    // Without a session bus GLib would try to start one for the display.
    if (!SessionHasBus()) {
      ShowDialog();
      return;
    }
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, kPortalWaitMilliseconds, &Choice::OnNoPortal,
                                Keep(), &Choice::Release);
    g_bus_get(G_BUS_TYPE_SESSION, cancel_, &Choice::OnBus, Keep());
  }

  // The window has gone: the choice fails, and what is open closes.
  void ParentGone() {
    parent_ = nullptr;
    Finish(Error::FromText(kGone));
  }

  // Ends the choice with `answer` and closes what is still open; once.
  void Finish(ErrorOr<std::string> answer) {
    if (finished_)
      return;
    finished_ = true;
    g_cancellable_cancel(cancel_);
    StopTimer();
    if (subscription_ != 0) {
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
      subscription_ = 0;
    }
    if (asking_) {
      // The portal's chooser is still open. Sent before the process may end.
      g_dbus_connection_call(bus_, kPortal, request_path_.c_str(), kRequest, "Close", nullptr,
                             nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
      g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    }
    if (exported_ != nullptr && parent_ != nullptr)
      gdk_wayland_window_unexport_handle(exported_);
    if (dialog_ != nullptr) {
      GtkNativeDialog* dialog = std::exchange(dialog_, nullptr);
      g_signal_handlers_disconnect_by_func(dialog, reinterpret_cast<gpointer>(&OnDialogResponse),
                                           this);
      gtk_native_dialog_destroy(dialog);
      g_object_unref(dialog);
    }
    reply_->Give(std::move(answer));
  }

 private:
  // A reference for a callback, and its release.
  gpointer Keep() { return new std::shared_ptr<Choice>(shared_from_this()); }
  static void Release(gpointer kept) { delete static_cast<std::shared_ptr<Choice>*>(kept); }
  static Choice& Of(gpointer kept) { return **static_cast<std::shared_ptr<Choice>*>(kept); }

  void StopTimer() {
    if (timer_ != 0) {
      g_source_remove(timer_);
      timer_ = 0;
    }
  }

  // Whether the chooser has still to be picked; from now on it has been.
  bool Decide() {
    if (finished_ || decided_)
      return false;
    decided_ = true;
    StopTimer();
    return true;
  }

  static gboolean OnNoPortal(gpointer kept) {
    Choice& self = Of(kept);
    self.timer_ = 0;
    if (self.Decide())
      self.ShowDialog();
    return G_SOURCE_REMOVE;
  }

  static void OnBus(GObject*, GAsyncResult* result, gpointer kept) {
    Choice& self = Of(kept);
    GDBusConnection* bus = g_bus_get_finish(result, nullptr);
    if (bus == nullptr || self.finished_ || self.decided_) {
      if (bus != nullptr)
        g_object_unref(bus);
      else if (self.Decide())
        self.ShowDialog();
      Release(kept);
      return;
    }
    self.bus_ = bus;
    g_dbus_connection_call(bus, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kFileChooser, "version"), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NONE, kPortalWaitMilliseconds, self.cancel_,
                           &Choice::OnVersion, kept);
  }

  static void OnVersion(GObject*, GAsyncResult* result, gpointer kept) {
    Choice& self = Of(kept);
    GVariant* reply = g_dbus_connection_call_finish(self.bus_, result, nullptr);
    guint32 version = 0;
    if (reply != nullptr) {
      GVariant* value = nullptr;
      g_variant_get(reply, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        version = g_variant_get_uint32(value);
      g_variant_unref(value);
      g_variant_unref(reply);
    }
    if (self.Decide()) {
      if (version >= kFolderVersion)
        self.AskPortal();
      else
        self.ShowDialog();
    }
    Release(kept);
  }

  // The portal is told which window the chooser belongs to: by its X11 id,
  // or by a handle the Wayland compositor gives for it (xdg-foreign); a
  // compositor without one leaves the chooser without a parent.
  void AskPortal() {
    GdkWindow* window = parent_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent_)) : nullptr;
    if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
      char handle[32];
      std::snprintf(handle, sizeof handle, "x11:%lx",
                    static_cast<unsigned long>(gdk_x11_window_get_xid(window)));
      SendRequest(handle);
      return;
    }
    if (window != nullptr && GDK_IS_WAYLAND_WINDOW(window) &&
        gdk_wayland_window_export_handle(window, &Choice::OnExported, Keep(), &Choice::Release)) {
      exported_ = window;
      return;
    }
    SendRequest("");
  }

  static void OnExported(GdkWindow*, const char* handle, gpointer kept) {
    Choice& self = Of(kept);
    if (!self.finished_)
      self.SendRequest(std::string("wayland:") + handle);
  }

  void SendRequest(const std::string& parent_handle) {
    // The portal answers on a request object whose path it makes from the
    // caller's name on the bus and a token of the caller's: listened to
    // before asking, so that no answer can come first.
    std::string sender = g_dbus_connection_get_unique_name(bus_) + 1;
    for (char& c : sender)
      c = c == '.' ? '_' : c;
    const std::string token = "brenikzarp" + std::to_string(g_random_int());
    Listen(std::string(kPortalPath) + "/request/" + sender + "/" + token);

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "directory", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&options, "{sv}", "accept_label", g_variant_new_string("_Select"));
    if (!start_folder_.empty())
      g_variant_builder_add(&options, "{sv}", "current_folder",
                            g_variant_new_bytestring(start_folder_.c_str()));
    asking_ = true;
    // No bound: the user may take any time.
    g_dbus_connection_call(
        bus_, kPortal, kPortalPath, kFileChooser, "OpenFile",
        g_variant_new("(ssa{sv})", parent_handle.c_str(), title_.c_str(), &options),
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &Choice::OnAsked, Keep());
  }

  void Listen(std::string path) {
    if (subscription_ != 0)
      g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    request_path_ = std::move(path);
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, kPortal, kRequest, "Response", request_path_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &Choice::OnPortalResponse, Keep(), &Choice::Release);
  }

  static void OnAsked(GObject*, GAsyncResult* result, gpointer kept) {
    Choice& self = Of(kept);
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(self.bus_, result, &error);
    if (reply == nullptr) {
      g_clear_error(&error);
      // A portal that will not show its chooser leaves the choice to GTK's.
      if (!self.finished_) {
        self.asking_ = false;
        g_dbus_connection_signal_unsubscribe(self.bus_, self.subscription_);
        self.subscription_ = 0;
        self.ShowDialog();
      }
      Release(kept);
      return;
    }
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    // An older portal makes a path of its own.
    if (!self.finished_ && self.request_path_ != path)
      self.Listen(path);
    g_variant_unref(reply);
    Release(kept);
  }

  static void OnPortalResponse(GDBusConnection*,
                               const gchar*,
                               const gchar*,
                               const gchar*,
                               const gchar*,
                               GVariant* parameters,
                               gpointer kept) {
    Choice& self = Of(kept);
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    ErrorOr<std::string> answer = Error::FromText("the choice was cancelled");
    if (response == 0) {
      answer = Error::FromText("the chooser named no folder on this computer");
      const gchar** uris = nullptr;
      if (g_variant_lookup(results, "uris", "^a&s", &uris) && uris[0] != nullptr) {
        GFile* file = g_file_new_for_uri(uris[0]);
        gchar* name = g_file_get_path(file);
        if (name != nullptr && name[0] == '/')
          answer = CleanPath(name);
        g_free(name);
        g_object_unref(file);
      }
      g_free(uris);
    } else if (response != 1) {
      answer = Error::FromText("the desktop portal's chooser failed");
    }
    g_variant_unref(results);
    self.asking_ = false;
    // Holds the choice while the subscription that holds it goes.
    std::shared_ptr<Choice> keep = self.shared_from_this();
    self.Finish(std::move(answer));
  }

  void ShowDialog() {
    if (parent_ == nullptr) {
      Finish(Error::FromText(kGone));
      return;
    }
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title_.c_str(), parent_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
    // Open on a folder rather than on the recent files, so that the accept
    // button takes the folder shown at once.
    if (!start_folder_.empty())
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_folder_.c_str());
    g_signal_connect(chooser, "response", G_CALLBACK(&Choice::OnDialogResponse), this);
    dialog_ = GTK_NATIVE_DIALOG(chooser);
    // GTK holds the input of the dialog's window group for it, which would
    // leave the window deaf to its closing and to Ctrl+Q while the chooser is
    // open. A dialog joins the group of the window it is made for, so the
    // window is in the common group while the dialog is made and shown, and
    // in a group of its own from then on.
    if (gtk_window_has_group(parent_))
      gtk_window_group_remove_window(gtk_window_get_group(parent_), parent_);
    gtk_native_dialog_show(dialog_);
    GtkWindowGroup* own = gtk_window_group_new();
    gtk_window_group_add_window(own, parent_);
    g_object_unref(own);
  }

  // Connected while the dialog is open; the chooser that owns this choice
  // holds it until then.
  static void OnDialogResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    auto& self = *static_cast<Choice*>(data);
    ErrorOr<std::string> answer = Error::FromText("the choice was cancelled");
    if (response == GTK_RESPONSE_ACCEPT) {
      gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      if (name != nullptr && name[0] == '/')
        answer = CleanPath(name);
      else
        answer = Error::FromText("the chooser named no folder on this computer");
      g_free(name);
    }
    self.Finish(std::move(answer));
  }

  GtkWindow* parent_;
  const std::string title_;
  const std::string start_folder_;
  std::shared_ptr<Reply> reply_;
  bool finished_ = false;
  // Whether the portal or GTK's dialog has been picked.
  bool decided_ = false;
  // Ends the look for the bus and the portal.
  GCancellable* cancel_ = g_cancellable_new();
  guint timer_ = 0;
  GDBusConnection* bus_ = nullptr;
  // While the portal's chooser may be open: its request and what listens.
  bool asking_ = false;
  std::string request_path_;
  guint subscription_ = 0;
  GdkWindow* exported_ = nullptr;
  GtkNativeDialog* dialog_ = nullptr;
};

FolderChooser::FolderChooser(GtkWindow* parent) : parent_(parent) {
  destroy_handler_ =
      g_signal_connect(parent_, "destroy", G_CALLBACK(&FolderChooser::OnParentDestroyed), this);
}

FolderChooser::~FolderChooser() {
  if (parent_ != nullptr)
    g_signal_handler_disconnect(parent_, destroy_handler_);
  if (open_)
    open_->Finish(Error::FromText(kGone));
}

ErrorOr<std::string> FolderChooser::Choose(std::string_view title,
                                           std::string_view start_folder,
                                           const Dispatch& dispatch,
                                           const StopFlag& stop) {
  std::shared_ptr<Reply> reply = TRY(Reply::Make());
  dispatch([this, title = std::string(title), start = std::string(start_folder), reply] {
    if (parent_ == nullptr) {
      reply->Give(Error::FromText(kGone));
      return;
    }
    if (open_ && !open_->Finished()) {
      reply->Give(Error::FromText("a folder chooser is open already"));
      return;
    }
    open_ = std::make_shared<Choice>(parent_, title, start, reply);
    open_->Start();
  });
  return reply->Wait(stop);
}

void FolderChooser::OnParentDestroyed(GtkWidget*, void* data) {
  auto* self = static_cast<FolderChooser*>(data);
  self->parent_ = nullptr;
  if (std::shared_ptr<Choice> open = std::move(self->open_))
    open->ParentGone();
}

}  // namespace bz
