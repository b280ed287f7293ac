"""The rules of libuci's parser that the host stand-in once read otherwise,
each as a small file with what the router's libuci makes of it in strict
and in lenient mode. It runs on every build against that build's libuci:
on the real-library build it shows that these are the router's readings,
on the host build that the stand-in reads the same. A difference that the
generated files of test_uci_differential.py bring up becomes a row here.

Readings are written as probe.describe writes them: sections as
TYPE NAME{OPTION='value' LIST=['a','b']}, an anonymous one's generated
name after '@', a failed load as libuci's text of the parse error."""

import sys
import unittest

import probe

PROBE = None


def rule(label, text, strict, lenient=None):
    """LENIENT defaults to STRICT: a file both modes read alike."""
    return label, text, strict, strict if lenient is None else lenient


RULES = [
    # An option or list before the first section is refused at its
    # keyword, with the rest of its line: a quote opened later on that line
    # never starts, and a statement after a ';' is lost too.
    rule("OptionBeforeAnySectionDropsItsLine", b"option a 'open\nconfig t s\n\toption b '2'\n",
         "Parse error (option/list command found before the first section) at line 1, byte 0",
         "t s{b='2'}"),
    rule("ListBeforeAnySectionDropsWhatFollowsOnItsLine", b"list m x; config t s\n\toption b 2\n",
         "Parse error (option/list command found before the first section) at line 1, byte 0",
         ""),
    # A section type is any printable ASCII word without blanks, quoted
    # parts joined; '#' still starts a comment in it.
    rule("SectionTypeIsAnyPrintableWord", b"config 'a'\"$b\" name\n\toption x 1\nconfig t~!#@ n2\n",
         "a$b name{x='1'} t~! @cfg02b0b8{}"),
    rule("SectionTypeOutsideAscii", b"config t s\nconfig t\xc3\xa9 u\n\toption x 1\n",
         "Parse error (invalid character in type field) at line 2, byte 11", "t s{x='1'}"),
    # After its arguments a statement reads one word more, quotes and all,
    # which only strict mode refuses; the line then goes on with the next
    # statement where that word ended.
    rule("ExtraWordsThenAStatement", b"config t s\n\toption a b c option d e\n\toption f g h i\n",
         "Parse error (too many arguments) at line 2, byte 14", "t s{a='b' d='e' f='g'}"),
    rule("ExtraWordAfterConfig", b"config t s extra o x y\n",
         "Parse error (too many arguments) at line 1, byte 17", "t s{x='y'}"),
    rule("ExtraWordsQuoteSpansLines", b"config t s\n\toption a b 'c\n\toption d e'\n\toption f g\n",
         "Parse error (too many arguments) at line 3, byte 28", "t s{a='b' f='g'}"),
    # A backslash that ends a line outside quotes reads the next line on in
    # its place: a word goes on into it unless it starts with a blank.
    rule("BackslashJoinsTheNextLineToTheWord", b"config t s\n\toption y c\\\noption z d\n",
         "Parse error (too many arguments) at line 3, byte 21", "t s{y='coption'}"),
    rule("BackslashBeforeAnIndentedLineEndsTheWord", b"config t s\n\toption x \\\n  y\n",
         "Parse error (too many arguments) at line 3, byte 15", "t s{}"),
    rule("BackslashBetweenArguments", b"config t s\n\toption x\\\n y\n", "t s{x='y'}"),
    rule("BackslashJoinsLinesInDoubleQuotes", b"config t s\n\toption x \"a\\\n b\"\n", "t s{x='a b'}"),
    # A quote across lines keeps their line break as written, "\r\n" too.
    rule("QuoteKeepsCarriageReturns", b"config t s\r\n\toption x 'a\r\nb'\r\n", "t s{x='a\r\nb'}"),
    # A list without a value takes an empty entry.
    rule("ListWithoutValue", b"config t s\n\tlist m\n\tlist m ''\n", "t s{m=['','']}"),
    # ';' after a word with quotes or escapes in it leaves the rest of the
    # line for the next statement; after plain bare text it loses it.
    rule("SemicolonAfterQuotedAndBareWords",
         b"config t s\n\toption a 'x';option b y\n\toption c z;option d w\n", "t s{a='x' b='y' c='z'}"),
    # A statement cannot start with ';'.
    rule("SemicolonStartingAStatement", b"config t s\n; option a b\n\toption c d ;; option e f\n",
         "Parse error (invalid command) at line 2, byte 0", "t s{c='d'}"),
    # Only a blank or a tab ends a command word.
    rule("CommandEndsOnlyAtBlankOrTab", b"config t s\n\toption\x0ba b\n\toption\tc d\n\toption\re f\n",
         "Parse error (invalid command) at line 2, byte 1", "t s{c='d'}"),
    # A command that ends the file, with no line break after it, lacks its
    # name; a line without a line break is not counted.
    rule("OptionAtTheEndOfTheFile", b"config t s\n\toption a b\no",
         "Parse error (option without name) at line 2, byte 0", "t s{a='b'}"),
    rule("ConfigAtTheEndOfTheFile", b"config t s\nc", "Parse error (config without name) at line 1, byte 0",
         "t s{}"),
    # A NUL byte ends what is read of its line and joins the next line on
    # in its place.
    rule("NulByteJoinsTheNextLine", b"config t s\n\toption a x\0y\n\toption b 2\n\toption c 3\n",
         "Parse error (too many arguments) at line 2, byte 19", "t s{a='x' c='3'}"),
    # An anonymous section is named cfg, the count of sections made so far
    # in hex, and four hex digits of a hash of its type.
    rule("AnonymousSectionNames", b"config t named\nconfig t\nconfig branch\nconfig t other\nconfig t\n",
         "t named{} t @cfg02b619{} branch @cfg038db3{} t other{} t @cfg05b619{}"),
    # Named by its generated name with another type, an anonymous section
    # stays anonymous only when the new type is as long as the old.
    rule("AnonymousSectionRetypedByName", b"config t\nconfig u cfg01b619\nconfig t\nconfig tt cfg02b619\n",
         "Parse error (section of different type overwrites prior section with same name) at line 2, byte 19",
         "u @cfg01b619{} tt cfg02b619{}"),
    # Where the site's settings lose their threshold (as in an issue
    # report): the unclosed quote runs to the end of the file.
    rule("UnclosedQuoteOnTheLastLine", b"config vantrel settings\n\toption good_signatures '2\n",
         "Parse error (EOF with unterminated ') at line 2, byte 27", "vantrel settings{}"),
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
