#include "app/sys_api_operations.h"

#include <string>
#include <vector>

#include "bridge/sys_api.h"
#include "common/app_path.h"
#include "common/log_line.h"
#include "common/path.h"
#include "common/process_values.h"
#include "common/script_literal.h"
#include "common/window/window.h"
#include "desktop/choose_folder.h"
#include "desktop/open_browser.h"
#include "desktop/open_data_folder.h"
#include "fileops/file_beneath.h"
#include "fileops/move/move_file.h"
#include "fileops/read_directory.h"
#include "fileops/unzip/unzip_file.h"
#include "fileops/write_file.h"

namespace bz {

namespace {

ErrorOr<void> Write(std::string_view data_folder,
                    std::string_view name,
                    std::string_view contents,
                    bool data_address) {
  std::string target(data_folder);
  target.append(name);
  if (!IsInsideFolder(data_folder, target))
    return Error::FromText("the name leads out of the data folder");
  if (data_address)
    return DoWriteFile(data_folder, name, contents);
  return WriteFileBeneath(data_folder, name, contents);
}

// Says why `call` failed: in a log line, and to the page's top document
// right before the call's error callback, which stays as it was.
void ReportFailure(std::string_view call, std::string_view what, const Error& error) {
  std::string text = FailureText(what, error);
  LogLine(text);
  w->ReportFailure({std::string(call), std::move(text)});
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::size_t size = 0;
  for (const std::string& name : names)
    size += name.size() + 1;
  std::string joined;
  joined.reserve(size);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0)
      joined.push_back(',');
    joined.append(names[i]);
  }
  return joined;
}

}  // namespace

void WriteFileIn(std::string_view data_folder,
                 std::string_view name,
                 std::string_view contents,
                 bool data_address) {
  if (name.empty())
    return;
  w->Eval("api.writeFileStart()");
  auto written = Write(data_folder, name, contents, data_address);
  if (written.is_error()) {
    ReportFailure("writeFile", "write " + std::string(name), written.error());
    w->Eval("api.writeFileOnError()");
  } else {
    w->Eval("api.writeFileOnSuccess()");
  }
}

// The data folder is not created here: when it is missing, the write fails.
void SysAPI::WriteFile(std::string_view name, std::string_view contents, bool data_address) {
  WriteFileIn(DoGetAppPath().path, name, contents, data_address);
}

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
      ReportFailure("readFile", "read " + std::string(name), contents.error());
      w->Eval("api.readFileOnError()");
    }
    return;
  }
  // The record keeps the one copy read; the statement views it.
  record.FileData = contents.release_value();
  w->EvalValue(ValueStatement::FileData(record.FileData));
  w->Eval("api.readFileOnSuccess()");
}

void SysAPI::ReadFile(std::string_view name) {
  ReadFileIn(*this, DoGetAppPath().path, name);
}

// The path is used as given: it is not taken relative to the data folder.
void SysAPI::ReadDirectory(std::string_view path) {
  auto names = DoListFiles(path);
  FileList = names.is_error() ? std::string() : JoinNames(*names);
  w->Eval(ScriptStatement("api.data.FileList=\"", FileList, Quote::kDouble, "\";"));
  if (names.is_error()) {
    ReportFailure("readDirectory", "list " + std::string(path), names.error());
    w->Eval("api.readDirectoryOnError();");
  } else {
    w->Eval("api.readDirectoryOnSuccess();");
  }
}

void UnzipFileIn(std::string_view data_folder, std::string_view archive_name) {
  if (archive_name.empty())
    return;
  w->Eval("api.unzipFileStart()");
  auto unpacked = DoUnzip(data_folder, archive_name, &w->stop_flag());
  if (unpacked.is_error())
    ReportFailure("unzipFile", "unpack " + std::string(archive_name), unpacked.error());
  w->Eval(unpacked.is_error() ? "api.unzipFileOnError()" : "api.unzipFileOnSuccess()");
}

void SysAPI::UnzipFile(std::string_view archive_name) {
  if (archive_name.empty())
    return;
  // Whether the folder exists is not asked here; a missing one fails below.
  UnzipFileIn(DoGetAppPath().path, archive_name);
}

void SysAPI::MoveFile(std::string_view source, std::string_view destination) {
  w->Eval("api.moveFileStart()");
  auto moved = DoMoveFile(source, destination);
  if (moved.is_error()) {
    ReportFailure("moveFile", "move " + std::string(source) + " to " + std::string(destination),
                  moved.error());
    w->Eval("api.moveFileOnError()");
  } else {
    w->Eval("api.moveFileOnSuccess()");
  }
}

// The page hears nothing of this operation, whatever happened.
void SysAPI::OpenDataFolder() {
  // An open command that keeps running (one that waits for the file manager
  // it starts) would otherwise hold the program open after the window has gone.
  auto opened = DoOpenUserDownloads(w != nullptr ? &w->stop_flag() : nullptr);
  if (opened.is_error())
    LogFailure("open the data folder", opened.error());
}

// An address that a browser would not open is refused with one log line;
// the page learns nothing of it, as of any launch. An address that cannot be
// handed on ends the program: one log line, then exit status 1 at once, with
// no statement and no closing of the window.
void SysAPI::OpenBrowser(std::string_view address) {
  if (!IsBrowserAddress(address)) {
    LogLine("OpenBrowser refused an address without a scheme, an option or a file: address");
    return;
  }
  if (auto started = OpenInBrowser(platformProfile, address); started.is_error())
    LogFatal(started.error().Text());
}

void SysAPI::PromptForFolder() {
  auto chosen = ChooseFolder(*w, platformProfile, ChosenFolder);
  if (chosen.is_error()) {
    ReportFailure("promptForFolder", "choose a folder", chosen.error());
    w->Eval("api.promptForFolderOnError()");
    return;
  }
  ChosenFolder = chosen.release_value();
  w->Eval(ScriptStatement("api.data.ChosenFolder=\"", ChosenFolder, Quote::kDouble, "\""));
  w->Eval("api.promptForFolderOnSuccess()");
}

}  // namespace bz
