"""A SIGINT or SIGTERM ends the run by that signal within a fraction of a
second wherever it comes, not only while a download waits in the event
loop: during the signature check, while the CA files load, between
attempts and while the client connects, which on the router's libraries
happens outside the loop and carries on after a signal. Nothing reaches
standard output after it, and no further mirror is tried."""

import os
import random
import select
import signal
import tempfile
import time

import harness
from harness import Manifest, download_failed, header, keys, manifest, manifest_url, retrieving

KEYS = keys(8)
PROMPT = 1.0


def cpu_seconds(process):
    """The CPU time that PROCESS has used so far."""
    with open(f"/proc/{process.pid}/stat", encoding="ascii") as f:
        # the fields after the parenthesised command name; utime, stime
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class TerminationSignals(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.trust(KEYS, 1)
        self.good = manifest([KEYS[0]])
        self.next = self.mirror("next", self.good)

    def signalled(self, args, busy, number=signal.SIGTERM, **options):
        """Runs the binary with ARGS, sends NUMBER once BUSY(stderr so far,
        process) holds and a moment has passed, and returns the run's Result
        with the seconds from the signal to its end."""
        self.mark()
        process = harness.start(list(args), self.config, **options)
        try:
            stderr = self.read_until(process, busy)
            time.sleep(0.3)
            self.assertIsNone(process.poll(), "the run ended before the signal")
            process.send_signal(number)
            sent = time.monotonic()
            stdout, rest = process.communicate(timeout=10)
        finally:
            if process.poll() is None:
                process.kill()
                process.communicate()
        return harness.Result(process.returncode, stdout, stderr + rest.decode("utf-8", "surrogateescape"),
                              time.monotonic() - sent)

    def read_until(self, process, busy):
        stderr = b""
        deadline = time.monotonic() + 10
        while not busy(stderr.decode("utf-8", "surrogateescape"), process):
            self.assertLess(time.monotonic(), deadline, f"never busy; stderr so far: {stderr!r}")
            if select.select([process.stderr], [], [], 0.01)[0]:
                chunk = os.read(process.stderr.fileno(), 4096)
                self.assertTrue(chunk, f"the run ended early; stderr: {stderr!r}")
                stderr += chunk
        return stderr.decode("utf-8", "surrogateescape")

    def assertEndedBy(self, result, number, stderr):
        self.assertEqual((result.code, result.stderr, result.stdout), (-number, stderr, b""))
        self.assertLess(result.seconds, PROMPT)

    def test_during_the_signature_check(self):
        # 63 signatures of no key, each tried against all 8 keys, before
        # the one that verifies: seconds of work, then an accepted manifest.
        # Starting and downloading take a small part of the CPU time waited
        # for.
        rnd = random.Random(63)
        bogus = ["%0128x" % rnd.getrandbits(512) for _ in range(63)]
        signed = Manifest(header(), bogus + [KEYS[-1]])
        first = self.mirror("first", signed)
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                result = self.signalled([first, self.next], lambda _, process: cpu_seconds(process) > 0.3,
                                        number)
                self.assertEndedBy(result, number, retrieving(manifest_url(first)))
                self.assertEqual(self.requested(), [f"/first/{harness.MANIFEST}"])

    def test_while_the_ca_files_load(self):
        # Opening a FIFO blocks until a writer comes, which none does.
        store = tempfile.TemporaryDirectory(prefix="certs-")
        self.addCleanup(store.cleanup)
        os.mkfifo(os.path.join(store.name, "blocking.crt"))
        tls = self.server.url("/tls").replace("http://", "https://")
        started = retrieving(manifest_url(tls))
        result = self.signalled([tls, self.next], lambda stderr, _: stderr == started,
                                certificates=store.name)
        self.assertEndedBy(result, signal.SIGTERM, started)
        self.assertEqual(self.requested(), [])

    def test_while_the_client_connects(self):
        # On the router's libraries the name lookup and connect of the
        # first request run before the loop, those of a redirect inside one
        # of its callbacks; neither returns after a signal, only at the
        # client's time-out of five minutes.
        with harness.UnansweredPort() as port:
            unanswered = port.url("/unanswered")
            missing = self.mirror("missing", status=404)
            moved = self.mirror("moved", status=302, location=manifest_url(unanswered))
            first_request = (retrieving(manifest_url(missing)) + download_failed("HTTP error 404")
                             + retrieving(manifest_url(unanswered)))
            cases = {
                "the next attempt's request": (
                    [missing, unanswered, self.next], retrieving(manifest_url(unanswered)),
                    first_request),
                "a redirect": ([moved, self.next], retrieving(manifest_url(moved)),
                               retrieving(manifest_url(moved))),
            }
            for name, (args, started, stderr) in cases.items():
                with self.subTest(name):
                    result = self.signalled(args, lambda seen, _: started in seen and self.requested())
                    self.assertEndedBy(result, signal.SIGTERM, stderr)
                    self.assertNotIn(f"/next/{harness.MANIFEST}", self.requested())


if __name__ == "__main__":
    harness.main()
