"""Configuration files with syntax faults, made the same way on every run
(fixed seeds), for reading by two UCI libraries side by side.

Each file is a few statements made of pieces that meet libuci's rules
often: the commands and their one-letter forms, misspelt commands, good,
odd and bad names and types, values quoted both ways and across lines,
backslash escapes and continuations, ';' and '#' inside and outside quotes,
statements before any section, extra words, empty values, CRLF line ends,
long values, and random printable noise; some files are then mutated by
inserting, deleting or repeating characters at random places. How often a
file meets a fault varies from file to file, so that strict mode, which
stops at the first one, gets through many files and reaches far into
others."""

import random

COMMANDS = ["config", "c", "option", "o", "list", "l", "package", "p"]
MISSPELT = ["conf", "configs", "opt", "options", "optionx", "ox", "lists", "li", "pkg", "x",
            "Option", "cfg", "#option", "option;", "c;", "o#", "'option'"]
NAMES = ["settings", "s", "a", "mirror", "pubkey", "good_signatures", "_x1", "B2", "stable"]
BAD_NAMES = ["bad-name", "a.b", "'a b'", "a$b", "\"x y\"", "''", "\"\"", "é", "a/b", "-", "1"]
TYPES = ["vantrel", "branch", "t"]
ODD_TYPES = ["kestrune", "x-y", "a$b", "'a'\"$b\"", "a'b'c", "#t", "t;", "\\t", "'a b'", "''", "é",
             "~!@%^&*()", "'t'"]
WORDS = ["v", "http://a.example/x", "2", "0x10", "some value", "é", "a=b", "-", "--"]
# between arguments any of C's blanks; after a command only a blank or a
# tab ends it, so the others are rarer there
BLANKS = [" "] * 12 + ["\t", "\t", "  ", " \t", "\v", "\f", "\r"]
COMMAND_BLANKS = [" "] * 30 + ["\t"] * 5 + [" \t", "\v", "\r"]
SPECIALS = ["'", '"', "\\", ";", "#", " ", "\t", "\n", "\r\n", "\r", "\\\n", "\\\r\n", "$", "é"]
PRINTABLE = [chr(c) for c in range(0x20, 0x7f)] + ["\t", "\n", "\r", "\v", "\f"]


class FileMaker:
    """Makes one file; FAULTS (0 to 1) scales how often a piece is a faulty one."""

    def __init__(self, rng, faults):
        self.rng = rng
        self.faults = faults
        self.line_end = "\r\n" if rng.random() < 0.25 else "\n"

    def fault(self, probability):
        return self.rng.random() < probability * self.faults

    def pick(self, choices):
        return self.rng.choice(choices)

    def bare(self):
        word = self.pick(WORDS).replace(" ", "\\ ")
        if self.rng.random() < 0.2:
            word += self.pick(["\\;", "\\#", "\\'", '\\"', "\\\\", "\\x", "\\ "])
        return word

    def quoted_lines(self, text):
        quote = self.pick("'\"")
        return quote + text + self.line_end + self.pick(WORDS) + self.pick(["", self.line_end]) + quote

    def sound_value(self):
        text = self.pick(WORDS)
        return self.pick([
            self.bare(),
            "'" + text.replace("'", "") + "'",
            '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"',
            self.pick(["''", '""', "''\"\"", "'it'\\''s'"]),
            # across lines, quoted either way
            self.quoted_lines(text),
            # joined parts
            self.pick(["pre'mid dle'\"end\"post", "'a'b", "a'b'", "\"a\"'b'c"]),
            self.pick(["'a;b'", '"a#b"', "a\\;b", "';'", "'#'"]),
            '"' + self.pick(["a\\nb", "t\\tx", "\\\\", "\\\"", "x\\'"]) + '"',
            # long: around libuci's first buffer sizes, and beyond
            "'" + "".join(self.pick("abcxyz0123 ") for _ in range(
                self.pick([31, 32, 33, 63, 64, 65, 127, 200, 1000, 5000]))) + "'",
            text,
        ])

    def faulty_value(self):
        text = self.pick(WORDS)
        return self.pick([
            # backslash continuations, in double quotes or bare, on a
            # line that starts with a blank or not
            '"' + text + "\\" + self.line_end + self.pick(["", " ", "\t"]) + "end\"",
            text + "\\" + self.line_end + self.pick(["", " ", "\t"]) + self.pick(WORDS),
            "\\" + self.line_end,
            # ; and # where they end things
            self.pick(["a;b", "a#b", "'a'#b", "'a';b", "a;", "'a';", "\"a\";x"]),
            # unterminated
            self.pick("'\"") + text,
            "".join(self.pick(SPECIALS + WORDS) for _ in range(self.rng.randrange(1, 5))),
        ])

    def value(self):
        if self.fault(0.25):
            return self.faulty_value()
        return self.sound_value()

    def name(self):
        if self.fault(0.15):
            return self.pick(BAD_NAMES)
        name = self.pick(NAMES)
        return self.pick([name, name, f"'{name}'", f'"{name}"'])

    def type(self):
        if self.fault(0.35):
            return self.pick(ODD_TYPES)
        return self.pick(TYPES)

    def statement(self):
        if self.fault(0.05):
            command = self.pick(MISSPELT)
        elif self.rng.random() < 0.3:
            command = self.pick(COMMANDS)
        else:
            command = self.pick(["config", "option", "list", "option"])
        words = [command]
        if command in ("config", "c"):
            words.append(self.type())
            if self.rng.random() < 0.75:
                words.append(self.name())
        elif command in ("package", "p"):
            if not self.fault(0.2):
                words.append(self.pick(["vantrel", "pkg", "a-b"]))
            elif self.rng.random() < 0.5:
                words.append(self.pick(["bad.name", "''", "a$"]))
        else:
            if not self.fault(0.05):
                words.append(self.name())
            if not self.fault(0.1):
                words.append(self.value())
        while self.fault(0.1):  # extra words
            words.append(self.pick([self.value(), self.pick(COMMANDS), "#c"]))
        text = words[0]
        for i, word in enumerate(words[1:]):
            text += self.pick(BLANKS if i else COMMAND_BLANKS) + word
        return text

    def line(self):
        roll = self.rng.random()
        if roll < 0.05:
            return ""
        if roll < 0.09:
            return self.pick(["#", "# comment", "  # indented", "\t"]) + self.pick(["", " 'x", ";y"])
        if self.fault(0.03):  # random printable noise
            return "".join(self.pick(PRINTABLE) for _ in range(self.rng.randrange(1, 40)))
        text = self.pick(["", "", "\t", "  ", " \t"]) + self.statement()
        while self.rng.random() < 0.1:  # more statements after ';'
            text += self.pick([";", "; ", " ;", " ; "]) + self.statement()
        if self.fault(0.1):
            text += self.pick([" # trailing", "#x", " ;", ";", " \\", "\\", " ", "\t"])
        return text

    def mutated(self, text):
        chars = list(text)
        for _ in range(self.rng.randrange(1, 4)):
            at = self.rng.randrange(len(chars) + 1)
            roll = self.rng.random()
            if roll < 0.6 or not chars:
                chars.insert(at, self.pick(SPECIALS + PRINTABLE[:10]))
            elif roll < 0.8:
                del chars[min(at, len(chars) - 1)]
            else:
                chars.insert(at, chars[min(at, len(chars) - 1)])
        return "".join(chars)

    def file(self):
        lines = []
        if not self.fault(0.3):  # statements before any section, or a section first
            lines.append(f"config {self.type()} {self.name()}")
        for _ in range(self.rng.randrange(1, 9)):
            lines.append(self.line())
        text = self.line_end.join(lines)
        if not self.fault(0.2):
            text += self.line_end
        elif self.rng.random() < 0.3:  # a last command with nothing after it
            text += self.line_end + self.pick(COMMANDS)
        if self.fault(0.3):
            text = self.mutated(text)
        return text.encode("utf-8")


def generate(count, seed):
    """COUNT files as bytes, the same for the same SEED."""
    rng = random.Random(seed)
    return [FileMaker(rng, rng.choice([0.1, 0.3, 0.6, 1.0])).file() for _ in range(count)]
