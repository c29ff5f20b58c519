// A hidden folder beside an install's destination, on the destination's own
// volume, where the product is unpacked before one rename puts it in place.
//
// While it lives it holds a locked file, and the data folder holds a link to
// it, so that the next start can find the staging folders a killed program
// left, tell them from those a running program works in, and remove them
// (and only them).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/unique_fd.h"

namespace bz {

class StagingFolder {
 public:
  // Makes a staging folder in the open folder `destination_fd` (whose path
  // is `destination`, with a closing "/") and records it in `data_folder`.
  static ErrorOr<std::unique_ptr<StagingFolder>> Create(int destination_fd,
                                                        std::string_view destination,
                                                        std::string_view data_folder);

  // Removes the staging folders recorded in `data_folder` that no running
  // program holds, with their records.
  static void RemoveLeft(std::string_view data_folder);

  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  // Removes the folder, whatever is in it, and its record.
  ~StagingFolder();

  // The staging folder, opened; its path.
  int fd() const { return folder_.get(); }
  const std::string& path() const { return path_; }
  // The folder it stands in.
  int destination_fd() const { return destination_.get(); }

 private:
  StagingFolder(UniqueFd destination,
                std::string name,
                std::string path,
                UniqueFd folder,
                UniqueFd lock,
                std::string record_folder);

  UniqueFd destination_;
  std::string name_;
  std::string path_;
  UniqueFd folder_;
  UniqueFd lock_;
  std::string record_folder_;
};

// Whether `name` is of the kind a staging folder is given.
bool IsStagingName(std::string_view name);

}  // namespace bz
