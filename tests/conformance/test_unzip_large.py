"""An entry of 4 GiB + 1 byte, which only ZIP64 records can describe.

The archive is written byte by byte: its layout (ZIP64 extra fields, the
ZIP64 end records) is the point, and zeros let it stay small and quick to
make: a deflate segment of 1 MiB of zeros ended by a full flush does not
depend on what came before it, so one segment repeated makes the stream.
"""

import os
import struct
import unittest
import zlib

import harness
from harness import call, data_sync, start_record

SIZE = (4 << 30) + 1
MIB = 1 << 20


def zero_stream():
    """A raw deflate stream of SIZE zeros, as a list of pieces."""
    compressor = zlib.compressobj(1, zlib.DEFLATED, -15)
    segment = compressor.compress(bytes(MIB)) + compressor.flush(zlib.Z_FULL_FLUSH)
    again = compressor.compress(bytes(MIB)) + compressor.flush(zlib.Z_FULL_FLUSH)
    assert segment == again, "zlib's flushed segments differ; cannot repeat one"
    tail = compressor.compress(b"\0") + compressor.flush()
    return [segment] * (SIZE // MIB) + [tail]


def zero_crc():
    block = bytes(64 * MIB)
    crc = 0
    for _ in range(SIZE // len(block)):
        crc = zlib.crc32(block, crc)
    return zlib.crc32(bytes(SIZE % len(block)), crc)


def write_zip64(path, name: bytes):
    pieces = zero_stream()
    compressed = sum(len(p) for p in pieces)
    crc = zero_crc()
    zip64_extra = struct.pack("<HHQQ", 0x0001, 16, SIZE, compressed)
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x5821, crc,
                            0xFFFFFFFF, 0xFFFFFFFF, len(name), len(zip64_extra)))
        f.write(name + zip64_extra)
        for piece in pieces:
            f.write(piece)
        central_offset = f.tell()
        f.write(struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (3 << 8) | 45, 45, 0, 8, 0,
                            0x5821, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(name), len(zip64_extra),
                            0, 0, 0, 0o100644 << 16, 0))
        f.write(name + zip64_extra)
        central_size = f.tell() - central_offset
        end64_offset = f.tell()
        f.write(struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, (3 << 8) | 45, 45, 0, 0, 1, 1,
                            central_size, central_offset))
        f.write(struct.pack("<IIQI", 0x07064B50, 0, end64_offset, 1))
        f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, central_size,
                            central_offset, 0))


class LargeEntryTest(harness.SessionTest):
    def test_entry_of_four_gib_and_one_byte(self):
        os.makedirs(self.home.data_folder)
        write_zip64(self.home.path("big.zip"), b"big.bin")
        result = self.session(call("UnzipFile", "big.zip"), timeout=280)
        self.assertEqual(result.status, 0, result.stderr)
        self.assertEqual(result.evals_after_init(),
                         ["api.unzipFileStart()", "api.unzipFileOnSuccess()",
                          data_sync(start_record(self.home))])
        target = self.home.path("big/big.bin")
        self.assertEqual(result.log_texts, [target])
        self.assertEqual(os.path.getsize(target), SIZE)
        with open(target, "rb") as f:
            f.seek(SIZE - MIB)
            self.assertEqual(f.read(), bytes(MIB))


if __name__ == "__main__":
    unittest.main()
