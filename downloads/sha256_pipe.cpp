#include "downloads/sha256_pipe.h"

#include <cstdint>

#include "common/background_priority.h"

namespace bz {

namespace {

// Reads fed and not yet hashed, each at most the downloader's read size: the
// hashing thread falls behind whenever the server and the reads take both
// cores, and catches up when they wait. With an eighth of this the reads
// waited for it instead, and a loopback download took a fifth longer.
constexpr std::size_t kMaxFedReads = 64;

}  // namespace

Sha256Pipe::Sha256Pipe() {
  sha256_init(&context_);
  thread_ = std::thread([this] { Run(); });
}

Sha256Pipe::~Sha256Pipe() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::string Sha256Pipe::Spare() {
  std::lock_guard lock(mutex_);
  if (spare_.empty())
    return {};
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

void Sha256Pipe::Feed(std::string bytes) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return fed_.size() < kMaxFedReads; });
  fed_.push_back(std::move(bytes));
  changed_.notify_all();
}

void Sha256Pipe::WaitIdle(std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [this] { return fed_.empty() && !busy_; });
}

std::string Sha256Pipe::Digest() {
  std::unique_lock lock(mutex_);
  WaitIdle(lock);
  // The digest of a copy, so that more bytes may still be fed.
  sha256_ctx copy = context_;
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&copy, sizeof digest, digest);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : digest) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  return text;
}

void Sha256Pipe::Reset() {
  std::unique_lock lock(mutex_);
  WaitIdle(lock);
  sha256_init(&context_);
}

void Sha256Pipe::Run() {
  LowerThisThreadPriority();
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !fed_.empty(); });
    if (fed_.empty())
      return;
    std::string bytes = std::move(fed_.front());
    fed_.pop_front();
    busy_ = true;
    changed_.notify_all();
    lock.unlock();
    sha256_update(&context_, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    lock.lock();
    busy_ = false;
    spare_.push_back(std::move(bytes));
    changed_.notify_all();
  }
}

}  // namespace bz
