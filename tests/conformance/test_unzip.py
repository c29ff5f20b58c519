"""Unpacking archives through the headless host: the statements, the log lines
in their order, what lands on disk with which mode, and the attacks that must
leave everything outside the data folder as it was.

Archives are built here with Python's zipfile; where a damaged layout is the
point, the bytes zipfile wrote are patched.
"""

import io
import os
import shutil
import stat
import struct
import unittest
import zipfile
import zlib

import harness
from harness import call, data_sync, start_record

UMASK = 0o022
UNIX = 3


def info(name, mode=None, system=UNIX, attr=None, method=zipfile.ZIP_DEFLATED):
    """A ZipInfo with a Unix `mode` (upper 16 bits) or raw attributes `attr`."""
    zi = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    zi.create_system = system
    if attr is not None:
        zi.external_attr = attr
    elif mode is not None:
        zi.external_attr = mode << 16
    else:
        zi.external_attr = (0o40755 << 16) if name.endswith("/") else (0o100644 << 16)
    zi.compress_type = method
    return zi


def link(name, destination):
    return info(name, mode=0o120777), destination.encode()


class Unseekable(io.RawIOBase):
    """A file that zipfile cannot seek back in, so it writes data descriptors."""

    def __init__(self, f):
        super().__init__()
        self.f = f

    def writable(self):
        return True

    def write(self, data):
        return self.f.write(data)


def write_zip(path, entries, streamed=False):
    """Writes `entries`, each a (ZipInfo or name, bytes) pair, in order;
    `streamed` gives every entry a data descriptor."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        with zipfile.ZipFile(Unseekable(f) if streamed else f, "w") as z:
            for zi, data in entries:
                if isinstance(zi, str):
                    zi = info(zi)
                z.writestr(zi, data)


def patch_names(path, old: bytes, new: bytes):
    """Replaces a name in the local and central headers (same length), for
    names zipfile will not write."""
    assert len(old) == len(new)
    with open(path, "rb") as f:
        data = f.read()
    assert data.count(old) == 2, old
    with open(path, "wb") as f:
        f.write(data.replace(old, new))


def central_entry_offset(data: bytes, index: int = 0) -> int:
    pos = -1
    for _ in range(index + 1):
        pos = data.index(b"PK\x01\x02", pos + 1)
    return pos


def local_entry_offset(data: bytes, index: int = 0) -> int:
    central = central_entry_offset(data, index)
    return struct.unpack_from("<I", data, central + 42)[0]


class UnzipTest(harness.SessionTest):
    def setUp(self):
        super().setUp()
        self.data = self.home.data_folder
        os.makedirs(self.data)
        # Beside the data folder: what an escaping entry would hit.
        self.outside = os.path.join(self.home.home, ".local", "share", "outside")
        os.makedirs(self.outside)
        self.sentinel = os.path.join(self.outside, "keep")
        with open(self.sentinel, "w") as f:
            f.write("original")
        old = os.umask(UMASK)
        self.addCleanup(os.umask, old)

    def unzip(self, archive="pack.zip"):
        return self.session(call("UnzipFile", archive))

    def assertStatements(self, result, outcome):
        self.assertEqual(result.status, 0, result.stderr)
        self.assertEqual(result.evals_after_init(),
                         ["api.unzipFileStart()", f"api.unzipFile{outcome}()",
                          data_sync(start_record(self.home))])

    def assertOutsideUntouched(self):
        self.assertEqual(sorted(os.listdir(self.outside)), ["keep"])
        with open(self.sentinel) as f:
            self.assertEqual(f.read(), "original")

    def read(self, relative):
        with open(os.path.join(self.data, relative), "rb") as f:
            return f.read()

    def mode(self, relative):
        return stat.S_IMODE(os.lstat(os.path.join(self.data, relative)).st_mode)

    # --- naming rules, log lines, statements ---

    def test_at_and_demo_rules_with_their_log_lines(self):
        write_zip(self.home.path("pack.zip"), [
            ("Tool_at_2/Contents/Info.plist", b"plist"),
            ("demo/Tool.bundle/x", b"x"),
            ("x/demo/y", b"y"),
            ("a/b_at_c/d", b"d"),
            ("demodemo//z", b"z"),
            ("a\\b", b"backslash"),
            ("/abs/file", b"abs"),
        ])
        result = self.unzip()
        self.assertStatements(result, "OnSuccess")
        d = self.data.rstrip("/")
        self.assertEqual(result.log_texts, [
            "[Tool_at_2 Contents Info.plist]", "Contents/Info.plist", f"{d}/Contents/Info.plist",
            f"{d}/pack/Tool.bundle/x",
            f"{d}/pack/x/y",
            "[a b_at_c d]", "b_at_c/d", f"{d}/b_at_c/d",
            f"{d}/pack/demo/z",
            f"{d}/pack/a\\b",
            f"{d}/pack/abs/file",
        ])
        for relative, content in [("Contents/Info.plist", b"plist"), ("pack/Tool.bundle/x", b"x"),
                                  ("pack/x/y", b"y"), ("b_at_c/d", b"d"), ("pack/demo/z", b"z"),
                                  ("pack/a\\b", b"backslash"), ("pack/abs/file", b"abs")]:
            self.assertEqual(self.read(relative), content, relative)

    def test_names_are_taken_as_stored(self):
        unicode = "Ünïcode.txt".encode()

        def unicode_path(stored, crc_of):
            field = b"\x01" + struct.pack("<I", zlib.crc32(crc_of)) + unicode
            zi = info(stored)
            zi.extra = struct.pack("<HH", 0x7075, len(field)) + field
            return zi

        write_zip(self.home.path("pack.zip"), [
            # A Unicode Path field whose checksum matches names the entry.
            (unicode_path("matching.txt", b"matching.txt"), b"unicode"),
            (unicode_path("stale.txt", b"renamed since"), b"stale"),
            ("cp437_X.txt", b"cp437"),
        ])
        patch_names(self.home.path("pack.zip"), b"cp437_X.txt", b"cp437_\x82.txt")
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertEqual(sorted(os.listdir(os.fsencode(os.path.join(self.data, "pack")))),
                         sorted([unicode, b"stale.txt", b"cp437_\x82.txt"]))

    def test_name_holding_a_nul_byte_ends_the_extraction(self):
        for name in [b"a\0b.txt", b"d\0/f.txt"]:
            with self.subTest(name):
                placeholder = name.replace(b"\0", b"_")
                write_zip(self.home.path("pack.zip"), [
                    ("first", b"1"), (placeholder.decode(), b"nul"), ("later", b"2")])
                patch_names(self.home.path("pack.zip"), placeholder, name)
                result = self.unzip()
                self.assertStatements(result, "OnError")
                self.assertEqual(self.read("pack/first"), b"1")
                self.assertEqual(sorted(os.listdir(os.path.join(self.data, "pack"))), ["first"])

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    @unittest.skipIf("ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ,
                     "the sanitizers' run-times do not work under ptrace")
    def test_time_zone_is_looked_up_once_not_per_entry(self):
        # Each entry's time is converted to local time when the archive opens,
        # and every entry logs a line: neither may look at the zone file again.
        write_zip(self.home.path("pack.zip"), [(f"f{i}", b"x") for i in range(200)])
        trace = os.path.join(self.home.root, "trace")
        result = harness.run(self.home, ['"init"', call("UnzipFile", "pack.zip")],
                             prefix=["env", "-u", "TZ", "strace", "-f", "-qq", "-o", trace,
                                     "-e", "trace=%file"])
        self.assertStatements(result, "OnSuccess")
        self.assertEqual(len(result.log_texts), 200)
        with open(trace) as f:
            lookups = sum("/etc/localtime" in line for line in f)
        self.assertLessEqual(lookups, 3)

    def test_archive_name_extension_and_subfolder(self):
        # (An archive without extension would collide with its own folder.)
        cases = [("pack.beta.zip", "pack.beta"), ("dir.d/p.zip", "dir.d/p"),
                 ("downloads/p.zip", "downloads/p"), (".zip", "")]
        for archive, stem in cases:
            write_zip(self.home.path(archive), [("f", archive.encode())])
            result = self.unzip(archive)
            self.assertStatements(result, "OnSuccess")
            inner = stem + "/f" if stem else "f"
            self.assertEqual(result.log_texts, [self.data + inner], archive)
            self.assertEqual(self.read(inner), archive.encode())

    def test_empty_archive_name_evaluates_nothing(self):
        result = self.unzip("")
        self.assertEqual(result.status, 0)
        self.assertNotIn("api.unzipFileStart()", result.evals)
        self.assertEqual(result.log_texts, [])

    def test_archive_that_cannot_be_read_changes_nothing(self):
        with open(self.home.path("junk.zip"), "wb") as f:
            f.write(b"this is not a zip archive at all" * 10)
        with open(self.home.path("empty.zip"), "wb"):
            pass
        write_zip(self.home.path("good.zip"), [("a/b", b"b"), ("c", b"c"), ("d/e", b"e")])
        with open(self.home.path("good.zip"), "rb") as f:
            good = f.read()
        cut = central_entry_offset(good, 1)
        eocd = good.rindex(b"PK\x05\x06")
        with open(self.home.path("truncated.zip"), "wb") as f:
            f.write(good[:cut + 10] + good[eocd:])
        os.mkfifo(self.home.path("fifo.zip"))
        before = sorted(os.listdir(self.data))
        for archive in ["missing.zip", "junk.zip", "empty.zip", "truncated.zip", "fifo.zip",
                        "."]:
            result = self.unzip(archive)
            self.assertStatements(result, "OnError")
            # Only the line that says why: no entry was reached.
            self.assertEqual(len(result.log_texts), 1, result.stderr)
            self.assertTrue(result.log_texts[0].startswith(f"can't unpack {archive}: "),
                            result.stderr)
            self.assertEqual(sorted(os.listdir(self.data)), before, archive)

    def test_archive_without_entries_succeeds(self):
        write_zip(self.home.path("pack.zip"), [])
        result = self.unzip()
        self.assertStatements(result, "OnSuccess")
        self.assertEqual(sorted(os.listdir(self.data)), ["pack.zip"])

    def test_archive_replacing_itself_still_reads_to_its_end(self):
        write_zip(self.home.path("pack.zip"), [
            ("x_at_/pack.zip", b"replaced"), ("after", b"read from the old archive")])
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertEqual(self.read("pack.zip"), b"replaced")
        self.assertEqual(self.read("pack/after"), b"read from the old archive")

    # --- modes, links, replacing ---

    def test_modes_from_creator_and_attributes(self):
        cases = [
            ("unix755", info("unix755", mode=0o100755), 0o755),
            ("unix_setuid", info("unix_setuid", mode=0o104755), 0o4755),
            ("unix_sticky_setgid", info("unix_sticky_setgid", mode=0o103775), 0o3755),
            ("dos_readonly", info("dos_readonly", system=0, attr=0x01), 0o444),
            ("dos_plain", info("dos_plain", system=0, attr=0x20), 0o644),
            ("ntfs_readonly", info("ntfs_readonly", system=11, attr=0x21), 0o444),
            ("vfat", info("vfat", system=14, attr=0), 0o644),
            ("osx", info("osx", system=19, mode=0o100700), 0o700),
            ("creator10", info("creator10", system=10, attr=0o100755 << 16), 0),
            ("fifo", info("fifo", mode=0o010644), 0o644),
            ("device", info("device", mode=0o020600), 0o600),
            ("socket", info("socket", mode=0o140640), 0o640),
        ]
        entries = [(zi, name.encode()) for name, zi, _ in cases]
        entries += [(info("dos_dir", system=0, attr=0x10), b""), (info("slash/", mode=0o100600), b"")]
        write_zip(self.home.path("pack.zip"), entries)
        self.assertStatements(self.unzip(), "OnSuccess")
        for name, _, expected in cases:
            path = os.path.join(self.data, "pack", name)
            self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode), name)
            self.assertEqual(self.mode("pack/" + name), expected, name)
            self.assertEqual(self.read("pack/" + name), name.encode())
        for folder in ["dos_dir", "slash"]:
            self.assertTrue(os.path.isdir(os.path.join(self.data, "pack", folder)), folder)
            self.assertEqual(self.mode("pack/" + folder), 0o755, folder)

    def test_links_keep_their_destination_text_and_replace_what_stood_there(self):
        os.makedirs(os.path.join(self.data, "pack"))
        with open(os.path.join(self.data, "pack", "lib"), "w") as f:
            f.write("old file")
        write_zip(self.home.path("pack.zip"), [
            link("lib", "../lib/x"),
            link("abs", "/nonexistent/target"),
            ("Versions/A/Resources/r", b"r"),
            link("Versions/Current", "A"),
        ])
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertEqual(os.readlink(os.path.join(self.data, "pack", "lib")), "../lib/x")
        self.assertEqual(os.readlink(os.path.join(self.data, "pack", "abs")), "/nonexistent/target")
        self.assertEqual(self.read("pack/Versions/Current/Resources/r"), b"r")

    def test_replace_step_empties_folders_and_replaces_files(self):
        os.makedirs(os.path.join(self.data, "pack", "dir", "inner"))
        with open(os.path.join(self.data, "pack", "dir", "inner", "old"), "w") as f:
            f.write("old")
        os.makedirs(os.path.join(self.data, "pack", "file", "was_a_folder"))
        write_zip(self.home.path("pack.zip"), [("dir/", b""), ("file", b"new")])
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertEqual(os.listdir(os.path.join(self.data, "pack", "dir")), [])
        self.assertEqual(self.read("pack/file"), b"new")

    def test_directory_listed_after_its_contents_comes_back_empty(self):
        write_zip(self.home.path("pack.zip"), [("d/x", b"x"), ("d/", b""), ("d/y", b"y")])
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertEqual(sorted(os.listdir(os.path.join(self.data, "pack", "d"))), ["y"])

    def test_directory_that_cannot_be_made_does_not_end_the_extraction(self):
        write_zip(self.home.path("pack.zip"), [("f", b"file"), ("f/sub/", b""), ("after", b"a")])
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertEqual(self.read("pack/after"), b"a")

    def test_ten_thousand_entries(self):
        write_zip(self.home.path("pack.zip"),
                  [(f"d{i // 1000}/f{i}", str(i).encode()) for i in range(10000)])
        result = self.unzip()
        self.assertStatements(result, "OnSuccess")
        self.assertEqual(len(result.log_texts), 10000)
        self.assertEqual(sum(len(os.listdir(os.path.join(self.data, "pack", f"d{k}")))
                             for k in range(10)), 10000)
        self.assertEqual(self.read("pack/d9/f9999"), b"9999")

    # --- attacks ---

    def test_dot_dot_name_cannot_write_beside_the_data_folder(self):
        write_zip(self.home.path("pack.zip"), [
            ("first", b"1"), ("../../outside/keep", b"evil"), ("later", b"2")])
        result = self.unzip()
        self.assertStatements(result, "OnError")
        d = self.data.rstrip("/")
        escaped = os.path.join(os.path.dirname(d), "outside", "keep")
        self.assertEqual(result.log_texts, [f"{d}/pack/first", escaped,
                                            f"can't unpack pack.zip: {escaped}: illegal file path"])
        self.assertEqual(self.read("pack/first"), b"1")
        self.assertFalse(os.path.exists(os.path.join(self.data, "pack", "later")))
        self.assertOutsideUntouched()

    def test_at_entry_naming_the_data_folder_itself_removes_nothing(self):
        for name in ["Tool_at_2/", "Tool_at_2"]:
            write_zip(self.home.path("pack.zip"), [(name, b"")])
            result = self.unzip()
            self.assertStatements(result, "OnError")
            elements = "[" + name.replace("/", " ") + "]"
            d = self.data.rstrip("/")
            self.assertEqual(result.log_texts,
                             [elements, "", d, f"can't unpack pack.zip: {d}: illegal file path"])
            self.assertEqual(os.listdir(self.data), ["pack.zip"])

    def test_link_then_file_through_it_cannot_write_outside(self):
        write_zip(self.home.path("pack.zip"), [
            link("evil", self.outside), ("evil/keep", b"evil"), ("evil/new", b"evil")])
        result = self.unzip()
        self.assertStatements(result, "OnError")
        self.assertEqual(os.readlink(os.path.join(self.data, "pack", "evil")), self.outside)
        self.assertOutsideUntouched()

    def test_link_that_stays_inside_is_not_written_through_either(self):
        # Extraction never acts through a link, even one whose destination is
        # inside the data folder: a later entry could otherwise change what an
        # earlier one left in place.
        write_zip(self.home.path("pack.zip"), [
            ("A/keep", b"keep"), link("Current", "A"), ("Current/keep", b"new"),
            ("Current/added", b"new")])
        result = self.unzip()
        self.assertStatements(result, "OnError")
        self.assertEqual(os.readlink(os.path.join(self.data, "pack", "Current")), "A")
        self.assertEqual(os.listdir(os.path.join(self.data, "pack", "A")), ["keep"])
        self.assertEqual(self.read("pack/A/keep"), b"keep")

    def test_link_then_folder_through_it_cannot_remove_outside(self):
        os.makedirs(os.path.join(self.outside, "sub"))
        write_zip(self.home.path("pack.zip"), [
            link("evil", self.outside), ("evil/sub/", b""), ("evil/keep", b"")])
        result = self.unzip()
        self.assertStatements(result, "OnError")
        self.assertEqual(sorted(os.listdir(self.outside)), ["keep", "sub"])
        os.rmdir(os.path.join(self.outside, "sub"))
        self.assertOutsideUntouched()

    def test_at_link_then_at_file_through_it_cannot_write_outside(self):
        write_zip(self.home.path("pack.zip"), [
            link("x_at_/evil", self.outside), ("x_at_/evil/keep", b"evil")])
        result = self.unzip()
        self.assertStatements(result, "OnError")
        self.assertOutsideUntouched()

    def test_dangling_link_at_target_is_not_written_through(self):
        missing = os.path.join(self.outside, "created")
        write_zip(self.home.path("pack.zip"), [link("evil", missing), ("evil", b"evil")])
        result = self.unzip()
        self.assertStatements(result, "OnError")
        self.assertFalse(os.path.lexists(missing))
        self.assertOutsideUntouched()

    def test_link_standing_at_a_link_target_is_replaced_not_followed(self):
        write_zip(self.home.path("pack.zip"), [
            link("l", os.path.join(self.outside, "missing")), link("l", self.sentinel),
            link("l", "plain")])
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertEqual(os.readlink(os.path.join(self.data, "pack", "l")), "plain")
        self.assertOutsideUntouched()

    def test_replace_step_removes_a_link_to_outside_not_its_destination(self):
        os.makedirs(os.path.join(self.data, "pack"))
        os.symlink(self.outside, os.path.join(self.data, "pack", "dir"))
        write_zip(self.home.path("pack.zip"), [("dir/", b""), ("dir/f", b"in")])
        self.assertStatements(self.unzip(), "OnSuccess")
        self.assertTrue(os.path.isdir(os.path.join(self.data, "pack", "dir")))
        self.assertFalse(os.path.islink(os.path.join(self.data, "pack", "dir")))
        self.assertEqual(self.read("pack/dir/f"), b"in")
        self.assertOutsideUntouched()

    # --- damaged entries ---

    def test_damaged_entries_end_the_extraction_keeping_what_was_written(self):
        payload = bytes(range(256)) * 1024

        def crc_mismatch(data):
            compressed = struct.unpack_from("<I", data, central_entry_offset(data, 1) + 20)[0]
            start = local_entry_offset(data, 1) + 30 + len("bad") + compressed // 2
            return data[:start] + bytes([data[start] ^ 0xFF]) + data[start + 1:]

        def size_claims_less(data):
            for offset, field in [(local_entry_offset(data, 1), 22),
                                  (central_entry_offset(data, 1), 24)]:
                data = data[:offset + field] + struct.pack("<I", 1000) + data[offset + field + 4:]
            return data

        def encrypted(data):
            for offset, field in [(local_entry_offset(data, 1), 6),
                                  (central_entry_offset(data, 1), 8)]:
                flags = struct.unpack_from("<H", data, offset + field)[0] | 1
                data = data[:offset + field] + struct.pack("<H", flags) + data[offset + field + 2:]
            return data

        cases = [
            # name, method, patch, what the failing entry's file holds afterwards
            ("crc", zipfile.ZIP_STORED, crc_mismatch, len(payload)),
            ("crc_deflated", zipfile.ZIP_DEFLATED, crc_mismatch, None),
            ("size", zipfile.ZIP_DEFLATED, size_claims_less, 1000),
            ("size_stored", zipfile.ZIP_STORED, size_claims_less, 1000),
            ("encrypted", zipfile.ZIP_DEFLATED, encrypted, 0),
            ("bzip2", zipfile.ZIP_BZIP2, lambda data: data, 0),
        ]
        for label, method, patch, kept in cases:
            with self.subTest(label):
                archive = self.home.path(f"{label}.zip")
                write_zip(archive, [("good", b"good"), (info("bad", method=method), payload),
                                    ("after", b"after")])
                with open(archive, "rb") as f:
                    data = patch(f.read())
                with open(archive, "wb") as f:
                    f.write(data)
                result = self.unzip(f"{label}.zip")
                self.assertStatements(result, "OnError")
                self.assertEqual(self.read(f"{label}/good"), b"good")
                self.assertTrue(os.path.exists(os.path.join(self.data, label, "bad")))
                if kept is not None:
                    self.assertEqual(len(self.read(f"{label}/bad")), kept)
                self.assertFalse(os.path.exists(os.path.join(self.data, label, "after")))

    def test_recorded_zero_checksum_is_compared_only_with_a_data_descriptor(self):
        # Some writers record no CRC-32 at all (a 0); with a data descriptor the
        # 0 is what the writer measured, so it must match.
        payload = b"zero checksum " * 100

        def zero_crcs(data):
            central = central_entry_offset(data)
            local = local_entry_offset(data)
            name_length, extra_length = struct.unpack_from("<HH", data, local + 26)
            compressed = struct.unpack_from("<I", data, central + 20)[0]
            offsets = [central + 16, local + 14]
            if struct.unpack_from("<H", data, local + 6)[0] & 0x08:
                descriptor = local + 30 + name_length + extra_length + compressed
                signed = data[descriptor:descriptor + 4] == b"PK\x07\x08"
                offsets.append(descriptor + (4 if signed else 0))
            for offset in offsets:
                data = data[:offset] + bytes(4) + data[offset + 4:]
            return data

        cases = [
            # label, method, data descriptor, outcome
            ("stored", zipfile.ZIP_STORED, False, "OnSuccess"),
            ("deflated", zipfile.ZIP_DEFLATED, False, "OnSuccess"),
            ("stored_descriptor", zipfile.ZIP_STORED, True, "OnError"),
            ("deflated_descriptor", zipfile.ZIP_DEFLATED, True, "OnError"),
        ]
        for label, method, descriptor, outcome in cases:
            with self.subTest(label):
                archive = self.home.path(f"{label}.zip")
                write_zip(archive, [(info("z.txt", method=method), payload)],
                          streamed=descriptor)
                with open(archive, "rb") as f:
                    data = zero_crcs(f.read())
                with open(archive, "wb") as f:
                    f.write(data)
                with zipfile.ZipFile(archive) as z:
                    self.assertEqual(bool(z.infolist()[0].flag_bits & 0x08), descriptor)
                    self.assertEqual(z.infolist()[0].CRC, 0)
                self.assertStatements(self.unzip(f"{label}.zip"), outcome)
                # A mismatch is found at the end: the whole content was written.
                self.assertEqual(self.read(f"{label}/z.txt"), payload)

    def test_entry_inflating_far_past_its_claim_stops_early(self):
        archive = self.home.path("bomb.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open(info("bomb"), "w") as f:
                chunk = bytes(1 << 20)
                for _ in range(256):
                    f.write(chunk)
        with open(archive, "rb") as f:
            data = f.read()
        for offset, field in [(local_entry_offset(data), 22), (central_entry_offset(data), 24)]:
            data = data[:offset + field] + struct.pack("<I", 4096) + data[offset + field + 4:]
        with open(archive, "wb") as f:
            f.write(data)
        result = self.unzip("bomb.zip")
        self.assertStatements(result, "OnError")
        self.assertLessEqual(os.path.getsize(os.path.join(self.data, "bomb", "bomb")), 1 << 16)

    # --- the peer corpus ---

    def test_peer_corpus_unpacks_or_fails_cleanly(self):
        corpus = os.environ.get("BZ_CORPUS_DIR", "")
        if not os.path.isdir(corpus):
            self.skipTest(f"no peer corpus at '{corpus}'")
        names = sorted(n for n in os.listdir(corpus) if n.endswith(".zip"))
        for name in names:
            with open(os.path.join(corpus, name), "rb") as src, \
                    open(self.home.path(name), "wb") as dst:
                dst.write(src.read())
        result = self.session(*[call("UnzipFile", name) for name in names], timeout=240)
        self.assertEqual(result.status, 0, result.stderr[-2000:])
        outcomes = [e for e in result.evals
                    if e in ("api.unzipFileOnSuccess()", "api.unzipFileOnError()")]
        self.assertEqual(len(outcomes), len(names))
        self.assertEqual(result.evals.count("api.unzipFileStart()"), len(names))
        self.assertIn("api.unzipFileOnSuccess()", outcomes)
        self.assertIn("api.unzipFileOnError()", outcomes)
        self.assertOutsideUntouched()
        self.assertEqual(sorted(os.listdir(self.home.home)), [".local"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.home.home, ".local", "share"))),
                         ["BrenikZarp", "outside"])


if __name__ == "__main__":
    unittest.main()
