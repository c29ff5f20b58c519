#include "fileops/read_file.h"

#include <string>

#include "common/app_path.h"
#include "common/log_line.h"
#include "common/script_literal.h"
#include "common/window.h"
#include "fileops/file_beneath.h"

namespace bz {

void ReadFileIn(SysAPI& record, std::string_view data_folder, std::string_view name) {
  if (name.empty())
    return;
  w->Eval("api.readFileStart()");
  // A name that leads out of the data folder is refused with EXDEV, which the
  // page hears of like any failure but a missing file.
  auto contents = ReadFileBeneath(data_folder, name);
  if (contents.is_error()) {
    // A file that is not there is no failure the page hears of.
    if (contents.error().code() != ENOENT) {
      LogFailure("read " + std::string(name), contents.error());
      w->Eval("api.readFileOnError()");
    }
    return;
  }
  // The record keeps the one copy read; the statement is built from it.
  record.FileData = contents.release_value();
  w->Eval(ScriptStatement("api.data.FileData = '", record.FileData, Quote::Single, "';"));
  w->Eval("api.readFileOnSuccess()");
}

void SysAPI::ReadFile(std::string_view name) {
  ReadFileIn(*this, DoGetAppPath().path, name);
}

}  // namespace bz
