#include "platform/gtk/gtk_window.h"

#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <gdk/gdkx.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_line.h"
#include "common/utf8.h"
#include "common/window/dispatch_queue.h"
#include "common/window/posted_order.h"
#include "platform/gtk/chooser/folder_chooser.h"
#include "platform/gtk/downloads/page_downloads.h"
#include "platform/gtk/engine/ordinary_scheduling.h"
#include "platform/gtk/engine/webkit_compat.h"
#include "platform/gtk/policy/initiative.h"
#include "platform/gtk/policy/navigation_policy.h"
#include "platform/gtk/policy/page_panels.h"
#include "platform/gtk/policy/start_folder.h"
#include "platform/gtk/process/application_id.h"
#include "platform/gtk/process/session_instance.h"
#include "platform/gtk/process/web_sandbox.h"
#include "platform/gtk/relay/page_scripts.h"
#include "platform/gtk/relay/relay_scheme.h"
#include "platform/gtk/start_page/start_page_keeper.h"
#include "platform/gtk/values/handed_value.h"
#include "platform/gtk/values/page_extension_folder.h"
#include "platform/gtk/values/value_message.h"

namespace bz {

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// How long scheduled functions may hold the main loop before it takes a turn.
constexpr gint64 kTurnMicroseconds = 4000;
// The engine sends every statement's value back to this process and makes it
// a script value here, even when nobody asks for it: for an assignment of a
// file of 64 MB that costs the UI thread about 0.4 s more. Ending each
// statement with this makes its value undefined; what the page runs and sees
// is the same. Statements carry spare capacity for it, so appending copies
// nothing large.
constexpr std::string_view kNoValue = "\n;void 0";
// The length of the relay's names of documents.
constexpr std::size_t kDocumentName = 32;

// The pieces of a text in one, each released once copied; on the operation
// sequence, so that the copy does not hold the UI thread.
std::string Joined(std::vector<std::string>& pieces) {
  if (pieces.size() == 1)
    return std::move(pieces.front());
  std::size_t size = 0;
  for (const std::string& piece : pieces)
    size += piece.size();
  std::string text;
  text.reserve(size);
  for (std::string& piece : pieces) {
    text.append(piece);
    std::string().swap(piece);
  }
  return text;
}

// Drops `text` on a worker: giving hundreds of megabytes back to the system
// costs the UI thread tens of milliseconds.
void ReleaseElsewhere(std::shared_ptr<const std::string> text) {
  if (text == nullptr)
    return;
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new std::shared_ptr<const std::string>(std::move(text)), nullptr);
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    delete static_cast<std::shared_ptr<const std::string>*>(data);
  });
  g_object_unref(task);
}

// A value on its way to the page extension: its number, which its parts
// carry, and for a data sync the record as the message carries it, in UTF-8
// as a message's texts must be.
struct Handing {
  HandedValue value;
  std::uint64_t number;
  std::string message_record;
};

class GtkWebWindow final : public Window {
 public:
  explicit GtkWebWindow(const WindowSettings& settings)
      : Window(settings.handler), start_folder_(settings.url) {
    NameProcessAfterApplicationId();
    KeepThreadsOrdinary();
    gtk_init(nullptr, nullptr);
    gdk_set_program_class(kApplicationId);
    SandboxPageProcesses(webkit_web_context_get_default());
    if (const std::optional<std::string> folder = PageExtensionFolder()) {
      webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(),
                                                      folder->c_str());
      page_extension_ = true;
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    AddScripts(content, settings.url, start_folder_.path(), secret_);
    g_signal_connect(content, "script-message-received::invoke",
                     G_CALLBACK(&GtkWebWindow::OnScriptMessage), this);
    compat::RegisterMessageHandler(content, kMessageHandler, kRelayWorld);
    g_signal_connect(content, "script-message-received::download",
                     G_CALLBACK(&GtkWebWindow::OnDownloadMessage), this);
    compat::RegisterMessageHandler(content, kDownloadHandler, kRelayWorld);
    g_signal_connect(content, "script-message-received::notice",
                     G_CALLBACK(&GtkWebWindow::OnNotice), this);
    compat::RegisterMessageHandler(content, kNoticeHandler, kRelayWorld);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, settings.title.c_str());
    gtk_window_set_resizable(window_, settings.resizable);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_window_set_icon_name(window_, kApplicationId);
    PresentOnActivation(window_);
    chooser_ = std::make_unique<FolderChooser>(window_);
    g_signal_connect(window_, "destroy", G_CALLBACK(&GtkWebWindow::OnDestroy), this);
    AddQuitShortcut();

    view_ = WEBKIT_WEB_VIEW(compat::NewWebView(content));
    g_object_unref(content);
    if (!secret_.empty())
      scheme_ = std::make_unique<RelayScheme>(
          webkit_web_view_get_context(view_), view_, start_folder_, secret_,
          [this](std::string_view document, std::uint64_t number, std::vector<std::string> pieces) {
            auto held = std::make_shared<std::vector<std::string>>(std::move(pieces));
            order_.Arrive(document, number, [held] { return Joined(*held); });
          });
    compat::RefuseUntrustedCertificates(view_);
    WebKitSettings* web_settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(web_settings, settings.debug);
    ServePagePanels(view_, window_, &initiative_);
    // Answers go straight to the view's top document, not through the turn
    // of a posted text: a download belongs to no text.
    downloads_ = std::make_unique<PageDownloads>(
        view_, [this](std::function<void()> function) { DispatchImpl(std::move(function)); },
        [this](std::string statement) { EvalImpl(std::move(statement)); });
    NavigationTerms terms{[this] {
                            NewDocument();
                            downloads_->NewDocument();
                          },
                          &initiative_, settings.url, NavigationNotices::kAnnounced};
    if (!compat::EnableNavigationEvents(web_settings)) {
      terms.notices = NavigationNotices::kUnheard;
      LogLine(
          "this engine does not tell the page's own navigations from those of its frames; "
          "frames of other origins can move the window");
    }
    DecideNavigations(view_, std::move(terms));
    g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebWindow::OnLoadChanged), this);

    // The content area is the view's size; a window that cannot be resized
    // takes exactly that, one that can starts with it.
    const int width = settings.width > 0 ? settings.width : kDefaultWidth;
    const int height = settings.height > 0 ? settings.height : kDefaultHeight;
    if (settings.resizable)
      gtk_window_set_default_size(window_, width, height);
    else
      gtk_widget_set_size_request(GTK_WIDGET(view_), width, height);
    // The failure page takes the view's place in the stack while it shows.
    GtkStack* stack = GTK_STACK(gtk_stack_new());
    gtk_container_add(GTK_CONTAINER(stack), GTK_WIDGET(view_));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(stack));

    // With the inspector on, as in the developer program, a start page that
    // cannot be loaded is also told on standard error.
    keeper_ = std::make_unique<StartPageKeeper>(
        view_, stack, settings.url,
        settings.debug ? LoadFailureLog::kStandardError : LoadFailureLog::kNone);
    keeper_->Load();
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    if (native != nullptr && GDK_IS_X11_WINDOW(native))
      x11_id_ = GDK_WINDOW_XID(native);
  }

  ~GtkWebWindow() override {
    if (!closed_)
      gtk_widget_destroy(GTK_WIDGET(window_));
  }

 protected:
  void SetTitleImpl(std::string_view title) override {
    if (!closed_)
      gtk_window_set_title(window_, std::string(title).c_str());
  }

  // The engine runs statements in the order they were handed over.
  // A statement carries the record, file contents included, so it goes only
  // to a document the bridge serves: after the page has navigated elsewhere
  // it is dropped. That the engine names the new address only some time
  // after the new document may have come is the window's documents' concern
  // (common/window.h).
  void EvalImpl(std::string statement) override {
    if (applying_) {
      held_.push_back(
          [this, statement = std::move(statement)]() mutable { EvalNow(std::move(statement)); });
      return;
    }
    EvalNow(std::move(statement));
  }

  // What a statement with a large text hands the page is made on the thread
  // that issued it, a part at a time, each part in a file of its own that the
  // UI thread sends to the page extension as soon as it is made (SendPart);
  // the UI thread then only has it applied (HandValue).
  std::function<void()> PrepareEvalValueImpl(const ValueStatement& statement) override {
    if (page_extension_) {
      std::shared_ptr<const std::string> made;
      {
        std::lock_guard lock(made_mutex_);
        made = std::exchange(made_, nullptr);
      }
      const std::uint64_t number = next_value_++;
      const HandPart hand_part = [this, number](UniqueFd part, std::size_t size) {
        auto file = std::make_shared<UniqueFd>(std::move(part));
        HandOverAhead([this, number, file, size] { SendPart(number, std::move(*file), size); });
      };
      if (std::optional<HandedValue> value = HandedValueOf(statement, made, hand_part)) {
        if (value->form == ValueForm::kFileData) {
          std::lock_guard lock(made_mutex_);
          made_ = value->text;
        }
        std::string message_record =
            value->form == ValueForm::kDataSync ? ReplaceInvalidUtf8(value->record) : "";
        auto held = std::make_shared<Handing>(std::move(*value), number, std::move(message_record));
        return [this, held] { HandValue(std::move(*held)); };
      }
    }
    return Window::PrepareEvalValueImpl(statement);
  }

  void EvalNow(std::string statement) {
    if (closed_ || !start_folder_.Holds(webkit_web_view_get_uri(view_)))
      return;
    statement.append(kNoValue);
    webkit_web_view_evaluate_javascript(view_, statement.data(),
                                        static_cast<gssize>(statement.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // A statement handed over before the start page has loaded would run in the
  // blank document that the page replaces, so this waits for the load first.
  void EvalAndWaitImpl(std::string statement) override {
    while (!closed_ && !loaded_)
      g_main_context_iteration(nullptr, TRUE);
    if (closed_)
      return;
    initiative_.AcceptPanels(true);
    // The flag outlives this call when the window closes before the answer.
    auto done = std::make_shared<bool>(false);
    webkit_web_view_evaluate_javascript(
        view_, statement.data(), static_cast<gssize>(statement.size()), nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
          auto* flag = static_cast<std::shared_ptr<bool>*>(data);
          **flag = true;
          delete flag;
        },
        new std::shared_ptr<bool>(done));
    while (!*done && !closed_)
      g_main_context_iteration(nullptr, TRUE);
    initiative_.AcceptPanels(false);
  }

  void DispatchImpl(std::function<void()> function) override {
    // One source drains the queue; it is added only when the queue was empty.
    if (scheduled_.Push(std::move(function)))
      g_idle_add_full(G_PRIORITY_DEFAULT, &GtkWebWindow::RunScheduled, this, nullptr);
  }

  // Once the window is closed, what its closing asked of the display server
  // goes out at once: the program may still wait for an operation to stop.
  void RunImpl() override {
    running_ = true;
    if (!closed_)
      gtk_main();
    gdk_display_flush(gdk_display_get_default());
  }

  // Set before the first operation can run and never changed.
  std::optional<unsigned long> X11IdImpl() const override { return x11_id_; }

  bool HasFolderChooserImpl() const override { return true; }
  ErrorOr<std::string> ChooseFolderImpl(std::string_view title,
                                        std::string_view start_folder) override {
    return chooser_->Choose(
        title, start_folder, [this](std::function<void()> show) { DispatchImpl(std::move(show)); },
        stop_flag());
  }

  // Nothing to save or clean: the process ends when start-up returns.
  void ExitImpl() override {}

 private:
  static void AddScripts(WebKitUserContentManager* content,
                         const std::string& start_url,
                         const std::string& start_folder,
                         const std::string& secret) {
    const std::string shim = PageShimScript();
    WebKitUserScript* page_shim =
        webkit_user_script_new(shim.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page_shim);
    webkit_user_script_unref(page_shim);

    const std::string download_shim = DownloadShimScript(start_url, start_folder);
    WebKitUserScript* page_downloads =
        webkit_user_script_new(download_shim.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, page_downloads);
    webkit_user_script_unref(page_downloads);

    const std::string relay_source = RelayScript(start_url, start_folder, secret);
    WebKitUserScript* relay = webkit_user_script_new_for_world(
        relay_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kRelayWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, relay);
    webkit_user_script_unref(relay);
  }

  // A part goes to the page extension as soon as it is made, where it waits
  // for its value; while an earlier value is being applied it waits here
  // instead, so the extension gets every value's parts and then the value,
  // one value at a time.
  void SendPart(std::uint64_t number, UniqueFd file, std::size_t size) {
    if (applying_) {
      auto held = std::make_shared<UniqueFd>(std::move(file));
      held_.push_back([this, number, held, size] { SendPart(number, std::move(*held), size); });
      return;
    }
    const char* document = webkit_web_view_get_uri(view_);
    if (closed_ || !start_folder_.Holds(document))
      return;
    GVariant* parameters = g_variant_new(kValuePartMessageType, document,
                                         static_cast<guint64>(number), static_cast<guint64>(size));
    const int fd = file.get();
    // The list owns the descriptor from here.
    GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);
    (void)file.release();
    WebKitUserMessage* message =
        webkit_user_message_new_with_fd_list(kValuePartMessage, parameters, files);
    g_object_unref(files);
    webkit_web_view_send_message_to_page(view_, message, nullptr, nullptr, nullptr);
  }

  // The page extension gives the shim the value it has the parts of, or the
  // text of the FileData assignment it applied last, and statements issued
  // after it wait until it has.
  void HandValue(Handing handing) {
    if (applying_) {
      auto held = std::make_shared<Handing>(std::move(handing));
      held_.push_back([this, held] { HandValue(std::move(*held)); });
      return;
    }
    HandedValue& value = handing.value;
    const std::shared_ptr<const std::string> kept = std::exchange(page_kept_, {}).lock();
    const char* document = webkit_web_view_get_uri(view_);
    if (closed_ || !start_folder_.Holds(document)) {
      ReleaseElsewhere(std::move(value.text));
      return;
    }
    const bool again = value.parts == 0 && kept != nullptr && kept == value.text;
    Applying applying{value.form, std::move(value.text), std::move(value.record), value.record_cut,
                      next_applying_++};
    if ((value.parts == 0 && !again) || !value.parts_whole) {
      EvalInstead(applying);
      applying.End();
      return;
    }
    if (applying.form == ValueForm::kFileData)
      page_kept_ = applying.text;
    GVariant* parameters =
        g_variant_new(kValueMessageType, static_cast<guint32>(applying.form), document,
                      handing.message_record.c_str(), again, static_cast<guint64>(handing.number),
                      static_cast<guint32>(value.parts));
    WebKitUserMessage* message = webkit_user_message_new(kValueMessage, parameters);
    const std::uint64_t id = applying.id;
    applying_ = std::move(applying);
    webkit_web_view_send_message_to_page(
        view_, message, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* call = static_cast<std::pair<GtkWebWindow*, std::uint64_t>*>(data);
          GError* error = nullptr;
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
          bool applied = false;
          if (reply != nullptr) {
            GVariant* answer = webkit_user_message_get_parameters(reply);
            applied = answer != nullptr && g_variant_is_of_type(answer, G_VARIANT_TYPE_BOOLEAN) &&
                      g_variant_get_boolean(answer);
            g_object_unref(reply);
          }
          if (error != nullptr)
            g_error_free(error);
          call->first->ValueApplied(call->second, applied);
          delete call;
        },
        new std::pair<GtkWebWindow*, std::uint64_t>(this, id));
  }

  // The page extension's word on a value: applied, or to be evaluated after
  // all as its statement. Then the statements that waited go out.
  void ValueApplied(std::uint64_t id, bool applied) {
    if (!applying_ || applying_->id != id)
      return;
    Applying applying = std::move(*applying_);
    applying_.reset();
    if (!applied) {
      page_kept_.reset();
      EvalInstead(applying);
    }
    applying.End();
    while (!applying_ && !held_.empty()) {
      std::function<void()> next = std::move(held_.front());
      held_.pop_front();
      next();
    }
  }

  // Ctrl+Q, the Linux form of the application menu's Quit, closes the window.
  void AddQuitShortcut() {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    GClosure* quit = g_cclosure_new_swap(G_CALLBACK(gtk_widget_destroy), window_, nullptr);
    gtk_accel_group_connect(accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0), quit);
    gtk_window_add_accel_group(window_, accelerators);
    g_object_unref(accelerators);
  }

  // The relay posts each text after its document's name and number
  // (platform/gtk/relay/page_scripts.h), and [value id, applied] for a value it
  // was given; only texts reach the handler, and the relay already drops the
  // rest. The relay runs inside the page's process, so the program checks
  // again that the view shows a document the bridge serves.
  static void OnScriptMessage(WebKitUserContentManager*,
                              compat::ScriptMessage message,
                              gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // The page reaches the program only once the event loop runs: what it
    // posts while the program waits on the start-up failure's alert, before
    // the data folder's path is known, goes nowhere.
    if (!self->running_ || !self->start_folder_.Holds(webkit_web_view_get_uri(self->view_)))
      return;
    JSCValue* value = compat::ScriptMessageValue(message);
    if (value == nullptr)
      return;
    if (!jsc_value_is_string(value))
      return;
    // GBytes may be read and released on any thread.
    std::shared_ptr<GBytes> bytes(jsc_value_to_string_as_bytes(value), &g_bytes_unref);
    gsize size = 0;
    const auto* posted = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    const std::string_view head(posted != nullptr ? posted : "", std::min<gsize>(size, 64));
    const std::size_t colon = head.find(':');
    std::uint64_t number = 0;
    if (colon == std::string_view::npos || colon < kDocumentName ||
        !ReadRelayNumber(head.substr(kDocumentName, colon - kDocumentName), number))
      return;
    self->order_.Arrive(head.substr(0, kDocumentName), number, [bytes, start = colon + 1] {
      gsize size = 0;
      const auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
      return std::string(text + start, size - start);
    });
  }

  // As for the bridge's texts, the program checks again what the relay checked.
  static void OnDownloadMessage(WebKitUserContentManager*,
                                compat::ScriptMessage message,
                                gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (self->closed_ || !self->running_ ||
        !self->start_folder_.Holds(webkit_web_view_get_uri(self->view_)))
      return;
    if (JSCValue* value = compat::ScriptMessageValue(message))
      self->downloads_->Take(value);
  }

  // What the top document is about to do, told by the relay: "navigate",
  // "alert", "confirm" or "step", a line feed, and the address or the
  // panel's text (nothing for a step through the history).
  static void OnNotice(WebKitUserContentManager*, compat::ScriptMessage message, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    JSCValue* value = compat::ScriptMessageValue(message);
    if (value == nullptr || !jsc_value_is_string(value))
      return;
    char* text = jsc_value_to_string(value);
    const std::string_view notice(text);
    const std::size_t end = notice.find('\n');
    if (end != std::string_view::npos) {
      const std::string_view kind = notice.substr(0, end);
      const std::string_view rest = notice.substr(end + 1);
      if (kind == "navigate")
        self->initiative_.NoteNavigation(rest);
      else if (kind == "alert")
        self->initiative_.NotePanel(PanelKind::kAlert, rest);
      else if (kind == "confirm")
        self->initiative_.NotePanel(PanelKind::kConfirm, rest);
      else if (kind == "step")
        self->initiative_.NoteStep();
    }
    g_free(text);
  }

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    // The relay of the document replaced is gone with it, and what waited
    // for it was for that document.
    if (event == WEBKIT_LOAD_COMMITTED) {
      self->initiative_.Lapse();
      self->order_.Replaced();
      if (self->scheme_)
        self->scheme_->Forget();
      self->page_kept_.reset();
      if (self->applying_) {
        self->applying_->End();
        self->applying_.reset();
        self->held_.clear();
      }
    }
    if (event == WEBKIT_LOAD_FINISHED)
      self->loaded_ = true;
  }

  static void OnDestroy(GtkWidget*, gpointer data) {
    static_cast<GtkWebWindow*>(data)->closed_ = true;
    static_cast<GtkWebWindow*>(data)->downloads_->Close();
    if (gtk_main_level() > 0)
      gtk_main_quit();
  }

  // Functions run until the queue is empty or a few milliseconds have gone,
  // then the main loop takes a turn: a statement may carry a file of many
  // megabytes, and the window manager's pings and the painting get their turn
  // between two such statements rather than after all of them, while a call's
  // few small statements still go out in one turn.
  static gboolean RunScheduled(gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    const gint64 until = g_get_monotonic_time() + kTurnMicroseconds;
    for (;;) {
      std::function<void()> next = self->scheduled_.TakeNext();
      if (!next)
        return G_SOURCE_REMOVE;
      next();
      if (g_get_monotonic_time() >= until)
        return self->scheduled_.Empty() ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }
  }

  const StartFolder start_folder_;
  Initiative initiative_;
  // Known to the relay's script world and to the private scheme alone.
  const std::string secret_ = NewRelaySecret();
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<StartPageKeeper> keeper_;
  std::unique_ptr<PageDownloads> downloads_;
  std::unique_ptr<FolderChooser> chooser_;
  std::optional<unsigned long> x11_id_;
  bool loaded_ = false;
  bool running_ = false;
  bool closed_ = false;
  DispatchQueue scheduled_;
  // Puts back into order the texts of the two roads; UI thread only.
  PostedOrder order_{[this](PostedOrder::Take take) { Deliver(std::move(take)); }};
  // After what it hands texts to.
  std::unique_ptr<RelayScheme> scheme_;
  // The value the page extension is applying, and what was issued after it;
  // UI thread.
  struct Applying {
    ValueForm form;
    std::shared_ptr<const std::string> text;
    std::string record;
    std::size_t record_cut;
    std::uint64_t id;

    void End() { ReleaseElsewhere(std::move(text)); }
  };
  // A value the page extension could not take goes as its statement after all.
  void EvalInstead(const Applying& applying) {
    EvalNow(StatementOf(applying.form, *applying.text, applying.record, applying.record_cut));
  }
  std::uint64_t next_applying_ = 0;
  // The number the next value's parts carry; any thread that prepares one.
  std::atomic<std::uint64_t> next_value_ = 0;
  // Whether the page's process loads the page extension, which is set before
  // the first page process and never changed.
  bool page_extension_ = false;
  // The text the page extension keeps from the FileData assignment it
  // applied last, until it is given the next value; UI thread.
  std::weak_ptr<const std::string> page_kept_;
  // The text made for the last FileData assignment, for the data sync that
  // follows it; taken by the next statement with a large text.
  std::mutex made_mutex_;
  std::shared_ptr<const std::string> made_;
  std::optional<Applying> applying_;
  std::deque<std::function<void()>> held_;
};

}  // namespace

std::unique_ptr<Window> CreateGtkWindow(const WindowSettings& settings) {
  return std::make_unique<GtkWebWindow>(settings);
}

}  // namespace bz
