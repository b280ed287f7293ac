"""scripts/build-real-libraries builds nothing it did not check. Each test
runs a copy of the script in a tree of its own, beside a sources.tsv that
pins toy libraries under the names the script knows: archives made here
with their sha256, and upstreams that are local git repositories. A toy's
CMakeLists.txt installs one file that names what was built; a tree the
script must never build writes a marker file when it is configured."""

import hashlib
import io
import os
import shutil
import socket
import subprocess
import tarfile
import tempfile
import time
import unittest

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPT = os.path.join(TOP, "scripts", "build-real-libraries")
# the libraries as the script knows them, in the order it builds them
NAMES = ["libubox", "uci", "ustream-ssl", "uclient", "ecdsautils"]

GIT_IDENTITY = {
    "GIT_AUTHOR_NAME": "upstream", "GIT_AUTHOR_EMAIL": "upstream@example.invalid",
    "GIT_COMMITTER_NAME": "upstream", "GIT_COMMITTER_EMAIL": "upstream@example.invalid",
}


def toy(name, what):
    """A tree that installs share/NAME/built-from saying WHAT."""
    return {
        "CMakeLists.txt": "cmake_minimum_required(VERSION 3.10)\nproject(toy NONE)\n"
                          f"install(FILES built-from DESTINATION share/{name})\n",
        "built-from": what + "\n",
    }


def trap(marker):
    """A tree whose configuring writes MARKER."""
    return {
        "CMakeLists.txt": "cmake_minimum_required(VERSION 3.10)\nproject(toy NONE)\n"
                          f"file(WRITE \"{marker}\" \"configured\\n\")\n",
    }


def some_commit(text):
    """A 40-digit object id that no repository here holds."""
    return hashlib.sha1(text.encode()).hexdigest()


def git(directory, *args):
    return subprocess.run(["git", "-C", directory, *args], check=True, capture_output=True,
                          text=True, env={**os.environ, **GIT_IDENTITY}).stdout.strip()


class Upstream:
    """A local git repository; file:// is its clone URL."""

    def __init__(self, path):
        self.path = path
        self.url = "file://" + path
        os.makedirs(path)
        git(path, "init", "--quiet", "--initial-branch=main")

    def commit(self, files):
        for old in os.listdir(self.path):
            if old != ".git":
                os.remove(os.path.join(self.path, old))
        for name, text in files.items():
            with open(os.path.join(self.path, name), "w") as f:
                f.write(text)
        git(self.path, "add", "--all")
        git(self.path, "commit", "--quiet", "--message", "a commit")
        return git(self.path, "rev-parse", "HEAD")

    def head_on_branch(self, branch, commit):
        """A branch BRANCH at COMMIT, and HEAD on it: what a clone checks out."""
        git(self.path, "branch", "--force", branch, commit)
        git(self.path, "symbolic-ref", "HEAD", "refs/heads/" + branch)


class Layout:
    """T/scripts/build-real-libraries, T/router-libraries/sources.tsv, the
    download directory and the work directory, in SCRATCH."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.top = os.path.join(scratch, "T")
        os.makedirs(os.path.join(self.top, "scripts"))
        os.makedirs(os.path.join(self.top, "router-libraries"))
        shutil.copy(SCRIPT, os.path.join(self.top, "scripts", "build-real-libraries"))
        self.downloads = os.path.join(scratch, "downloads")
        os.mkdir(self.downloads)
        self.work = os.path.join(scratch, "work")
        self.marker = os.path.join(scratch, "marker")
        self.pins = {}

    def archive_path(self, name, commit):
        return os.path.join(self.downloads, f"{name}-{commit[:12]}.tar.gz")

    def archive(self, name, url="-", pinned_sha256=None, cut=None):
        """NAME's toy as an archive, pinned with its sha256 or PINNED_SHA256;
        CUT keeps only that many bytes of it."""
        commit = some_commit(name)
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode="w:gz") as tar:
            for file_name, text in toy(name, f"{name} from its archive").items():
                data = text.encode()
                member = tarfile.TarInfo(f"{name}-{commit[:12]}/{file_name}")
                member.size = len(data)
                tar.addfile(member, io.BytesIO(data))
        data = buffer.getvalue()[:cut]
        with open(self.archive_path(name, commit), "wb") as f:
            f.write(data)
        sha256 = hashlib.sha256(data).hexdigest()
        self.pins[name] = (url, commit, pinned_sha256 or sha256)
        return sha256

    def pin(self, name, url, commit, sha256=None):
        self.pins[name] = (url, commit, sha256 or hashlib.sha256(name.encode()).hexdigest())

    def upstream(self, name):
        return Upstream(os.path.join(self.scratch, "upstream", name))

    def run(self, timeout=120, env=None):
        with open(os.path.join(self.top, "router-libraries", "sources.tsv"), "w") as f:
            f.write("# name\tupstream\tcommit\tsha256 of the archive\n")
            for name in NAMES:
                f.write("\t".join((name, *self.pins[name])) + "\n")
        return subprocess.run([os.path.join(self.top, "scripts", "build-real-libraries"),
                               self.work, self.downloads],
                              capture_output=True, text=True, timeout=timeout, env=env)

    def tree(self, name):
        return os.path.join(self.work, "src", f"{name}-{self.pins[name][1][:12]}")

    def built_from(self, name):
        with open(os.path.join(self.work, "prefix", "share", name, "built-from")) as f:
            return f.read()

    def built_nothing(self):
        return not any(os.path.exists(os.path.join(self.work, d))
                       for d in ("prefix", "build", "ustream-openssl"))


class RouterLibrarySources(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory(prefix="library sources ")
        self.addCleanup(scratch.cleanup)
        self.layout = Layout(scratch.name)

    def test_every_library_from_its_archive(self):
        for name in NAMES:
            self.layout.archive(name)
        done = self.layout.run()
        self.assertEqual(done.returncode, 0, done.stderr)
        for name in NAMES:
            self.assertEqual(self.layout.built_from(name), f"{name} from its archive\n")
        with open(os.path.join(self.layout.work, "ustream-openssl", "share", "ustream-ssl",
                               "built-from")) as f:
            self.assertEqual(f.read(), "ustream-ssl from its archive\n")

    def test_an_archive_that_differs_from_its_pin_is_refused(self):
        # the last one, so that every other source is in place: still
        # nothing may be built
        for name in NAMES[:-1]:
            self.layout.archive(name)
        pinned = hashlib.sha256(b"what was pinned").hexdigest()
        found = self.layout.archive("ecdsautils", pinned_sha256=pinned)
        done = self.layout.run()
        self.assertEqual(done.returncode, 1, done.stderr)
        archive = self.layout.archive_path("ecdsautils", some_commit("ecdsautils"))
        self.assertIn(f"{archive} has sha256 {found}, not the pinned {pinned}: refusing it",
                      done.stderr)
        self.assertTrue(self.layout.built_nothing(), done.stderr)
        self.assertFalse(os.path.exists(self.layout.tree("ecdsautils")))

    def test_an_archive_that_does_not_unpack_whole_is_not_kept(self):
        # pinned as it is, so only the unpacking can tell
        for name in NAMES[:-1]:
            self.layout.archive(name)
        self.layout.archive("ecdsautils", cut=-30)
        done = self.layout.run()
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("ecdsautils-" + some_commit("ecdsautils")[:12] + ".tar.gz does not unpack",
                      done.stderr)
        self.assertFalse(os.path.exists(self.layout.tree("ecdsautils")))
        self.assertTrue(self.layout.built_nothing(), done.stderr)

    def cloned_uclient(self):
        """Archives for all but uclient, which comes from an upstream."""
        for name in NAMES:
            if name != "uclient":
                self.layout.archive(name)
        return self.layout.upstream("uclient")

    def test_a_branch_named_as_the_pinned_commit_is_not_what_is_built(self):
        upstream = self.cloned_uclient()
        pinned = upstream.commit(toy("uclient", "uclient at the pinned commit"))
        other = upstream.commit(trap(self.layout.marker))
        # the name a checkout of the bare id would take for a branch
        upstream.head_on_branch(pinned, other)
        self.layout.pin("uclient", upstream.url, pinned)

        done = self.layout.run()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(self.layout.marker), done.stderr)
        self.assertEqual(self.layout.built_from("uclient"), "uclient at the pinned commit\n")
        tree = self.layout.tree("uclient")
        self.assertEqual(git(tree, "rev-parse", "HEAD"), pinned)
        self.assertTrue(os.path.exists(os.path.join(tree, ".complete")))

    def test_a_clone_without_the_pinned_commit_is_not_built(self):
        upstream = self.cloned_uclient()
        upstream.commit(toy("uclient", "uclient at another commit"))
        other = upstream.commit(trap(self.layout.marker))
        missing = some_commit("a commit the upstream does not have")
        upstream.head_on_branch(missing, other)
        self.layout.pin("uclient", upstream.url, missing)

        done = self.layout.run()
        self.assertNotEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"the clone of {upstream.url} has no commit {missing} checked out", done.stderr)
        self.assertFalse(os.path.exists(self.layout.marker), done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.layout.tree("uclient"), ".complete")))
        self.assertTrue(self.layout.built_nothing(), done.stderr)

    def test_a_clone_left_at_another_commit_is_made_and_built_again(self):
        # as a build before the pinned commit was checked may have left it:
        # the clone at the upstream's HEAD, marked complete, built, installed
        # and stamped as the pinned commit
        upstream = self.cloned_uclient()
        pinned = upstream.commit(toy("uclient", "uclient at the pinned commit"))
        upstream.commit(trap(self.layout.marker))
        self.layout.pin("uclient", upstream.url, pinned)
        tree = self.layout.tree("uclient")
        os.makedirs(os.path.dirname(tree))
        subprocess.run(["git", "clone", "--quiet", upstream.url, tree], check=True)
        open(os.path.join(tree, ".complete"), "w").close()
        installed = os.path.join(self.layout.work, "prefix", "share", "uclient")
        os.makedirs(installed)
        with open(os.path.join(installed, "built-from"), "w") as f:
            f.write("uclient at the upstream's HEAD\n")
        # installed a day ago: cmake leaves a file of the same time in place
        a_day_ago = time.time() - 86400
        os.utime(os.path.join(installed, "built-from"), (a_day_ago, a_day_ago))
        with open(os.path.join(self.layout.work, "prefix", ".built-uclient"), "w") as f:
            f.write(f"native {pinned}\n")

        done = self.layout.run()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(self.layout.marker), done.stderr)
        self.assertEqual(self.layout.built_from("uclient"), "uclient at the pinned commit\n")
        self.assertEqual(git(tree, "rev-parse", "HEAD"), pinned)

    def test_sources_that_cannot_be_had_are_named_in_one_message(self):
        # a port bound and never listened on refuses at once
        closed = socket.socket()
        self.addCleanup(closed.close)
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        for name in NAMES[:-1]:
            self.layout.pin(name, f"http://127.0.0.1:{port}/{name}.git", some_commit(name))
        self.layout.pin("ecdsautils", "-", some_commit("ecdsautils"))
        env = {key: value for key, value in os.environ.items() if "proxy" not in key.lower()}

        started = time.monotonic()
        done = self.layout.run(timeout=30, env=env)
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(done.returncode, 3, done.stderr)
        for name in NAMES:
            url, commit, sha256 = self.layout.pins[name]
            self.assertIn(f"{name}-{commit[:12]}.tar.gz (sha256 {sha256})", done.stderr)
            if url != "-":
                self.assertIn(f"a clone of {url} at {commit}", done.stderr)
        self.assertIn("ecdsautils-" + some_commit("ecdsautils")[:12] + ".tar.gz (sha256 "
                      + self.layout.pins["ecdsautils"][2] + "): no clone URL, the archive is its "
                      "only source", done.stderr)
        self.assertIn(f"Put the archives into {self.layout.downloads}", done.stderr)
        self.assertIn("VANTREL_SOURCES", done.stderr)
        self.assertTrue(self.layout.built_nothing(), done.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
