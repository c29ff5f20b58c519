// The window's folder chooser: the desktop portal's
// (org.freedesktop.portal.FileChooser, the desktop's own chooser) where one
// answers on the session bus, and GTK's native chooser otherwise.
//
// GTK 3's GtkFileChooserNative asks the portal only inside a sandbox, or with
// GTK_USE_PORTAL=1 in the environment; that variable would also turn GIO's
// network monitor, proxy resolver and address launching over to the portal,
// in this process and in every one it starts. So the chooser makes the
// portal request that GtkFileChooserNative would make, itself.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/window/stop_flag.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

namespace bz {

class FolderChooser {
 public:
  // Runs a function on the UI thread.
  using Dispatch = std::function<void(std::function<void()>)>;

  // For `parent`, whose modal child the chooser is; the window still takes
  // its closing (and its Ctrl+Q) while the chooser is open. When `parent` is
  // destroyed, an open chooser closes, and the choice fails. UI thread.
  explicit FolderChooser(GtkWindow* parent);
  ~FolderChooser();
  FolderChooser(const FolderChooser&) = delete;
  FolderChooser& operator=(const FolderChooser&) = delete;

  // From a thread other than the UI thread: shows the chooser, titled
  // `title` and open on `start_folder` (none when empty), through `dispatch`,
  // and waits for the user's choice, or until `stop` is set.
  ErrorOr<std::string> Choose(std::string_view title,
                              std::string_view start_folder,
                              const Dispatch& dispatch,
                              const StopFlag& stop);

  class Reply;
  class Choice;

 private:
  static void OnParentDestroyed(GtkWidget* parent, void* data);

  GtkWindow* parent_;
  unsigned long destroy_handler_ = 0;
  // The choice under way; UI thread.
  std::shared_ptr<Choice> open_;
};

}  // namespace bz
