"""The shipped /etc/config/vantrel with an updater branch, against a local
mirror serving manifests that sign-manifest signed in turn."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import signing

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import launch  # noqa: E402
from mirror import MirrorServer  # noqa: E402

VANTREL_FETCH = os.environ["VANTREL_FETCH"]
SHIPPED_CONFIG = os.path.join(HERE, "..", "..", "openwrt", "vantrel-fetch", "files", "vantrel.config")
BODY = b"firmware router-x 1.2.3 sha256=0f3a\n"


class ShippedConfigurationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="shipped-config-")
        cls.alice, cls.alice_public = signing.make_key(cls.scratch.name, "alice")
        cls.bob, cls.bob_public = signing.make_key(cls.scratch.name, "bob")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="shipped-config-run-")
        self.config_dir = os.path.join(self.dir.name, "config")
        os.mkdir(self.config_dir)
        shutil.copyfile(SHIPPED_CONFIG, os.path.join(self.config_dir, "vantrel"))
        self.manifest = os.path.join(self.dir.name, "vantrel.manifest")

    def tearDown(self):
        self.dir.cleanup()

    def write_branch(self, mirror):
        """The updater's configuration: branch 'stable' trusts Alice and Bob
        and asks for two signatures."""
        with open(os.path.join(self.config_dir, "kestrune"), "w") as f:
            f.write("config kestrune 'settings'\n"
                    "\toption branch 'stable'\n\n"
                    "config branch 'stable'\n"
                    f"\tlist mirror '{mirror}'\n"
                    f"\tlist pubkey '{self.alice_public}'\n"
                    f"\tlist pubkey '{self.bob_public}'\n"
                    "\toption good_signatures '2'\n")

    def run_tool(self):
        command, executable, env = launch.command(VANTREL_FETCH, [], self.config_dir)
        return subprocess.run(command, executable=executable, capture_output=True, env=env,
                              stdin=subprocess.DEVNULL, timeout=60)

    def serve_and_run(self):
        routes = {"/stable/vantrel.manifest": {"body_file": self.manifest}}
        with MirrorServer(routes) as mirror:
            self.write_branch(mirror.url("/stable"))
            run = self.run_tool()
            self.assertEqual(mirror.paths(), ["/stable/vantrel.manifest"])
        return run, mirror.url("/stable")

    def test_branch_supplies_mirrors_keys_and_threshold(self):
        cases = [
            ("both signers", [self.alice, self.bob], 0, b""),
            ("Alice only", [self.alice], 3,
             b"only carried 1 valid signatures, 2 are required"),
        ]
        for name, signers, status, message in cases:
            with self.subTest(name):
                signed_part = signing.current_header() + BODY
                with open(self.manifest, "wb") as f:
                    f.write(signed_part)
                for secret in signers:
                    signed = signing.sign(secret, self.manifest)
                    self.assertEqual(signed.returncode, 0, signed.stderr.decode())

                run, mirror = self.serve_and_run()
                self.assertEqual(run.returncode, status, run.stderr.decode())
                self.assertIn(f"vantrel-fetch: retrieving {mirror}"
                              "/vantrel.manifest ...\n".encode(), run.stderr)
                self.assertIn(message, run.stderr)
                self.assertEqual(run.stdout, signed_part if status == 0 else b"")


    def test_what_sign_manifest_signs_at_the_limits_is_accepted(self):
        # sign-manifest refuses anything beyond these limits; the tool must
        # accept everything up to them.
        signed_part = signing.filled(signing.current_header(), 262143)
        with open(self.manifest, "wb") as f:
            f.write(signed_part + b"---\n" + signing.fake_signatures(62))
        for secret in [self.alice, self.bob]:
            signed = signing.sign(secret, self.manifest)
            self.assertEqual(signed.returncode, 0, signed.stderr.decode())

        run, _ = self.serve_and_run()
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(run.stdout, signed_part)


if __name__ == "__main__":
    unittest.main()
