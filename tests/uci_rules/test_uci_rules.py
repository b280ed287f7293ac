"""What the documentation promises of how the configuration files are
read, on the router's libuci: in its lenient mode, which makes what the
tool reads, a statement it cannot parse is skipped with the rest of its
line, and a quote left open takes every line after it to the end of the
file; the strict reading, from which the warnings come, refuses such a
file and names a line. Each rule is a small file with what libuci makes of
it in strict and in lenient mode.

Readings are written as probe.describe writes them: sections as
TYPE NAME{OPTION='value' LIST=['a','b']}, a failed load as libuci's text
of the parse error."""

import sys
import unittest

import probe

PROBE = None


# (label, file, strict reading, lenient reading)
RULES = [
    # An option or list before the first section is refused at its
    # keyword, with the rest of its line: a quote opened later on that line
    # never starts, and a statement after a ';' is lost too.
    ("OptionBeforeAnySectionDropsItsLine", b"option a 'open\nconfig t s\n\toption b '2'\n",
         "Parse error (option/list command found before the first section) at line 1, byte 0",
         "t s{b='2'}"),
    ("ListBeforeAnySectionDropsWhatFollowsOnItsLine", b"list m x; config t s\n\toption b 2\n",
         "Parse error (option/list command found before the first section) at line 1, byte 0",
         ""),
    # Where the site's settings lose their threshold (as in an issue
    # report): the unclosed quote runs to the end of the file, taking the
    # lines after it along.
    ("UnclosedQuoteTakesTheRestOfTheFile",
         b"config vantrel settings\n\toption good_signatures '2\n\tlist mirror 'http://m.example/v'\n",
         "Parse error (EOF with unterminated ') at line 3, byte 61", "vantrel settings{}"),
]


class UciRules(unittest.TestCase):
    def test_rules(self):
        texts = [text for _, text, _, _ in RULES]
        for strict in (True, False):
            for (label, _, *expected), reading in zip(RULES, probe.read(PROBE, texts, strict)):
                with self.subTest(label, mode="strict" if strict else "lenient"):
                    self.assertEqual(probe.describe(reading), expected[0 if strict else 1])


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_uci_rules.py UCI_PROBE")
    PROBE = sys.argv.pop(1)
    unittest.main(verbosity=2)
