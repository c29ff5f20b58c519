"""scripts/publish lays out a signed repository that keeps every version and
never changes a published file; scripts/release and packaging/build-deb take a
repository only over https and with its key."""

import os
import shutil
import subprocess
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PUBLISH = os.path.join(ROOT, "scripts", "publish")


def make_deb(folder, version, description="test package"):
    tree = os.path.join(folder, "tree-" + version)
    os.makedirs(os.path.join(tree, "DEBIAN"))
    with open(os.path.join(tree, "DEBIAN", "control"), "w") as control:
        control.write("Package: brenikzarp\nVersion: %s\nArchitecture: amd64\n"
                      "Maintainer: Test <test@publish.test>\nDescription: %s\n" % (version, description))
    deb = os.path.join(folder, "brenikzarp-%s-%d.deb" % (version, len(os.listdir(folder))))
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True, capture_output=True)
    shutil.rmtree(tree)
    return deb


def ignore_gone(function, path, error):
    """The agent's sockets may vanish while the folder is removed."""
    if not issubclass(error[0], FileNotFoundError):
        raise error[1]


class PublishTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="bz-publish-")
        self.addCleanup(shutil.rmtree, self.work, onerror=ignore_gone)
        home = os.path.join(self.work, "gnupg")
        os.mkdir(home, 0o700)
        self.env = dict(os.environ, GNUPGHOME=home)
        # gpg starts an agent for the keyring; it ends before its folder goes.
        self.addCleanup(subprocess.run, ["gpgconf", "--kill", "all"], env=self.env,
                        check=True, capture_output=True)
        subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-generate-key",
                        "publish test <key@publish.test>", "ed25519", "sign", "never"],
                       env=self.env, check=True, capture_output=True)
        listing = subprocess.run(["gpg", "--batch", "--with-colons", "--list-secret-keys"],
                                 env=self.env, check=True, capture_output=True, text=True).stdout
        self.key = next(line.split(":")[9] for line in listing.splitlines() if line.startswith("fpr:"))
        self.env["BRENIKZARP_SIGNING_KEY"] = self.key
        self.repository = os.path.join(self.work, "repository")

    def publish(self, *debs, env=None):
        return subprocess.run([PUBLISH, self.repository, *debs], env=env or self.env,
                              capture_output=True, text=True, timeout=120)

    def packages(self):
        with open(os.path.join(self.repository, "dists/stable/main/binary-amd64/Packages")) as index:
            return [line.split(": ", 1)[1] for line in index.read().splitlines()
                    if line.startswith("Version: ")]

    def test_keeps_every_version_and_signs(self):
        self.assertEqual(self.publish(make_deb(self.work, "1.0")).returncode, 0)
        out = self.publish(make_deb(self.work, "1.1"))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(sorted(self.packages()), ["1.0", "1.1"])
        pool = os.path.join(self.repository, "pool/main/b/brenikzarp")
        self.assertEqual(sorted(os.listdir(pool)),
                         ["brenikzarp_1.0_amd64.deb", "brenikzarp_1.1_amd64.deb"])
        stable = os.path.join(self.repository, "dists/stable")
        for name in ["InRelease", "Release", "Release.gpg", "main/binary-amd64/Packages.xz"]:
            self.assertTrue(os.path.isfile(os.path.join(stable, name)), name)
        keyring = os.path.join(self.work, "key.pgp")
        with open(keyring, "wb") as out_file:
            subprocess.run(["gpg", "--batch", "--export", self.key], env=self.env, check=True,
                           stdout=out_file)
        for signed in (["InRelease"], ["Release.gpg", "Release"]):
            check = subprocess.run(["gpgv", "--keyring", keyring,
                                    *[os.path.join(stable, name) for name in signed]],
                                   capture_output=True)
            self.assertEqual(check.returncode, 0, check.stderr)

    def test_a_published_version_never_changes(self):
        self.assertEqual(self.publish(make_deb(self.work, "1.0")).returncode, 0)
        release = os.path.join(self.repository, "dists/stable/InRelease")
        with open(release, "rb") as signed:
            before = signed.read()
        out = self.publish(make_deb(self.work, "1.0", "other contents"))
        self.assertEqual(out.returncode, 1)
        self.assertIn("published already with other contents", out.stderr)
        with open(release, "rb") as signed:
            self.assertEqual(signed.read(), before)
        # The same file again is no change.
        self.assertEqual(self.publish(os.path.join(self.repository,
                                                   "pool/main/b/brenikzarp/brenikzarp_1.0_amd64.deb"))
                         .returncode, 0)

    def test_needs_the_key(self):
        deb = make_deb(self.work, "1.0")
        without = dict(self.env)
        del without["BRENIKZARP_SIGNING_KEY"]
        self.assertEqual(self.publish(deb, env=without).returncode, 2)
        out = self.publish(deb, env=dict(self.env, BRENIKZARP_SIGNING_KEY="0" * 40))
        self.assertEqual(out.returncode, 2)
        self.assertIn("no secret key", out.stderr)
        self.assertFalse(os.path.exists(self.repository))

    def test_release_takes_only_https_and_a_key(self):
        page = "https://maker.test/brenikzarp/index.html"
        env = dict(self.env)
        for repository, key, says in [("http://maker.test/apt", self.key, "https"),
                                      ("https://brenikzarp.example/apt", self.key, "reserved"),
                                      ("https://maker.test/apt", "", "BRENIKZARP_SIGNING_KEY")]:
            env["BRENIKZARP_SIGNING_KEY"] = key
            out = subprocess.run([os.path.join(ROOT, "scripts", "release"), page, repository],
                                 env=env, capture_output=True, text=True, timeout=60)
            self.assertEqual(out.returncode, 2, repository)
            self.assertIn(says, out.stderr)

    def test_build_deb_needs_the_key(self):
        without = dict(self.env)
        del without["BRENIKZARP_SIGNING_KEY"]
        out = subprocess.run([os.path.join(ROOT, "packaging", "build-deb"),
                              os.path.join(self.work, "build"), "https://maker.test/index.html",
                              "https://maker.test/apt"], env=without, capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(out.returncode, 2)
        self.assertIn("BRENIKZARP_SIGNING_KEY", out.stderr)


if __name__ == "__main__":
    unittest.main()
