// SHA-256 (nettle's, which uses the processor's SHA instructions where it has
// them) on a thread of its own: the bytes of a download are hashed while
// the next ones arrive and are written, so the checksum adds little to the
// download's time. Buffers are handed over whole and come back for reuse, so
// memory stays at a few of them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <nettle/sha2.h>
#include <string>
#include <thread>
#include <vector>

namespace bz {

class Sha256Pipe {
 public:
  Sha256Pipe();
  // Waits for what was fed, then ends the thread.
  ~Sha256Pipe();
  Sha256Pipe(const Sha256Pipe&) = delete;
  Sha256Pipe& operator=(const Sha256Pipe&) = delete;

  // A buffer to fill and feed: one that came back, or a new one.
  std::string Spare();
  // Hands `bytes` over; waits while a few fed ones are still unhashed.
  void Feed(std::string bytes);
  // The digest of everything fed so far, in lower-case hexadecimal.
  std::string Digest();
  // Starts over with nothing hashed.
  void Reset();

 private:
  void Run();
  void WaitIdle(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> fed_;
  std::vector<std::string> spare_;
  bool busy_ = false;
  bool stopping_ = false;
  // The hashing thread's while it works, the others' only while it is idle.
  sha256_ctx context_;
  std::thread thread_;
};

}  // namespace bz
