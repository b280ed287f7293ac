"""check-manifest's report on signatures and keys, and its exit status against
vantrel-fetch's for the same manifest, keys and threshold."""

import os
import sys
import tempfile

import signing

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
from harness import IDENTITY, Manifest, header, sign  # noqa: E402

ALICE, BOB, CAROL, *OTHERS = harness.keys(9)
BODY = "firmware router-x 1.2.3 sha256=0f3a"


def stale(key):
    """KEY's signature of the manifest as it read before its last edit."""
    return lambda signed: sign(key, signed.replace(b"1.2.3", b"1.2.2"))


class CheckManifest(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.TemporaryDirectory(prefix="check manifest ")
        self.addCleanup(self.scratch.cleanup)
        self.path = os.path.join(self.scratch.name, "vantrel.manifest")

    def put(self, body):
        """Writes BODY (a Manifest) where the check reads it and serves it;
        returns the mirror's base URL."""
        data = body.body()
        with open(self.path, "wb") as f:
            f.write(data)
        return self.mirror("m", data)

    def judge(self, mirror, threshold, keys):
        """The tool's result and the check's for the same trust set."""
        publics = [key.public if isinstance(key, harness.Key) else key for key in keys]
        self.config.write("vantrel", harness.site(pubkey=publics, good_signatures=threshold))
        return self.fetch(mirror), signing.check(self.path, threshold, publics)

    def test_reports_each_signature_and_key(self):
        # Lines 1 to 4 are the signed part, line 5 the separator.
        mirror = self.put(Manifest(header() + [BODY], [
            ALICE,                                          # line 6
            CAROL,                                          # line 7: a key not trusted
            lambda signed: sign(ALICE, signed).upper(),     # line 8: Alice once more
            stale(BOB),                                     # line 9
            "not a signature",                              # line 10
        ]))
        fetched, checked = self.judge(mirror, "1", [ALICE, BOB])
        self.assertEqual((fetched.code, checked.returncode), (0, 0), fetched.stderr)
        report = checked.stdout.decode().splitlines()
        at = f"of '{self.path}'"
        for line in [
            f"key 1 {ALICE.public}: signed (line 6)",
            f"key 2 {BOB.public}: no valid signature",
            f"line 7 {at}: a signature that verifies with none of the keys (another key's, "
            "or made before the signed part last changed)",
            f"line 8 {at}: another signature by key 1; it counts once",
            f"line 9 {at}: a signature that verifies with none of the keys (another key's, "
            "or made before the signed part last changed)",
            f"warning: line 10 {at} is not a signature (128 hexadecimal digits); routers ignore "
            "it, warning \"garbage in signature area: not a signature\"",
            "signatures: 1 valid, 1 required: enough",
        ]:
            self.assertIn(line, report)
        self.assertEqual(report[-1], "verdict: accepted by routers that trust these keys and need 1 of them")

        # Alice's second signature does not make two.
        fetched, checked = self.judge(mirror, "2", [ALICE, BOB])
        self.assertEqual((fetched.code, checked.returncode), (3, 3), fetched.stderr)
        report = checked.stdout.decode().splitlines()
        self.assertIn("signatures: 1 valid, 2 required: too few", report)
        said = ("manifest <mirror>/vantrel.manifest only carried 1 valid signatures, "
                "2 are required")
        self.assertEqual(report[-1], f"verdict: rejected: routers say \"vantrel-fetch: warning: {said}\"")
        self.assertIn(harness.warning(said.replace("<mirror>", mirror)), fetched.stderr)

    def test_exit_status_is_the_tools_for_each_trust_set(self):
        mirror = self.put(Manifest(header() + [BODY], [ALICE, CAROL, stale(BOB)]))
        cases = [
            ("both signers trusted", "2", [ALICE, CAROL], 0),
            ("threshold in hexadecimal", "0x2", [ALICE, CAROL], 0),
            # strtoul's reading: blanks and a sign before it, leading zeros
            ("blanks, a plus sign and 18 zeros", " \t+00000000000000000002", [ALICE, CAROL], 0),
            ("0x, then 16 zeros", "0x00000000000000002", [ALICE, CAROL], 0),
            ("a stale signature does not count", "2", [ALICE, BOB], 3),
            ("invalid entries skipped", "1", ["zz", IDENTITY, ALICE.public + "0", BOB, ALICE], 0),
            ("the same key in capitals counts once", "2", [ALICE, ALICE.public.upper()], 1),
            ("more signatures required than keys", "3", [ALICE, BOB], 1),
            # 8 keys: enough for 8 signatures, too few for 10
            ("threshold in octal: 010 is 8", "010", [ALICE, CAROL, *OTHERS], 3),
            ("threshold 0", "0", [ALICE], 1),
            ("characters after the threshold", "2x", [ALICE, CAROL], 1),
            ("only the identity point", "1", [IDENTITY], 1),
        ]
        for name, threshold, keys, code in cases:
            with self.subTest(name):
                fetched, checked = self.judge(mirror, threshold, keys)
                self.assertEqual(fetched.code, code, fetched.stderr)
                self.assertEqual(checked.returncode, code,
                                 (checked.stdout + checked.stderr).decode())

    def test_what_routers_do_not_take_for_a_manifest(self):
        sixty_four = [ALICE, BOB] + ["%0128x" % (i + 1) for i in range(62)]
        cases = [
            ("64 lines after '---'", Manifest(header() + [BODY], sixty_four), 0),
            ("and a blank line more", Manifest(header() + [BODY], sixty_four + [""]), 2),
            ("a signature line of 2048 characters",
             Manifest(header() + [BODY], [ALICE, BOB, "a" * 2048]), 2),
            ("no '---' line", Manifest(header() + [BODY], separator=False), 2),
        ]
        for name, body, code in cases:
            with self.subTest(name):
                fetched, checked = self.judge(self.put(body), "2", [ALICE, BOB])
                self.assertEqual(fetched.code, code, fetched.stderr)
                self.assertEqual(checked.returncode, code, checked.stdout.decode())

    def test_a_public_key_given_as_the_secret(self):
        # sign-manifest signs, for a key that is no one's; the check finds
        # the signature trusted by no router, as the tool does.
        public_file = os.path.join(self.scratch.name, "alice.public")
        with open(public_file, "w") as f:
            f.write(ALICE.public + "\n")
        with open(self.path, "wb") as f:
            f.write(Manifest(header() + [BODY], separator=False).body())
        signed = signing.sign(public_file, self.path)
        self.assertEqual(signed.returncode, 0, signed.stderr.decode())
        with open(self.path, "rb") as f:
            mirror = self.mirror("m", f.read())

        fetched, checked = self.judge(mirror, "1", [ALICE])
        self.assertEqual((fetched.code, checked.returncode), (3, 3), fetched.stderr)
        self.assertIn(f"line 6 of '{self.path}': a signature that verifies with none of the keys",
                      checked.stdout.decode())
        self.assertIn(f"key 1 {ALICE.public}: no valid signature", checked.stdout.decode())

    def test_an_ecdsaverify_that_takes_a_signature_of_zeros_is_refused(self):
        # routers count such a line for no key
        mirror = self.put(Manifest(header() + [BODY], [signing.ZEROS, signing.ZEROS]))
        fetched, _ = self.judge(mirror, "2", [ALICE, BOB])
        self.assertEqual(fetched.code, 3, fetched.stderr)

        shim, env = signing.verifier_taking_zeros(self.scratch.name)
        checked = signing.check(self.path, 2, [ALICE.public, BOB.public], env)
        self.assertEqual(checked.returncode, 1, checked.stdout.decode())
        self.assertIn(f"check-manifest: error: {shim} verifies a signature of zeros, as ecdsautils "
                      "before 0.4.1 do".encode(), checked.stderr)

    def test_a_nul_byte_where_what_routers_drop_decides(self):
        # Routers drop a NUL byte with the rest of the read that carried it,
        # and where reads end is up to the network: unless what comes before
        # the NUL decides, the check cannot give their verdict.
        some = "a NUL byte; routers drop it with what follows it in the same read"
        at = f"line {{}} of '{self.path}' holds a NUL byte"
        sixty_three = ["%0128x" % (i + 1) for i in range(63)]
        cases = [
            ("in the signed part", Manifest(header() + ["firmware\0" + BODY], [ALICE]),
             f"fault: {at.format(4)} before '---'"),
            ("before the only signature", Manifest(header() + [BODY], ["junk\0more", ALICE]),
             f"fault: {at.format(6)}: routers drop it with what follows it in the same read, so "
             "the signatures after it may not reach them, and those before it are too few"),
            ("then a stretch that could join into a line over 2047 characters",
             Manifest(header() + [BODY], [ALICE, "junk\0" + "x" * 2044]),
             f"fault: {at.format(7)}: routers drop it with what follows it in the same read and "
             "join what is left, which may make a line over 2047 characters"),
            ("in line 65 after '---'", Manifest(header() + [BODY], [ALICE] + sixty_three + ["\0"]),
             f"fault: {at.format(70)}"),
        ]
        for name, body, said in cases:
            with self.subTest(name):
                self.put(body)
                checked = signing.check(self.path, 1, [ALICE.public])
                report = checked.stdout.decode()
                self.assertEqual(checked.returncode, 3, report)
                self.assertIn(said, report)
                self.assertNotIn(some, report)
                self.assertTrue(report.endswith(
                    "verdict: rejected, or skipped, depending on how the file reaches a router: "
                    "remove the NUL byte\n"), report)

    def test_a_nul_byte_after_what_decides(self):
        cases = [
            ("after the signatures", Manifest(header() + [BODY], [ALICE, "junk\0more"]), 0),
            ("after a line of 2048 characters",
             Manifest(header() + ["x" * 2048, BODY + "\0"], [ALICE]), 2),
            ("a stretch of 2043 after it: 2047 at most",
             Manifest(header() + [BODY], [ALICE, "junk\0" + "x" * 2043]), 0),
            ("after 2048 characters of its line",
             Manifest(header() + [BODY], [ALICE, "x" * 2048 + "\0"]), 2),
        ]
        for name, body, code in cases:
            with self.subTest(name):
                fetched, checked = self.judge(self.put(body), "1", [ALICE])
                self.assertEqual(fetched.code, code, fetched.stderr)
                self.assertEqual(checked.returncode, code, checked.stdout.decode())

if __name__ == "__main__":
    harness.main()
