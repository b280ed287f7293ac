"""What gets installed: "cmake --install" into a staging prefix, then the
OpenWrt package's install recipe on top of that staging, run by a stand-in
of the few parts of OpenWrt's make framework it uses."""

import filecmp
import os
import stat
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD_DIR = os.environ["BUILD_DIR"]
CMAKE = os.environ["CMAKE_COMMAND"]
VERSION = os.environ["PROJECT_VERSION"]
SHIPPED_CONFIG = os.path.join(SOURCE_DIR, "openwrt", "files", "vantrel.config")


def files_under(root):
    """Every file below root, as paths relative to it, with their modes."""
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            found[os.path.relpath(path, root)] = stat.S_IMODE(os.stat(path).st_mode)
    return found


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="install-")
        # Staged as OpenWrt's PKG_INSTALL:=1 does it: prefix /usr in a
        # staging directory.
        self.staging = os.path.join(self.scratch.name, "staging")
        subprocess.run([CMAKE, "--install", BUILD_DIR, "--prefix",
                        os.path.join(self.staging, "usr")],
                       check=True, capture_output=True)

    def tearDown(self):
        self.scratch.cleanup()

    def openwrt_make(self, *arguments):
        return subprocess.run(
            ["make", "-s", "-C", os.path.join(SOURCE_DIR, "openwrt"),
             "TOPDIR=" + os.path.join(HERE, "openwrt_framework"),
             "PKG_INSTALL_DIR=" + self.staging, *arguments],
            check=True, capture_output=True, text=True).stdout

    def test_cmake_installs_the_binary_the_man_page_and_the_example(self):
        installed = files_under(self.staging)
        self.assertEqual(sorted(installed), [
            "usr/bin/vantrel-fetch",
            "usr/share/doc/vantrel-fetch/vantrel.config",
            "usr/share/man/man1/vantrel-fetch.1",
        ])
        self.assertTrue(installed["usr/bin/vantrel-fetch"] & stat.S_IXUSR)
        self.assertTrue(filecmp.cmp(
            os.path.join(self.staging, "usr/share/doc/vantrel-fetch/vantrel.config"),
            SHIPPED_CONFIG, shallow=False))
        with open(os.path.join(self.staging, "usr/share/man/man1/vantrel-fetch.1")) as f:
            page = f.read().splitlines()
        self.assertIn(f".Os vantrel-fetch {VERSION}", page)

    def test_openwrt_package_installs_the_binary_and_the_conffile(self):
        root = os.path.join(self.scratch.name, "package")
        self.openwrt_make("PACKAGE_ROOT=" + root, "install-package")
        self.assertEqual(files_under(root), {
            "usr/bin/vantrel-fetch": 0o755,
            "etc/config/vantrel": 0o600,
        })
        self.assertTrue(filecmp.cmp(os.path.join(root, "etc/config/vantrel"),
                                    SHIPPED_CONFIG, shallow=False))

        declared = dict(line.split("=", 1)
                        for line in self.openwrt_make("describe").splitlines())
        self.assertEqual(declared["PKG_VERSION"], VERSION)
        self.assertEqual(declared["CONFFILES"], "/etc/config/vantrel")
        self.assertEqual(declared["PKG_LICENSE"], "BSD-2-Clause")
        with open(os.path.join(SOURCE_DIR, declared["PKG_LICENSE_FILES"])) as f:
            self.assertEqual(f.readline().strip(), "BSD 2-Clause License")
        self.assertEqual(declared["DEPENDS"].split(),
                         ["+libuci", "+libubox", "+libuclient", "+libecdsautil", "+libstdcpp"])


if __name__ == "__main__":
    unittest.main()
