"""The host stand-in against the router's libuci: configuration files
generated at test time (generate.py, fixed seeds) and the files of the
rules table, each loaded strict and lenient through both builds' uci_probe,
and every reading compared whole: the load's result and, for a parse
error, libuci's text of it with its line and byte; each section's name
(the generated one of an anonymous section too), type and kind in order;
each option's value and each list's values in order.

Usage: test_uci_differential.py HOST_UCI_PROBE REAL_UCI_PROBE"""

import collections
import sys
import unittest

import generate
import probe
from test_uci_rules import RULES

HOST_PROBE = REAL_PROBE = None
FILES_PER_SEED = 2000
SEEDS = (1, 2)
# Shown in full when they read differently; the rest are counted.
SHOWN = 5


def texts():
    made = [text for _, text, _, _ in RULES]
    for seed in SEEDS:
        made += generate.generate(FILES_PER_SEED, seed)
    return made


class UciDifferential(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        cls.texts = texts()
        cls.readings = {strict: (probe.read(HOST_PROBE, cls.texts, strict),
                                 probe.read(REAL_PROBE, cls.texts, strict))
                        for strict in (True, False)}

    def check_mode(self, strict):
        host, real = self.readings[strict]
        differences = [(text, h, r) for text, h, r in zip(self.texts, host, real) if h != r]
        report = "".join(f"\n{text!r}\n  stand-in: {h}\n  libuci:   {r}" for text, h, r in differences[:SHOWN])
        self.assertEqual(len(differences), 0,
                         f"{len(differences)} of {len(self.texts)} files read differently; the first:{report}")

    def test_strict(self):
        self.check_mode(True)

    def test_lenient(self):
        self.check_mode(False)

    def test_a_file_that_reads_strictly_reads_the_same_leniently(self):
        """vantrel-fetch relies on it: it reads a file leniently only where a
        strict reading fails."""
        strict, lenient = self.readings[True][1], self.readings[False][1]
        for text, s, l in zip(self.texts, strict, lenient):
            if s["status"] == 0:
                self.assertEqual(s["sections"], l["sections"], text)

    def test_files_meet_every_parse_error(self):
        """The files reach each of libuci's parse errors, so that strict
        mode is compared at every rule that stops it."""
        reasons = collections.Counter(reading.get("error", "loaded").split(" at line")[0]
                                      for reading in self.readings[True][1])
        print(f"strict readings: {dict(reasons.most_common())}", file=sys.stderr)
        for reason in ["loaded", "invalid command", "invalid character in name field",
                       "option/list command found before the first section", "too many arguments",
                       "insufficient arguments", "invalid character in type field",
                       "section of different type overwrites prior section with same name",
                       "EOF with unterminated '", 'EOF with unterminated "', "option without name",
                       "config without name", "package without name"]:
            reason = reason if reason == "loaded" else f"Parse error ({reason})"
            self.assertGreaterEqual(reasons[reason], 3, reason)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__.rsplit("\n\n", 1)[1])
    HOST_PROBE, REAL_PROBE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
