"""Warnings about a configuration that reads only leniently: each problem
that a strict reading finds, with its file and line, and each option of the
site settings that the tool does not know. They warn only: what the lenient
reading makes of the files still decides the run."""

import os

import harness
from harness import error, kestrune, keys, manifest, manifest_url, retrieving, warning

K = keys(2)
KEY_LINES = [f"\tlist pubkey '{key.public}'" for key in K]


def lines(*texts):
    return "".join(text + "\n" for text in texts)


def unknown_option(name):
    return warning(f"ignoring unknown option '{name}' in vantrel.settings")


class ConfigurationWarnings(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.body = manifest([K[0]])
        self.url = self.mirror("m", self.body)
        self.site_start = [f"config vantrel 'settings'", f"\tlist mirror '{self.url}'"] + KEY_LINES

    def path(self, package):
        """The file as the binary's libuci names it: the tests bind the
        configuration on /etc/config."""
        return os.path.join("/etc/config", package)

    def parse_warning(self, package, line, reason):
        return warning(f"{self.path(package)} line {line}: {reason}")

    def assertAcceptedAfter(self, result, warnings):
        self.assertRun(result, 0, "".join(warnings) + retrieving(manifest_url(self.url)), self.body.signed())

    def test_slips_that_lower_the_threshold(self):
        # The site's threshold is lost and the branch's 1 taken, as before,
        # so one signature is still enough; now a warning says why.
        self.config.write("kestrune", kestrune(good_signatures="1"))
        cases = {
            "closing quote missing": ("\toption good_signatures '2",
                                      self.parse_warning("vantrel", 5, "EOF with unterminated '")),
            "misspelt": ("\toption good_signature '2'", unknown_option("good_signature")),
        }
        for name, (line, expected) in cases.items():
            for text in (lines(*self.site_start, line), lines(*self.site_start) + line):
                with self.subTest(name, final_line_break=text.endswith("\n")):
                    self.config.write("vantrel", text)
                    self.assertAcceptedAfter(self.fetch(), [expected])

    def test_ten_problems_are_reported_and_then_that_there_are_more(self):
        # Every warning costs a reading of the file: a slip on each of
        # hundreds of lines would otherwise hold the run for minutes.
        bad = ["\toption bad-name x"] * 600
        self.config.write("vantrel", lines(*self.site_start, "\toption good_signatures 1", *bad))
        first = len(self.site_start) + 2
        result = self.fetch()
        self.assertAcceptedAfter(result, [self.parse_warning("vantrel", line, "invalid character in name field")
                                          for line in range(first, first + 10)]
                                 + [warning(f"{self.path('vantrel')} has more problems than these")])
        self.assertLess(result.seconds, 5)

    def test_a_large_file_gets_its_first_problem_and_one_line_more(self):
        # Past 16 KiB the file is not read again: 20,000 sections made each
        # reading cost a second, with libuci's quadratic section lookup.
        sections = [f"config other 's{i}'" for i in range(20000)]
        slips = ["\toption bad-name x"] * 11
        cases = {
            "slips at its end": (sections + self.site_start + ["\toption good_signatures 1"] + slips,
                                 len(sections) + len(self.site_start) + 2),
            "a slip on its first line": (["\toption bad-name x"] + sections + self.site_start
                                         + ["\toption good_signatures 1"] + slips, 1),
        }
        for name, (file_lines, first) in cases.items():
            with self.subTest(name):
                self.config.write("vantrel", lines(*file_lines))
                self.assertGreater(os.path.getsize(os.path.join(self.config.path, "vantrel")), 16384)
                reason = ("option/list command found before the first section" if first == 1
                          else "invalid character in name field")
                self.assertAcceptedAfter(self.fetch(timeout=60), [
                    self.parse_warning("vantrel", first, reason),
                    warning(f"{self.path('vantrel')} has more than 16384 bytes, so no problem after "
                            "the first is named")])

    def test_each_problem_once_with_its_line(self):
        # file lines, the problems' lines and reasons, unknown options
        cases = {
            "one per line, to the end of the file": (
                [*self.site_start, "\toption good_signatures 1 extra", "\toption bad-name x",
                 "\toption note 'line", "break' extra", "\tlist more 'open"],
                [(5, "too many arguments"), (6, "invalid character in name field"),
                 (8, "too many arguments"), (9, "EOF with unterminated '")], ["note"]),
            # what follows a problem is read as inside the section it was in
            "options after a problem": (
                [*self.site_start, "\toptoin x y", "\toption good_signatures 1"],
                [(5, "invalid command")], []),
            "after a section whose type has quotes and backslashes": (
                ["config 'x\"y\\z' other", *self.site_start, "\toptoin x y", "\toption good_signatures 1"],
                [(6, "invalid command")], []),
            "options before any section": (
                ["option good_signatures 3", "list pubkey x; config vantrel settings", *self.site_start,
                 "\toption good_signatures 1"],
                [(1, "option/list command found before the first section"),
                 (2, "option/list command found before the first section")], []),
            # the rest of the line goes unread, as after any problem
            "one per line": (
                [*self.site_start, "\toption good_signatures '1'; option a 'b' c; option d 'e' f"],
                [(5, "too many arguments")], ["a"]),
            "a line break inside quotes": (
                [*self.site_start[:2], "\toption note 'one", "two' 'three'", *KEY_LINES,
                 "\toption good_signatures 1"],
                [(4, "too many arguments")], ["note"]),
            "carriage returns": (
                [line + "\r" for line in self.site_start] + ["\toption good_signatures 1\r",
                                                              "\toption 'a b' c\r"],
                [(6, "invalid character in name field")], []),
        }
        for name, (file_lines, problems, unknown) in cases.items():
            with self.subTest(name):
                self.config.write("vantrel", lines(*file_lines))
                self.assertAcceptedAfter(self.fetch(), [self.parse_warning("vantrel", *p) for p in problems]
                                         + [unknown_option(option) for option in unknown])

    def test_warnings_come_before_the_error_they_explain(self):
        # After an earlier problem, a section named again with another type
        # still shows, and then takes the settings over.
        self.config.write("vantrel", lines(*self.site_start, "\toption good_signatures 1 extra",
                                           "config other 'settings'"))
        self.assertRun(self.fetch(), 1, self.parse_warning("vantrel", 5, "too many arguments")
                       + self.parse_warning("vantrel", 6, "section of different type overwrites prior "
                                                          "section with same name")
                       + error("unable to load UCI settings"))

    def test_kestrune_is_checked_when_it_is_read(self):
        broken = lines("config kestrune 'settings'", "\toption branch 'stable' 'extra'",
                       "config branch 'stable'", "\toption good_signatures '1")
        self.config.write("kestrune", broken)
        # read for the threshold: the branch lost it as well
        self.config.write("vantrel", lines(*self.site_start))
        self.assertRun(self.fetch(), 1, self.parse_warning("kestrune", 2, "too many arguments")
                       + self.parse_warning("kestrune", 4, "EOF with unterminated '")
                       + error("unable to load option 'good_signatures'"))
        # not read at all
        self.config.write("vantrel", lines(*self.site_start, "\toption good_signatures 1"))
        self.assertAcceptedAfter(self.fetch(), [])

    def test_unknown_options_of_the_site_settings(self):
        self.config.write("kestrune", kestrune(good_signatures="1"))
        self.config.write("vantrel", lines(
            "config vantrel 'settings'", "\tlist mirrors 'http://127.0.0.1:1/'", f"\tlist mirror '{self.url}'",
            "\toption Pubkey x", *KEY_LINES, "\toption good_signatures_ 2",
            # the tool reads no other section
            "config other 'more'", "\toption something 'else'"))
        self.assertAcceptedAfter(self.fetch(), [unknown_option(name)
                                                for name in ("mirrors", "Pubkey", "good_signatures_")])


if __name__ == "__main__":
    harness.main()
