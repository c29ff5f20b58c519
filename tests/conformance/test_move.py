"""Moving a file or folder into place, through whole sessions of the headless host."""

import os
import re
import shutil
import stat
import tempfile
import unittest

import harness

START = "api.moveFileStart()"
SUCCESS = "api.moveFileOnSuccess()"
ERROR = "api.moveFileOnError()"
STAMP = re.compile(r"^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} ")


def snapshot(root: str) -> dict:
    """Every entry beneath `root`: kind, permission bits, bytes or link text."""
    tree = {}

    def describe(path):
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            return ("link", os.readlink(path))
        if stat.S_ISDIR(st.st_mode):
            return ("folder", stat.S_IMODE(st.st_mode))
        with open(path, "rb") as f:
            return ("file", stat.S_IMODE(st.st_mode), f.read())

    if not os.path.lexists(root):
        return {"": "missing"}
    tree[""] = describe(root)
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            tree[os.path.relpath(path, root)] = describe(path)
    return tree


def write(path: str, contents: str = "x"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(contents)


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


class MoveTest(harness.SessionTest):
    def setUp(self):
        super().setUp()
        # Start-up makes the data folder; let it, so that the trees compared
        # below change only by what the moves do.
        self.session()

    def move(self, *pairs, **kwargs) -> harness.Result:
        return self.session(*(harness.call("MoveFile", s, d) for s, d in pairs), **kwargs)

    def assert_outcomes(self, result, *outcomes):
        """One start statement and one outcome per call, each followed by the data sync."""
        sync = harness.data_sync(harness.start_record(self.home))
        expected = []
        for outcome in outcomes:
            expected += [START, outcome, sync]
        self.assertEqual(result.evals_after_init(), expected)
        self.assertEqual(result.status, 0)

    def test_moves_a_folder_into_a_new_home_folder_and_replaces_the_old_one_whole(self):
        root = self.home.root
        write(f"{root}/src/pack/a", "new a")
        write(f"{root}/src/pack/sub/b", "new b")
        write(f"{self.home.home}/games/pack/old", "old")
        moving = snapshot(f"{root}/src/pack")
        result = self.move((f"{root}/src/pack/", "~/games"), (f"{root}/src/one", "~/new/deeper"))
        self.assert_outcomes(result, SUCCESS, ERROR)
        self.assertEqual(snapshot(f"{self.home.home}/games/pack"), moving)
        self.assertFalse(os.path.lexists(f"{root}/src/pack"))
        self.assertEqual(os.listdir(f"{self.home.home}/games"), ["pack"])
        self.assertEqual(os.listdir(f"{root}/src"), [])
        # The failed second move still made its folders, owner only.
        for folder in ("new", "new/deeper"):
            mode = stat.S_IMODE(os.stat(f"{self.home.home}/{folder}").st_mode)
            self.assertEqual(mode, 0o700 & ~current_umask(), folder)
        self.assertEqual(result.log_texts,
                         [f"{self.home.home}/games/pack", f"{self.home.home}/new/deeper/one",
                          f"can't move {root}/src/one to ~/new/deeper: No such file or directory"])
        for line in result.stderr.splitlines():
            self.assertRegex(line, STAMP)

    def test_tilde_forms(self):
        cases = [
            ("~", "{home}/f"),
            ("~/", "{home}/f"),
            ("~/a/b/", "{home}/a/b/f"),
            ("~er/x", "{home}er/x/f"),
            ("~/Ünï cödé/文件", "{home}/Ünï cödé/文件/f"),
            ("{root}/~/x", "{root}/~/x/f"),
        ]
        for destination, target in cases:
            with self.subTest(destination=destination):
                fields = {"home": self.home.home, "root": self.home.root}
                target = target.format(**fields)
                write(f"{self.home.root}/f", destination)
                result = self.move(("f", destination.format(**fields)))
                self.assert_outcomes(result, SUCCESS)
                self.assertEqual(result.log_texts, [target])
                with open(target) as f:
                    self.assertEqual(f.read(), destination)

    def test_link_moves_as_a_link(self):
        os.symlink("../elsewhere", f"{self.home.root}/link")
        write(f"{self.home.home}/dest/link/inside")
        result = self.move(("link", "~/dest"))
        self.assert_outcomes(result, SUCCESS)
        self.assertEqual(os.readlink(f"{self.home.home}/dest/link"), "../elsewhere")
        self.assertEqual(os.listdir(f"{self.home.home}/dest"), ["link"])

    def test_failures_leave_both_sides_as_they_were(self):
        root = self.home.root
        write(f"{root}/src.txt", "new")
        write(f"{root}/file", "plain")
        write(f"{root}/dest/src.txt", "old")
        write(f"{root}/dest/dir/old", "old")
        # (source, destination, whether the move got as far as the log line
        # of its target; each failure writes the line that says why after it)
        cases = [
            ("", "", False),
            ("", f"{root}/dest", False),
            ("/", f"{root}/dest", False),
            (f"{root}/dest/..", f"{root}/dest", False),
            (f"{root}/dest/src.txt", f"{root}/dest/", False),
            ("dest/src.txt", f"{root}/./dest", False),
            (f"{root}/dest", f"{root}/dest/dir", False),
            ("src.txt", "", False),
            ("src.txt", f"{root}/file", True),
            ("src.txt", f"{root}/file/sub", True),
            ("missing", f"{root}/dest", True),
            ("src.txt\u0000x", f"{root}/dest", True),
            ("src.txt", f"{root}/new\u0000x", True),
            ("src.txt", "~/" + "a" * 1_000_000, True),
        ]
        for source, destination, logged in cases:
            with self.subTest(source=source[:40], destination=destination[:40]):
                before = snapshot(root)
                result = self.move((source, destination))
                self.assert_outcomes(result, ERROR)
                self.assertEqual(len(result.log_texts), 2 if logged else 1)
                self.assertTrue(result.log_texts[-1].startswith(f"can't move {source}"))
                self.assertEqual(snapshot(root), before)

    def test_across_volumes_fails_and_keeps_both_sides(self):
        if os.stat(self.home.root).st_dev == os.stat("/dev/shm").st_dev:
            self.skipTest("/dev/shm is on the same volume as the temporary folder here")
        other = tempfile.mkdtemp(prefix="bz-conf-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, other, True)
        write(f"{other}/dest/pack/old", "old")
        write(f"{self.home.root}/pack/new", "new")
        before = (snapshot(self.home.root), snapshot(other))
        result = self.move(("pack", f"{other}/dest"), (f"{other}/dest/pack", self.home.root))
        self.assert_outcomes(result, ERROR, ERROR)
        self.assertEqual((snapshot(self.home.root), snapshot(other)), before)



class UnremovableRemains(unittest.TestCase):
    def test_remains_of_the_replaced_folder_go_to_a_hidden_name_in_the_destination(self):
        if shutil.which("setpriv") is None or os.getuid() != 0:
            self.skipTest("needs root and setpriv to run as an unprivileged user")
        home = harness.Home(uid=65534, gid=65534)
        self.addCleanup(home.cleanup)
        os.chmod(home.root, 0o755)
        h = home.home
        write(f"{h}/src/s/new", "new")
        write(f"{h}/dst/s/old", "old")
        write(f"{h}/dst/s/ro/stuck", "stuck")
        for dirpath, _, filenames in os.walk(h):
            for path in [dirpath, *(os.path.join(dirpath, n) for n in filenames)]:
                os.chown(path, 65534, 65534)
        # The user cannot empty its own read-only folder; root could.
        os.chmod(f"{h}/dst/s/ro", 0o555)
        self.addCleanup(give_access_back, h)
        moving = snapshot(f"{h}/src/s")
        remains = {k: v for k, v in snapshot(f"{h}/dst/s").items() if k != "old"}
        result = harness.run(home, ['"init"', harness.call("MoveFile", f"{h}/src/s", f"{h}/dst")],
                             prefix=["setpriv", "--reuid=65534", "--regid=65534",
                                     "--clear-groups"])
        self.assertEqual(result.status, 0, result.stderr)
        self.assertEqual(result.evals_after_init()[:2], [START, SUCCESS])
        self.assertFalse(os.path.lexists(f"{h}/src/s"))
        self.assertEqual(snapshot(f"{h}/dst/s"), moving)
        hidden = [n for n in os.listdir(f"{h}/dst") if n != "s"]
        self.assertEqual(len(hidden), 1, hidden)
        self.assertTrue(hidden[0].startswith("."), hidden)
        self.assertEqual(snapshot(f"{h}/dst/{hidden[0]}"), remains)
        self.assertEqual(len(result.log_texts), 2, result.stderr)
        self.assertEqual(result.log_texts[0], f"{h}/dst/s")
        self.assertTrue(result.log_texts[1].startswith(
            f"can't remove the replaced entry, left at {h}/dst/{hidden[0]}: "), result.stderr)


def give_access_back(root: str):
    """Gives the owner access again everywhere, so the folder can be removed."""
    for dirpath, dirnames, _ in os.walk(root):
        for name in dirnames:
            os.chmod(os.path.join(dirpath, name), 0o755)


if __name__ == "__main__":
    unittest.main()
