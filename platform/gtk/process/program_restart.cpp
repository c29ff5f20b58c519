#include "platform/gtk/process/program_restart.h"

#include <glib.h>

#include <vector>

#include "platform/gtk/process/session_instance.h"

namespace bz {

namespace {

// The arguments the running program was given, after its own name.
std::vector<std::string> OwnArguments() {
  std::vector<std::string> arguments;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents("/proc/self/cmdline", &contents, &length, nullptr))
    return arguments;
  const std::string all(contents, length);
  g_free(contents);
  std::size_t start = all.find('\0');
  while (start != std::string::npos && start + 1 < all.size()) {
    const std::size_t end = all.find('\0', start + 1);
    arguments.push_back(all.substr(start + 1, end - start - 1));
    start = end;
  }
  return arguments;
}

}  // namespace

ErrorOr<void> StartProgramAgain(const std::string& path) {
  if (path.empty())
    return Error::FromText("the program's file is not known");
  std::vector<std::string> arguments = OwnArguments();
  std::vector<gchar*> argv;
  argv.push_back(const_cast<gchar*>(path.c_str()));
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  GiveUpApplicationName();
  GError* error = nullptr;
  // Without a watch of its own the child is reaped by GLib, and the new
  // program outlives this one.
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    Error failure = Error::FromText(error->message);
    g_error_free(error);
    TakeBackApplicationName();
    return failure;
  }
  return {};
}

}  // namespace bz
