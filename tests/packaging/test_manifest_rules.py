"""sign-manifest and check-manifest against vantrel-fetch itself. Each
manifest of the table is written as a publisher writes it and signed by
Alice and Bob in turn with sign-manifest, or, where sign-manifest refuses,
with ecdsasign directly, as the script did before it read manifests as
routers do. Then vantrel-fetch, trusting both keys and needing both, fetches
it from a local mirror, and check-manifest judges it for the same keys and
threshold: its exit status must be the tool's, and the tool's the table's."""

import datetime
import os
import re
import sys
import tempfile
import unittest
from dataclasses import dataclass

import signing

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402

ALICE, BOB = harness.keys(2)
BODY = "firmware router-x 1.2.3 sha256=0f3a"
# a router that has just booted, for which a DATE in the future holds the
# manifest back
SHORT_UPTIME = "120.00 240.00\n"


def moment(offset):
    return (datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=offset))


def written(offset, form="%Y-%m-%d %H:%M:%S+00:00"):
    """Now plus OFFSET seconds in FORM."""
    return moment(offset).strftime(form)


def hour_24(offset):
    """Now plus OFFSET seconds written as an hour past 23 of the day before."""
    at = moment(offset)
    return f"{at - datetime.timedelta(days=1):%Y-%m-%d} {at.hour + 24}:{at:%M:%S}+00:00"


def offset_99_99(offset):
    """Now plus OFFSET seconds written with an offset of +99:99."""
    return f"{moment(offset) + datetime.timedelta(hours=99, minutes=99):%Y-%m-%d %H:%M:%S}+99:99"


def header(date=-3600, expires=86400, format="1"):
    return harness.header(format=format, date=date, expires=expires)


@dataclass
class Row:
    name: str
    lines: list
    code: int
    # sign-manifest refuses with this error, or signs with this warning;
    # check-manifest reports the same text
    refused: str = None
    warned: str = None
    # lines an editor leaves after the first signature
    appended: tuple = ()
    # bytes a mirror serves after the last signature, which sign-manifest
    # never sees, and what check-manifest says of them
    trailer: bytes = b""
    noted: str = None


ROWS = [
    # what routers accept
    Row("a current manifest", header() + [BODY], 0),
    # an hour ago and in an hour: either offset taken the wrong way round
    # moves one past now
    Row("header lines anywhere, offsets other than UTC",
        [BODY, "EXPIRES=" + written(3600 - 5 * 3600, "%Y-%m-%d %H:%M:%S-05:00"), "FORMAT=1",
         "DATE=" + written(0, "%Y-%m-%d %H:%M:%S+01:00")], 0),
    Row("a blank line after the signatures", header() + [BODY], 0,
        warned="routers ignore it, warning \"garbage in signature area: \"", appended=("",)),
    Row("a later FORMAT line", header() + [BODY, "FORMAT=2"], 0, warned="another FORMAT line"),
    Row("an unreadable DATE line, then a readable one",
        ["FORMAT=1", "DATE=yesterday", "DATE=" + written(-3600), "EXPIRES=" + written(86400), BODY],
        0, warned="routers cannot read DATE=yesterday and use line 3 instead"),
    Row("two readable DATE lines", header() + [BODY, "DATE=" + written(3600)], 0,
        warned="line 5 of '{path}': another DATE line; routers use the one on line 2"),
    Row("a blank after DATE=", header(date=" " + written(-3600)) + [BODY], 0,
        warned="is not written as YYYY-MM-DD hh:mm:ss+hh:mm"),
    Row("blanks before the numbers", header(date=written(-3600, "%Y- %m- %d  %H: %M: %S+ 00: 00"))
        + [BODY], 0, warned="is not written as YYYY-MM-DD hh:mm:ss+hh:mm"),
    Row("date and time run together", header(date=written(-3600, "%Y-%m-%d%H:%M:%S+00:00"))
        + [BODY], 0, warned="is not written as YYYY-MM-DD hh:mm:ss+hh:mm"),
    Row("EXPIRES in an hour, at 24 o'clock and later", header(expires=hour_24(3600)) + [BODY], 0,
        warned="has fields out of their ranges"),
    Row("EXPIRES in an hour, with offset +99:99", header(expires=offset_99_99(3600)) + [BODY], 0,
        warned="has fields out of their ranges"),
    # whatever a router drops of it, the signatures before it are read whole
    Row("a NUL byte in a line after the signatures", header() + [BODY], 0,
        trailer=b"junk\0more", noted="warning: line 8 of '{path}' holds a NUL byte"),
    Row("a carriage return in a body line only", header() + [BODY + "\r"], 0,
        refused="line 4 of '{path}' holds a carriage return"),
    Row("a byte-order mark before a comment line", ["\ufeff# manifest"] + header() + [BODY], 0,
        refused="line 1 of '{path}' holds a byte-order mark"),

    # what the clock rule holds back or rejects
    Row("DATE in the future", header(date=3600, expires=7200) + [BODY], 2,
        warned="seconds in the future: routers take their clock for wrong"),
    # the year -001 wraps to 4294967295, whose seconds need more than the
    # 53 bits of a double
    Row("DATE in the year -001, EXPIRES a second later",
        header(date="-001-01-01 00:00:00+00:00", expires="-001-01-01 00:00:01+00:00") + [BODY], 2,
        warned="DATE (line 2, 4294967295-01-01 00:00:00 UTC) lies"),
    Row("already expired", header(date=-7200, expires=-3600) + [BODY], 3, warned="has passed"),
    Row("EXPIRES an hour ago, at 24 o'clock and later",
        header(date=-7200, expires=hour_24(-3600)) + [BODY], 3, warned="has passed"),
    Row("EXPIRES half an hour ago, with offset +99:99",
        header(date=-7200, expires=offset_99_99(-1800)) + [BODY], 3, warned="has passed"),

    # what every router rejects
    Row("Windows line endings", [line + "\r" for line in header() + [BODY]], 3,
        refused="line 1 of '{path}' holds a carriage return (and so do 3 more lines)"),
    Row("a byte-order mark before FORMAT", ["\ufeffFORMAT=1"] + header(format=None) + [BODY], 3,
        refused="line 1 of '{path}' holds a byte-order mark"),
    Row("DATE in ISO 8601 form", header(date=written(-3600, "%Y-%m-%dT%H:%M:%SZ")) + [BODY], 3,
        refused="line 2 of '{path}': vantrel-fetch cannot read DATE="),
    Row("DATE without offset", header(date=written(-3600, "%Y-%m-%d %H:%M:%S")) + [BODY], 3,
        refused="line 2 of '{path}': vantrel-fetch cannot read DATE="),
    Row("DATE alone", header(date=written(-3600, "%Y-%m-%d")) + [BODY], 3,
        refused="write it as YYYY-MM-DD hh:mm:ss+hh:mm (date -u '+%Y-%m-%d %H:%M:%S+00:00'"),
    Row("a blank for the offset's sign",
        header(date=written(-3600, "%Y-%m-%d %H:%M:%S 00:00")) + [BODY], 3,
        refused="vantrel-fetch cannot read DATE="),
    Row("a year of five digits", header(date="2" + written(-3600)) + [BODY], 3,
        refused="vantrel-fetch cannot read DATE="),
    Row("no EXPIRES", header(expires=None) + [BODY], 3, refused="has no EXPIRES= line before '---'"),
    Row("a minus sign in the day", header(date=written(-3600, "%Y-%m--1 %H:%M:%S+00:00")) + [BODY],
        3, refused="is not after DATE"),
    Row("EXPIRES before DATE", header(date=-3600, expires=-7200) + [BODY], 3,
        refused="is not after DATE"),
    Row("EXPIRES equal to DATE", header(date="2026-12-01 12:00:00+01:00",
                                        expires="2026-12-01 11:00:00+00:00") + [BODY], 3,
        refused="is not after DATE"),
    Row("FORMAT=2", header(format="2") + [BODY], 3,
        refused="the first FORMAT line reads FORMAT=2; vantrel-fetch supports only FORMAT=1"),
    Row("FORMAT=2 before FORMAT=1", ["FORMAT=2"] + header() + [BODY], 3,
        refused="the first FORMAT line reads FORMAT=2"),
    Row("no FORMAT", header(format=None) + [BODY], 3, refused="has no FORMAT= line before '---'"),

    # what routers do not read to the end: they try the next mirror
    Row("a line of 2048 characters", header() + ["x" * 2048], 2,
        refused="line 4 of '{path}' has 2048 characters"),
    Row("a signed part of 263000 bytes", header() + ["b" * 999] * 263, 2,
        refused="bytes before '---', more than the 262143 bytes vantrel-fetch reads"),
]


def lines_of(text):
    return text.decode().splitlines()


class ManifestTable(harness.MirrorTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.keys_dir = tempfile.TemporaryDirectory(prefix="publisher keys ")
        cls.secrets = []
        for name, key in [("alice", ALICE), ("bob", BOB)]:
            path = os.path.join(cls.keys_dir.name, name + ".secret")
            with open(path, "w") as f:
                f.write(key.secret + "\n")
            cls.secrets.append(path)

    @classmethod
    def tearDownClass(cls):
        cls.keys_dir.cleanup()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.trust([ALICE, BOB], 2)
        self.scratch = tempfile.TemporaryDirectory(prefix="publisher ")
        self.addCleanup(self.scratch.cleanup)

    def assert_said(self, level, text, stderr):
        said = [line for line in lines_of(stderr) if line.startswith(f"sign-manifest: {level}: ")]
        self.assertTrue(any(text in line for line in said), stderr.decode())

    def publish(self, row, path):
        """Signs in turn as the publishers would; returns what sign-manifest
        said."""
        signed_part = "".join(line + "\n" for line in row.lines).encode()
        with open(path, "wb") as f:
            f.write(signed_part)
        first = signing.sign(self.secrets[0], path)
        with open(path, "ab") as f:
            f.write("".join(line + "\n" for line in row.appended).encode())
        second = signing.sign(self.secrets[1], path)

        if row.refused:
            message = row.refused.format(path=path)
            for run in (first, second):
                self.assertEqual(run.returncode, 1, run.stderr.decode())
                self.assert_said("error", message, run.stderr)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), signed_part)
            with open(path, "wb") as f:
                f.write(signed_part + b"---\n" + harness.sign(ALICE, signed_part).encode() + b"\n"
                        + harness.sign(BOB, signed_part).encode() + b"\n")
        else:
            for run in (first, second):
                self.assertEqual(run.returncode, 0, run.stderr.decode())
        said = first.stderr + second.stderr
        if row.warned:
            self.assert_said("warning", row.warned.format(path=path), said)
        elif not row.refused:
            self.assertNotIn(b"warning", said)
        return said

    def test_the_scripts_and_the_tool_judge_alike(self):
        for number, row in enumerate(ROWS):
            with self.subTest(row.name):
                future = row.code == 2 and row.warned
                path = os.path.join(self.scratch.name, f"{number}.manifest")
                said = self.publish(row, path)
                with open(path, "ab") as f:
                    f.write(row.trailer)

                with open(path, "rb") as f:
                    mirror = self.mirror(f"row{number}", f.read())
                fetched = self.fetch(mirror, uptime=SHORT_UPTIME if future else None)
                self.assertEqual(fetched.code, row.code, fetched.stderr)
                if not row.refused and fetched.code == 3:
                    # signed although every router rejects it: only with the warning
                    self.assertIn(b"has passed", said)

                checked = signing.check(path, 2, [ALICE.public, BOB.public])
                report = checked.stdout.decode()
                self.assertEqual(checked.returncode, fetched.code, report)
                self.assertIn((row.refused or row.warned or "").format(path=path), report)
                if row.noted:
                    self.assertIn(row.noted.format(path=path), report)
                # the tool's own words, where the check quotes them
                quoted = re.search(r'routers say "([^"]*)"', lines_of(checked.stdout)[-1])
                if quoted:
                    self.assertIn(quoted.group(1).replace("<mirror>", mirror), fetched.stderr)


if __name__ == "__main__":
    harness.main()
