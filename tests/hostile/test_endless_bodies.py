"""Mirrors that send without end and without content-length: each reading
limit must stop the attempt within seconds, in the memory of an ordinary
run, with its own message and result 2."""

from measure import BoundedTestCase, harness
from harness import EXHAUSTED, error, header, keys, manifest_url, retrieving, warning

K0, = keys(1)
LINE_LIMIT = error("encountered manifest line exceeding limit of 2048 characters")
SIZE_LIMIT = error("manifest exceeds (256 * 1024) bytes")
SIGNATURE_LINES_LIMIT = error("manifest carries more than 64 signature lines")
SIGNED_HEAD = "".join(line + "\n" for line in header())
GARBAGE = "not a signature"


class EndlessBodies(BoundedTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0], 1)

    def test_each_limit_ends_an_endless_body(self):
        valid_looking = "0123456789abcdef" * 8
        plain, chunked = dict(length="none"), dict(chunked=True)
        cases = [
            ("one endless line", plain, "", "x", LINE_LIMIT),
            ("one endless line, chunked", chunked, "", "x", LINE_LIMIT),
            ("endless short lines in the signed part", plain, SIGNED_HEAD, "line\n", SIZE_LIMIT),
            ("endless signature lines", plain, SIGNED_HEAD + "---\n", valid_looking + "\n",
             SIGNATURE_LINES_LIMIT),
            ("endless garbage after the separator", plain, SIGNED_HEAD + "---\n", GARBAGE + "\n",
             warning(f"garbage in signature area: {GARBAGE}") * 64 + SIGNATURE_LINES_LIMIT),
        ]
        for name, framing, start, repeated, messages in cases:
            with self.subTest(name):
                mirror = self.mirror("endless", start.encode(), endless=repeated, **framing)
                result = self.bounded_fetch(mirror, label=name)
                self.assertRun(result, 2, retrieving(manifest_url(mirror)) + messages + EXHAUSTED)


if __name__ == "__main__":
    harness.main()
