"""Runs of the binary measured for wall time and peak resident memory, and
the bounds that every hostile case is held to.

Peak memory is compared with an ordinary accepted run measured the same way
in the same build, so that a sanitized build, whose every run is larger, is
judged against its own ordinary run."""

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import launch  # noqa: E402
from harness import Result  # noqa: E402

# A hostile case must end this soon...
SECONDS_LIMIT = 5.0
# ...and stay this close to the ordinary run's peak. Four MiB is room for
# the buffers of a body that arrives faster than it is read, but not for a
# body, or the attempts' memory, kept whole.
MEMORY_MARGIN_KIB = 4 * 1024


# The child's peak comes from GNU time, not from Python's own wait4: a
# process forked from Python starts with the interpreter's resident pages,
# and that high-water mark survives the exec, so wait4 would report
# Python's size. GNU time is small, and its child inherits only that.
TIME = "/usr/bin/time"


def run_under_time(args, config_path, timeout, **options):
    """Runs the binary with ARGS and the configuration in CONFIG_PATH under
    GNU time (with launch.command's OPTIONS), killing it after TIMEOUT
    seconds: (exit status, stdout, stderr text, seconds, what GNU time
    wrote, whether it was killed)."""
    if not os.access(TIME, os.X_OK):
        raise AssertionError(f"{TIME} (Debian package time) is needed to measure peak memory")
    with tempfile.NamedTemporaryFile(prefix="usage-") as usage:
        command, _, env = launch.command(harness.binary(), args, config_path, **options,
                                         wrapper=[TIME, "-f", "%M", "-o", usage.name])
        # AddressSanitizer keeps freed blocks in a quarantine of 256 MiB,
        # which a run that frees much fills whatever it keeps; a small one
        # leaves the peak to what the run holds. Other builds ignore it.
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "quarantine_size_mb=1"]))
        began = time.monotonic()
        process = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, start_new_session=True)
        killed = False
        try:
            stdout, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            stdout, stderr = process.communicate()
            killed = True
        seconds = time.monotonic() - began
        figures = usage.read().decode()
    return process.returncode, stdout, stderr.decode("utf-8", "surrogateescape"), seconds, figures, killed


def measured_run(args, config, timeout=60, **options):
    """Runs the binary with ARGS and the configuration CONFIG (as harness.run
    does, with launch.command's OPTIONS) and returns its Result and its peak resident memory in KiB."""
    code, stdout, stderr, seconds, figures, killed = run_under_time(args, config.path, timeout, **options)
    if killed:
        raise AssertionError(f"vantrel-fetch {' '.join(args)} still ran after {timeout} s")
    # a nonzero status puts a line of its own before the figure
    return Result(code, stdout, stderr, seconds), int(figures.split()[-1])


_ordinary_peak = []


def ordinary_peak_kib():
    """The peak of an ordinary accepted run of this build: a small manifest
    signed by one key, from one mirror. Measured once per process, as the
    larger of two runs."""
    if not _ordinary_peak:
        key, = harness.keys(1)
        body = harness.manifest([key])
        config = harness.UciConfig()
        try:
            config.write("vantrel", harness.site(pubkey=[key], good_signatures="1"))
            with harness.MirrorServer({f"/ok/{harness.MANIFEST}": {"body": body.body().decode()}}) as server:
                peaks = []
                for _ in range(2):
                    result, peak = measured_run([server.url("/ok")], config)
                    if result.code != 0:
                        raise AssertionError(f"the ordinary run failed: {result}")
                    peaks.append(peak)
        finally:
            config.cleanup()
        _ordinary_peak.append(max(peaks))
    return _ordinary_peak[0]


class BoundedTestCase(harness.MirrorTestCase):
    """A mirror test case whose runs are measured and held to the bounds."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.ordinary_kib = ordinary_peak_kib()

    def bounded_fetch(self, *args, seconds=SECONDS_LIMIT, label=None, **options):
        """Runs the binary and asserts the bounds; prints the figures."""
        self.mark()
        result, peak = measured_run(args, self.config, timeout=max(60, 4 * seconds), **options)
        print(f"{label or self.id().rsplit('.', 1)[-1]}: {result.seconds:.2f} s, "
              f"peak {peak / 1024:.1f} MiB (ordinary run {self.ordinary_kib / 1024:.1f} MiB)",
              flush=True)
        self.assertLess(result.seconds, seconds, "time bound")
        self.assertLessEqual(peak, self.ordinary_kib + MEMORY_MARGIN_KIB, "memory bound")
        return result
