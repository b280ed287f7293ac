"""The manifest as the tool judges it: signatures, header, limits, the
signature area, the bytes it prints and the URL its messages name."""

import harness
from harness import (Manifest, error, header, keys, manifest, manifest_url, retrieving, sign,
                     too_few, warning)

K0, K1, K2, K3 = keys(4)
LINE_LIMIT_ERROR = error("encountered manifest line exceeding limit of 2048 characters")
SIZE_ERROR = error("manifest exceeds (256 * 1024) bytes")
SIGNATURE_LINES_ERROR = error("manifest carries more than 64 signature lines")

# The order of the curve's base point; a signature is r then s, each 32
# bytes little-endian.
GROUP_ORDER = 2 ** 252 + 27742317777372353535851937790883648493


def scalar(n):
    return n.to_bytes(32, "little").hex()


# Signatures that a library before CVE-2022-24884's fix takes as valid for
# every key: r or s zero modulo the group order.
ZERO_SIGNATURES = [scalar(0) * 2, scalar(0) + scalar(1), scalar(1) + scalar(0),
                   scalar(GROUP_ORDER) + scalar(1), scalar(1) + scalar(2 * GROUP_ORDER)]


def sized_manifest(signed_length, signers, **kwargs):
    """A current manifest whose signed part is exactly SIGNED_LENGTH bytes."""
    lines = header()
    remaining = signed_length - sum(len(line) + 1 for line in lines)
    while remaining > 1024:
        lines.append("f" * 1023)
        remaining -= 1024
    lines.append("g" * (remaining - 1))
    return Manifest(lines, list(signers), **kwargs)


class AcceptedManifest(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0, K1, K2], 2)

    def test_signed_part_printed_byte_for_byte(self):
        body = manifest([K0, K1], extra=["", "  spaced  line ", "key=value", "---x", "tab\there"])
        url = self.mirror("m", body)
        self.assertAccepted(self.fetch(url), url, body)
        self.assertEqual(self.requested(), ["/m/vantrel.manifest"])

    def test_header_variants_that_pass(self):
        cases = {
            "header lines anywhere": Manifest(
                ["intro"] + header()[::-1] + ["outro"], [K0, K1]),
            "first FORMAT decides": Manifest(header() + ["FORMAT=2"], [K0, K1]),
            "first readable DATE is taken": Manifest(
                ["DATE=yesterday"] + header() + ["DATE=2999-01-01 00:00:00+00:00"], [K0, K1]),
            "blank before the date": Manifest(
                ["FORMAT=1", "DATE= " + harness.timestamp(-60), "EXPIRES=" + harness.timestamp(600)],
                [K0, K1]),
            "offset other than UTC": Manifest(
                ["FORMAT=1", "DATE=" + harness.timestamp(-7200)[:-6] + "+01:00",
                 "EXPIRES=" + harness.timestamp(7200)[:-6] + "-01:00"], [K0, K1]),
            "all three keys": manifest([K0, K1, K2]),
            "signature in upper case": Manifest(
                header(), [K0, lambda signed: sign(K1, signed).upper()]),
            "last signature without newline": Manifest(header(), [K0, K1], final_newline=False),
        }
        for name, body in cases.items():
            with self.subTest(name):
                url = self.mirror("variant", body)
                self.assertAccepted(self.fetch(url), url, body)

    def test_carriage_returns_are_kept(self):
        # FORMAT stays without "\r": its value must be exactly "1".
        body = Manifest(["FORMAT=1"] + [line + "\r" for line in header()[1:] + ["text", "---"]],
                        [K0, K1])
        url = self.mirror("crlf", body)
        result = self.fetch(url)
        self.assertAccepted(result, url, body)
        self.assertIn(b"text\r\n---\r\n", result.stdout)

    def test_lines_crossing_reads(self):
        body = manifest([K0, K1], extra=["x" * 2047, "short", ""])
        for piece in (1, 2, 3, 4, 5, 6, 7, 1000, 2048, 2049):
            with self.subTest(piece=piece):
                url = self.mirror("pieces", body, piece=piece)
                self.assertAccepted(self.fetch(url), url, body)

    def test_mirror_ending_in_slash(self):
        base = self.server.url("/slash/")
        self.serve("/slash//vantrel.manifest", manifest([K0]))
        url = manifest_url(base)
        self.assertTrue(url.endswith("/slash//vantrel.manifest"))
        self.assertRun(self.fetch(base), 3, retrieving(url) + too_few(url, 1, 2))
        self.assertEqual(self.requested(), ["/slash//vantrel.manifest"])


class RejectedManifest(harness.MirrorTestCase):
    """A manifest that is found and rejected: exit 3, one warning."""

    def setUp(self):
        super().setUp()
        self.trust([K0, K1, K2], 2)

    def check(self, body, message):
        url = self.mirror("m", body)
        self.assertRun(self.fetch(url, self.mirror("never", manifest([K0, K1]))), 3,
                       retrieving(manifest_url(url)) + warning(message.format(url=manifest_url(url))))
        self.assertEqual(self.requested(), ["/m/vantrel.manifest"])

    def test_too_few_valid_signatures(self):
        cases = {
            "one of two": ([K0], 1),
            "none": ([], 0),
            "an unconfigured key": ([K0, K3], 1),
            "the same signature twice": ([K0, K0], 1),
            "a signature of other data": ([K0, lambda signed: sign(K1, signed + b"\n")], 1),
            "r or s zero, more lines than keys": ([K0] + ZERO_SIGNATURES, 1),
        }
        for name, (signers, count) in cases.items():
            with self.subTest(name):
                body = manifest(signers)
                self.check(body, "manifest {url} only carried " + f"{count} valid signatures, 2 are required")

    def test_header_faults_in_order_of_checks(self):
        unsupported = "manifest {url} has no or an unsupported FORMAT (supported: 1)"
        missing = "manifest {url} is missing DATE or EXPIRES"
        order = "manifest {url} has EXPIRES before DATE"
        expired = "manifest {url} expired"
        fixed = "2020-01-01 00:00:00+00:00"
        cases = {
            "no FORMAT": (header(format=None), unsupported),
            "FORMAT 2": (header(format="2"), unsupported),
            "FORMAT 1 with CR": (header(format="1\r"), unsupported),
            "FORMAT 01": (header(format="01"), unsupported),
            "FORMAT 2 before FORMAT 1": (header(format="2") + ["FORMAT=1"], unsupported),
            "lower-case format": (["format=1"] + header(format=None), unsupported),
            "empty signed part": ([], unsupported),
            "no DATE": (header(date=None), missing),
            "no EXPIRES": (header(expires=None), missing),
            "unreadable DATE": (header(date="2024-01-02T03:04:05+00:00"), missing),
            "EXPIRES without offset": (header(expires="2999-01-02 03:04:05Z"), missing),
            "DATE equal to EXPIRES": (header(date=fixed, expires=fixed), order),
            "DATE after EXPIRES": (header(date=-3600, expires=-7200), order),
            "expired": (header(date=-7200, expires=-60), expired),
            "FORMAT wrong and DATE missing": (header(format="2", date=None), unsupported),
            "DATE missing and EXPIRES before now": (header(date=None, expires=-60), missing),
        }
        for name, (lines, message) in cases.items():
            with self.subTest(name):
                self.check(Manifest(lines, [K0, K1]), message)

    def test_signatures_are_judged_first(self):
        self.check(Manifest(header(format=None, date=None), [K1]),
                   "manifest {url} only carried 1 valid signatures, 2 are required")

    def test_separator_without_signatures(self):
        self.check(Manifest(header(), [], final_newline=False),
                   "manifest {url} only carried 0 valid signatures, 2 are required")


class NoManifest(harness.MirrorTestCase):
    """Bodies that are no usable manifest: result 2, the run goes on."""

    def setUp(self):
        super().setUp()
        self.trust([K0, K1], 1)

    def not_a_manifest(self, url):
        return warning(f"{manifest_url(url)} is not a manifest (no \"---\" line)")

    def test_no_separator(self):
        cases = {
            "empty body": b"",
            "header only": Manifest(header(), separator=False).body(),
            "separator with CR": Manifest(header() + ["---\r"], separator=False).body(),
            "indented separator": Manifest(header() + [" ---"], separator=False).body(),
        }
        for name, body in cases.items():
            with self.subTest(name):
                url = self.mirror("m", body)
                self.assertNoManifest(self.fetch(url), url, self.not_a_manifest(url))

    def test_next_mirror_is_tried(self):
        empty = self.mirror("empty", b"")
        good_body = manifest([K0])
        good = self.mirror("good", good_body)
        self.assertRun(self.fetch(empty, good), 0,
                       retrieving(manifest_url(empty)) + self.not_a_manifest(empty)
                       + retrieving(manifest_url(good)), good_body.signed())

    def test_nul_byte_is_never_accepted(self):
        # Where the NUL's read ends is up to the network; what is certain is
        # that the altered text cannot pass as the signed one.
        body = manifest([K0, K1], extra=["before", "after"]).body().replace(b"before", b"be\0fore")
        for piece in (0, 3):
            with self.subTest(piece=piece):
                url = self.mirror("nul", body, piece=piece)
                result = self.fetch(url)
                self.assertIn(result.code, (2, 3), result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.startswith(retrieving(manifest_url(url))))


class Limits(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0], 1)

    def test_line_length(self):
        for length in (2047, 2048, 5000):
            for final_newline in (True, False):
                with self.subTest(length=length, final_newline=final_newline):
                    # The long line is last: in the signature area, as garbage.
                    body = Manifest(header(), [K0, "z" * length], final_newline=final_newline)
                    url = self.mirror("line", body, chunked=True)
                    result = self.fetch(url)
                    if length == 2047:
                        self.assertAccepted(result, url, body,
                                            warning("garbage in signature area: " + "z" * 2047))
                    else:
                        self.assertNoManifest(result, url, LINE_LIMIT_ERROR)

    def test_long_signed_line(self):
        body = manifest([K0], extra=["y" * 2047])
        url = self.mirror("ok", body)
        self.assertAccepted(self.fetch(url), url, body)
        body = manifest([K0], extra=["y" * 2048])
        # chunked: the stop leaves no length unmet; with content-length the
        # unread rest gives "Incorrect file size" after the limit message.
        url = self.mirror("chunked", body, chunked=True)
        self.assertNoManifest(self.fetch(url), url, LINE_LIMIT_ERROR)
        url = self.mirror("sized", body)
        self.assertNoManifest(self.fetch(url), url, LINE_LIMIT_ERROR,
                              harness.download_failed("Incorrect file size"))

    def test_signed_part_size(self):
        body = sized_manifest(262143, [K0])
        url = self.mirror("largest", body)
        self.assertAccepted(self.fetch(url), url, body)

        body = sized_manifest(262144, [K0])
        url = self.mirror("too-large", body, chunked=True)
        self.assertNoManifest(self.fetch(url), url, SIZE_ERROR)

    def test_unterminated_last_line_counts_towards_size(self):
        not_a_manifest = sized_manifest(262143, [], separator=False, final_newline=False)
        url = self.mirror("largest", not_a_manifest)
        self.assertNoManifest(self.fetch(url), url,
                              warning(f"{manifest_url(url)} is not a manifest (no \"---\" line)"))
        too_large = sized_manifest(262144, [], separator=False, final_newline=False)
        url = self.mirror("too-large", too_large)
        self.assertNoManifest(self.fetch(url), url, SIZE_ERROR)

    def test_signature_lines(self):
        garbage = warning("garbage in signature area: ")
        cases = {
            "64 signatures": ([K0] * 64, True, None),
            "63 signatures and an empty line": ([K0] * 63 + [""], True, garbage),
            "65 signatures": ([K0] * 65, True, SIGNATURE_LINES_ERROR),
            "64 signatures and an empty line": ([K0] * 64 + [""], True, SIGNATURE_LINES_ERROR),
            "64 and an unterminated 65th": ([K0] * 64 + ["junk"], False, SIGNATURE_LINES_ERROR),
        }
        for name, (area, final_newline, message) in cases.items():
            with self.subTest(name):
                body = Manifest(header(), area, final_newline=final_newline)
                url = self.mirror("lines", body)
                result = self.fetch(url)
                if message in (None, garbage):
                    self.assertAccepted(result, url, body, message or "")
                else:
                    self.assertNoManifest(result, url, message)


class SignatureAreaGarbage(harness.MirrorTestCase):
    def test_garbage_is_reported_escaped_and_ignored(self):
        self.trust([K0], 1)
        lines = {
            "\x1b]0;owned\x07\x1b[2J": "\\x1b]0;owned\\x07\\x1b[2J",
            b"caf\xc3\xa9 \x80\xff": "caf\\xc3\\xa9 \\x80\\xff",
            "tab\there\x7f": "tab\\x09here\\x7f",
            "back\\slash ~ \"quoted\" %s %n": "back\\slash ~ \"quoted\" %s %n",
            "---": "---",
            "": "",
            "FORMAT=2": "FORMAT=2",
            "EXPIRES=2000-01-01 00:00:00+00:00": "EXPIRES=2000-01-01 00:00:00+00:00",
            "0x" + "ab" * 63: "0x" + "ab" * 63,
            "ab" * 63 + "a": "ab" * 63 + "a",
        }
        body = Manifest(header(), list(lines) + [lambda signed: sign(K0, signed) + "\r", K0])
        shown = list(lines.values()) + [sign(K0, body.signed()) + "\\x0d"]
        expected = "".join(warning("garbage in signature area: " + text) for text in shown)
        url = self.mirror("garbage", body)
        self.assertAccepted(self.fetch(url), url, body, expected)



class UrlsInMessages(harness.MirrorTestCase):
    def test_credentials_are_shown_as_stars_in_every_message(self):
        self.trust([K0, K1], 2)
        no_separator = "{url} is not a manifest (no \"---\" line)"
        cases = {
            "no manifest": (Manifest(header(), separator=False), 2, no_separator),
            "too few signatures": (manifest([K0]), 3, "manifest {url} only carried 1 valid signatures, "
                                                      "2 are required"),
            "FORMAT": (manifest([K0, K1], format="2"), 3,
                       "manifest {url} has no or an unsupported FORMAT (supported: 1)"),
            "DATE missing": (manifest([K0, K1], date=None), 3, "manifest {url} is missing DATE or EXPIRES"),
            "EXPIRES before DATE": (manifest([K0, K1], date=-60, expires=-120), 3,
                                    "manifest {url} has EXPIRES before DATE"),
            "expired": (manifest([K0, K1], date=-7200, expires=-60), 3, "manifest {url} expired"),
        }
        for name, (body, code, message) in cases.items():
            with self.subTest(name):
                url = self.mirror("m", body)
                given = url.replace("http://", "http://user:secret@", 1)
                shown = manifest_url(url.replace("http://", "http://***@", 1))
                result = self.fetch(given)
                self.assertRun(result, code, retrieving(shown) + warning(message.format(url=shown))
                               + (harness.EXHAUSTED if code == 2 else ""))
                self.assertEqual(self.requested(), ["/m/vantrel.manifest"])


if __name__ == "__main__":
    harness.main()
