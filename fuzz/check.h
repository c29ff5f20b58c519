// A property check for the fuzz targets: a failed one names itself and aborts,
// which libFuzzer reports as a crash and keeps the input. The message goes
// where sanitizer reports go, so it survives -close_fd_mask=2.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sanitizer/common_interface_defs.h>

#define FUZZ_CHECK(condition)                                                                     \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      char fuzz_check_message[512];                                                               \
      std::snprintf(fuzz_check_message, sizeof fuzz_check_message, "property failed: %s (%s:%d)", \
                    #condition, __FILE__, __LINE__);                                              \
      __sanitizer_report_error_summary(fuzz_check_message);                                       \
      std::abort();                                                                               \
    }                                                                                             \
  } while (0)
