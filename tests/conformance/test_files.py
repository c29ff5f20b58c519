"""Writing a data address, reading it back and listing the data folder, through the headless host."""

import base64
import os
import unittest

import harness

# Invalid UTF-8 bytes, both quote characters, a backslash, line breaks, NUL,
# U+2028 and the characters the record's JSON form escapes.
CONTENTS = b"a\xff\xfe'\"\\\n\r\x00\xe2\x80\xa8z<&>"
# The assignment, its literal written out by hand: the apostrophe, the
# backslash, the line breaks, NUL and U+2028 escaped, the double quote not.
ASSIGNMENT = "api.data.FileData = 'a\ufffd\ufffd\\'\"\\\\\\n\\r\\u0000\\u2028z<&>';"


def data_address(payload: bytes) -> str:
    """A data address whose base64 is broken into lines of 76 characters."""
    encoded = base64.b64encode(payload).decode("ascii")
    lines = [encoded[i:i + 76] for i in range(0, len(encoded), 76)]
    return "data:application/octet-stream;base64," + "\r\n".join(lines)


class DataAddressRoundTrip(harness.SessionTest):
    def test_written_bytes_come_back_in_the_assignment_and_the_data_sync(self):
        result = self.session(
            harness.call("WriteFile", "blob.bin", data_address(CONTENTS), True),
            harness.call("ReadFile", "blob.bin"),
            harness.call("ReadDirectory", "home/.local/share/BrenikZarp"))
        self.assertEqual(result.status, 0, result.stderr)

        with open(self.home.path("blob.bin"), "rb") as f:
            self.assertEqual(f.read(), CONTENTS)

        start = harness.start_record(self.home)
        after_read = dict(start, FileData=CONTENTS)
        after_list = dict(after_read, FileList="blob.bin")
        self.assertEqual(result.evals_after_init(), [
            "api.writeFileStart()",
            "api.writeFileOnSuccess()",
            harness.data_sync(start),
            "api.readFileStart()",
            ASSIGNMENT,
            "api.readFileOnSuccess()",
            harness.data_sync(after_read),
            # The listing's path counts from the working folder; the record
            # still carries the file read before.
            'api.data.FileList="blob.bin";',
            "api.readDirectoryOnSuccess();",
            harness.data_sync(after_list),
        ])

    def test_long_payload_with_line_breaks_is_written_whole(self):
        payload = os.urandom(300_000)
        result = self.session(harness.call("WriteFile", "big.bin", data_address(payload), True))
        self.assertEqual(result.evals_after_init()[:2],
                         ["api.writeFileStart()", "api.writeFileOnSuccess()"])
        with open(self.home.path("big.bin"), "rb") as f:
            self.assertEqual(f.read(), payload)


if __name__ == "__main__":
    unittest.main()
