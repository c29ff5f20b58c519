#include "platform/gtk/policy/page_panels.h"

#include <cstdio>
#include <vector>

#include "platform/gtk/engine/webkit_compat.h"

namespace bz {

namespace {

struct PanelHost {
  GtkWindow* window;
  Initiative* initiative;
};

void OnScriptPanelResponse(GtkDialog* panel, gint response, gpointer data) {
  auto* dialog = static_cast<WebKitScriptDialog*>(data);
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(panel));
}

// The page waits until the panel is dismissed: the dialog is closed only then.
gboolean OnScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  const auto& host = *static_cast<const PanelHost*>(data);
  const char* message = webkit_script_dialog_get_message(dialog);
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      if (!host.initiative->TakePanel(PanelKind::kAlert, message != nullptr ? message : ""))
        return TRUE;
      break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      // Unannounced, it is answered as if cancelled.
      if (!host.initiative->TakePanel(PanelKind::kConfirm, message != nullptr ? message : ""))
        return TRUE;
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      // No panel: leaving the page is always allowed.
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      return TRUE;
    default:
      // No text prompt: the page gets no answer.
      return TRUE;
  }
  const bool confirm = webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  GtkWidget* panel = gtk_message_dialog_new(host.window, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                            GTK_BUTTONS_NONE, "%s", message);
  if (confirm)
    gtk_dialog_add_button(GTK_DIALOG(panel), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(panel), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(panel), GTK_RESPONSE_OK);
  webkit_script_dialog_ref(dialog);
  g_signal_connect(panel, "response", G_CALLBACK(OnScriptPanelResponse), dialog);
  gtk_widget_show(panel);
  return TRUE;
}

void OnOpenPanelResponse(GtkDialog* panel, gint response, gpointer data) {
  auto* request = static_cast<WebKitFileChooserRequest*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(panel));
    std::vector<const gchar*> names;
    for (GSList* item = files; item != nullptr; item = item->next)
      names.push_back(static_cast<const gchar*>(item->data));
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    g_slist_free_full(files, g_free);
  } else {
    webkit_file_chooser_request_cancel(request);
  }
  g_object_unref(request);
  gtk_widget_destroy(GTK_WIDGET(panel));
}

// A free-standing open panel: not attached to the window.
gboolean OnRunFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
  GtkWidget* panel =
      gtk_file_chooser_dialog_new("Open", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "Cancel",
                                  GTK_RESPONSE_CANCEL, "Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(panel),
                                       webkit_file_chooser_request_get_select_multiple(request));
  if (GtkFileFilter* filter = webkit_file_chooser_request_get_mime_types_filter(request))
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(panel), filter);
  g_object_ref(request);
  g_signal_connect(panel, "response", G_CALLBACK(OnOpenPanelResponse), request);
  gtk_widget_show(panel);
  return TRUE;
}

void OnSavePanelResponse(GtkDialog* panel, gint response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(panel));
    char* destination = compat::DownloadDestination(file);
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination);
    g_free(destination);
    g_object_unref(file);
  } else {
    webkit_download_cancel(download);
  }
  g_object_unref(download);
  gtk_widget_destroy(GTK_WIDGET(panel));
}

// A free-standing save panel; the download waits until it is answered.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested_name, gpointer) {
  GtkWidget* panel =
      gtk_file_chooser_dialog_new("Save", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "Cancel",
                                  GTK_RESPONSE_CANCEL, "Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  // It opens where the user keeps downloads, not in the folder the program
  // happened to be started from.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads == nullptr || !g_file_test(downloads, G_FILE_TEST_IS_DIR))
    downloads = g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, downloads);
  // Confirming replaces a file of that name, as the panel's user chose it.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  if (suggested_name != nullptr)
    gtk_file_chooser_set_current_name(chooser, suggested_name);
  g_object_ref(download);
  g_signal_connect(panel, "response", G_CALLBACK(OnSavePanelResponse), download);
  gtk_widget_show(panel);
  return TRUE;
}

// A download the user cancelled is not a failure worth telling.
void OnDownloadFailed(WebKitDownload*, GError* error, gpointer) {
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    return;
  std::fputs(error->message, stdout);
  std::fflush(stdout);
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), nullptr);
}

// A page that needs a login asks for it in the page: the engine's own login
// panel would come up for any frame, an advertisement's included, over the
// window and without saying who asks. The request goes on without a login,
// so the frame shows what its server answers to that.
gboolean OnAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) {
  webkit_authentication_request_authenticate(request, nullptr);
  return TRUE;
}

// No print panel: any frame could bring it up without a click.
gboolean OnPrint(WebKitWebView*, WebKitPrintOperation*, gpointer) {
  return TRUE;
}

}  // namespace

void ServePagePanels(WebKitWebView* view, GtkWindow* window, Initiative* initiative) {
  auto* host = new PanelHost{window, initiative};
  g_object_set_data_full(G_OBJECT(view), "bz-panel-host", host,
                         [](gpointer data) { delete static_cast<PanelHost*>(data); });
  g_signal_connect(view, "script-dialog", G_CALLBACK(OnScriptDialog), host);
  g_signal_connect(view, "run-file-chooser", G_CALLBACK(OnRunFileChooser), nullptr);
  g_signal_connect(view, "authenticate", G_CALLBACK(OnAuthenticate), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), nullptr);
  g_signal_connect(webkit_web_view_get_context(view), "download-started",
                   G_CALLBACK(OnDownloadStarted), nullptr);
  // "create" is left unanswered, so the page opens no further window.
}

}  // namespace bz
