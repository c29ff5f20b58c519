"""A build with the developer program installs only the release program and
refuses to make a package; scripts/release refuses to build it."""

import os
import subprocess
import tempfile
import unittest

BUILD = os.environ.get("BZ_BUILD_DIR", "")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")


@unittest.skipUnless(BUILD, "BZ_BUILD_DIR is not set")
class NoDeveloperProgramTest(unittest.TestCase):
    def test_install_leaves_it_out(self):
        prefix = tempfile.mkdtemp(prefix="bz-install-")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], check=True,
                       capture_output=True, timeout=120)
        installed = [name for _, _, names in os.walk(prefix) for name in names]
        self.assertIn("brenikzarp", installed)
        self.assertNotIn("brenikzarp-dev", installed)

    def test_package_is_refused(self):
        out = subprocess.run(["cpack", "-G", "DEB", "-B", tempfile.mkdtemp(prefix="bz-cpack-")],
                             cwd=BUILD, capture_output=True, text=True, timeout=300)
        self.assertNotEqual(out.returncode, 0)
        self.assertIn("BRENIKZARP_DEVELOPER=ON", out.stdout + out.stderr)

    def test_release_refuses_it(self):
        out = subprocess.run([os.path.join(ROOT, "scripts", "release"),
                              "https://maker.test/brenikzarp/index.html"],
                             env=dict(os.environ, BRENIKZARP_DEVELOPER="ON"),
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 2)
        self.assertIn("developer program", out.stderr)


if __name__ == "__main__":
    unittest.main()
