#!/usr/bin/env python3
"""timed_run.py REPORT COMMAND [ARG]...

Runs COMMAND on this process's standard streams and writes its exit
status, wall seconds and CPU seconds (user and system, its children
included) to REPORT, one line; exits as COMMAND did. whole_run.py starts
the binary through it inside its private mount namespace, so that the
figures are the binary's alone, not those of setting up the namespace."""

import os
import sys
import time


def timed(argv, env, file_actions=()):
    """Runs ARGV to the end: exit status, wall seconds, and CPU seconds."""
    start = time.perf_counter()
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=list(file_actions))
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    return os.waitstatus_to_exitcode(status), wall, usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    status, wall, cpu = timed(sys.argv[2:], os.environ)
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write(f"{status} {wall!r} {cpu!r}\n")
    sys.exit(status)


if __name__ == "__main__":
    main()
