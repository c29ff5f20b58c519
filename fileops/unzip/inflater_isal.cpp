/*
 * Implements Inflater on ISA-L. One inflate_state lives as long as the object and carries the
 * decoding position and the running CRC from one Inflate call to the next, so a stream can be fed
 * in pieces. Reset rewinds it, and Crc reads what ISA-L summed while decoding.
 */
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstring>

#include "fileops/unzip/inflater.h"

namespace bz {

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  return crc32_gzip_refl(crc, data, size);
}

struct Inflater::State {
  inflate_state stream;
};

Inflater::Inflater() : state_(std::make_unique<State>()) {
  Reset();
}

Inflater::~Inflater() = default;

void Inflater::Reset() {
  // The init has to come first: it clears crc_flag, and with it the checksum mode set below.
  isal_inflate_init(&state_->stream);
  // Raw deflate as zip stores it, with ISA-L keeping the CRC-32 of the output.
  state_->stream.crc_flag = ISAL_GZIP_NO_HDR;
}

ErrorOr<Inflater::Step> Inflater::Inflate(const std::uint8_t* input,
                                          std::size_t input_size,
                                          std::uint8_t* output,
                                          std::size_t output_size) {
  inflate_state& stream = state_->stream;
  // ISA-L never writes through next_in; its field is not const.
  stream.next_in = const_cast<std::uint8_t*>(input);
  stream.avail_in = static_cast<std::uint32_t>(input_size);
  stream.next_out = output;
  stream.avail_out = static_cast<std::uint32_t>(output_size);
  int status = isal_inflate(&stream);
  if (status < 0)
    return Error::FromText("inflate: invalid deflate data (isal " + std::to_string(status) + ")");
  Step step;
  // ISA-L counts avail_in and avail_out down, so the differences are this call's progress: 100
  // bytes offered with 30 left means 70 consumed.
  step.consumed = input_size - stream.avail_in;
  step.produced = output_size - stream.avail_out;
  step.finished = stream.block_state == ISAL_BLOCK_FINISH;
  return step;
}

std::uint32_t Inflater::Crc() const {
  return state_->stream.crc;
}

}  // namespace bz
