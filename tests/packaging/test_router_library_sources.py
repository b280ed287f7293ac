"""scripts/build-real-libraries takes a library's source only from an
archive with the pinned sha256: one that differs is refused with a message
that names it, and nothing is built. Needs the archives (VANTREL_SOURCES);
without them the test is skipped (exit 77)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(TOP, "scripts", "build-real-libraries")
SOURCES = os.environ.get("VANTREL_SOURCES", "")


def pinned():
    """(name, url, commit, sha256) of each library, in build order."""
    with open(os.path.join(TOP, "router-libraries", "sources.tsv"), encoding="ascii") as f:
        return [tuple(line.rstrip("\n").split("\t")) for line in f if line.strip() and line[0] != "#"]


def archive_name(name, commit):
    return f"{name}-{commit[:12]}.tar.gz"


class PinnedSources(unittest.TestCase):
    def test_an_archive_that_differs_is_refused(self):
        name, _, commit, sha256 = pinned()[0]
        with tempfile.TemporaryDirectory() as scratch:
            downloads = os.path.join(scratch, "downloads")
            os.mkdir(downloads)
            archive = os.path.join(downloads, archive_name(name, commit))
            shutil.copyfile(os.path.join(SOURCES, archive_name(name, commit)), archive)
            with open(archive, "r+b") as f:
                f.seek(100)
                byte = f.read(1)
                f.seek(100)
                f.write(bytes([byte[0] ^ 1]))
            work = os.path.join(scratch, "work")
            done = subprocess.run([SCRIPT, work, downloads], capture_output=True, text=True, timeout=120)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn(f"{archive} has sha256 ", done.stderr)
            self.assertIn(f"not the pinned {sha256}: refusing it", done.stderr)
            self.assertFalse(os.path.exists(os.path.join(work, "prefix")))


if __name__ == "__main__":
    if not SOURCES or not os.path.isdir(SOURCES):
        print("skipped: no archives of the router's libraries (set VANTREL_SOURCES)", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)
