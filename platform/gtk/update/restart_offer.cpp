#include "platform/gtk/update/restart_offer.h"

#include <gtk/gtk.h>

#include "common/log_line.h"
#include "platform/gtk/process/program_restart.h"
#include "platform/gtk/update/newer_install.h"

namespace bz {

namespace {

constexpr int kRestart = 1;

}  // namespace

RestartOffer::RestartOffer(GtkWidget* content) {
  box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  bar_ = gtk_info_bar_new_with_buttons("_Restart", kRestart, nullptr);
  GtkInfoBar* bar = GTK_INFO_BAR(bar_);
  gtk_info_bar_set_message_type(bar, GTK_MESSAGE_INFO);
  gtk_info_bar_set_show_close_button(bar, TRUE);
  GtkWidget* text = gtk_label_new("A newer version is installed.");
  gtk_label_set_xalign(GTK_LABEL(text), 0);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(bar)), text);
  gtk_widget_show(text);
  // The window shows all its widgets at once; the line waits for an offer.
  gtk_widget_set_no_show_all(bar_, TRUE);
  g_signal_connect_swapped(
      bar_, "response",
      G_CALLBACK(+[](RestartOffer* self, int response) { self->Answer(response); }), this);
  gtk_box_pack_start(GTK_BOX(box_), bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box_), content, TRUE, TRUE, 0);
  // Held until this is gone, which may be after the window.
  g_object_ref(bar_);
  newer_ = WatchOwnProgram([this] { Offer(); });
}

RestartOffer::~RestartOffer() {
  newer_.reset();
  g_signal_handlers_disconnect_by_data(bar_, this);
  g_object_unref(bar_);
}

void RestartOffer::Offer() {
  if (gtk_widget_get_visible(bar_))
    return;
  LogLine("a newer version is installed; the window offers a restart");
  gtk_widget_show(bar_);
}

void RestartOffer::Answer(int response) {
  gtk_widget_hide(bar_);
  if (response != kRestart)
    return;
  if (ErrorOr<void> started = StartProgramAgain(newer_->Path()); started.is_error()) {
    LogFailure("start the newer version", started.error());
    return;
  }
  // Closing the window ends this program, as the user closing it would.
  gtk_widget_destroy(gtk_widget_get_toplevel(box_));
}

}  // namespace bz
