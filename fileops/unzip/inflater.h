// Raw deflate decoding with a running CRC-32 of what it produces. The engine
// is chosen at build time: ISA-L where the platform has it, zlib elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/result.h"

namespace bz {

// The CRC-32 of the zip format, continued from `crc` (0 to start).
std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Starts a new stream; the state's memory is kept for reuse.
  void Reset();

  struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
    bool finished = false;  // the stream's last block has been decoded and flushed
  };

  // Decodes from `input` into `output` until one of them runs out or the
  // stream ends. Damaged data is an error.
  ErrorOr<Step> Inflate(const std::uint8_t* input,
                        std::size_t input_size,
                        std::uint8_t* output,
                        std::size_t output_size);

  // The CRC-32 of everything produced since Reset.
  std::uint32_t Crc() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace bz
