#!/usr/bin/env python3
"""measure.py BUILD_DIR SYSTEM_BUILD_DIR [--real REAL_BUILD_DIR] [RUNS]

Runs the five measurements against a Release build in BUILD_DIR (made with
VANTREL_BENCH=ON) and prints one Markdown table of figures and ratios:
  1. receiver and parser against SHA-256 alone (in-process), also with
     nettle's SHA instructions turned off, as on a router's CPU
  2. signature counting against prepare and verify (in-process), and what
     stopping at the threshold saves against counting in full
  3. whole runs against a local mirror, alternating with peer.sh
  4. peak memory of a 262143-byte manifest against -h
  5. the stripped binary's size and what it links, for this build and for
     the system-libraries build in SYSTEM_BUILD_DIR (scripts/build-system-libraries)
With --real, the binary in REAL_BUILD_DIR, linked against the router's real
libraries (scripts/build-on-real-libraries), gets the rows of 3, 4 and 5
too. It runs through tests/support/launch.py, so VANTREL_LIBRARIES=real and
VANTREL_LIBRARY_DIR=<prefix>/lib must be in the environment, as bench/run
sets them.
RUNS (default 21) is the number of whole runs of each build and of peer.
"""

import argparse
import datetime
import json
import os
import platform
import subprocess
import sys
import tempfile

import fixtures
import whole_run

# Each in-process benchmark times the tool and its floor in turns, and runs
# this many times, interleaved at random with the others; the medians count.
REPETITIONS = 5
PARSE_TARGET = 0.8
SIGNATURE_TARGET = 1.05
MEMORY_TARGET_KIB = 1024
HOST = "host build"
REAL = "real-library build"


def in_process(bench, fixture_dir, *options, env=None):
    """Medians of the benchmarks, by name, and what the run wrote to
    standard error."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run([bench, f"--benchmark_repetitions={REPETITIONS}",
                               "--benchmark_enable_random_interleaving=true",
                               "--benchmark_report_aggregates_only=true",
                               f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                               *options, fixture_dir], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, env=env)
        if done.returncode != 0:
            sys.exit(f"bench: vantrel_bench failed:\n{done.stderr}")
        with open(out.name, encoding="utf-8") as f:
            report = json.load(f)
    errors = [b["run_name"] for b in report["benchmarks"] if b.get("error_occurred")]
    if errors:
        sys.exit(f"bench: these benchmarks failed: {', '.join(errors)}")
    medians = {b["run_name"]: b for b in report["benchmarks"]
               if b.get("aggregate_name") == "median"}
    return medians, done.stderr


def without_sha_instructions(bench, fixture_dir):
    """The parsing benchmarks again with nettle told to ignore the CPU's
    SHA instructions, which router CPUs lack; None when this nettle cannot
    be told."""
    env = dict(os.environ, NETTLE_FAT_OVERRIDE="none", NETTLE_FAT_VERBOSE="1")
    medians, log = in_process(bench, fixture_dir, "--benchmark_filter=^parse_and_hash/", env=env)
    return medians if "not using sha_ni" in log else None


def seconds(b):
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["cpu_time"] * scale


def counted(count, one, many):
    return f"{count} {one if count == 1 else many}"


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo", encoding="utf-8") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{os.cpu_count()} x {model}, {platform.system()} {platform.release()}"


def met(ok):
    return "yes" if ok else "**no**"


def ms(value):
    return f"{value * 1e3:.2f} ms"


def arguments():
    parser = argparse.ArgumentParser(usage=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("system_build")
    parser.add_argument("runs", nargs="?", type=int, default=21)
    parser.add_argument("--real")
    return parser.parse_intermixed_args()


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    runs = options.runs
    binary = os.path.join(build, "src", "cli", "vantrel-fetch")
    system_binary = os.path.join(os.path.abspath(options.system_build), "product", "src", "cli",
                                 "vantrel-fetch")
    bench = os.path.join(build, "bench", "vantrel_bench")
    builds = {HOST: whole_run.host_build(binary)}
    if options.real:
        real_binary = os.path.join(os.path.abspath(options.real), "src", "cli", "vantrel-fetch")
        builds[REAL] = whole_run.real_library_build(real_binary)

    with tempfile.TemporaryDirectory(prefix="vantrel-fixtures-") as fixture_dir:
        publics = fixtures.make(fixture_dir)
        b = in_process(bench, fixture_dir)[0]
        plain_sha = without_sha_instructions(bench, fixture_dir)
        whole = whole_run.measure_runs(builds, fixture_dir, publics, runs)
    size = whole_run.measure_size(binary)
    system_size = whole_run.measure_size(system_binary)
    real_size = whole_run.measure_size(real_binary) if options.real else None

    rows = []

    def row(number, what, tool, reference, ratio, target, ok):
        rows.append(f"| {number} | {what} | {tool} | {reference} | {ratio} | {target} | {ok} |")

    for signed in fixtures.SIGNED_SIZES:
        paired = b[f"parse_and_hash/{signed}"]
        ratio = paired["floor_per_tool"]
        goal = signed == fixtures.SIGNED_SIZES[-1]
        row(1, f"parse and hash, {signed}-byte signed part, 3 signatures, reads of 2048",
            f"{signed / paired['tool_s'] / 1e6:.0f} MB/s ({paired['tool_s'] / signed * 1e9:.2f} ns/byte)",
            f"SHA-256 alone: {signed / paired['floor_s'] / 1e6:.0f} MB/s",
            f"{ratio:.2f}", f">= {PARSE_TARGET}" if goal else "(linearity)",
            met(ratio >= PARSE_TARGET) if goal else "")

    if plain_sha is None:
        row(1, "the same without SHA instructions", "not measured: this nettle has no "
            "NETTLE_FAT_OVERRIDE", "", "", "", "")
    else:
        signed = fixtures.SIGNED_SIZES[-1]
        paired = plain_sha[f"parse_and_hash/{signed}"]
        row(1, f"the same, {signed} bytes, SHA-256 without the CPU's SHA instructions",
            f"{signed / paired['tool_s'] / 1e6:.0f} MB/s",
            f"SHA-256 alone: {signed / paired['floor_s'] / 1e6:.0f} MB/s",
            f"{paired['floor_per_tool']:.2f}", "", "")

    row(2, "one prepare (ecdsa_verify_prepare_legacy), mean over 8 signatures",
        ms(seconds(b["one_prepare"])), "", "", "", "")
    row(2, "one verify (ecdsa_verify_legacy), mean over 8 x 8 pairs",
        ms(seconds(b["one_verify"])), "", "", "", "")
    def signature_cases(prefix):
        """(n, m, threshold) and the medians of the benchmarks named PREFIX/n:N/m:M/t:T."""
        return sorted((tuple(int(part.split(":")[1]) for part in name.split("/")[1:]), paired)
                      for name, paired in b.items() if name.startswith(prefix + "/"))

    def operations(paired):
        return (f"{counted(int(paired['prepares']), 'prepare', 'prepares')} + "
                f"{counted(int(paired['verifies']), 'verify', 'verifies')}")

    def counting_row(what, paired):
        ratio = 1 / paired["floor_per_tool"]
        row(2, what, ms(paired["tool_s"]), f"{operations(paired)}: {ms(paired['floor_s'])}",
            f"{ratio:.3f}", f"<= {SIGNATURE_TARGET}", met(ratio <= SIGNATURE_TARGET))

    for (n, m, t), paired in signature_cases("count_valid_signatures"):
        counting_row(f"count_valid_signatures, {counted(n, 'signature', 'signatures')}, "
                     f"{counted(m, 'key', 'keys')}, threshold {t}", paired)
    for (n, m, t), paired in signature_cases("early_stop"):
        counting_row(f"count_valid_signatures stopping early, {n} signatures, {m} keys "
                     f"(each signature's key first), threshold {t}", paired)
        full = b[f"full_count/n:{n}/m:{m}/t:{t}"]
        row(2, f"the same counted in full ({operations(full)}, ecdsa_verify_list_legacy); "
            "ratio: stopping early / in full", ms(seconds(full)),
            f"saved: {ms(seconds(full) - paired['tool_s'])}",
            f"{paired['tool_s'] / seconds(full):.2f}", "", "")

    def timing(s):
        return f"{ms(s['median'])} ({s['min'] * 1e3:.1f}-{s['max'] * 1e3:.1f})"

    peer_wall, peer_cpu = whole["peer_wall"], whole["peer_cpu"]
    for name, figures in whole["builds"].items():
        wall = figures["tool_wall"]["median"] / peer_wall["median"]
        cpu = figures["tool_cpu"]["median"] / peer_cpu["median"]
        row(3, f"whole run, {name}, wall time, median (min-max) of {whole['runs']}, "
            "4096-byte signed part", timing(figures["tool_wall"]), "peer.sh: " + timing(peer_wall),
            f"{wall:.2f}", "<= 1", met(wall <= 1))
        row(3, f"whole run, {name}, CPU time (user + system, children included)",
            timing(figures["tool_cpu"]), "peer.sh: " + timing(peer_cpu), f"{cpu:.2f}", "", "")

    signed_kib = whole["large_signed_bytes"] / 1024
    for name, figures in whole["builds"].items():
        help_rss, large_rss = figures["help_rss_kib"], figures["large_rss_kib"]
        rss_above = large_rss - help_rss - signed_kib
        # The host build's RSS grows by pages of libcurl and OpenSSL that a
        # download touches, which a router's libraries do not have: there the
        # target is judged on the heap, the tool's own memory. The real
        # libraries' RSS is what a router gives the tool, and is judged too.
        judged = name == REAL
        row(4, f"peak RSS, {name}, 262143-byte manifest (4096-byte: "
            f"{figures['small_rss_kib']:.0f} KiB), the build's libraries included",
            f"{large_rss:.0f} KiB", f"-h: {help_rss:.0f} KiB",
            f"+{large_rss - help_rss:.0f} KiB = signed part + {rss_above:.0f} KiB",
            f"< {MEMORY_TARGET_KIB} KiB above" if judged else "",
            met(rss_above < MEMORY_TARGET_KIB) if judged else "")
    for name, figures in whole["builds"].items():
        help_heap, large_heap = figures["help_heap_kib"], figures["large_heap_kib"]
        heap_above = large_heap - help_heap - signed_kib
        row(4, f"peak heap (valgrind massif), {name}, same runs (4096-byte: "
            f"{figures['small_heap_kib']:.0f} KiB)", f"{large_heap:.0f} KiB",
            f"-h: {help_heap:.0f} KiB", f"+{large_heap - help_heap:.0f} KiB = signed part "
            f"+ {heap_above:.0f} KiB", f"< {MEMORY_TARGET_KIB} KiB above",
            met(heap_above < MEMORY_TARGET_KIB))

    def size_row(what, figures):
        row(5, what, f"{figures['stripped_bytes']} bytes", "links " + ", ".join(figures["needed"]),
            "", "", "")

    size_row("stripped binary (host build)", size)
    size_row("stripped binary (system-libraries build on the stand-ins, -Os and linked "
             "with --no-as-needed as OpenWrt builds and links)", system_size)
    if real_size is not None:
        size_row("stripped binary (real-library build, the same flags, on the router's "
                 "libraries built from their pinned sources)", real_size)

    print(f"vantrel-fetch benchmarks, {datetime.date.today()}, {machine()}")
    print()
    print("| # | Measurement | Tool | Floor or reference | Ratio | Target | Met |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
