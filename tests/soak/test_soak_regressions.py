"""Cases of the hostile-mirror soak, by seed and index: those that once
made a wrong verdict, and those that catch the undoing of a rule of the
tool. Each is drawn again, run alone on the built binary and held to what
it allows, as scripts/soak holds it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import soak  # noqa: E402

# (seed, index, what the case has that was once judged wrong)
CASES = [
    (9, 103, "an empty line before the status line, all in one read: the client waits for more"),
    (9, 131, "two content-length headers: the first one counts, for the client and the tool"),
    (9, 31, "a chunked body whole, then an RST"),
    (9, 52, "a body whole by its length over TLS, then an RST"),
    (9, 51, "two redirects, then hundreds of small writes with pauses"),
    (424242, 9455, "a chunked body whole by its last chunk, then no TLS close on OpenSSL: whole"),
    (424242, 2218, "bytes after a chunked body's last chunk are not read as more chunks"),
    (20270102, 88770, "chunks that meet the content-length beside them, but no last chunk: not whole"),
    # any exit is right for these two (test_model.py holds the model to
    # that): their runs are held to the output, the bounds and the sanitizers
    (20270102, 91658, "a chunk without its CRLF, then an RST that drops the last bytes: cut inside a chunk"),
    (424242, 408, "chunks in small writes over TLS, no last chunk, then an RST that drops the last bytes"),
    # each fails when the rule named is undone
    (5, 909, "a body whole by its length, then the end of the connection without a TLS close, "
             "on OpenSSL (a body that met its length is whole)"),
    (5, 44, "status 2063, which the status flag would make a SIGTERM (the status range check)"),
    (5, 52, "a signed part one byte over the limit, signed and whole (the bound on the stored signed part)"),
]


class Regressions(unittest.TestCase):
    def test_cases(self):
        with soak.Soak() as run:
            for seed, index, what in CASES:
                with self.subTest(what, seed=seed, index=index):
                    case, result, _, verdict = run.try_case(seed, index)
                self.assertFalse(verdict.failed(), soak.report(seed, index, case, result, verdict, True))


if __name__ == "__main__":
    unittest.main(verbosity=2)
