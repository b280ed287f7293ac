"""The command line, the configuration with its fallback to the kestrune
branch, the keys and the threshold."""

import os

import harness
from harness import (IDENTITY, USAGE, error, kestrune, keys, manifest, manifest_url,
                     retrieving, site, too_few, warning)

K = keys(8)
NO_BRANCH = error("no kestrune branch configured to take the keys and the signature threshold "
                  "from, and none given in the site configuration")
NO_MIRRORS = error("no mirrors configured, and the kestrune branch has none either")


def invalid_value(option):
    return error(f"invalid value for option '{option}'")


def too_few_keys(count, threshold):
    return error(f"only {count} valid public keys, but {threshold} signatures required")


class CommandLine(harness.MirrorTestCase):
    def test_help_needs_no_configuration(self):
        # The configuration directory is empty: reading it would fail.
        url = self.mirror("m", manifest())
        for args in (["-h"], ["--help"], ["--he"], [url, "-h"], ["-h", "--bogus"], ["-h", url]):
            with self.subTest(args=args):
                self.assertRun(self.fetch(*args), 0, USAGE)
                self.assertEqual(self.requested(), [])

    def test_bad_options(self):
        self.trust(K[:1], 1)
        url = self.mirror("m", manifest([K[0]]))
        # The tool names the option itself, escaped, where the C library
        # would write its bytes as they are.
        cases = {
            ("-x",): "-x",
            ("--bogus", "-h"): "--bogus",
            ("--help=yes",): "--help=yes",
            (url, "-q"): "-q",
            ("-hx",): None,
            ("-xh",): "-x",
            (url, "-\x1b"): "-\\x1b",
            ("--\x1b[2J\nvantrel-fetch: manifest verified OK", url): "--\\x1b[2J\\x0avantrel-fetch: manifest verified OK",
        }
        for args, shown in cases.items():
            with self.subTest(args=args):
                if shown is None:
                    self.assertRun(self.fetch(*args), 0, USAGE)
                else:
                    self.assertRun(self.fetch(*args), 1, error(f"invalid option '{shown}'") + USAGE)
                self.assertEqual(self.requested(), [])

    def test_arguments_after_double_dash_are_mirrors(self):
        self.trust(K[:1], 1)
        body = manifest([K[0]])
        good = self.mirror("good", body)
        # "-h/vantrel.manifest" is no URL the client can use.
        self.assertRun(self.fetch("--", "-h", good), 0,
                       retrieving("-h/vantrel.manifest") + harness.download_failed("Connection failed")
                       + retrieving(manifest_url(good)), body.signed())
        self.assertEqual(self.requested(), ["/good/vantrel.manifest"])

    def test_lone_double_dash_uses_configured_mirrors(self):
        body = manifest([K[0]])
        good = self.mirror("configured", body)
        self.trust(K[:1], 1, mirrors=[good])
        self.assertAccepted(self.fetch("--"), good, body)

    def test_command_line_mirrors_in_order_and_configuration_unread(self):
        body = manifest([K[0]])
        failing = [self.server.url(f"/missing{i}") for i in range(5)]
        good = self.mirror("good", body)
        # A single-valued mirror would be an error if it were read.
        self.config.write("vantrel", site(mirror=self.server.url("/configured"),
                                          pubkey=K[:1], good_signatures="1"))
        result = self.fetch(*failing, good)
        expected = "".join(retrieving(manifest_url(url)) + harness.download_failed("HTTP error 404")
                           for url in failing)
        self.assertRun(result, 0, expected + retrieving(manifest_url(good)), body.signed())
        self.assertEqual(self.requested(), [f"/missing{i}/vantrel.manifest" for i in range(5)]
                         + ["/good/vantrel.manifest"])


class Fallback(harness.MirrorTestCase):
    """Mirrors, threshold and keys each come from the site when it has them,
    else from the branch. The two sources differ in every value, so the
    outcome shows which one was used: the site trusts K0..K3 with threshold
    3, the branch K4..K7 with threshold 4, and the manifest is signed by K0,
    K4 and K5 (one valid signature by site keys, two by branch keys)."""

    def setUp(self):
        super().setUp()
        body = manifest([K[0], K[4], K[5]])
        self.site_mirror = self.mirror("site", body)
        self.branch_mirror = self.mirror("branch", body)
        self.config.write("kestrune", kestrune(mirror=[self.branch_mirror], pubkey=K[4:8],
                                               good_signatures="4"))

    def test_each_part_falls_back_independently(self):
        for site_mirrors in (True, False):
            for site_threshold in (True, False):
                for site_keys in (True, False):
                    case = dict(mirrors=site_mirrors, threshold=site_threshold, keys=site_keys)
                    with self.subTest(**case):
                        self.config.write("vantrel", site(
                            mirror=[self.site_mirror] if site_mirrors else None,
                            pubkey=K[0:4] if site_keys else None,
                            good_signatures="3" if site_threshold else None))
                        url = manifest_url(self.site_mirror if site_mirrors else self.branch_mirror)
                        count, threshold = (1 if site_keys else 2), (3 if site_threshold else 4)
                        self.assertRun(self.fetch(), 3, retrieving(url) + too_few(url, count, threshold))

    def test_threshold_written_as_list_counts_as_absent(self):
        self.config.write("vantrel", site(mirror=[self.site_mirror], pubkey=K[0:4],
                                          good_signatures=["3"]))
        url = manifest_url(self.site_mirror)
        self.assertRun(self.fetch(), 3, retrieving(url) + too_few(url, 1, 4))

    def test_complete_site_never_reads_kestrune(self):
        body = manifest([K[0]])
        good = self.mirror("good", body)
        brokens = {"missing": None, "garbage": b"\0\xff config {{{\n'unterminated", "directory": "dir"}
        for name, broken in brokens.items():
            with self.subTest(name):
                path = os.path.join(self.config.path, "kestrune")
                if os.path.isdir(path):
                    os.rmdir(path)
                elif os.path.exists(path):
                    os.remove(path)
                if broken == "dir":
                    os.mkdir(path)
                elif broken is not None:
                    self.config.write("kestrune", broken)
                self.config.write("vantrel", site(mirror=[good], pubkey=K[:1], good_signatures="1"))
                self.assertAccepted(self.fetch(), good, body)
                self.assertAccepted(self.fetch(good), good, body)


class ConfigurationErrors(harness.MirrorTestCase):
    """Every configuration error ends the run with exit 1 before any download."""

    def test_errors(self):
        mirrors = [self.server.url("/m")]
        branch_ok = kestrune(mirror=mirrors, pubkey=K[:2], good_signatures="1")
        cases = {
            "no vantrel package": (None, branch_ok, error("unable to load UCI package vantrel")),
            "no settings section": (site(mirror=mirrors, pubkey=K[:1], good_signatures="1",
                                         name="other"), branch_ok, error("unable to load UCI settings")),
            "settings of another type": (site(mirror=mirrors, pubkey=K[:1], good_signatures="1",
                                              type_="branch"), branch_ok,
                                         error("unable to load UCI settings")),
            "site mirror as single value": (site(mirror=mirrors[0], pubkey=K[:1], good_signatures="1"),
                                            branch_ok, invalid_value("mirror")),
            "site pubkey as single value": (site(mirror=mirrors, pubkey=K[0].public,
                                                 good_signatures="1"), branch_ok,
                                            invalid_value("pubkey")),
            "branch mirror as single value": (site(pubkey=K[:1], good_signatures="1"),
                                              kestrune(mirror=mirrors[0]), invalid_value("mirror")),
            "branch pubkey as single value": (site(mirror=mirrors, good_signatures="1"),
                                              kestrune(pubkey=K[0].public), invalid_value("pubkey")),
            "no mirrors, no kestrune": (site(pubkey=K[:1], good_signatures="1"), None, NO_MIRRORS),
            "no mirrors in the branch": (site(pubkey=K[:1], good_signatures="1"),
                                         kestrune(pubkey=K[:1]), NO_MIRRORS),
            "branch names no section": (site(pubkey=K[:1], good_signatures="1"),
                                        kestrune(mirror=mirrors, branch="nightly"), NO_MIRRORS),
            "branch section of another type": (site(pubkey=K[:1], good_signatures="1"),
                                               kestrune(mirror=mirrors, branch_type="kestrune"),
                                               NO_MIRRORS),
            "branch option as a list": (site(pubkey=K[:1], good_signatures="1"),
                                        kestrune(mirror=mirrors, branch=["stable"]), NO_MIRRORS),
            "kestrune without settings": (site(pubkey=K[:1], good_signatures="1"),
                                          harness.section("branch", "stable", mirror=mirrors),
                                          NO_MIRRORS),
            "mirrors are resolved first": (site(), None, NO_MIRRORS),
            "no threshold, no kestrune": (site(mirror=mirrors, pubkey=K[:1]), None, NO_BRANCH),
            "no keys, no kestrune": (site(mirror=mirrors, good_signatures="1"), None, NO_BRANCH),
            "threshold as list, no kestrune": (site(mirror=mirrors, pubkey=K[:1],
                                                    good_signatures=["1"]), None, NO_BRANCH),
            "no keys, branch unresolvable": (site(mirror=mirrors, good_signatures="1"),
                                             kestrune(pubkey=K[:1], branch="nightly"), NO_BRANCH),
            "no threshold in the branch": (site(mirror=mirrors, pubkey=K[:1]), kestrune(pubkey=K[:1]),
                                           error("unable to load option 'good_signatures'")),
            "branch threshold as list": (site(mirror=mirrors, pubkey=K[:1]),
                                         kestrune(good_signatures=["1"]),
                                         error("unable to load option 'good_signatures'")),
            "no keys anywhere": (site(mirror=mirrors, good_signatures="1"), kestrune(mirror=mirrors),
                                 too_few_keys(0, 1)),
        }
        for value in ("3 ", "3a", "0", "0x", "00", "-0", "1.5"):
            cases[f"threshold {value!r}"] = (site(mirror=mirrors, pubkey=K[:1], good_signatures=value),
                                             None, invalid_value("good_signatures"))
        for name, (vantrel, kestrune_text, message) in cases.items():
            with self.subTest(name):
                self.write_packages(vantrel, kestrune_text)
                self.assertRun(self.fetch(), 1, message)
                self.assertEqual(self.requested(), [])

    def test_threshold_notations(self):
        # With one key, the threshold error shows the value that was read.
        # strtoul gives ULONG_MAX for both: -1 negated as an unsigned long, and
        # a value out of range
        ulong_max = harness.binary_ulong_max()
        cases = {"2": 2, "0x10": 16, "010": 8, " 2": 2, "+2": 2, "\t3": 3, "-1": ulong_max,
                 "99999999999999999999999": ulong_max}
        for value, threshold in cases.items():
            with self.subTest(value=value):
                self.write_packages(site(mirror=[self.server.url("/m")], pubkey=K[:1],
                                         good_signatures=value), None)
                self.assertRun(self.fetch(), 1, too_few_keys(1, threshold))

    def write_packages(self, vantrel, kestrune_text):
        for package, text in (("vantrel", vantrel), ("kestrune", kestrune_text)):
            path = os.path.join(self.config.path, package)
            if text is None:
                if os.path.exists(path):
                    os.remove(path)
            else:
                self.config.write(package, text)


class Keys(harness.MirrorTestCase):
    def test_invalid_texts_are_skipped_with_a_warning(self):
        good = K[0].public
        invalid = [
            good[:63],
            good + "0",
            "0x" + good[2:],
            " " + good,
            good + " ",
            good[:-1] + "g",
            "",
            "00" * 32,
            "bb8ec13e920a87b036b2fbdff9a2a6d8314a6288733669a53311202b08dd7764",  # no point
            IDENTITY.public,
        ]
        entries = [good] + invalid + [K[1].public.upper()]
        warnings = "".join(harness.invalid_key(position, text) for position, text in enumerate(invalid, 2))
        body = manifest([K[0], K[1]])
        url = self.mirror("m", body)
        self.trust(entries, 2)
        self.assertRun(self.fetch(url), 0, warnings + retrieving(manifest_url(url)), body.signed())
        self.trust(entries, 3)
        self.assertRun(self.fetch(url), 1, warnings + too_few_keys(2, 3))

    def test_identity_key_does_not_let_anyone_sign(self):
        # The secret 0 signs for the identity point without knowing anything.
        url = self.mirror("forged", manifest([IDENTITY]))
        self.trust([IDENTITY, K[0]], 1)
        self.assertRun(self.fetch(url), 3, harness.invalid_key(1, IDENTITY.public)
                       + retrieving(manifest_url(url)) + too_few(manifest_url(url), 0, 1))

    def test_duplicate_key_counts_once(self):
        for name, copy in (("same text", K[0].public), ("other letter case", K[0].public.upper())):
            with self.subTest(name):
                duplicate = harness.key_warning("duplicate", 2, copy)
                self.trust([K[0].public, copy], 2)
                self.assertRun(self.fetch(self.server.url("/m")), 1, duplicate + too_few_keys(1, 2))
                # With a second key the run goes on, and one signer given
                # twice still counts once.
                url = self.mirror("twice", manifest([K[0], K[0]]))
                self.trust([K[0].public, copy, K[1].public], 2)
                self.assertRun(self.fetch(url), 3, duplicate + retrieving(manifest_url(url))
                               + too_few(manifest_url(url), 1, 2))


if __name__ == "__main__":
    harness.main()
