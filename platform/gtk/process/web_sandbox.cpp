#include "platform/gtk/process/web_sandbox.h"

#include <unistd.h>

#include <string>

#include "common/syscall.h"
#include "platform/gtk/engine/webkit_compat.h"

namespace bz {

namespace {

// Where the engine's package puts bubblewrap, which the engine runs by this path.
constexpr const char* kBubblewrap = "/usr/bin/bwrap";

// Empty when bubblewrap can make the namespaces the engine asks for;
// otherwise why not, in bubblewrap's words where it has any.
std::string WhySandboxCannotRun() {
  const char* argv[] = {kBubblewrap, "--ro-bind", "/",      "/",     "--unshare-all",
                        "--dev",     "/dev",      "--proc", "/proc", "--die-with-parent",
                        "--",        "/bin/true", nullptr};
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                    nullptr, nullptr, nullptr, &err, &status, &error)) {
    std::string why = error->message;
    g_error_free(error);
    return why;
  }
  std::string why;
  if (!g_spawn_check_wait_status(status, nullptr)) {
    why = err != nullptr && *err != '\0' ? g_strstrip(err) : "bubblewrap failed";
    if (const std::size_t end = why.find('\n'); end != std::string::npos)
      why.resize(end);
  }
  g_free(err);
  return why;
}

}  // namespace

void SandboxPageProcesses(WebKitWebContext* context) {
  if (!compat::CanChooseSandbox())
    return;
  const std::string why = WhySandboxCannotRun();
  if (!why.empty()) {
    (void)sys::WriteAll(STDERR_FILENO,
                        "brenikzarp: the page's process runs without a sandbox: " + why + "\n");
    return;
  }
  compat::EnableSandbox(context);
}

}  // namespace bz
