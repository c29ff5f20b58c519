// Sanitizer settings built into every fuzz target, so a target run by hand
// behaves as under fuzz/run-all: any report not suppressed ends the run.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" BZ_UBSAN_SUPPRESSIONS;
}
