"""Mirrors that answer with garbage, with broken HTTP, or not at all: each
attempt ends within seconds, in the memory of an ordinary run, with the
message its failure calls for and result 2, and prints nothing."""

import random

from measure import BoundedTestCase, harness
from harness import EXHAUSTED, download_failed, error, keys, manifest, manifest_url, retrieving, warning

K0, = keys(1)
SIZE_LIMIT = error("manifest exceeds (256 * 1024) bytes")
MIB = 1024 * 1024


def not_a_manifest(mirror):
    return warning(f'{manifest_url(mirror)} is not a manifest (no "---" line)')


def binary_garbage(size):
    """Random bytes without NUL, in lines of at most 1500 bytes: no limit but
    the size of the signed part applies, wherever the reads fall."""
    rnd = random.Random(4)
    lines, total = [], 0
    while total < size:
        line = rnd.randbytes(rnd.randint(0, 1500)).replace(b"\0", b"").replace(b"\n", b"")
        lines.append(line)
        total += len(line) + 1
    return b"\n".join(lines) + b"\n"


class HostileResponses(BoundedTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0], 1)

    def assertNoManifest(self, result, mirror, *messages):
        self.assertRun(result, 2, retrieving(manifest_url(mirror)) + "".join(messages) + EXHAUSTED)

    def test_garbage_bodies(self):
        garbage = binary_garbage(MIB)
        mirror = self.server.url("/garbage")
        cases = [
            # The reading stops at the size limit; a content-length that was
            # then not reached adds its own warning.
            ("binary garbage", garbage, "auto", SIZE_LIMIT + download_failed("Incorrect file size")),
            ("binary garbage without content-length", garbage, "none", SIZE_LIMIT),
            # A NUL byte drops the rest of its read, so no line ever forms.
            ("NUL bytes", b"\0" * MIB, "auto", not_a_manifest(mirror)),
        ]
        for name, body, length, messages in cases:
            with self.subTest(name):
                self.mirror("garbage", body, length=length)
                result = self.bounded_fetch(mirror, label=name)
                self.assertNoManifest(result, mirror, messages)

    def test_broken_http(self):
        # A header block too large to keep holds the client until its
        # time-out, made short for the test.
        good = manifest([K0]).body()
        port = harness.refusing_port()
        cases = [
            ("1 MiB header line", dict(body=good, header_bytes=MIB), "Connection timed out"),
            ("content-length far larger than the body", dict(body=good, length=10 ** 9),
             "Connection reset prematurely"),
            ("content-length beyond 32 bits", dict(body=good, length=10 ** 11),
             "Connection reset prematurely"),
            ("redirect to a closed port", dict(status=302, location=f"http://127.0.0.1:{port}/x"),
             "Failed to redirect"),
        ]
        for name, response, text in cases:
            with self.subTest(name):
                mirror = self.mirror("broken", **response)
                result = self.bounded_fetch(mirror, label=name, short_client_timeout=True)
                self.assertNoManifest(result, mirror, download_failed(text))
                self.assertEqual(result.stdout, b"")

    def test_endless_redirect_loop(self):
        path = f"/loop/{harness.MANIFEST}"
        self.serve(path, status=302, location=path)
        mirror = self.server.url("/loop")
        result = self.bounded_fetch(mirror)
        self.assertNoManifest(result, mirror, download_failed("Too many redirects"))
        # the first request and ten redirects
        self.assertEqual(self.requested(), [path] * 11)

    def test_server_that_never_answers(self):
        # The 300000 ms time-out, made short for the test.
        mirror = self.mirror("stall", stall=True)
        result = self.bounded_fetch(mirror, short_client_timeout=True)
        self.assertNoManifest(result, mirror, download_failed("Connection timed out"))
        self.assertGreaterEqual(result.seconds, 1.0)


if __name__ == "__main__":
    harness.main()
