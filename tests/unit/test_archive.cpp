/*
 * Writes zip archives for tests through libzip, and can then overwrite part of the last entry in
 * one with noise. Damaging works on the finished file's bytes, so the archive must have been
 * written first.
 */
#include "tests/unit/test_archive.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/unit/test_support.h"

namespace bz::test {

void WriteArchive(const std::string& path, const std::vector<TestEntry>& entries) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(archive, nullptr);
  for (const TestEntry& entry : entries) {
    // The final 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
    // `entries` must stay unchanged until then.
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    ASSERT_NE(source, nullptr);
    zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
    ASSERT_GE(index, 0);
    // For Unix entries the mode sits in the upper 16 bits: 0100644 is 0x81A4 and is stored as
    // 0x81A40000.
    ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                               ZIP_OPSYS_UNIX, entry.unix_mode << 16),
              0);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

void DamageLastEntry(TempFolder& folder, const std::string& name) {
  std::string bytes = folder.ReadFile(name);
  // "PK\1\2" opens a record of the central directory, which follows the entries; the nearest
  // "PK\3\4" before it opens the last entry.
  const std::size_t directory = bytes.find("PK\x01\x02");
  const std::size_t last = bytes.rfind("PK\x03\x04", directory);
  ASSERT_NE(directory, std::string::npos);
  ASSERT_NE(last, std::string::npos);
  // Noise this long breaks the stream itself rather than only its content.
  const std::size_t at = last + (directory - last) / 2;
  unsigned state = 1;
  // The entry must span at least 8192 bytes, or the 4096 bytes of noise run on into the directory.
  // From 100 to 20100, noise covers 10100 to 14195. The fixed seed makes the same damage on each
  // run.
  for (std::size_t i = at; i < at + 4096; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = static_cast<char>(state >> 16);
  }
  folder.WriteFile(name, bytes);
}

}  // namespace bz::test
