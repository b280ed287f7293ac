"""What gets installed: "cmake --install" into a staging prefix, then the
OpenWrt package's install recipe on top of that staging, run by a stand-in
of the few parts of OpenWrt's make framework it uses; and the check that the
packages feed's CI runs on the installed package."""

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
PACKAGE_DIR = os.path.join(SOURCE_DIR, "openwrt", "vantrel-fetch")
SHIPPED_CONFIG = os.path.join(PACKAGE_DIR, "files", "vantrel.config")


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
            ["make", "-s", "-C", PACKAGE_DIR,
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
        self.assertTrue(declared["URL"].startswith("https://"), declared["URL"])
        # exactly the libraries the binary needs; no C++ runtime
        self.assertEqual(declared["DEPENDS"].split(),
                         ["+libuci", "+libubox", "+libuclient", "+libecdsautil", "+libuecc"])


class FeedTestScriptTest(unittest.TestCase):
    """test.sh, as the packages feed's CI runs it on the target: with the
    package's name and version, the installed binary first on PATH."""

    def run_feed_test(self, package, binary):
        with tempfile.TemporaryDirectory(prefix="feed-test-") as bin_dir:
            os.symlink(binary, os.path.join(bin_dir, "vantrel-fetch"))
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
            return subprocess.run(["sh", os.path.join(PACKAGE_DIR, "test.sh"), package, VERSION],
                                  env=env, capture_output=True, text=True, timeout=30)

    def fake_binary(self, directory, script):
        path = os.path.join(directory, "fake")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, 0o755)
        return path

    def test_passes_only_when_the_usage_is_printed_and_the_exit_is_0(self):
        usage = "echo 'Usage: vantrel-fetch [options] [<mirror> ...]' >&2"
        with tempfile.TemporaryDirectory(prefix="fakes-") as fakes:
            cases = [
                ("the built binary", "vantrel-fetch", os.environ["VANTREL_FETCH"], True),
                ("usage, then exit 1", "vantrel-fetch", self.fake_binary(fakes, usage + "; exit 1"), False),
                ("exit 0, nothing printed", "vantrel-fetch", self.fake_binary(fakes, "exit 0"), False),
                ("another package of the feed", "other-package", self.fake_binary(fakes, "exit 1"), True),
            ]
            for name, package, binary, passes in cases:
                with self.subTest(name):
                    run = self.run_feed_test(package, binary)
                    self.assertEqual(run.returncode == 0, passes, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
