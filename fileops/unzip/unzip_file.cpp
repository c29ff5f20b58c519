/*
 * Both overloads lead to one Extract call: the shorter supplies the thread count and no schedule,
 * the longer opens the archive and gathers the settings.
 */
#include "fileops/unzip/unzip_file.h"

#include <string>

#include "fileops/unzip/archive_source.h"
#include "fileops/unzip/extraction.h"
#include "fileops/unzip/unzip_threads.h"

namespace bz {

ErrorOr<void> DoUnzip(std::string_view data_folder,
                      std::string_view archive_name,
                      const StopFlag* stop) {
  return DoUnzip(data_folder, archive_name, UnzipThreads(), stop);
}

ErrorOr<void> DoUnzip(std::string_view data_folder,
                      std::string_view archive_name,
                      unsigned threads,
                      const StopFlag* stop,
                      UnzipSchedule* schedule) {
  std::string archive_path(data_folder);
  // No separator is added: "data/" and "a.zip" give "data/a.zip", but "data" would give
  // "dataa.zip".
  archive_path.append(archive_name);
  // A failed open returns here, before Extract is called.
  auto file = TRY(OpenArchiveFile(archive_path));
  ExtractionOptions options;
  options.layout = Layout::kDataFolderRules;
  options.archive_name = archive_name;
  options.threads = threads;
  options.stop = stop;
  options.schedule = schedule;
  return Extract(file, archive_path, data_folder, options);
}

}  // namespace bz
