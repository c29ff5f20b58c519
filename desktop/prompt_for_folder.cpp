/*
 * Joins the profile's fixed chooser arguments with the optional parent ones, runs the command with
 * its output captured, and parses that output only after a successful exit.
 */
#include "desktop/prompt_for_folder.h"

#include <vector>

#include "desktop/chooser_output.h"
#include "desktop/run_command.h"

namespace bz {

ErrorOr<std::string> PromptForFolderByCommand(const PlatformProfile& profile,
                                              std::optional<unsigned long> parent,
                                              const StopFlag* stop) {
  std::vector<std::string_view> arguments(
      profile.chooser_arguments.begin(),
      profile.chooser_arguments.begin() + profile.chooser_argument_count);
  // The list holds views, so this string must outlive the block and last through RunCommand.
  std::string parent_id;
  if (parent && profile.chooser_parent_argument_count > 0) {
    const std::size_t count = profile.chooser_parent_argument_count;
    arguments.insert(arguments.end(), profile.chooser_parent_arguments.begin(),
                     profile.chooser_parent_arguments.begin() + count - 1);
    // The id is glued to the last parent argument: "--parent=" and 42 would give "--parent=42".
    parent_id = std::string(profile.chooser_parent_arguments[count - 1]) + std::to_string(*parent);
    arguments.push_back(parent_id);
  }
  auto end = TRY(RunCommand(profile.chooser_command, arguments, Output::kCapture, stop));
  TRY(end.AsResult(profile.chooser_command));
  return ChooserOutputToPath(profile.chooser_output, end.output);
}

}  // namespace bz
