"""Whole installs in the real window: an archive from a loopback server lands
unpacked as it is in a folder on another volume, replaces an earlier install
at once, and every failure or cancel leaves the destination as it was, no
staging folder and no partial archive behind, with a reason the page can
read, from a server that answers range requests and from one that does
not. A cancel while unpacking or placing is held to its phase by the
installer's seam in its unit test; here, where nothing can hold the phase,
only the download's is forced (by a server that holds the bytes back)."""

import hashlib
import io
import os
import shutil
import signal
import stat
import tempfile
import unittest
import zipfile

from e2e_harness import DEADLINE, WindowTest, await_path
from loopback_files import LoopbackFiles

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "install_pages")
# Another volume than the data folder's: the e2e homes are under /tmp.
OTHER_VOLUME = "/dev/shm"


def product(marker: str, files: int, blob: int) -> bytes:
    """A product archive: a `demo/` path, an `_at_` name, an executable, a
    link inside, `files` small texts and `blob` random bytes stored."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("share/demo/song.txt", "la la " + marker)
        archive.writestr("plugins/ana_at_home/x.txt", marker)
        tool = zipfile.ZipInfo("bin/tool")
        tool.create_system = 3
        tool.external_attr = (stat.S_IFREG | 0o755) << 16
        archive.writestr(tool, "#!/bin/sh\necho " + marker + "\n")
        link = zipfile.ZipInfo("lib/current")
        link.create_system = 3
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        archive.writestr(link, "v1")
        archive.writestr("lib/v1/core.txt", marker)
        for i in range(files):
            archive.writestr(f"docs/{i // 100}/page-{i}.txt", f"{marker} page {i}\n" * 20)
        if blob:
            archive.writestr("data/blob.bin", os.urandom(blob), compress_type=zipfile.ZIP_STORED)
        archive.writestr(marker + ".txt", marker)
    return data.getvalue()


def damaged() -> bytes:
    """A product whose second entry's bytes are broken."""
    data = bytearray(product("first", 0, 0))
    offset = data.find(b"plugins/ana_at_home/x.txt") + len("plugins/ana_at_home/x.txt")
    data[offset:offset + 5] = b"\xff\xff\xff\xff\xff"
    return bytes(data)


def escaping() -> bytes:
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as archive:
        archive.writestr("ok.txt", "ok")
        link = zipfile.ZipInfo("out")
        link.create_system = 3
        link.external_attr = (stat.S_IFLNK | 0o777) << 16
        archive.writestr(link, "../../../../../../../../tmp")
        archive.writestr("out/escaped.txt", "escaped")
    return data.getvalue()


FIRST = product("first", 300, 64 * 1024)
SECOND = product("second", 3000, 48 * 1024 * 1024)
ARCHIVES = {"/product.zip": FIRST, "/second/product.zip": SECOND,
            "/damaged/product.zip": damaged(), "/escape/product.zip": escaping()}
HELD_SIZE = 4 * 1024 * 1024


def file_server(ranges: bool) -> LoopbackFiles:
    """Serves the archives, answering range requests or not;
    /held/product.zip sends a part and then holds the rest until closed."""
    return LoopbackFiles(ARCHIVES, held={"/held/product.zip": HELD_SIZE}, ranges=ranges)


def tree(folder: str) -> dict:
    """Everything beneath `folder`: a file's bytes' hash and mode, a link's text."""
    found = {}
    for root, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(root, name)
            relative = os.path.relpath(path, folder)
            status = os.lstat(path)
            if stat.S_ISLNK(status.st_mode):
                found[relative] = "-> " + os.readlink(path)
            elif stat.S_ISDIR(status.st_mode):
                found[relative] = "folder"
            else:
                with open(path, "rb") as f:
                    found[relative] = "%o %s" % (stat.S_IMODE(status.st_mode),
                                                 hashlib.sha256(f.read()).hexdigest()[:12])
    return found


class InstallTest(WindowTest):
    pages = PAGES
    mode = "installs"
    # Whether the server answers range requests, so that archives are
    # unpacked while they arrive.
    ranges = False

    def setUp(self):
        if not os.path.isdir(OTHER_VOLUME) or \
                os.stat(OTHER_VOLUME).st_dev == os.stat(tempfile.gettempdir()).st_dev:
            self.skipTest(f"needs {OTHER_VOLUME} on another volume than the temporary folder")
        self.files = file_server(self.ranges)
        self.addCleanup(self.files.close)
        self.volume = tempfile.mkdtemp(prefix="bz-install-", dir=OTHER_VOLUME)
        self.addCleanup(shutil.rmtree, self.volume, True)
        self.destination = os.path.join(self.volume, "apps")
        self.config = {"mode": self.mode, "filesPort": self.files.port,
                       "destination": self.destination,
                       "sha256": hashlib.sha256(FIRST).hexdigest(), "size": len(FIRST)}
        super().setUp()

    def hidden_left(self) -> list:
        """Staging folders and partial files anywhere the installs reach."""
        left = []
        for top in (self.volume, self.home.data_folder):
            for root, folders, names in os.walk(top):
                left += [os.path.join(root, n) for n in folders + names
                         if n.startswith(".brenikzarp-install-") or n.startswith(".download-")]
        return left


class InstallsTest(InstallTest):
    def test_an_install_lands_whole_and_each_failure_leaves_the_earlier_one(self):
        # The page waits while the test looks at what the failures left.
        self.reports.hold("failures")
        self.launch()
        fresh = self.reports.wait("fresh")
        target = os.path.join(self.destination, "product")
        self.assertEqual(fresh, {"result": {"path": target, "size": len(FIRST),
                                            "sha256": hashlib.sha256(FIRST).hexdigest()}})
        first = tree(target)
        # As it is: no rule of the data folder's unpacking moved a thing.
        # Python writes a plain entry with mode 600.
        self.assertEqual(first["share/demo/song.txt"].split()[0], "600")
        self.assertIn("plugins/ana_at_home/x.txt", first)
        self.assertEqual(first["bin/tool"].split()[0], "755")
        self.assertEqual(first["lib/current"], "-> v1")
        self.assertIn("first.txt", first)
        self.assertEqual(len([k for k in first if k.startswith("docs/") and k.endswith(".txt")]), 300)

        seen = self.reports.wait("failures")
        self.assertEqual(seen["exists"]["error"], "ExistsError")
        self.assertEqual(seen["exists"]["path"], target)
        self.assertEqual(seen["checksum"]["error"], "ChecksumError")
        self.assertEqual(seen["damaged"]["error"], "ArchiveError")
        self.assertIn("plugins/ana_at_home/x.txt", seen["damaged"]["path"] + seen["damaged"]["message"])
        self.assertEqual(seen["escape"]["error"], "ArchiveError")
        self.assertEqual(seen["missing"]["error"], "HttpError")
        self.assertEqual(seen["cancelDownload"]["error"], "AbortError")
        for name in ("exists", "checksum", "damaged", "escape", "missing"):
            self.assertTrue(seen[name]["message"], name)
        self.assertFalse(os.path.exists("/tmp/escaped.txt"))
        # Every failure left the first install as it was, and nothing hidden.
        self.assertEqual(tree(target), first)
        self.assertEqual(self.hidden_left(), [])
        self.reports.release("failures")

        replaced = self.reports.wait("replaced")
        self.assertEqual(replaced["result"]["path"], target)
        second = tree(target)
        self.assertIn("second.txt", second)
        self.assertNotIn("first.txt", second)

        local = self.reports.wait("local")
        self.assertEqual(local["local"]["result"]["path"],
                         os.path.join(self.destination, "local", "product"))
        self.assertEqual(tree(os.path.join(self.destination, "local", "product")), first)
        self.assertEqual(local["removed"], {"result": {"path": self.home.path("packs")}})
        self.assertFalse(os.path.exists(self.home.path("packs")))
        self.assertEqual(local["removeOut"]["error"], "NameError")
        # What a success replaced goes after the page has heard.
        await_path(lambda: not self.hidden_left(), DEADLINE, "the staging folders gone")

        # Progress: phases in order, at most every 100 ms. The reports are sent
        # that far apart; on a loaded machine the page may run two of them
        # back to back, so their number is what is held to it.
        progress = seen["progress"]
        self.assertTrue(progress)
        order = ["download", "unpack", "place"]
        phases = [order.index(p[0]) for p in progress]
        self.assertEqual(phases, sorted(phases))
        self.assertLessEqual(len(progress), (progress[-1][3] - progress[0][3]) // 100 + 2)


class RangedInstallsTest(InstallsTest):
    """The same installs from a server that answers range requests: each
    archive's end is asked for first and its entries are unpacked while the
    rest arrives, with the same outcome."""
    ranges = True

    def test_an_install_lands_whole_and_each_failure_leaves_the_earlier_one(self):
        super().test_an_install_lands_whole_and_each_failure_leaves_the_earlier_one()
        ends = [path for path, asked in self.files.ranges if asked.startswith("bytes=-")]
        for path in ("/product.zip", "/second/product.zip", "/damaged/product.zip"):
            self.assertIn(path, ends)


class KilledMidwayTest(InstallTest):
    mode = "held"

    def test_the_next_start_removes_the_staging_folder_a_killed_program_left(self):
        program = self.launch()
        self.assertEqual(self.reports.wait("held"), "download")
        left = self.hidden_left()
        self.assertTrue(any(os.path.dirname(p) == self.destination for p in left), left)
        os.kill(program.proc.pid, signal.SIGKILL)
        program.proc.wait(DEADLINE)
        self.assertEqual(self.hidden_left(), left)
        self.reports.clear()
        self.launch()
        self.reports.wait("held")
        now = [p for p in self.hidden_left() if os.path.dirname(p) == self.destination]
        self.assertEqual(len(now), 1)
        self.assertNotIn(now[0], left)


if __name__ == "__main__":
    unittest.main()
