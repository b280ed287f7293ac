"""Whole-process figures: vantrel-fetch against a local mirror side by side
with peer.sh, peak memory, and the binary's size and libraries, for each
build given."""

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


def host_build(binary):
    """Starts the host build's BINARY: its stand-in of libuci reads the
    configuration directory from UCI_CONFIG_DIR. The result, as for
    real_library_build, takes the arguments, the configuration directory
    and the measuring command that runs the binary, and gives argv and
    environment."""
    def start(args, config_dir, wrapper):
        return [*wrapper, binary, *args], dict(os.environ, UCI_CONFIG_DIR=config_dir)
    return start


def real_library_build(binary):
    """Starts a BINARY linked against the router's real libraries, as the
    tests do: real libuci reads only /etc/config, so the configuration is
    bound there in a private mount namespace, and the measuring command runs
    inside it."""
    if not launch.REAL_LIBRARIES:
        sys.exit("bench: the real-library binary is run with VANTREL_LIBRARIES=real and "
                 "VANTREL_LIBRARY_DIR=<prefix>/lib in the environment, as bench/run sets them")

    def start(args, config_dir, wrapper):
        argv, _, env = launch.command(binary, args, config_dir, wrapper=wrapper)
        return argv, env
    return start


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


def reported(start, args, config_dir, stdout_path, wrapper, report, what):
    """Runs the tool through START under the measuring command WRAPPER,
    which writes REPORT: the exit status and the report's words."""
    if os.path.exists(report):
        os.remove(report)
    argv, env = start(args, config_dir, wrapper)
    status = run(argv, stdout_path, env)[0]
    if not os.path.exists(report):
        failed(what, status, stdout_path, " before the binary ran")
    with open(report, encoding="ascii") as f:
        return status, f.read().split()


def timed_tool(start, args, config_dir, stdout_path, what):
    """Exit status, wall seconds and CPU seconds of the binary alone."""
    report = stdout_path + ".time"
    words = reported(start, args, config_dir, stdout_path,
                     [sys.executable, TIMED_RUN, report], report, what)[1]
    return int(words[0]), float(words[1]), float(words[2])


def peak_rss(start, args, config_dir, stdout_path, what):
    """Exit status and peak resident set in KiB of the binary. GNU time
    starts it: a process's peak counts the process it was exec'd from, and
    a copy of this Python would hide the figure."""
    report = stdout_path + ".rss"
    status, words = reported(start, args, config_dir, stdout_path,
                             [TIME, "-f", "%M", "-o", report], report, what)
    # a nonzero status puts a line of its own before the figure
    return status, int(words[-1])


def heap_peak_kib(start, args, config_dir, work, what):
    """Peak of the heap over a run of the binary, blocks and allocator
    overhead, from valgrind's massif; unlike the peak RSS it leaves out the
    pages of the shared libraries."""
    out = os.path.join(work, "massif.out")
    stdout_path = os.path.join(work, "massif.stdout")
    if os.path.exists(out):
        os.remove(out)
    argv, env = start(args, config_dir, ["valgrind", "--tool=massif", f"--massif-out-file={out}"])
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


def spread(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values)}


def measure_runs(builds, fixtures, publics, runs):
    """Whole runs of every build in BUILDS (a name for each build's start,
    from host_build or real_library_build) and of peer.sh, in turns,
    and each build's peak memory."""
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

        def tool_run(name):
            what = f"vantrel-fetch ({name})"
            return checked(timed_tool(builds[name], [], small_dir, out, what), what, out,
                           small_signed)

        def peer_run():
            return checked(run(peer, out, os.environ), "peer.sh", out, small_signed)

        # one of each first, so that none pays for cold caches in the figures
        for name in builds:
            tool_run(name)
        peer_run()
        tool_runs = {name: [] for name in builds}
        peer_runs = []
        for _ in range(runs):
            for name in builds:
                tool_runs[name].append(tool_run(name))
            peer_runs.append(peer_run())

        rss = {name: {"help": [], "small": [], "large": []} for name in builds}
        for _ in range(5):
            for name, start in builds.items():
                what = f"vantrel-fetch ({name})"
                status, kib = peak_rss(start, ["-h"], small_dir, out, what + " -h")
                if status != 0:
                    failed(what + " -h", status, out, "")
                rss[name]["help"].append(kib)
                rss[name]["small"].append(checked(peak_rss(start, [], small_dir, out, what),
                                                  what, out, small_signed)[1])
                rss[name]["large"].append(checked(peak_rss(start, [], large_dir, out, what),
                                                  what, out, large_signed)[1])
        figures = {}
        for name, start in builds.items():
            what = f"vantrel-fetch ({name})"
            figures[name] = {
                "tool_wall": spread([r[1] for r in tool_runs[name]]),
                "tool_cpu": spread([r[2] for r in tool_runs[name]]),
                "help_rss_kib": statistics.median(rss[name]["help"]),
                "small_rss_kib": statistics.median(rss[name]["small"]),
                "large_rss_kib": statistics.median(rss[name]["large"]),
                "help_heap_kib": heap_peak_kib(start, ["-h"], small_dir, work, what + " -h"),
                "large_heap_kib": heap_peak_kib(start, [], large_dir, work, what),
                "small_heap_kib": heap_peak_kib(start, [], small_dir, work, what),
            }
    finally:
        mirror.stop()
        shutil.rmtree(work, ignore_errors=True)

    return {
        "runs": runs,
        "peer_wall": spread([r[1] for r in peer_runs]),
        "peer_cpu": spread([r[2] for r in peer_runs]),
        "large_signed_bytes": len(large_signed),
        "builds": figures,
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
