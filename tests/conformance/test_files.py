"""Writing a data address, reading it back and listing the data folder, through the headless host."""

import base64
import os
import unittest
import zipfile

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


class NamesThatStayInside(harness.SessionTest):
    def test_unpacked_bundle_is_read_and_written_through_its_links(self):
        # A framework-style bundle as archivers store it: two links that stay
        # inside it, and one beside it that leads out of the data folder.
        os.makedirs(self.home.path("sub"))
        with zipfile.ZipFile(self.home.path("Fw.zip"), "w") as z:
            z.writestr("Foo.framework/Versions/A/Resources/Info.plist", "plist")
            for name, destination in [("Foo.framework/Versions/Current", "A"),
                                      ("Foo.framework/Resources", "Versions/Current/Resources"),
                                      ("out", "../../x.txt")]:
                link = zipfile.ZipInfo(name)
                link.create_system = 3
                link.external_attr = 0o120777 << 16
                z.writestr(link, destination)
        result = self.session(
            harness.call("UnzipFile", "Fw.zip"),
            harness.call("ReadFile", "Fw/Foo.framework/Resources/Info.plist"),
            harness.call("WriteFile", "Fw/Foo.framework/Resources/Info.plist", "new", False),
            harness.call("WriteFile", "sub/../../BrenikZarp/n.txt", "n", False),
            harness.call("ReadFile", "sub/../../BrenikZarp/n.txt"),
            harness.call("WriteFile", "Fw/out", "x", False))
        self.assertEqual(result.status, 0, result.stderr)
        evals = [e for e in result.evals_after_init() if not e.startswith("api.data=")]
        self.assertEqual(evals, [
            "api.unzipFileStart()", "api.unzipFileOnSuccess()",
            "api.readFileStart()", "api.data.FileData = 'plist';", "api.readFileOnSuccess()",
            "api.writeFileStart()", "api.writeFileOnSuccess()",
            "api.writeFileStart()", "api.writeFileOnSuccess()",
            "api.readFileStart()", "api.data.FileData = 'n';", "api.readFileOnSuccess()",
            "api.writeFileStart()", "api.writeFileOnError()",
        ])
        with open(self.home.path("Fw/Foo.framework/Versions/A/Resources/Info.plist")) as f:
            self.assertEqual(f.read(), "new")
        with open(self.home.path("n.txt")) as f:
            self.assertEqual(f.read(), "n")
        self.assertFalse(os.path.lexists(os.path.join(self.home.home, ".local", "share", "x.txt")))


if __name__ == "__main__":
    unittest.main()
