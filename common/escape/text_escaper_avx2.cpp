// The escaping engine with 32-byte blocks, for processors that have AVX2;
// this file alone is compiled with -mavx2, and text_escaper.cpp picks it at
// run time.
#define BZ_ESCAPE_ENGINE avx2
#include "common/escape/escape_engine.h"
