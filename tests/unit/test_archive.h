// Zip archives for the extraction's tests, written by libzip's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bz::test {

class TempFolder;

struct TestEntry {
  std::string name;
  std::string content;
  // As a zip archive made on a Unix system holds it: the kind and the
  // permission bits.
  std::uint32_t unix_mode = 0100644;
};

// Writes `entries`, in order, as the archive at `path`, making its folder.
void WriteArchive(const std::string& path, const std::vector<TestEntry>& entries);

// Damages the deflated data of the last entry of the archive `name` in
// `folder` halfway through it.
void DamageLastEntry(TempFolder& folder, const std::string& name);

}  // namespace bz::test
