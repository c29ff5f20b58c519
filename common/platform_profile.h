// The values that differ by operating system. The build picks the profile of
// the system it targets; the core takes a profile as a value, so tests check
// both on any machine.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace bz {

enum class ChooserOutput {
  // "Disk:Users:me:" names /Users/me: the volume first, ":" between folders.
  kVolumeColonPath,
  // An absolute path on a line; anything else is a failed choice.
  kAbsolutePath,
};

struct PlatformProfile {
  std::string_view operative_system;
  std::string_view app_path;
  std::string_view open_cmd;
  std::string_view chooser_command;
  std::array<std::string_view, 3> chooser_arguments;
  std::size_t chooser_argument_count;
  // Given after the chooser's arguments when the window has an X11 id, so the
  // chooser stays in front of the window as its modal child; the id, in
  // decimal, follows the last of them directly.
  std::array<std::string_view, 2> chooser_parent_arguments;
  std::size_t chooser_parent_argument_count;
  ChooserOutput chooser_output;
};

inline constexpr PlatformProfile kDarwinProfile = {
    "darwin",
    "/Library/Application Support/BrenikZarp/",
    "open",
    "osascript",
    {"-e", "choose folder with prompt \"Choose folder\"", ""},
    2,
    {"", ""},
    0,
    ChooserOutput::kVolumeColonPath,
};

inline constexpr PlatformProfile kLinuxProfile = {
    "linux",
    "/.local/share/BrenikZarp/",
    "xdg-open",
    "zenity",
    {"--file-selection", "--directory", "--title=Choose folder"},
    3,
    {"--modal", "--attach="},
    2,
    ChooserOutput::kAbsolutePath,
};

// The profile of the system this build targets.
const PlatformProfile& CurrentProfile();

}  // namespace bz
