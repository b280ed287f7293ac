"""A plain configuration of the source tree against the router's
libraries: where the test tools are missing, as on a build machine that
only makes the product, the tests are left out with one line saying why,
unless they were asked for; where the libraries are missing, it stops and
names them."""

import os
import re
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
CMAKE = os.environ["CMAKE_COMMAND"]
# Where the build under test found the router's libraries.
PREFIX = os.environ["LIBRARY_PREFIX"]
# As if GoogleTest and Python 3 were not installed.
WITHOUT_TEST_TOOLS = ["-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"]
TESTS_OFF = ("-- vantrel-fetch: tests off, for want of GoogleTest, Python 3 "
             "(scripts/install-deps installs them)")


class ConfigureTest(unittest.TestCase):
    def configure(self, *arguments, prefix=PREFIX, pkg_config_path=None):
        build = tempfile.TemporaryDirectory(prefix="configure-")
        self.addCleanup(build.cleanup)
        env = dict(os.environ, PKG_CONFIG_PATH=pkg_config_path or os.path.join(prefix, "lib", "pkgconfig"))
        done = subprocess.run([CMAKE, "-S", SOURCE_DIR, "-B", build.name, f"-DCMAKE_PREFIX_PATH={prefix}",
                               *arguments], capture_output=True, text=True, env=env)
        return done, os.path.isdir(os.path.join(build.name, "tests"))

    def test_without_test_tools(self):
        cases = {
            "not asked": ([], 0, [TESTS_OFF]),
            "tests off": (["-DBUILD_TESTING=OFF"], 0, []),
        }
        for name, (arguments, code, said) in cases.items():
            with self.subTest(name):
                done, tests = self.configure(*WITHOUT_TEST_TOOLS, *arguments)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual([line for line in done.stdout.splitlines() if "tests off" in line], said)
                self.assertFalse(tests)

    def test_tests_asked_for_without_their_tools_stop_the_configuration(self):
        done, _ = self.configure(*WITHOUT_TEST_TOOLS, "-DBUILD_TESTING=ON")
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("vantrel-fetch: BUILD_TESTING=ON, but the tests need GoogleTest, Python 3:",
                      done.stderr)

    def test_without_the_routers_libraries_it_stops_and_names_them(self):
        with tempfile.TemporaryDirectory(prefix="no-libraries-") as empty:
            done, _ = self.configure(prefix=empty)
        self.assertNotEqual(done.returncode, 0)
        said = " ".join(done.stderr.split())
        self.assertIn("The router's libraries were not found: VANTREL_UCI_INCLUDE_DIR, VANTREL_UCI_LIBRARY,", said)
        self.assertIn("ecdsautil 0.4.1 or later (pkg-config).", said)

    def test_a_libecdsautil_before_0_4_1_is_not_taken(self):
        # It verified a signature with r or s zero under every key
        # (CVE-2022-24884).
        with open(os.path.join(PREFIX, "lib", "pkgconfig", "ecdsautil.pc"), encoding="utf-8") as f:
            described = re.sub(r"(?m)^Version: .*$", "Version: 0.4.0", f.read())
        with tempfile.TemporaryDirectory(prefix="old-ecdsautil-") as old:
            with open(os.path.join(old, "ecdsautil.pc"), "w", encoding="utf-8") as f:
                f.write(described)
            done, _ = self.configure(pkg_config_path=old)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("The router's libraries were not found: ecdsautil 0.4.1 or later (pkg-config).",
                      " ".join(done.stderr.split()))

    def test_tests_are_on_where_their_tools_are(self):
        done, tests = self.configure()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("tests off", done.stdout)
        self.assertTrue(tests)


if __name__ == "__main__":
    unittest.main(verbosity=2)
