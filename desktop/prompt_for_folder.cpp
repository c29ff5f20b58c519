#include "desktop/prompt_for_folder.h"

#include "bridge/sys_api.h"
#include "common/script_literal.h"
#include "common/window.h"
#include "desktop/chooser_output.h"
#include "desktop/run_command.h"

namespace bz {

ErrorOr<std::string> DoPromptForFolder(const PlatformProfile& profile) {
  std::span<const std::string_view> arguments(profile.chooser_arguments.data(),
                                              profile.chooser_argument_count);
  auto end = RunCommand(profile.chooser_command, arguments, Output::Capture);
  if (end.is_error())
    return end.error();
  if (auto ended = end->AsResult(profile.chooser_command); ended.is_error())
    return ended.error();
  return ChooserOutputToPath(profile.chooser_output, end->output);
}

void SysAPI::PromptForFolder() {
  auto chosen = DoPromptForFolder(CurrentProfile());
  if (chosen.is_error()) {
    w->Eval("api.promptForFolderOnError()");
    return;
  }
  ChosenFolder = chosen.release_value();
  w->Eval(ScriptStatement("api.data.ChosenFolder=\"", ChosenFolder, Quote::Double, "\""));
  w->Eval("api.promptForFolderOnSuccess()");
}

}  // namespace bz
