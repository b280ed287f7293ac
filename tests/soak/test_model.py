"""The soak's model where it reads ahead of the bytes: the results of every
prefix of a body (what a stream cut short by an RST can deliver) must be
those of reading each prefix in turn, only a chunked body without a
content-length may be cut short unnoticed, and the drawn cases where the
tool met such a cut allow what it answered."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cases  # noqa: E402
import model  # noqa: E402
import soak  # noqa: E402

NOW = int(time.time())
SIGNED = cases.signed_text(cases.manifest_pool(NOW)["plain"])
GOOD = b"a1" * 64
OTHER = b"b2" * 64
UNTRUSTED = b"c3" * 64


def trust(threshold):
    valid = {(SIGNED, GOOD): "K0", (SIGNED, OTHER): "K1", (SIGNED, UNTRUSTED): "K2"}
    return model.Trust(valid, {"K0", "K1"}, threshold, NOW, 1000.0)


class PrefixVerdicts(unittest.TestCase):
    BODIES = [
        ("two signatures", SIGNED + b"---\n" + GOOD + b"\n" + OTHER + b"\n", 2),
        ("one of two needed, after an untrusted one", SIGNED + b"---\n" + UNTRUSTED + b"\n" + GOOD + b"\n", 1),
        ("a signature with text after it", SIGNED + b"---\n" + GOOD + b"ff\n", 1),
        ("no newline at the end", SIGNED + b"---\n" + GOOD, 1),
        ("a NUL in the signed part", SIGNED[:20] + b"\0" + SIGNED[21:] + b"---\n" + GOOD + b"\n", 1),
        ("a NUL in the signature area", SIGNED + b"---\n" + GOOD + b"\n\0" + OTHER + b"\n", 2),
        ("more signature lines than allowed", SIGNED + b"---\n" + (GOOD + b"\n") * 70, 1),
        ("a signature line too long", SIGNED + b"---\n" + GOOD + b"\n" + b"f" * model.LINE_LIMIT + b"\n", 1),
        ("no separator", SIGNED + GOOD + b"\n", 1),
        ("a NUL and no separator", SIGNED[:20] + b"\0" + SIGNED[21:] + GOOD + b"\n", 1),
        ("a line too long before the separator", b"x" * model.LINE_LIMIT + b"\n" + SIGNED + b"---\n" + GOOD, 1),
    ]

    def test_every_prefix_is_accounted_for(self):
        for what, body, threshold in self.BODIES:
            with self.subTest(what):
                each = set()
                for cut in range(len(body) + 1):
                    each |= model.body_verdicts(body[:cut], trust(threshold))
                self.assertEqual(model.prefix_verdicts(body, trust(threshold)), each)

    def test_a_whole_body_cut_short_may_be_rejected_or_verified(self):
        body = SIGNED + b"---\n" + GOOD + b"\n" + OTHER + b"\n"
        self.assertEqual(model.prefix_verdicts(body, trust(1)),
                         {model.VERIFIED, model.NO_MANIFEST, model.REJECTED})


class BodyCutShort(unittest.TestCase):
    def response(self, headers, body):
        stream = b"HTTP/1.1 200 OK\r\n" + b"".join(h + b"\r\n" for h in headers) + b"\r\n" + body
        return model.read_head(stream, False, False)

    def test_framings(self):
        chunks = b"5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"
        rows = [
            ("chunked", [b"Transfer-Encoding: chunked"], chunks, b"hello world"),
            ("chunked, cut inside a chunk", [b"Transfer-Encoding: chunked"], chunks[:15], b"hello w"),
            ("chunked beside a content-length", [b"Transfer-Encoding: chunked", b"Content-Length: 11"],
             chunks, None),
            ("a length", [b"Content-Length: 11"], b"hello world", None),
            ("no framing", [], b"hello world", None),
        ]
        for what, headers, body, longest in rows:
            with self.subTest(what):
                self.assertEqual(model.body_cut_short(self.response(headers, body)), longest)


class CutShortCases(unittest.TestCase):
    """The two cases of the soak where an RST cut a chunked body short and
    the tool read the rest as the whole manifest: 3 in one, 0 with the
    genuinely signed part in the other, 2 when the RST came late. The tool
    runs of these cases (test_soak_regressions.py) meet the cut only when the
    RST's timing makes it."""

    def test_every_answer_is_allowed(self):
        keys = soak.soak_keys()
        pool = soak.make_pool(keys, NOW)
        servers = cases.Servers(1, 2, 3)
        for seed, index in [(20270102, 91658), (424242, 408)]:
            with self.subTest(seed=seed, index=index):
                case = cases.draw_case(seed, index, pool, servers)
                self.assertEqual(cases.allowed_results(case, pool, NOW, 1000.0),
                                 {model.VERIFIED, model.NO_MANIFEST, model.REJECTED})


if __name__ == "__main__":
    unittest.main(verbosity=2)
