# Extraction is part of bz_fileops, kept in a folder of its own because it is
# one concept in many files. They fall into three groups:
# - reading the archive: archive_source (the file for the zip library),
#   central_directory (the records as stored, beside the library, and the
#   names it cannot give whole), entry_content (an entry's bytes, read from
#   its local header on, decoded and checked), inflater_* (the deflate
#   engine), little_endian;
# - placing entries: extraction (the ordered steps of each entry, for every
#   way in), unzip_file (DoUnzip: the data folder's rules), unpack_archive
#   (an archive as it is, into a folder the caller made), inner_path,
#   link_destination and entry_mode (where an entry lands and as what),
#   copy_content (the write);
# - working ahead: look_ahead (the entries looked at ahead and the files
#   held for them), inflate_ahead (the threads), unzip_threads (how many),
#   unzip_schedule (where a test can hold them).
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(ZLIB REQUIRED)

if(NOT BRENIKZARP_INFLATE MATCHES "^(isal|zlib)$")
  message(FATAL_ERROR "BRENIKZARP_INFLATE must be isal or zlib, not '${BRENIKZARP_INFLATE}'")
endif()

# Each inflate engine is a library of its own, so that the tests can check
# the one the build did not choose as well.
add_library(bz_inflater_zlib STATIC unzip/inflater_zlib.cpp)
target_link_libraries(bz_inflater_zlib PUBLIC bz_common ZLIB::ZLIB PRIVATE bz_warnings)

pkg_check_modules(LIBISAL IMPORTED_TARGET libisal)
if(LIBISAL_FOUND)
  set(BZ_ISAL_LIBRARY PkgConfig::LIBISAL)
else()
  find_library(BZ_ISAL_LIBRARY isal)
endif()
if(BZ_ISAL_LIBRARY)
  add_library(bz_inflater_isal STATIC unzip/inflater_isal.cpp)
  target_link_libraries(bz_inflater_isal PUBLIC bz_common ${BZ_ISAL_LIBRARY} PRIVATE bz_warnings)
elseif(BRENIKZARP_INFLATE STREQUAL "isal")
  message(FATAL_ERROR "ISA-L (libisal) not found; configure with -DBRENIKZARP_INFLATE=zlib")
endif()

target_sources(bz_fileops PRIVATE
  unzip/archive_source.cpp
  unzip/arrival_needs.cpp
  unzip/central_directory.cpp
  unzip/copy_content.cpp
  unzip/entry_content.cpp
  unzip/entry_mode.cpp
  unzip/inflate_ahead.cpp
  unzip/extraction.cpp
  unzip/inner_path.cpp
  unzip/link_destination.cpp
  unzip/look_ahead.cpp
  unzip/unpack_archive.cpp
  unzip/unzip_file.cpp
  unzip/unzip_threads.cpp)
target_link_libraries(bz_fileops PUBLIC PkgConfig::LIBZIP
  PRIVATE bz_inflater_${BRENIKZARP_INFLATE})
