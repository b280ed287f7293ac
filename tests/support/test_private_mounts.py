"""private_mounts shows the command its fixture as /etc/config in a mount
namespace it has made itself, never in its caller's, and gives a preload to
the command alone.

The cases run in a mount namespace this test makes for itself first: a
private_mounts that mounted in its caller's namespace changes that one
only, never the machine's."""

import os
import subprocess
import sys
import tempfile
import unittest

PRIVATE_MOUNTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "private_mounts")
OWN_NAMESPACE = "--in-a-namespace-of-its-own"


def mount_table():
    with open("/proc/self/mountinfo") as f:
        return f.read()


def run(args, environment=None):
    return subprocess.run([PRIVATE_MOUNTS, *args], capture_output=True, text=True,
                          env=dict(os.environ, **(environment or {})))


class PrivateMounts(unittest.TestCase):
    def setUp(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        self.fixture = directory.name
        # a name no /etc/config of the machine has
        self.package = "vantrel-" + os.path.basename(directory.name)
        with open(os.path.join(self.fixture, self.package), "w") as f:
            f.write("config fixture\n")

    def test_the_command_sees_the_fixture_as_etc_config(self):
        before = mount_table()
        done = run(["--config", self.fixture, "--", "cat", "/etc/config/" + self.package])
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "config fixture\n", ""))
        self.assertEqual(mount_table(), before)

    def test_the_variable_an_earlier_version_trusted_mounts_nothing_here(self):
        before = mount_table()
        done = run(["--config", self.fixture, "--", "true"], {"PRIVATE_MOUNTS_INSIDE": "1"})
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertEqual(mount_table(), before)
        self.assertFalse(os.path.exists("/etc/config/" + self.package))

    def test_a_preload_reaches_the_command_alone(self):
        # The loader of every process given a preload it cannot load says
        # so on stderr: once, for the command.
        missing = os.path.join(self.fixture, "missing-preload.so")
        done = run(["--config", self.fixture, "--preload", missing, "--", "printenv", "LD_PRELOAD"],
                   {"LD_PRELOAD": ""})
        self.assertEqual((done.returncode, done.stdout), (0, missing + "\n"), done.stderr)
        self.assertEqual(done.stderr.count(missing), 1, done.stderr)


if __name__ == "__main__":
    # started again in a namespace of its own, with the one it left
    if sys.argv[1:2] != [OWN_NAMESPACE]:
        user = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
        os.execvp("unshare", ["unshare", *user, "--mount", "--propagation", "private", sys.executable,
                              os.path.abspath(__file__), OWN_NAMESPACE, os.readlink("/proc/self/ns/mnt")])
    if os.readlink("/proc/self/ns/mnt") == sys.argv[2]:
        sys.exit("test_private_mounts: not in a mount namespace of its own")
    unittest.main(argv=sys.argv[:1])
