"""contrib/sign-manifest: signing in turn, refusals, one signature per key."""

import os
import stat
import subprocess
import tempfile
import unittest

import signing

BODY = b"firmware router-x 1.2.3 sha256=0f3a\n"
# A secret whose public key, read as a secret in turn, is none that
# ecdsakeygen would make: its first byte is no multiple of 8.
PUBLIC_AS_SECRET = "a0da1730c12a2cee8c2e4ba9bc413d4816cc8bb9a2a81d0270637725fd26da6b"


class SignManifestTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.keys_dir = tempfile.TemporaryDirectory(prefix="signing keys ")
        cls.alice, cls.alice_public = signing.make_key(cls.keys_dir.name, "alice")
        cls.bob, cls.bob_public = signing.make_key(cls.keys_dir.name, "bob")

    @classmethod
    def tearDownClass(cls):
        cls.keys_dir.cleanup()

    def setUp(self):
        self.scratch = tempfile.TemporaryDirectory(prefix="sign manifest ")
        # The script's own temporary files go here, so that the tests can
        # tell that none is left behind.
        self.tmpdir = os.path.join(self.scratch.name, "tmp")
        self.dir = os.path.join(self.scratch.name, "mirror dir")
        os.mkdir(self.tmpdir)
        os.mkdir(self.dir)
        self.env = dict(os.environ, TMPDIR=self.tmpdir)
        self.manifest = os.path.join(self.dir, "vantrel manifest")
        self.header = signing.current_header()

    def tearDown(self):
        self.scratch.cleanup()

    def write(self, data, path=None):
        with open(path or self.manifest, "wb") as f:
            f.write(data)

    def read(self, path=None):
        with open(path or self.manifest, "rb") as f:
            return f.read()

    def sign(self, secret, path=None):
        return signing.sign(secret, path or self.manifest, self.env, cwd=self.dir)

    def assert_signed(self, secret, path=None):
        run = self.sign(secret, path)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertEqual(os.listdir(self.tmpdir), [])

    def signatures(self, path=None):
        """The lines after the separator, as text."""
        data = self.read(path)
        return data.split(b"\n---\n", 1)[1].decode().splitlines()

    def test_two_signers_sign_in_turn(self):
        # An unsigned manifest as a publisher writes it: no separator yet and
        # no newline after the last line.
        signed_part = self.header + BODY
        self.write(signed_part[:-1])
        os.chmod(self.manifest, 0o644)

        self.assert_signed(self.alice)
        self.assert_signed(self.bob)

        data = self.read()
        self.assertTrue(data.startswith(signed_part + b"---\n"), data)
        signatures = self.signatures()
        self.assertEqual(len(signatures), 2)
        self.assertTrue(signing.verifies(signed_part, signatures,
                                         [self.alice_public, self.bob_public],
                                         2, self.scratch.name))
        # Alice's signature alone does not make two.
        self.assertFalse(signing.verifies(signed_part, signatures[:1],
                                          [self.alice_public, self.bob_public],
                                          2, self.scratch.name))
        self.assertEqual(stat.S_IMODE(os.stat(self.manifest).st_mode), 0o644)
        self.assertEqual(sorted(os.listdir(self.dir)), ["vantrel manifest"])

    def test_signing_again_with_one_key_adds_nothing(self):
        self.write(self.header + BODY + b"---\n")
        self.assert_signed(self.alice)
        once = self.read()
        self.assert_signed(self.alice)
        self.assertEqual(self.read(), once)

        # Also when the key's signature is not the last one.
        self.assert_signed(self.bob)
        twice = self.read()
        run = self.sign(self.alice)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertIn(b"already carries a signature by this key", run.stderr)
        self.assertEqual(self.read(), twice)
        self.assertEqual(len(self.signatures()), 2)

    def test_a_signature_listed_twice_is_kept_once(self):
        self.write(self.header + BODY)
        self.assert_signed(self.alice)
        alice_signature = self.signatures()[0]
        # The same signature again, with upper-case digits.
        self.write(self.read() + alice_signature.upper().encode() + b"\n")

        self.assert_signed(self.bob)
        signatures = self.signatures()
        self.assertEqual(len(signatures), 2)
        self.assertEqual(signatures[0], alice_signature)

    def test_tells_the_public_key_that_signed(self):
        self.write(self.header + BODY)
        run = self.sign(self.alice)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertNotIn(b"warning", run.stderr)
        shown = f"sign-manifest: public key of the signing key: {self.alice_public}\n".encode()
        self.assertTrue(run.stderr.endswith(shown), run.stderr)
        again = self.sign(self.alice)
        self.assertTrue(again.stderr.endswith(shown), again.stderr)

        # A public key file handed over as the secret signs, for a key of
        # its own; the warning and the key shown give it away.
        public_file = os.path.join(self.scratch.name, "carol.public")
        carol_public = subprocess.run(["ecdsakeygen", "-p"], input=PUBLIC_AS_SECRET.encode(),
                                      check=True, capture_output=True).stdout
        self.write(carol_public, public_file)
        mistaken = subprocess.run(["ecdsakeygen", "-p"], input=carol_public, check=True,
                                  capture_output=True).stdout.decode().strip()
        run = self.sign(public_file)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        self.assertIn(b"sign-manifest: warning: '" + public_file.encode()
                      + b"' does not read as a secret that 'ecdsakeygen -s' made", run.stderr)
        self.assertTrue(run.stderr.endswith(
            f"sign-manifest: public key of the signing key: {mistaken}\n".encode()), run.stderr)
        self.assertEqual(len(self.signatures()), 2)

    def test_keeps_lines_after_the_separator_that_are_no_signatures(self):
        # As routers judge them: skipped with a warning, not refused.
        self.write(self.header + BODY)
        self.assert_signed(self.bob)
        bob_signature = self.signatures()[0]
        self.write(self.read() + b"\n" + b"junk\n")

        run = self.sign(self.alice)
        self.assertEqual(run.returncode, 0, run.stderr.decode())
        for line, text in [(7, ""), (8, "junk")]:
            self.assertIn(f"sign-manifest: warning: line {line} of '{self.manifest}' is not a "
                          "signature (128 hexadecimal digits); routers ignore it, warning "
                          f"\"garbage in signature area: {text}\"\n".encode(), run.stderr)
        self.assertIn(b"signatures now: 2\n", run.stderr)
        signatures = self.signatures()
        self.assertEqual(signatures[:3], [bob_signature, "", "junk"])
        self.assertTrue(signing.verifies(self.header + BODY, signatures[3:],
                                         [self.alice_public], 1, self.scratch.name))

    def test_signs_exactly_the_bytes_before_the_first_separator_line(self):
        # Lines that only look like the separator belong to the signed part.
        signed_part = self.header + b"--- \n ---\n----\n" + BODY
        # Names, relative to the working directory, that cp and mv would take
        # for an option and awk for an assignment.
        for name in ["-v vantrel.manifest", "v=1 vantrel.manifest"]:
            with self.subTest(name):
                path = os.path.join(self.dir, name)
                self.write(signed_part + b"---\n", path)
                self.assert_signed(self.alice, name)
                self.assertEqual(self.read(path).split(b"\n---\n")[0] + b"\n", signed_part)
                self.assertTrue(signing.verifies(signed_part, self.signatures(path),
                                                 [self.alice_public], 1, self.scratch.name))

    def test_signs_a_manifest_right_at_the_limits(self):
        # A line of 2047 characters, 262143 bytes in all, and room for one
        # more signature.
        signed_part = signing.filled(self.header, 262143)
        self.write(signed_part + b"---\n" + signing.fake_signatures(63))

        self.assert_signed(self.alice)
        signatures = self.signatures()
        self.assertEqual(len(signatures), 64)
        self.assertTrue(signing.verifies(signed_part, signatures[-1:],
                                         [self.alice_public], 1, self.scratch.name))

    def test_an_ecdsaverify_that_takes_a_signature_of_zeros_is_refused(self):
        # Its line of zeros would pass for Alice's signature, and Alice's own
        # would never be added.
        content = self.header + BODY + b"---\n" + signing.ZEROS.encode() + b"\n"
        self.write(content)
        shim, env = signing.verifier_taking_zeros(self.scratch.name)
        self.env["PATH"] = env["PATH"]
        run = self.sign(self.alice)
        self.assertEqual(run.returncode, 1, run.stderr.decode())
        self.assertIn(f"sign-manifest: error: {shim} verifies a signature of zeros, as ecdsautils "
                      "before 0.4.1 do".encode(), run.stderr)
        self.assertEqual(self.read(), content)

    def test_refusals_change_nothing(self):
        junk_secret = os.path.join(self.scratch.name, "junk.secret")
        self.write(b"not a key\n", junk_secret)
        empty_secret = os.path.join(self.scratch.name, "empty.secret")
        self.write(b"", empty_secret)
        missing_secret = os.path.join(self.scratch.name, "missing.secret")
        date, expires = self.header.splitlines(keepends=True)[1:]

        # A manifest Bob has signed already, so that a refusal must also
        # keep his signature.
        self.write(self.header + BODY)
        self.assert_signed(self.bob)
        signed_by_bob = self.read()

        cases = [
            ("a secret that is not a key", junk_secret, signed_by_bob, "no usable secret key"),
            ("an empty secret", empty_secret, signed_by_bob, "no usable secret key"),
            ("no secret file", missing_secret, signed_by_bob, "cannot read the secret key file"),
            ("no manifest", self.alice, None, "no manifest at"),
            ("no FORMAT", self.alice, date + expires + BODY, "no FORMAT= line"),
            ("no DATE", self.alice, b"FORMAT=1\n" + expires + BODY, "no DATE= line"),
            ("no EXPIRES", self.alice, b"FORMAT=1\n" + date + BODY, "no EXPIRES= line"),
            ("EXPIRES only after the separator", self.alice,
             b"FORMAT=1\n" + date + b"---\n" + expires, "no EXPIRES= line"),
            ("an empty manifest", self.alice, b"", "no FORMAT= line"),
            ("a NUL byte", self.alice, self.header + b"\0" + BODY, "holds a NUL byte"),
            ("a line too long for vantrel-fetch", self.alice,
             self.header + b"a" * 2048 + b"\n", "line 4 of"),
            ("a signed part too large for vantrel-fetch", self.alice,
             signing.filled(self.header, 262144), "more than the 262143 bytes"),
            ("as many lines after '---' as vantrel-fetch reads", self.alice,
             self.header + b"---\n" + signing.fake_signatures(63) + b"\n",
             "already has 64 lines after '---'"),
        ]
        for name, secret, content, message in cases:
            with self.subTest(name):
                if content is None:
                    if os.path.exists(self.manifest):
                        os.remove(self.manifest)
                else:
                    self.write(content)
                run = self.sign(secret)
                self.assertEqual(run.returncode, 1)
                errors = [line for line in run.stderr.splitlines()
                          if line.startswith(b"sign-manifest: error: ")]
                self.assertTrue(any(message.encode() in line for line in errors), run.stderr)
                if content is None:
                    self.assertFalse(os.path.exists(self.manifest))
                else:
                    self.assertEqual(self.read(), content)
                self.assertEqual(os.listdir(self.dir), [] if content is None else ["vantrel manifest"])
                self.assertEqual(os.listdir(self.tmpdir), [])


if __name__ == "__main__":
    unittest.main()
