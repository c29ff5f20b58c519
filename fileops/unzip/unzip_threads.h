// How many threads inflate the entries of one extraction.
#pragma once

namespace bz {

// More threads than this gain little, as one thread puts every entry in
// place; each costs its buffers and, ahead, open files.
constexpr unsigned kMostUnzipThreads = 8;

// The hardware threads, at most kMostUnzipThreads. The environment variable
// BRENIKZARP_UNZIP_THREADS, read once per process, sets another number for
// tests and benchmarks; 1 puts every entry through the one thread alone.
unsigned UnzipThreads();

}  // namespace bz
