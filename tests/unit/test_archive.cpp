#include "tests/unit/test_archive.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace bz::test {

void WriteArchive(const std::string& path, const std::vector<TestEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const TestEntry& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    ASSERT_NE(source, nullptr);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                               ZIP_OPSYS_UNIX, entry.unix_mode << 16),
              0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

}  // namespace bz::test
