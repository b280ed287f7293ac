#!/usr/bin/env python3
"""Runs the built binary against hostile mirrors drawn from a seed and holds
every run to what its case allows (cases.py, model.py, oracle.py).

Usage: soak.py [--seed N] [--cases N] [--jobs N] [--case I]...

The environment is that of the other tests that run the binary
(VANTREL_FETCH, VANTREL_LIBRARY_DIR, VANTREL_FAST_CLOCK and, for the second
TLS variant, VANTREL_OPENSSL_TLS_LIBRARY); scripts/soak sets it up. Each
failing case is printed with the command that replays it alone; the last
line sums the run up. The exit status is 1 when any case failed."""

import argparse
import concurrent.futures
import functools
import hashlib
import json
import os
import random
import re
import subprocess
import sys
import tempfile
import time
import traceback
from dataclasses import dataclass

HERE = os.path.dirname(os.path.abspath(__file__))
for folder in ("../e2e", "../hostile", "../support"):
    sys.path.insert(0, os.path.join(HERE, folder))
sys.path.insert(0, HERE)
import cases  # noqa: E402
import harness  # noqa: E402
import launch  # noqa: E402
import measure  # noqa: E402
import oracle  # noqa: E402
from certificates import Authority  # noqa: E402
from hostile_server import script_name  # noqa: E402

SERVER = os.path.join(HERE, "hostile_server.py")
# A run still going after this long is killed and counted as wrong.
KILL_SECONDS = 60


@dataclass
class PoolEntry:
    signed: bytes
    signatures: dict
    valid: dict


def soak_keys():
    """The pool's keys, the same in every run: their secrets are fixed."""
    keys = {}
    for name in cases.KEY_NAMES:
        secret = hashlib.sha256(f"vantrel soak key {name}".encode()).hexdigest()
        keys[name] = harness.make_key(secret)
    keys[cases.IDENTITY] = harness.IDENTITY
    return keys


def make_pool(keys, now):
    pool = {}
    for name, lines in cases.manifest_pool(now).items():
        signed = cases.signed_text(lines)
        signatures = {signer: harness.sign(key, signed).lower().encode() for signer, key in keys.items()}
        valid = {(signed, signature): signer for signer, signature in signatures.items()}
        pool[name] = PoolEntry(signed, signatures, valid)
    return pool


class Soak:
    """The shared parts of a soak run: keys, manifests, certificates, the
    server and the bounds, the same for every seed. A context manager."""

    def __enter__(self):
        harness.binary()
        self._dir = tempfile.TemporaryDirectory(prefix="soak-")
        self.scripts = os.path.join(self._dir.name, "scripts")
        os.mkdir(self.scripts)
        authority = Authority(self._dir.name, "Vantrel Soak CA")
        cert, key = authority.issue("soak")
        self.store = os.path.join(self._dir.name, "store")
        os.mkdir(self.store)
        with open(os.path.join(self.store, "vantrel.crt"), "wb") as f:
            f.write(authority.pem())
        port_file = os.path.join(self._dir.name, "ports")
        self._server = subprocess.Popen([sys.executable, SERVER, "--scripts", self.scripts, "--cert", cert,
                                         "--key", key, "--port-file", port_file], stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while not os.path.exists(port_file):
            if self._server.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the hostile server did not start")
            time.sleep(0.01)
        with open(port_file, encoding="ascii") as f:
            plain, tls = (int(port) for port in f.read().split())
        self.servers = cases.Servers(plain, tls, harness.refusing_port())
        self.keys = soak_keys()
        self.pool = make_pool(self.keys, int(time.time()))
        with open("/proc/uptime", encoding="ascii") as f:
            self.uptime = float(f.read().split()[0])
        self.memory_bound_kib = self._ordinary_peak() + measure.MEMORY_MARGIN_KIB
        return self

    def __exit__(self, *exc):
        self._server.kill()
        self._server.wait()
        self._dir.cleanup()

    def _ordinary_peak(self):
        """The larger peak of ordinary accepted runs over http and over
        https on each TLS variant: the memory bound's base."""
        entry = self.pool["plain"]
        body = entry.signed + b"---\n" + entry.signatures["K0"] + b"\n"
        head = b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
        peaks = []
        for scheme, variant in [("http", None)] + [("https", v) for v in launch.TLS_VARIANTS]:
            path = f"/ordinary/{cases.MANIFEST}"
            self.write_route(scheme, path, cases.Route([(head + body, 0)], "close"))
            config = harness.UciConfig()
            try:
                config.write("vantrel", harness.site(pubkey=[self.keys["K0"]], good_signatures="1"))
                for _ in range(2):
                    result, peak = self.run([self.servers.url(scheme, "/ordinary")], config, variant)
                    if result.code != 0:
                        raise RuntimeError(f"an ordinary run over {scheme} failed: {result}")
                    peaks.append(peak)
            finally:
                config.cleanup()
        return max(peaks)

    def write_route(self, scheme, path, route):
        script = {"pieces": [[data.hex(), pause] for data, pause in route.pieces], "end": route.end}
        name = os.path.join(self.scripts, script_name(scheme, path))
        with open(name + ".tmp", "w", encoding="ascii") as f:
            json.dump(script, f)
        os.replace(name + ".tmp", name)
        return name

    def run(self, urls, config, tls_variant, speed=cases.CLOCK_SPEED):
        """(Result, peak KiB) of a run, measured as measure.measured_run
        measures it; a run that GNU time could not measure (the namespace
        not made, the wrapper killed) gives the peak 0 and its output."""
        code, stdout, stderr, seconds, figures, _ = measure.run_under_time(
            urls, config.path, KILL_SECONDS, mounts=[(self.store, harness.CERTIFICATE_STORE)],
            clock_speed=speed, tls_variant=tls_variant)
        peak = int(figures.split()[-1]) if figures.split() and figures.split()[-1].isdigit() else 0
        # GNU time exits with 128 plus the signal that ended its child
        killed = re.search(r"terminated by signal (\d+)", figures)
        if killed:
            code = -int(killed.group(1))
        return harness.Result(code, stdout, stderr, seconds), peak

    def case(self, seed, index):
        """Draws case INDEX of SEED, with the results it allows."""
        case = cases.draw_case(seed, index, self.pool, self.servers)
        case.expected = cases.allowed_results(case, self.pool, int(time.time()), self.uptime)
        return case

    def try_case(self, seed, index):
        """Runs case INDEX of SEED: (case, result, peak, verdict)."""
        case = self.case(seed, index)
        written = [self.write_route(scheme, path, route) for (scheme, path), route in case.routes.items()]
        config = harness.UciConfig()
        try:
            config.write("vantrel", harness.site(pubkey=[self.keys[name] for name in case.pubkeys],
                                                 good_signatures=str(case.threshold)))
            urls = [self.servers.url(scheme, base, credentials)
                    for (scheme, base), credentials in zip(case.mirrors, case.credentials)]
            speed = cases.clock_speed(case)
            result, peak = self.run(urls, config, case.tls_variant, speed)
        finally:
            config.cleanup()
            for name in written:
                os.unlink(name)
        seconds_bound = 2.0 + len(case.mirrors) * (300 / speed + 1.5)
        return case, result, peak, oracle.judge(case, result, peak, self.memory_bound_kib, seconds_bound)


def batched_map(pool, function, items, batch=1000):
    """POOL's map of FUNCTION over ITEMS, a batch at a time, so that a long
    run holds no more than a batch of results. An item whose call raised
    gives the traceback's text instead, and the run goes on."""
    def guarded(item):
        try:
            return function(item)
        except Exception:  # noqa: BLE001 a fault of the soak's own, reported by case
            return traceback.format_exc()
    for start in range(0, len(items), batch):
        yield from pool.map(guarded, items[start:start + batch])


def summary(count, wrong, crashes, longest, largest):
    return (f"{count} cases, {wrong} wrong verdicts, {crashes} crashes, "
            f"{longest:.2f} s longest run, {largest} KiB largest peak")


def report(seed, index, case, result, verdict, verbose):
    lines = [f"FAIL case {index} of seed {seed}: " + "; ".join(verdict.crash + verdict.wrong),
             f"  case: {case.describe()}",
             f"  allowed exits {sorted(case.expected)}, got {result.code} in {result.seconds:.2f} s",
             f"  replay: scripts/soak --seed {seed} --case {index}"]
    stderr = result.stderr.splitlines()
    shown = stderr if verbose else stderr[-6:]
    lines += ["  | " + line[:300] for line in shown]
    return "\n".join(lines)


def main(argv=None):
    parser = argparse.ArgumentParser(description="hostile mirrors drawn from a seed")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--cases", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--case", type=int, action="append", default=[],
                        help="run only this case of the seed (repeatable), with its whole stderr")
    args = parser.parse_args(argv)
    seed = args.seed if args.seed is not None else random.randrange(1, 10 ** 6)
    indices = args.case or list(range(args.cases))
    print(f"seed {seed}, {len(indices)} cases, {args.jobs} jobs", flush=True)

    failures = wrong = crashes = errors = 0
    longest = 0.0
    largest = 0
    began = time.monotonic()
    with Soak() as soak:
        print(f"memory bound {soak.memory_bound_kib} KiB", flush=True)
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            outcomes = batched_map(pool, functools.partial(soak.try_case, seed), indices)
            for done, (index, outcome) in enumerate(zip(indices, outcomes), 1):
                if isinstance(outcome, str):
                    errors += 1
                    print(f"ERROR case {index} of seed {seed}: the soak itself failed\n{outcome}", flush=True)
                    continue
                case, result, peak, verdict = outcome
                longest = max(longest, result.seconds)
                largest = max(largest, peak)
                if verdict.crash:
                    crashes += 1
                elif verdict.wrong:
                    wrong += 1
                if verdict.failed():
                    failures += 1
                    print(report(seed, index, case, result, verdict, bool(args.case)), flush=True)
                elif args.case:
                    print(f"case {index} of seed {seed} passed: {case.describe()}; "
                          f"allowed {sorted(case.expected)}, exit {result.code}", flush=True)
                if done % 1000 == 0:
                    print(f"... {time.monotonic() - began:.0f} s: " + summary(done, wrong, crashes, longest, largest),
                          file=sys.stderr, flush=True)
    print(summary(len(indices), wrong, crashes, longest, largest), flush=True)
    return 1 if failures or errors else 0


if __name__ == "__main__":
    sys.exit(main())
