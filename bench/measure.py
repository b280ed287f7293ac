#!/usr/bin/env python3
"""measure.py BUILD_DIR PREFIX [RUNS]

Runs the five measurements against the product and benchmarks in BUILD_DIR
(scripts/build with VANTREL_BENCH=ON), linked against the router's
libraries in PREFIX (scripts/build-real-libraries), and prints one Markdown
table of figures and ratios:
  1. receiver and parser against SHA-256 alone (in-process)
  2. signature counting against prepare and verify (in-process), and what
     stopping at the threshold saves against counting in full
  3. whole runs against a local mirror, alternating with peer.sh, and the
     instructions each executes
  4. peak memory of a 262143-byte manifest against -h
  5. the stripped binary's size and what it links
The binary runs through tests/support/launch.py, in a private mount
namespace that shows it its configuration on /etc/config. RUNS (default
21) is the number of whole runs of the tool and of peer.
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


def in_process(bench, fixture_dir):
    """Medians of the benchmarks, by name."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        done = subprocess.run([bench, f"--benchmark_repetitions={REPETITIONS}",
                               "--benchmark_enable_random_interleaving=true",
                               "--benchmark_report_aggregates_only=true",
                               f"--benchmark_out={out.name}", "--benchmark_out_format=json",
                               fixture_dir], stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"bench: vantrel_bench failed:\n{done.stderr}")
        with open(out.name, encoding="utf-8") as f:
            report = json.load(f)
    errors = [b["run_name"] for b in report["benchmarks"] if b.get("error_occurred")]
    if errors:
        sys.exit(f"bench: these benchmarks failed: {', '.join(errors)}")
    medians = {b["run_name"]: b for b in report["benchmarks"]
               if b.get("aggregate_name") == "median"}
    return medians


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


def load():
    """The load averages over 1, 5 and 15 minutes: the machine may be
    shared, and its load says how far the times can be trusted."""
    with open("/proc/loadavg", encoding="ascii") as f:
        return " ".join(f.read().split()[:3])


def met(ok):
    return "yes" if ok else "**no**"


def ms(value):
    return f"{value * 1e3:.2f} ms"


def arguments():
    parser = argparse.ArgumentParser(usage=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("prefix")
    parser.add_argument("runs", nargs="?", type=int, default=21)
    return parser.parse_args()


def main():
    options = arguments()
    build = os.path.abspath(options.build)
    prefix = os.path.abspath(options.prefix)
    tools = os.path.join(prefix, "bin")
    # where tests/support/launch.py finds the router's libraries
    os.environ["VANTREL_LIBRARY_DIR"] = os.path.join(prefix, "lib")
    binary = os.path.join(build, "src", "cli", "vantrel-fetch")
    bench = os.path.join(build, "bench", "vantrel_bench")

    load_before = load()
    with tempfile.TemporaryDirectory(prefix="vantrel-fixtures-") as fixture_dir:
        publics = fixtures.make(fixture_dir, tools)
        b = in_process(bench, fixture_dir)
        whole = whole_run.measure_runs(binary, fixture_dir, publics, tools, options.runs)
    size = whole_run.measure_size(binary)
    load_after = load()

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

    def instructions(s):
        return f"{s['median'] / 1e6:.2f} M ({s['min'] / 1e6:.2f}-{s['max'] / 1e6:.2f})"

    wall = whole["tool_wall"]["median"] / whole["peer_wall"]["median"]
    row(3, f"whole run, wall time, median (min-max) of {whole['runs']}, 4096-byte signed part",
        timing(whole["tool_wall"]), "peer.sh: " + timing(whole["peer_wall"]),
        f"{wall:.2f}", "<= 1", met(wall <= 1))
    row(3, "whole run, CPU time (user + system, children included)",
        timing(whole["tool_cpu"]), "peer.sh: " + timing(whole["peer_cpu"]),
        f"{whole['tool_cpu']['median'] / whole['peer_cpu']['median']:.2f}", "", "")
    row(3, f"whole run, instructions executed (callgrind; every process of peer.sh), median "
        f"(min-max) of {whole['counted_runs']}", instructions(whole["tool_instructions"]),
        "peer.sh: " + instructions(whole["peer_instructions"]),
        f"{whole['tool_instructions']['median'] / whole['peer_instructions']['median']:.2f}",
        "", "")

    signed_kib = whole["large_signed_bytes"] / 1024
    rss, heap = whole["rss_kib"], whole["heap_kib"]
    rss_above = rss["large"] - rss["help"] - signed_kib
    row(4, f"peak RSS, 262143-byte manifest (4096-byte: {rss['small']:.0f} KiB), "
        "the libraries included", f"{rss['large']:.0f} KiB", f"-h: {rss['help']:.0f} KiB",
        f"+{rss['large'] - rss['help']:.0f} KiB = signed part + {rss_above:.0f} KiB",
        f"< {MEMORY_TARGET_KIB} KiB above", met(rss_above < MEMORY_TARGET_KIB))
    heap_above = heap["large"] - heap["help"] - signed_kib
    row(4, f"peak heap (valgrind massif), same runs (4096-byte: {heap['small']:.0f} KiB)",
        f"{heap['large']:.0f} KiB", f"-h: {heap['help']:.0f} KiB",
        f"+{heap['large'] - heap['help']:.0f} KiB = signed part + {heap_above:.0f} KiB",
        f"< {MEMORY_TARGET_KIB} KiB above", met(heap_above < MEMORY_TARGET_KIB))

    row(5, "stripped binary, -Os and linked with --no-as-needed as OpenWrt builds and links",
        f"{size['stripped_bytes']} bytes", "links " + ", ".join(size["needed"]), "", "", "")

    print(f"vantrel-fetch benchmarks, {datetime.date.today()}, {machine()}, "
          f"load average {load_before} before and {load_after} after")
    print()
    print("| # | Measurement | Tool | Floor or reference | Ratio | Target | Met |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
