// The bridge record: the values the page can read as `api.data` and the
// operations it can call. One instance, `api`, lives for the whole process
// and is touched by one thread at a time: the operation sequence while a
// posted text is handled, the UI thread (installation) in between.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bz {

struct SysAPI {
  std::string DataPath;
  std::string OperativeSystem;
  std::string FileList;
  std::string ChosenFolder;
  std::string FileData;  // the bytes of the last file read, as they are
  std::int64_t Version = 0;

  // The operations, in the method table's order. Each reports to the page only
  // through statements evaluated in `w` and through the fields above.
  void MoveFile(std::string_view source, std::string_view destination);
  void OpenBrowser(std::string_view address);
  void OpenDataFolder();
  void PromptForFolder();
  void ReadDirectory(std::string_view path);
  void ReadFile(std::string_view name);
  void UnzipFile(std::string_view archive_name);
  void WriteFile(std::string_view name, std::string_view contents, bool data_address);
};

// Every field empty, then Version 8 and the profile's operating system name.
SysAPI StartValues(std::string_view operative_system);

extern SysAPI api;

}  // namespace bz
