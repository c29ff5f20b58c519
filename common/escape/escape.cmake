# The escaping engine is part of bz_common (it checks UTF-8 with common's
# helpers), kept in a folder of its own because it is one concept in eight
# files: the engine, its vector operations, classifier and short-escape
# writer, and one build per instruction set.
target_sources(bz_common PRIVATE escape/text_escaper.cpp)

# The engine fills statements of many megabytes; C++23's
# resize_and_overwrite spares it zero-filling each first. Only this file needs
# it, and the string's layout is the same in both standards.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-std=c++2b BZ_HAVE_CXX2B)
if(BZ_HAVE_CXX2B)
  set_source_files_properties(escape/text_escaper.cpp PROPERTIES COMPILE_OPTIONS -std=c++2b)
endif()

# Further builds of the escaping engine for wider vectors, chosen at run time.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  target_sources(bz_common PRIVATE escape/text_escaper_avx2.cpp escape/text_escaper_avx512.cpp)
  set_source_files_properties(escape/text_escaper_avx2.cpp PROPERTIES COMPILE_OPTIONS -mavx2)
  # gcc 12's own AVX-512 headers start some intrinsics from an undefined
  # value and then warn of it; the same engine code is checked in the other
  # builds.
  set_source_files_properties(escape/text_escaper_avx512.cpp PROPERTIES
    COMPILE_OPTIONS "-mavx512bw;-mavx512vbmi2;-mbmi2;-Wno-uninitialized;-Wno-maybe-uninitialized")
  set_source_files_properties(escape/text_escaper.cpp PROPERTIES
    COMPILE_DEFINITIONS BZ_HAVE_VECTOR_ESCAPE_ENGINES)
endif()
