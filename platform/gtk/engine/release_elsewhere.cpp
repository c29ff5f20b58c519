/*
 * Moves the caller's share into a heap holder that a GTask worker thread deletes; the text itself
 * is freed there only if that share was the last.
 */
#include "platform/gtk/engine/release_elsewhere.h"

#include <gio/gio.h>

namespace bz::large_release {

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

}  // namespace bz::large_release
