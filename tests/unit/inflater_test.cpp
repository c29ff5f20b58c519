/*
 * Deflates data with zlib and has an Inflater decode it in small pieces, then compares the bytes
 * and both checksums with the original data and zlib's crc32. One Inflater takes several streams
 * in turn, with Reset before each. A stream with an impossible block must end in an error.
 */
#include "fileops/unzip/inflater.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace bz {
namespace {

// Negative window bits make zlib write a bare deflate stream, without its header and trailer. The
// buffer has deflateBound's size, so a single call with Z_FINISH can end the stream.
std::vector<std::uint8_t> RawDeflate(const std::vector<std::uint8_t>& data) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<std::uint8_t> out(deflateBound(&stream, data.size()));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Feeds the stream in small pieces into a small buffer, as extraction does
// at a larger scale, and gives back what came out.
ErrorOr<std::vector<std::uint8_t>> InflateInPieces(Inflater& inflater,
                                                   const std::vector<std::uint8_t>& in) {
  std::vector<std::uint8_t> result;
  std::uint8_t buffer[777];
  std::size_t offset = 0;
  for (;;) {
    std::size_t piece = std::min<std::size_t>(1000, in.size() - offset);
    auto step = inflater.Inflate(in.data() + offset, piece, buffer, sizeof buffer);
    if (step.is_error())
      return step.error();
    offset += step->consumed;
    result.insert(result.end(), buffer, buffer + step->produced);
    if (step->finished)
      return result;
    // With all input given and nothing taken or produced, no later step could differ; without this
    // check a stream that ends early would loop forever.
    if (step->consumed == 0 && step->produced == 0 && offset == in.size())
      return Error::FromText("stuck");
  }
}

TEST(InflaterTest, DecodesAndSumsInPiecesAcrossStreams) {
  std::mt19937 random(7);
  Inflater inflater;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < size; ++i)
      data[i] = static_cast<std::uint8_t>(i % 3 == 0 ? random() : i / 100);
    inflater.Reset();
    auto out = InflateInPieces(inflater, RawDeflate(data));
    ASSERT_FALSE(out.is_error()) << out.error().Text();
    EXPECT_EQ(*out, data);
    std::uint32_t expected = static_cast<std::uint32_t>(::crc32(0, data.data(), data.size()));
    EXPECT_EQ(inflater.Crc(), expected);
    EXPECT_EQ(Crc32(0, data.data(), data.size()), expected);
  }
}

TEST(InflaterTest, DamagedStreamIsAnError) {
  Inflater inflater;
  // Block type 3 does not exist.
  std::vector<std::uint8_t> damaged = {0x07, 0x00, 0x00, 0x00};
  // 0x07 is binary 111: the lowest bit marks the last block and the next two give type 3.
  EXPECT_TRUE(InflateInPieces(inflater, damaged).is_error());
}

}  // namespace
}  // namespace bz
