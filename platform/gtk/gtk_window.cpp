#include "platform/gtk/gtk_window.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gdk/gdkx.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_line.h"
#include "common/window/dispatch_queue.h"
#include "common/window/posted_order.h"
#include "platform/gtk/chooser/folder_chooser.h"
#include "platform/gtk/downloads/page_downloads.h"
#include "platform/gtk/engine/ordinary_scheduling.h"
#include "platform/gtk/engine/statement_value.h"
#include "platform/gtk/engine/webkit_compat.h"
#include "platform/gtk/policy/initiative.h"
#include "platform/gtk/policy/navigation_policy.h"
#include "platform/gtk/policy/page_panels.h"
#include "platform/gtk/policy/start_folder.h"
#include "platform/gtk/process/application_id.h"
#include "platform/gtk/process/session_instance.h"
#include "platform/gtk/process/web_sandbox.h"
#include "platform/gtk/relay/page_scripts.h"
#include "platform/gtk/relay/relay_framing.h"
#include "platform/gtk/relay/relay_scheme.h"
#include "platform/gtk/start_page/start_page_keeper.h"
#include "platform/gtk/update/restart_offer.h"
#include "platform/gtk/values/page_extension_folder.h"
#include "platform/gtk/values/value_hand_over.h"

namespace bz {

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// How long scheduled functions may hold the main loop before it takes a turn.
constexpr gint64 kTurnMicroseconds = 4000;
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

class GtkWebWindow final : public Window {
 public:
  explicit GtkWebWindow(const WindowSettings& settings)
      : Window(settings.handler), start_folder_(settings.url) {
    ValueHandOver::PageExtension page_extension = SetUpProcess();
    WebKitUserContentManager* content = NewContent(settings.url);
    MakeWindow(settings);
    MakeView(content, settings, std::move(page_extension));
    g_object_unref(content);
    ShowStartPage(settings);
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
  // (common/window/window.h).
  void EvalImpl(std::string statement) override {
    hand_over_->Deliver(
        [this, statement = std::move(statement)]() mutable { EvalNow(std::move(statement)); });
  }

  std::function<void()> PrepareEvalValueImpl(const ValueStatement& statement) override {
    if (std::function<void()> hand = hand_over_->Prepare(statement))
      return hand;
    return Window::PrepareEvalValueImpl(statement);
  }

  void EvalNow(std::string statement) {
    if (closed_ || !start_folder_.Holds(webkit_web_view_get_uri(view_)))
      return;
    statement.append(webkit_statement_value::kNoValue);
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
  // What must be settled before GTK and the engine start: the process's
  // name and scheduling, then the page's processes' sandbox and extension.
  static ValueHandOver::PageExtension SetUpProcess() {
    NameProcessAfterApplicationId();
    KeepThreadsOrdinary();
    gtk_init(nullptr, nullptr);
    gdk_set_program_class(kApplicationId);
    SandboxPageProcesses(webkit_web_context_get_default());
    PageExtensionPlace place = FindPageExtension();
    if (place.present)
      webkit_web_context_set_web_extensions_directory(webkit_web_context_get_default(),
                                                      place.folder.c_str());
    return {std::move(place.folder), place.present};
  }

  // The page's scripts and the relay's handlers.
  WebKitUserContentManager* NewContent(const std::string& start_url) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    AddScripts(content, start_url, start_folder_.path(), secret_);
    g_signal_connect(content, "script-message-received::invoke",
                     G_CALLBACK(&GtkWebWindow::OnScriptMessage), this);
    compat::RegisterMessageHandler(content, kMessageHandler, kRelayWorld);
    g_signal_connect(content, "script-message-received::download",
                     G_CALLBACK(&GtkWebWindow::OnDownloadMessage), this);
    compat::RegisterMessageHandler(content, kDownloadHandler, kRelayWorld);
    g_signal_connect(content, "script-message-received::notice",
                     G_CALLBACK(&GtkWebWindow::OnNotice), this);
    compat::RegisterMessageHandler(content, kNoticeHandler, kRelayWorld);
    return content;
  }

  // The top-level window, without its content yet.
  void MakeWindow(const WindowSettings& settings) {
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
  }

  // The web view and what serves it: the relay's roads to the program, the
  // hand-over of large values, the page's panels, downloads and navigations.
  void MakeView(WebKitUserContentManager* content,
                const WindowSettings& settings,
                ValueHandOver::PageExtension page_extension) {
    view_ = WEBKIT_WEB_VIEW(compat::NewWebView(content));
    if (!secret_.empty())
      scheme_ = std::make_unique<RelayScheme>(
          webkit_web_view_get_context(view_), view_, start_folder_, secret_,
          [this](std::string_view document, std::uint64_t number, std::vector<std::string> pieces) {
            auto held = std::make_shared<std::vector<std::string>>(std::move(pieces));
            order_.Arrive(document, number, [held] { return Joined(*held); });
          });
    hand_over_ = std::make_unique<ValueHandOver>(
        view_, std::move(page_extension), [this] { return ServedDocument(); },
        [this](std::string statement) { EvalNow(std::move(statement)); },
        [this](std::function<void()> function) { HandOverAhead(std::move(function)); });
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
  }

  // Lays the view out in the window, loads the start page and shows them.
  void ShowStartPage(const WindowSettings& settings) {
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
    restart_ = std::make_unique<RestartOffer>(GTK_WIDGET(stack));
    gtk_container_add(GTK_CONTAINER(window_), restart_->Widget());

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

  // The view's address while the window is open and the bridge serves it.
  const char* ServedDocument() const {
    const char* document = webkit_web_view_get_uri(view_);
    return !closed_ && start_folder_.Holds(document) ? document : nullptr;
  }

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

  // Ctrl+Q, the Linux form of the application menu's Quit, closes the window.
  void AddQuitShortcut() {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    GClosure* quit = g_cclosure_new_swap(G_CALLBACK(gtk_widget_destroy), window_, nullptr);
    gtk_accel_group_connect(accelerators, GDK_KEY_q, GDK_CONTROL_MASK, GtkAccelFlags(0), quit);
    gtk_window_add_accel_group(window_, accelerators);
    g_object_unref(accelerators);
  }

  // The relay posts each text after its document's name and number
  // (platform/gtk/relay/relay_framing.h), and [value id, applied] for a value it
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
    const std::optional<PostedHead> head =
        ReadPostedHead(std::string_view(posted != nullptr ? posted : "", size));
    if (!head)
      return;
    self->order_.Arrive(head->document, head->number, [bytes, start = head->text_start] {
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
      self->hand_over_->NewDocument();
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
  std::unique_ptr<RestartOffer> restart_;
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
  std::unique_ptr<ValueHandOver> hand_over_;
};

}  // namespace

std::unique_ptr<Window> CreateGtkWindow(const WindowSettings& settings) {
  return std::make_unique<GtkWebWindow>(settings);
}

}  // namespace bz
