// The program's one instance per user session: it owns the application id on
// the session bus, so that a second start hands over to the running one (which
// brings its window to the front) and ends. Without a session bus the program
// runs on its own, as if no other instance could exist; so it does, saying so
// in one line, when the bus does not answer within a bounded wait, or when
// the name's owner does not answer as an instance of this program would.
#pragma once

// The program's entry includes this without the GTK headers.
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace bz {

// Whether the session has a bus: the one its environment names, or the
// user's bus in the runtime folder, as GLib looks for it.
bool SessionHasBus();

class SessionInstance {
 public:
  // Registers the application id, when the session has a bus; a registration
  // that finds the id taken asks the running instance to show its window.
  SessionInstance();
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  // True when another instance runs in this session and has been asked to
  // show its window: this one is to end with status 0.
  bool HandedOver() const { return handed_over_; }

 private:
  GtkApplication* application_ = nullptr;
  bool handed_over_ = false;
};

// Makes `window` the application's window, brought to the front whenever the
// application is started again; does nothing when there is no registered
// instance.
void PresentOnActivation(GtkWindow* window);

// Gives the application's name on the session bus back, so that a program
// started after it becomes the session's instance; does nothing when this
// process is not the registered instance.
void GiveUpApplicationName();

// Takes the application's name back after a new program failed to start, so
// that this window stays the session's one instance.
void TakeBackApplicationName();

}  // namespace bz
