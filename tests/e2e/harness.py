"""What the end-to-end tests share: keys and signatures made by Debian's
ecdsautils, manifest bodies, UCI configuration files, runs of the built
binary, and a test case that owns one scripted mirror per class."""

import datetime
import os
import select
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from dataclasses import dataclass, field

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import launch  # noqa: E402
from mirror import MirrorServer  # noqa: E402

MANIFEST = "vantrel.manifest"

USAGE = (
    "\nUsage: vantrel-fetch [options] [<mirror> ...]\n\n"
    "Downloads <mirror>/vantrel.manifest, verifies signatures and header\n"
    "and prints the verified part before '---' to stdout.\n\n"
    "Possible options are:\n"
    "  -h, --help           Show this help.\n\n"
    "  <mirror> ...         Override the mirror URLs given in the configuration. If\n"
    "                       specified, these are not shuffled.\n\n"
    "Exit codes: 0 verified, 1 config error, 2 no manifest, 3 rejected.\n\n")

EXHAUSTED = "vantrel-fetch: no manifest found on any mirror\n"
USER_AGENT = "Orlith vantrel (using libuclient)"


def error(text):
    return f"vantrel-fetch: error: {text}\n"


def warning(text):
    return f"vantrel-fetch: warning: {text}\n"


def retrieving(url):
    return f"vantrel-fetch: retrieving {url} ...\n"


def download_failed(text):
    return warning(f"error downloading manifest: {text}")


def key_warning(kind, position, text):
    """The warning about the key entry at POSITION (from 1) of its list,
    KIND "invalid" or "duplicate": the entry's length and at most eight of
    its first characters, never more than half of it, escaped."""
    shown = text[:min(8, len(text) // 2)].encode("utf-8", "surrogateescape")
    escaped = "".join(chr(b) if 0x20 <= b <= 0x7e else f"\\x{b:02x}" for b in shown)
    length = len(text.encode("utf-8", "surrogateescape"))
    return warning(f"ignoring {kind} public key entry {position} ({length} characters, starting '{escaped}')")


def invalid_key(position, text):
    return key_warning("invalid", position, text)


def too_few(url, count, threshold):
    return warning(f"manifest {url} only carried {count} valid signatures, {threshold} are required")


def manifest_url(mirror):
    return f"{mirror}/{MANIFEST}"


# A port that refuses connections ------------------------------------------

_refusing = []


def refusing_port():
    """A port on 127.0.0.1 that refuses every connection: bound, never
    listened on, and kept so for the rest of the process, so that no other
    test's server can be given it meanwhile."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    _refusing.append(s)
    return s.getsockname()[1]


# Keys and signatures ------------------------------------------------------

@dataclass(frozen=True)
class Key:
    secret: str
    public: str


def _tool(args, stdin_text):
    done = subprocess.run(args, input=stdin_text.encode() + b"\n", capture_output=True, check=True)
    return done.stdout.decode().strip()


def make_key(secret=None):
    secret = secret or _tool(["ecdsakeygen", "-s"], "")
    return Key(secret, _tool(["ecdsakeygen", "-p"], secret))


_key_pool = []


def keys(count):
    """The first COUNT keys of this process's pool, made on first use."""
    while len(_key_pool) < count:
        _key_pool.append(make_key())
    return _key_pool[:count]


# The secret 0 belongs to the identity point: anyone can sign for it.
IDENTITY = Key("00" * 32, "00" * 31 + "80")

_signatures = {}


def sign(key, data):
    """ecdsasign's signature of DATA (the exact bytes the tool hashes)."""
    cached = _signatures.get((key.secret, data))
    if cached:
        return cached
    with tempfile.NamedTemporaryFile() as f:
        f.write(data)
        f.flush()
        signature = _tool(["ecdsasign", f.name], key.secret)
    _signatures[(key.secret, data)] = signature
    return signature


# Manifests ------------------------------------------------------------------

def timestamp(offset_seconds):
    """Now plus OFFSET_SECONDS, written as a manifest header value."""
    moment = datetime.datetime.fromtimestamp(time.time() + offset_seconds, datetime.timezone.utc)
    return moment.strftime("%Y-%m-%d %H:%M:%S+00:00")


def header(format="1", date=-3600, expires=86400):
    """FORMAT, DATE and EXPIRES lines. DATE and EXPIRES take an offset from
    now in seconds or a literal text; None leaves a line out."""
    lines = []
    if format is not None:
        lines.append("FORMAT=" + format)
    for name, value in (("DATE", date), ("EXPIRES", expires)):
        if value is not None:
            lines.append(f"{name}=" + (timestamp(value) if isinstance(value, int) else value))
    return lines


def _bytes(line):
    return line if isinstance(line, bytes) else line.encode("utf-8", "surrogateescape")


@dataclass
class Manifest:
    """A manifest body. LINES are the signed part, each without its newline
    (a trailing "\\r" stays part of its line). SIGNATURE_AREA holds the lines
    after "---": a Key stands for its signature of the signed part, a
    function makes the line from the signed part, text is sent as it is."""
    lines: list
    signature_area: list = field(default_factory=list)
    separator: bool = True
    final_newline: bool = True

    def signed(self):
        """The signed part: what is hashed, and what an accepted run prints."""
        return b"".join(_bytes(line) + b"\n" for line in self.lines)

    def body(self):
        lines = [_bytes(line) for line in self.lines]
        if self.separator:
            lines.append(b"---")
            signed = self.signed()
            for entry in self.signature_area:
                if isinstance(entry, Key):
                    entry = sign(entry, signed)
                elif callable(entry):
                    entry = entry(signed)
                lines.append(_bytes(entry))
        text = b"\n".join(lines)
        return text + b"\n" if self.final_newline and lines else text


def manifest(signers=(), extra=(), **header_fields):
    """A well-formed, current manifest signed by SIGNERS, with EXTRA lines
    after the header."""
    return Manifest(header(**header_fields) + list(extra), list(signers))


# UCI configuration ------------------------------------------------------------

def _quote(value):
    if "'" not in value:
        return f"'{value}'"
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def section(type_, name, **options):
    """One UCI section: a text value is an option, a list or tuple a list."""
    lines = [f"config {type_} {_quote(name)}"]
    for option, value in options.items():
        if value is None:
            continue
        if isinstance(value, (list, tuple)):
            lines += [f"\tlist {option} {_quote(entry)}" for entry in value]
        else:
            lines.append(f"\toption {option} {_quote(value)}")
    return "\n".join(lines) + "\n"


def site(mirror=None, pubkey=None, good_signatures=None, type_="vantrel", name="settings"):
    """The package vantrel. Keys may be given as Key objects."""
    return section(type_, name, mirror=mirror, pubkey=_key_texts(pubkey), good_signatures=good_signatures)


def kestrune(mirror=None, pubkey=None, good_signatures=None, branch="stable", branch_type="branch"):
    """The package kestrune: settings.branch set to BRANCH, and a section
    "stable" of type BRANCH_TYPE with the three options."""
    return (section("kestrune", "settings", branch=branch)
            + section(branch_type, "stable", mirror=mirror, pubkey=_key_texts(pubkey),
                      good_signatures=good_signatures))


def _key_texts(entries):
    if entries is None or isinstance(entries, str):
        return entries
    return [entry.public if isinstance(entry, Key) else entry for entry in entries]


class UciConfig:
    """A configuration directory: the packages the binary reads."""

    def __init__(self):
        self._dir = tempfile.TemporaryDirectory(prefix="uci-")
        self.path = self._dir.name

    def write(self, package, text):
        with open(os.path.join(self.path, package), "wb") as f:
            f.write(_bytes(text))

    def cleanup(self):
        self._dir.cleanup()


# Running the binary -------------------------------------------------------------

def binary():
    path = os.environ.get("VANTREL_FETCH")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("set VANTREL_FETCH to the built vantrel-fetch binary")
    return path


def binary_ulong_max():
    """ULONG_MAX where the binary runs, the value strtoul saturates to: on
    Linux an unsigned long is as wide as the ELF class says, 32 or 64 bits."""
    with open(binary(), "rb") as f:
        elf_class = f.read(5)[4]
    return 2 ** {1: 32, 2: 64}[elf_class] - 1


@dataclass
class Result:
    code: int
    stdout: bytes
    stderr: str
    seconds: float


CERTIFICATE_STORE = "/etc/ssl/certs"


def _command(args, config, uptime, certificates, options):
    """Command and environment; with UPTIME, the binary sees that text as
    /proc/uptime, with CERTIFICATES, that directory as /etc/ssl/certs,
    inside a private mount namespace. OPTIONS go to launch.command."""
    mounts = []
    if uptime is not None:
        fake = os.path.join(config.path, ".uptime")
        with open(fake, "w", encoding="ascii") as f:
            f.write(uptime)
        mounts.append((fake, "/proc/uptime"))
    if certificates is not None:
        mounts.append((certificates, CERTIFICATE_STORE))
    return launch.command(binary(), args, config.path, mounts, **options)


def start(args, config, stdout=subprocess.PIPE, uptime=None, certificates=None, **options):
    """Starts the binary; OPTIONS are those of launch.command: no_tls,
    clock_speed, short_client_timeout, wall_clock, environment."""
    command, executable, env = _command(args, config, uptime, certificates, options)
    return subprocess.Popen(command, executable=executable, env=env, stdin=subprocess.DEVNULL,
                            stdout=stdout, stderr=subprocess.PIPE)


def finish(process, began, timeout):
    stdout, stderr = process.communicate(timeout=timeout)
    return Result(process.returncode, stdout or b"",
                  stderr.decode("utf-8", "surrogateescape"), time.monotonic() - began)


def run(args, config, timeout=20, stdout=subprocess.PIPE, uptime=None, certificates=None, **options):
    """Runs the binary to its end. The exit code is negative for a signal;
    stderr is decoded so that raw bytes the tool should have escaped stay
    distinguishable from their escapes."""
    began = time.monotonic()
    process = start(args, config, stdout, uptime, certificates, **options)
    try:
        return finish(process, began, timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise


def fill_queue(listener):
    """A connection of its own that fills the queue of LISTENER, listening
    with a backlog of 0: the kernel drops every further SYN, so a connect to
    it waits for as long as the client lets it. For the caller to close."""
    filler = socket.socket()
    filler.setblocking(False)
    filler.connect_ex(listener.getsockname())
    if not select.select([], [filler], [], 5)[1]:
        raise RuntimeError("the filling connection was not queued")
    return filler


class UnansweredPort:
    """A port on 127.0.0.1 that listens and never accepts, its queue filled
    (fill_queue). A context manager."""

    def __enter__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(0)
        self._filler = fill_queue(self._listener)
        return self

    def __exit__(self, *exc):
        self._filler.close()
        self._listener.close()

    def url(self, path=""):
        return f"http://127.0.0.1:{self._listener.getsockname()[1]}{path}"


# The test case ------------------------------------------------------------------

class MirrorTestCase(unittest.TestCase):
    """One scripted mirror per class; each test gets its own routes, its own
    configuration directory and its own slice of the request log."""

    maxDiff = None

    @classmethod
    def setUpClass(cls):
        binary()
        cls._files = tempfile.TemporaryDirectory(prefix="bodies-")
        cls.server = MirrorServer()
        cls.server.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.server.__exit__(None, None, None)
        cls._files.cleanup()

    def setUp(self):
        self.routes = {}
        self.server.set_routes(self.routes)
        self.mark()
        self.config = UciConfig()
        self.addCleanup(self.config.cleanup)

    def serve(self, path, body=b"", **response):
        """Scripts the answer to PATH; BODY is bytes or a Manifest."""
        if isinstance(body, Manifest):
            body = body.body()
        name = os.path.join(self._files.name, f"{len(os.listdir(self._files.name))}.body")
        with open(name, "wb") as f:
            f.write(body)
        self.routes[path] = dict(response, body_file=name)
        self.server.set_routes(self.routes)

    def mirror(self, name, body=b"", **response):
        """A mirror base URL whose manifest is BODY; returns the base URL."""
        base = self.server.url("/" + name)
        self.serve(f"/{name}/{MANIFEST}", body, **response)
        return base

    def mark(self):
        """Starts a new slice of the request log."""
        self._log_mark = len(self.server.requests())

    def requested(self):
        """Paths asked for, in order, since the last run began."""
        return [entry["path"] for entry in self.server.requests()[self._log_mark:]]

    def trust(self, keys_, threshold, mirrors=None):
        """Site settings with these keys and this threshold."""
        self.config.write("vantrel", site(mirror=mirrors, pubkey=keys_, good_signatures=str(threshold)))

    def fetch(self, *args, **options):
        self.mark()
        return run(args, self.config, **options)

    def assertRun(self, result, code, stderr, stdout=b""):
        self.assertEqual((result.code, result.stderr, result.stdout), (code, stderr, stdout))

    def assertAccepted(self, result, mirror, body, stderr_between=""):
        """Exit 0 with exactly the signed part printed."""
        self.assertRun(result, 0, retrieving(manifest_url(mirror)) + stderr_between, body.signed())

    def assertNoManifest(self, result, mirror, *messages):
        """The only mirror gave no manifest: its messages, then exhaustion."""
        self.assertRun(result, 2, retrieving(manifest_url(mirror)) + "".join(messages) + EXHAUSTED)


def main():
    """Entry point of a test file: exit code non-zero on any failure."""
    unittest.main(module="__main__", verbosity=2)
