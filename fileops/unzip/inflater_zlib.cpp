/*
 * Implements Inflater on zlib. The z_stream is set up by the constructor's Reset and rewound by
 * later ones, with `ready` telling whether it can be used. zlib keeps no checksum for raw deflate,
 * so Inflate sums the output of each call itself and Crc returns the total.
 */
#include <zlib.h>

#include "fileops/unzip/inflater.h"

namespace bz {

std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  // zlib's length is a uInt; feed larger spans in pieces.
  constexpr std::size_t kPiece = 1u << 30;
  // A size of 0 skips the loop and gives `crc` back unchanged, even for null data, for which
  // zlib's crc32 returns its initial value. 2.5 GiB goes in as 1, 1 and 0.5 GiB, each piece
  // continuing the sum so far.
  while (size > 0) {
    std::size_t piece = size < kPiece ? size : kPiece;
    crc = static_cast<std::uint32_t>(::crc32(crc, data, static_cast<uInt>(piece)));
    data += piece;
    size -= piece;
  }
  return crc;
}

struct Inflater::State {
  z_stream stream{};
  bool ready = false;
  std::uint32_t crc = 0;
};

Inflater::Inflater() : state_(std::make_unique<State>()) {
  Reset();
}

Inflater::~Inflater() {
  if (state_->ready)
    inflateEnd(&state_->stream);
}

void Inflater::Reset() {
  state_->crc = 0;
  // inflateReset keeps the allocated memory and the window bits, so a ready stream needs no second
  // inflateInit2.
  if (state_->ready) {
    state_->ready = inflateReset(&state_->stream) == Z_OK;
    return;
  }
  // Negative window bits: raw deflate, as zip stores it.
  state_->ready = inflateInit2(&state_->stream, -MAX_WBITS) == Z_OK;
}

ErrorOr<Inflater::Step> Inflater::Inflate(const std::uint8_t* input,
                                          std::size_t input_size,
                                          std::uint8_t* output,
                                          std::size_t output_size) {
  if (!state_->ready)
    return Error::FromText("inflate: zlib could not be initialised");
  z_stream& stream = state_->stream;
  // zlib never writes through next_in; its field is not const.
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(input_size);
  stream.next_out = output;
  stream.avail_out = static_cast<uInt>(output_size);
  int status = inflate(&stream, Z_NO_FLUSH);
  Step step;
  step.consumed = input_size - stream.avail_in;
  step.produced = output_size - stream.avail_out;
  // Z_BUF_ERROR only means that no progress was possible for want of input or output space;
  // decoding can go on once there is more.
  if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
    const char* reason = stream.msg != nullptr ? stream.msg : "invalid deflate data";
    return Error::FromText(std::string("inflate: ") + reason);
  }
  step.finished = status == Z_STREAM_END;
  state_->crc = Crc32(state_->crc, output, step.produced);
  return step;
}

std::uint32_t Inflater::Crc() const {
  return state_->crc;
}

}  // namespace bz
