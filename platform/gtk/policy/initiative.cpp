/*
 * Keeps announcements as one-shot tokens: the Note methods store them and the Take methods spend
 * them. Navigations match by exact address text, steps are only counted, and a single slot holds
 * the newest panel.
 */
#include "platform/gtk/policy/initiative.h"

#include <algorithm>

namespace bz {

void Initiative::NoteNavigation(std::string_view address) {
  navigations_.emplace_back(address);
  if (navigations_.size() > kKeptNavigations)
    navigations_.pop_front();
}

bool Initiative::TakeNavigation(std::string_view address) {
  const auto found = std::find(navigations_.begin(), navigations_.end(), address);
  if (found == navigations_.end())
    return false;
  // Only the oldest match goes, so an address noted twice serves two loads.
  navigations_.erase(found);
  return true;
}

bool Initiative::AnnouncedNavigation(std::string_view address) const {
  return std::find(navigations_.begin(), navigations_.end(), address) != navigations_.end();
}

void Initiative::NoteStep() {
  // Capped: a 17th untaken step leaves the count at 16.
  steps_ = std::min(steps_ + 1, kKeptNavigations);
}

bool Initiative::TakeStep() {
  if (steps_ == 0)
    return false;
  --steps_;
  return true;
}

void Initiative::Lapse() {
  navigations_.clear();
  steps_ = 0;
}

void Initiative::NotePanel(PanelKind kind, std::string_view text) {
  panel_announced_ = true;
  panel_kind_ = kind;
  panel_text_.assign(text);
}

bool Initiative::TakePanel(PanelKind kind, std::string_view text) {
  const bool announced =
      accept_panels_ || (panel_announced_ && panel_kind_ == kind && panel_text_ == text);
  // Cleared even on a mismatch or when accept_panels_ alone decided; the stale panel_kind_ is
  // harmless, since this flag guards it.
  panel_announced_ = false;
  panel_text_.clear();
  return announced;
}

}  // namespace bz
