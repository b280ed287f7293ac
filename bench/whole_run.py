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

from timed_run import timed

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.join(HERE, "..", "tests", "support")
sys.path.insert(0, SUPPORT)
import launch  # noqa: E402

MIRROR_SERVER = os.path.join(SUPPORT, "mirror_server.py")
PEER = os.path.join(HERE, "peer.sh")
TIMED_RUN = os.path.join(HERE, "timed_run.py")
TIME = "/usr/bin/time"
THRESHOLD = 2
MEMORY_RUNS = 5
# Instruction counts of a process hardly vary from run to run; a few runs
# show that they do not.
COUNTED_RUNS = 3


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


def tool_command(binary, args, config_dir, wrapper):
    """argv and environment that run BINARY as the tests run it: real
    libuci reads only /etc/config, so the configuration is bound there in a
    private mount namespace, and the measuring command WRAPPER runs inside
    it, so that it measures the binary alone, not the namespace's set-up."""
    argv, _, env = launch.command(binary, args, config_dir, wrapper=wrapper)
    return argv, env


def run(argv, stdout_path, env):
    """Runs ARGV to the end with standard output to STDOUT_PATH and standard
    error beside it: exit status, wall seconds, and CPU seconds (user and
    system, its children included)."""
    actions = [(os.POSIX_SPAWN_OPEN, 0, os.devnull, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, stdout_path + ".err",
                os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
    return timed(argv, env, actions)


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


def failed(what, status, stdout_path, detail):
    with open(stdout_path + ".err", encoding="utf-8", errors="replace") as f:
        sys.exit(f"bench: {what} exited with {status}{detail}:\n{f.read()}")


def checked(result, what, stdout_path, expected):
    status = result[0]
    with open(stdout_path, "rb") as f:
        printed = f.read()
    if status != 0 or printed != expected:
        failed(what, status, stdout_path,
               f" and printed {len(printed)} bytes instead of the {len(expected)} signed bytes")
    return result


def reported(binary, args, config_dir, stdout_path, wrapper, report, what):
    """Runs the tool under the measuring command WRAPPER, which writes
    REPORT: the exit status and the report's words."""
    if os.path.exists(report):
        os.remove(report)
    argv, env = tool_command(binary, args, config_dir, wrapper)
    status = run(argv, stdout_path, env)[0]
    if not os.path.exists(report):
        failed(what, status, stdout_path, " before the binary ran")
    with open(report, encoding="ascii") as f:
        return status, f.read().split()


def timed_tool(binary, args, config_dir, stdout_path, what):
    """Exit status, wall seconds and CPU seconds of the binary alone."""
    report = stdout_path + ".time"
    words = reported(binary, args, config_dir, stdout_path,
                     [sys.executable, TIMED_RUN, report], report, what)[1]
    return int(words[0]), float(words[1]), float(words[2])


def peak_rss(binary, args, config_dir, stdout_path, what):
    """Exit status and peak resident set in KiB of the binary. GNU time
    starts it: a process's peak counts the process it was exec'd from, and
    a copy of this Python would hide the figure."""
    report = stdout_path + ".rss"
    status, words = reported(binary, args, config_dir, stdout_path,
                             [TIME, "-f", "%M", "-o", report], report, what)
    # a nonzero status puts a line of its own before the figure
    return status, int(words[-1])


def heap_peak_kib(binary, args, config_dir, work, what):
    """Peak of the heap over a run of the binary, blocks and allocator
    overhead, from valgrind's massif; unlike the peak RSS it leaves out the
    pages of the shared libraries."""
    out = os.path.join(work, "massif.out")
    stdout_path = os.path.join(work, "massif.stdout")
    if os.path.exists(out):
        os.remove(out)
    argv, env = tool_command(binary, args, config_dir,
                             ["valgrind", "--tool=massif", f"--massif-out-file={out}"])
    status = run(argv, stdout_path, env)[0]
    if status != 0 or not os.path.exists(out):
        failed(f"{what} under massif", status, stdout_path, "")
    peak = 0
    with open(out, encoding="utf-8") as f:
        for line in f:
            name, _, value = line.strip().partition("=")
            if name == "mem_heap_B":
                blocks = int(value)
            elif name == "mem_heap_extra_B":
                peak = max(peak, blocks + int(value))
    return peak / 1024


def callgrind(out_dir, trace_children):
    return ["valgrind", "--tool=callgrind", f"--trace-children={trace_children}",
            f"--callgrind-out-file={out_dir}/callgrind.%p"]


def counted_instructions(out_dir):
    """Instructions executed by every process that wrote a callgrind file
    into OUT_DIR, together; the directory is emptied."""
    total = 0
    for name in os.listdir(out_dir):
        with open(os.path.join(out_dir, name), encoding="utf-8") as f:
            summaries = [int(line.split()[1]) for line in f if line.startswith("summary:")]
        if len(summaries) != 1:
            sys.exit(f"bench: callgrind's {name} has no single summary line")
        total += summaries[0]
        os.remove(os.path.join(out_dir, name))
    return total


def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def measure_runs(binary, fixtures, publics, tools, runs):
    """Whole runs of BINARY and of peer.sh in turns, both processes' counts
    of instructions, and the binary's peak memory. TOOLS is the directory
    of the ecdsautils programs the peer uses."""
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
        small_dir = uci_dir(work, "small", mirror.url("small"), publics)
        large_dir = uci_dir(work, "large", mirror.url("large"), publics)
        peer = ["/bin/sh", PEER, mirror.url("small"), str(THRESHOLD), *publics]
        # the router's ecdsaverify, on the same libecdsautil as the tool
        peer_env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
        what = "vantrel-fetch"

        def tool_run():
            return checked(timed_tool(binary, [], small_dir, out, what), what, out, small_signed)

        def peer_run():
            return checked(run(peer, out, peer_env), "peer.sh", out, small_signed)

        # one of each first, so that none pays for cold caches in the figures
        tool_run()
        peer_run()
        tool_runs, peer_runs = [], []
        for _ in range(runs):
            tool_runs.append(tool_run())
            peer_runs.append(peer_run())

        counts = os.path.join(work, "callgrind")
        os.makedirs(counts)
        tool_counts, peer_counts = [], []
        for _ in range(COUNTED_RUNS):
            argv, env = tool_command(binary, [], small_dir, callgrind(counts, "no"))
            checked(run(argv, out, env), what + " under callgrind", out, small_signed)
            tool_counts.append(counted_instructions(counts))
            checked(run(callgrind(counts, "yes") + peer, out, peer_env),
                    "peer.sh under callgrind", out, small_signed)
            peer_counts.append(counted_instructions(counts))

        rss = {"help": [], "small": [], "large": []}
        for _ in range(MEMORY_RUNS):
            status, kib = peak_rss(binary, ["-h"], small_dir, out, what + " -h")
            if status != 0:
                failed(what + " -h", status, out, "")
            rss["help"].append(kib)
            rss["small"].append(checked(peak_rss(binary, [], small_dir, out, what),
                                        what, out, small_signed)[1])
            rss["large"].append(checked(peak_rss(binary, [], large_dir, out, what),
                                        what, out, large_signed)[1])
        heap = {
            "help": heap_peak_kib(binary, ["-h"], small_dir, work, what + " -h"),
            "small": heap_peak_kib(binary, [], small_dir, work, what),
            "large": heap_peak_kib(binary, [], large_dir, work, what),
        }
    finally:
        mirror.stop()
        shutil.rmtree(work, ignore_errors=True)

    return {
        "runs": runs,
        "tool_wall": spread([r[1] for r in tool_runs]),
        "tool_cpu": spread([r[2] for r in tool_runs]),
        "peer_wall": spread([r[1] for r in peer_runs]),
        "peer_cpu": spread([r[2] for r in peer_runs]),
        "counted_runs": COUNTED_RUNS,
        "tool_instructions": spread(tool_counts),
        "peer_instructions": spread(peer_counts),
        "large_signed_bytes": len(large_signed),
        "rss_kib": {name: statistics.median(values) for name, values in rss.items()},
        "heap_kib": heap,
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
