"""Whole sessions of the shell and the bridge through the headless host."""

import os
import shutil
import unittest

import harness
from harness import Home, SessionTest, call, post, run, data_sync, start_record

STUB_SCRIPT_SIZE = 1105
ALERT = 'alert("Unable to create application support directory, aborting.")'
QUIET_CALL = call("WriteFile", "", "x", False)  # sends no statement of its own


class StartUp(SessionTest):
    def test_init_exchange_and_first_data_sync(self):
        result = self.session()
        self.assertEqual(result.status, 0)
        self.assertEqual(result.lines[0], {"create": {
            "title": "", "url": "https://brenikzarp.example/brenikzarp/index.html",
            "width": 800, "height": 600, "resizable": False, "debug": False}})
        self.assertEqual(result.lines[1], {"title": "Brenik Zarp"})
        stubs, sync, init = result.evals
        self.assertEqual(len(stubs.encode()), STUB_SCRIPT_SIZE)
        self.assertEqual(sync, data_sync(start_record(self.home)))
        self.assertEqual(init, "init()")
        self.assertTrue(os.path.isdir(self.home.data_folder))
        self.assertEqual(os.stat(self.home.data_folder).st_mode & 0o777, 0o755 & ~current_umask())
        self.assertEqual(result.stderr, "")

    def test_existing_folder_or_file_at_its_place_is_left_alone(self):
        os.makedirs(os.path.dirname(self.home.data_folder.rstrip("/")))
        with open(self.home.data_folder.rstrip("/"), "w") as f:
            f.write("not a folder")
        result = self.session()
        self.assertEqual(result.status, 0)
        self.assertEqual(result.evals[1], data_sync(start_record(self.home)))
        self.assertTrue(os.path.isfile(self.home.data_folder.rstrip("/")))

    def test_dangling_link_fails_start_up_after_the_alert(self):
        parent = os.path.dirname(self.home.data_folder.rstrip("/"))
        os.makedirs(parent)
        os.symlink(os.path.join(self.home.root, "nowhere"), self.home.data_folder.rstrip("/"))
        result = self.session()
        self.assertNotEqual(result.status, 0)
        self.assertEqual(result.evals, [ALERT])
        self.assertEqual(result.stderr, "can't create " + self.home.data_folder + "\n")
        self.assertFalse(os.path.exists(os.path.join(self.home.root, "nowhere")))

    def test_file_at_a_parents_place_is_passed_over(self):
        # The status read fails with "not a folder", not "does not exist":
        # nothing is created, no message, and the path is used all the same.
        os.makedirs(os.path.join(self.home.home, ".local"))
        with open(os.path.join(self.home.home, ".local", "share"), "w") as f:
            f.write("")
        result = self.session()
        self.assertEqual(result.status, 0)
        self.assertEqual(result.evals[1], data_sync(start_record(self.home)))
        self.assertEqual(result.stderr, "")


class UnwritableHome(unittest.TestCase):
    def test_folder_that_cannot_be_created_fails_after_the_alert(self):
        if shutil.which("setpriv") is None or os.getuid() != 0:
            self.skipTest("needs root and setpriv to run as an unprivileged user")
        home = Home(uid=65534, gid=65534)
        self.addCleanup(home.cleanup)
        os.chmod(home.root, 0o755)
        os.chmod(home.home, 0o755)  # owned by root: the user cannot write in it
        result = run(home, ['"init"'], prefix=["setpriv", "--reuid=65534", "--regid=65534",
                                                "--clear-groups"])
        self.assertNotEqual(result.status, 0)
        self.assertEqual(result.evals, [ALERT])
        self.assertEqual(result.stderr, "can't create " + home.data_folder + "\n")
        self.assertFalse(os.path.exists(os.path.join(home.home, ".local")))


class HomeRecords(unittest.TestCase):
    def test_home_recorded_with_closing_slash_gives_double_slash(self):
        home = Home(home_suffix="/")
        self.addCleanup(home.cleanup)
        result = run(home, ['"init"'])
        record = start_record(home)
        record["DataPath"] = home.home + "/" + harness.APP_PATH
        self.assertEqual(result.evals[1], data_sync(record))
        self.assertTrue(os.path.isdir(home.data_folder))

    def test_no_user_record_gives_empty_data_path(self):
        home = Home(record=False)
        self.addCleanup(home.cleanup)
        result = run(home, ['"init"', QUIET_CALL])
        self.assertEqual(result.status, 0)
        record = start_record(home)
        record["DataPath"] = ""
        self.assertEqual(result.evals[1:], [data_sync(record), "init()", data_sync(record)])
        self.assertFalse(os.path.exists(home.data_folder))


class Messages(SessionTest):
    def test_call_before_first_init_is_dropped(self):
        result = run(self.home, [QUIET_CALL])
        self.assertEqual(result.evals, [])

    def test_init_twice_then_one_call_runs_once(self):
        result = self.session('"init"', QUIET_CALL)
        stubs, sync = result.evals[0], result.evals[1]
        self.assertEqual(result.evals, [stubs, sync, "init()", stubs, sync, "init()", sync])

    def test_texts_like_init_and_non_texts_are_ignored(self):
        lines = [post(" init"), post("init "), post("Init"), post('"init"'), "42", "true",
                 "null", '{"a":1}', '["init"]', "not json", ""]
        result = run(self.home, lines)
        self.assertEqual(result.evals, [])
        self.assertEqual(result.status, 0)

    def test_untaken_call_shapes_send_nothing(self):
        texts = [
            '{"scope":"api","method":"WriteFile","params":["a.txt","hi"]}',
            '{"scope":"api","method":"writeFile","params":["a.txt","hi",false]}',
            '{"scope":"API","method":"WriteFile","params":["a.txt","hi",false]}',
            '{"scope":"api","method":"ReadFile","params":[42]}',
            '{"scope":"api","method":"OpenDataFolder","params":"x"}',
            '{"scope":7,"method":"OpenDataFolder"}',
        ]
        result = self.session(*[post(t) for t in texts])
        self.assertEqual(result.evals_after_init(), [])
        self.assertFalse(os.path.exists(self.home.path("a.txt")))

    def test_hostile_texts_pass_every_layer_and_the_program_goes_on(self):
        texts = ["[" * 1_000_000, '{"scope":"api","method":"ReadFile","params":["a\u0000b"]' + "}" * 3,
                 "{" * 100_000 + "x", '{"scope":"api"' + " " * 10_000_000]
        result = self.session('"init"', *[post(t) for t in texts], QUIET_CALL)
        sync = result.evals[1]
        self.assertEqual(result.evals_after_init(), [result.evals[0], sync, "init()", sync])
        self.assertEqual(result.status, 0)


def current_umask() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main()
