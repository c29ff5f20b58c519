// The bridge record: the values the page can read as `api.data` and the
// operations it can call. One instance, `api`, lives for the whole process
// and is touched on the UI thread only.
#pragma once

#include <cstdint>
#include <string>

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
  void MoveFile(const std::string& source, const std::string& destination);
  void OpenBrowser(const std::string& address);
  void OpenDataFolder();
  void PromptForFolder();
  void ReadDirectory(const std::string& path);
  void ReadFile(const std::string& name);
  void UnzipFile(const std::string& archive_name);
  void WriteFile(const std::string& name, const std::string& contents, bool data_address);
};

// Every field empty, then Version 8 and the profile's operating system name.
SysAPI StartValues(std::string_view operative_system);

extern SysAPI api;

}  // namespace bz
