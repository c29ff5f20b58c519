// The window's own line above the page that offers a restart once a newer
// build of the program is installed: out of the page's reach, closable, and
// shown again only for another build.
#pragma once

#include <memory>

typedef struct _GtkWidget GtkWidget;

namespace bz {

class NewerInstall;

class RestartOffer {
 public:
  // Holds `content` below the line, which shows only when there is something
  // to offer.
  explicit RestartOffer(GtkWidget* content);
  ~RestartOffer();
  RestartOffer(const RestartOffer&) = delete;
  RestartOffer& operator=(const RestartOffer&) = delete;

  // What the window holds in place of the content.
  GtkWidget* Widget() const { return box_; }

 private:
  void Offer();
  void Answer(int response);

  GtkWidget* box_ = nullptr;
  GtkWidget* bar_ = nullptr;
  std::unique_ptr<NewerInstall> newer_;
};

}  // namespace bz
