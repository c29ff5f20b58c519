// The escaping engine with 64-byte blocks, for processors that have AVX-512
// with its byte expansion (VBMI2); this file alone is compiled for them, and
// text_escaper.cpp picks it at run time.
#define BZ_ESCAPE_ENGINE avx512
#include "common/escape/escape_engine.h"
