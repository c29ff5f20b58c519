// Who started what the window is asked to do. The engine tells the program
// neither the frame that starts a navigation, a download or a panel nor its
// origin, so the top document says beforehand what it is about to do (through
// the relay, which no other document reaches), a user's click says it through
// the engine, and whatever nobody announced came from a frame of another
// origin.
#pragma once

#include <deque>
#include <string>
#include <string_view>

namespace bz {

enum class PanelKind { kAlert, kConfirm };

class Initiative {
 public:
  // The top document or the user is taking a frame to `address`.
  void NoteNavigation(std::string_view address);
  // Whether a load of `address` was announced; the announcement is used up.
  bool TakeNavigation(std::string_view address);
  // The same, leaving the announcement for the load.
  bool AnnouncedNavigation(std::string_view address) const;

  // A document that can reach the top document is about to step through the
  // history, whose target it cannot name.
  void NoteStep();
  // Whether a step through the history was announced; the announcement is
  // used up.
  bool TakeStep();

  // A new top document has come: what the one before announced and did not
  // do is no longer anybody's word.
  void Lapse();

  // The top document is about to raise a panel showing `text`.
  void NotePanel(PanelKind kind, std::string_view text);
  // Whether the panel being raised is the one announced last. Every
  // announcement is used up, so one that never came to a panel (the engine
  // shows none while a document unloads) cannot serve another frame later.
  bool TakePanel(PanelKind kind, std::string_view text);

  // While the program waits on a statement of its own (the start-up
  // failure's alert, which may have to show over a document where no relay
  // runs), every panel that comes is the program's.
  void AcceptPanels(bool accept) { accept_panels_ = accept; }

 private:
  // Announcements that no load used (a navigation the page cancelled, a click
  // on a link that opened nothing) go after these many newer ones.
  static constexpr std::size_t kKeptNavigations = 16;

  std::deque<std::string> navigations_;
  std::size_t steps_ = 0;
  bool accept_panels_ = false;
  bool panel_announced_ = false;
  PanelKind panel_kind_ = PanelKind::kAlert;
  std::string panel_text_;
};

}  // namespace bz
