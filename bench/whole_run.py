"""Whole-process figures: vantrel-fetch against a local mirror side by side
with peer.sh, peak memory, and the binary's size and libraries."""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIRROR_SERVER = os.path.join(HERE, "..", "tests", "support", "mirror_server.py")
PEER = os.path.join(HERE, "peer.sh")
THRESHOLD = 2


class Mirror:
    """mirror_server.py on 127.0.0.1, serving each manifest at
    /NAME/vantrel.manifest."""

    def __init__(self, work, manifests):
        routes = os.path.join(work, "routes.json")
        with open(routes, "w", encoding="utf-8") as f:
            json.dump({f"/{name}/vantrel.manifest": {"body_file": path}
                       for name, path in manifests.items()}, f)
        port_file = os.path.join(work, "port")
        self.process = subprocess.Popen(
            [sys.executable, MIRROR_SERVER, "--routes", routes, "--port-file", port_file])
        deadline = time.monotonic() + 10
        while not os.path.exists(port_file):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                sys.exit("bench: the mirror server did not start")
            time.sleep(0.02)
        with open(port_file, encoding="ascii") as f:
            self.base = f"http://127.0.0.1:{int(f.read())}"

    def url(self, name):
        return f"{self.base}/{name}"

    def stop(self):
        self.process.terminate()
        self.process.wait()


def run(argv, stdout_path, env=None):
    """Runs ARGV to the end: exit status, wall seconds, and CPU seconds (user
    and system, its children included)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, stdout_path + ".err",
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, env if env is not None else os.environ,
                         file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime


def peak_rss(argv, stdout_path, env=None):
    """Exit status and peak resident set in KiB of ARGV. GNU time starts it:
    a process's peak counts the process it was exec'd from, and a copy of
    this Python would hide the figure."""
    report = stdout_path + ".rss"
    status = run(["/usr/bin/time", "-f", "%M", "-o", report, *argv], stdout_path, env)[0]
    with open(report, encoding="ascii") as f:
        return status, int(f.read().split()[-1])


def heap_peak_kib(argv, env, work):
    """Peak of the heap over a run of ARGV, blocks and allocator overhead,
    from valgrind's massif; unlike the peak RSS it leaves out the pages of
    the shared libraries."""
    out = os.path.join(work, "massif.out")
    subprocess.run(["valgrind", "--tool=massif", f"--massif-out-file={out}", *argv],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = 0
    with open(out, encoding="utf-8") as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            if name == "mem_heap_B":
                blocks = int(value)
            elif name == "mem_heap_extra_B":
                peak = max(peak, blocks + int(value))
    return peak / 1024


def uci_dir(work, name, mirror, publics):
    directory = os.path.join(work, "uci-" + name)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "vantrel"), "w", encoding="ascii") as f:
        f.write("config vantrel 'settings'\n")
        f.write(f"\tlist mirror '{mirror}'\n")
        for key in publics:
            f.write(f"\tlist pubkey '{key}'\n")
        f.write(f"\toption good_signatures '{THRESHOLD}'\n")
    return directory


def checked(result, what, stdout_path, expected):
    status = result[0]
    with open(stdout_path, "rb") as f:
        printed = f.read()
    if status != 0 or printed != expected:
        with open(stdout_path + ".err", encoding="utf-8", errors="replace") as f:
            sys.exit(f"bench: {what} exited with {status} and printed {len(printed)} bytes "
                     f"instead of the {len(expected)} signed bytes:\n{f.read()}")
    return result


def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def measure_runs(binary, fixtures, publics, runs):
    work = tempfile.mkdtemp(prefix="vantrel-bench-")
    small = os.path.join(fixtures, "signed-4096")
    large = os.path.join(fixtures, "signed-262143")
    mirror = Mirror(work, {"small": small + ".manifest", "large": large + ".manifest"})
    try:
        with open(small, "rb") as f:
            small_signed = f.read()
        with open(large, "rb") as f:
            large_signed = f.read()
        out = os.path.join(work, "out")
        small_env = dict(os.environ, UCI_CONFIG_DIR=uci_dir(work, "small", mirror.url("small"), publics))
        large_env = dict(os.environ, UCI_CONFIG_DIR=uci_dir(work, "large", mirror.url("large"), publics))
        tool = [binary]
        peer = ["/bin/sh", PEER, mirror.url("small"), str(THRESHOLD), *publics]

        # one of each first, so neither pays for cold caches in the figures
        checked(run(tool, out, small_env), "vantrel-fetch", out, small_signed)
        checked(run(peer, out), "peer.sh", out, small_signed)
        tool_runs, peer_runs = [], []
        for _ in range(runs):
            tool_runs.append(checked(run(tool, out, small_env), "vantrel-fetch", out, small_signed))
            peer_runs.append(checked(run(peer, out), "peer.sh", out, small_signed))

        help_rss, small_rss, large_rss = [], [], []
        for _ in range(5):
            status, rss = peak_rss([binary, "-h"], out)
            if status != 0:
                sys.exit(f"bench: vantrel-fetch -h exited with {status}")
            help_rss.append(rss)
            small_rss.append(checked(peak_rss(tool, out, small_env), "vantrel-fetch", out,
                                     small_signed)[1])
            large_rss.append(checked(peak_rss(tool, out, large_env), "vantrel-fetch", out,
                                     large_signed)[1])
        help_heap = heap_peak_kib([binary, "-h"], None, work)
        large_heap = heap_peak_kib(tool, large_env, work)
        small_heap = heap_peak_kib(tool, small_env, work)
    finally:
        mirror.stop()
        shutil.rmtree(work, ignore_errors=True)

    return {
        "runs": runs,
        "tool_wall": spread([r[1] for r in tool_runs]),
        "peer_wall": spread([r[1] for r in peer_runs]),
        "tool_cpu": spread([r[2] for r in tool_runs]),
        "peer_cpu": spread([r[2] for r in peer_runs]),
        "help_rss_kib": statistics.median(help_rss),
        "small_rss_kib": statistics.median(small_rss),
        "large_rss_kib": statistics.median(large_rss),
        "help_heap_kib": help_heap,
        "large_heap_kib": large_heap,
        "small_heap_kib": small_heap,
        "large_signed_bytes": len(large_signed),
    }


def measure_size(binary):
    with tempfile.TemporaryDirectory() as work:
        stripped = os.path.join(work, "vantrel-fetch")
        subprocess.run(["strip", "-o", stripped, binary], check=True)
        size = os.path.getsize(stripped)
    dynamic = subprocess.run(["readelf", "-d", binary], check=True, capture_output=True,
                             text=True).stdout
    needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines()
              if "(NEEDED)" in line]
    return {"stripped_bytes": size, "needed": needed}
