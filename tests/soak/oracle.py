"""The judgement of one run against its case: the exit codes the case
allows, the text on standard output, the time and memory bounds, and what
the sanitizers or a signal say."""

from dataclasses import dataclass, field

from model import VERIFIED

# The start of every report of AddressSanitizer, LeakSanitizer and UBSan.
SANITIZER_MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: ",
                     "WARNING: AddressSanitizer")


@dataclass
class Verdict:
    wrong: list = field(default_factory=list)
    crash: list = field(default_factory=list)

    def failed(self):
        return bool(self.wrong or self.crash)


def judge(case, result, peak_kib, memory_bound_kib, seconds_bound):
    verdict = Verdict()
    reports = [marker for marker in SANITIZER_MARKERS if marker in result.stderr]
    if reports:
        verdict.crash.append(f"sanitizer report ({', '.join(reports)})")
    if result.code < 0:
        verdict.crash.append(f"killed by signal {-result.code}")
    elif result.code not in case.expected and not reports:
        allowed = " or ".join(str(code) for code in sorted(case.expected))
        verdict.wrong.append(f"exit {result.code}, the case allows {allowed}")
    if result.code != VERIFIED and result.stdout:
        verdict.wrong.append(f"{len(result.stdout)} bytes on standard output with exit {result.code}")
    if result.code == VERIFIED and result.stdout != case.signed:
        verdict.wrong.append(f"standard output is not the signed part ({len(result.stdout)} bytes, "
                             f"{len(case.signed)} signed)")
    if result.seconds > seconds_bound:
        verdict.wrong.append(f"ran {result.seconds:.2f} s, over the bound of {seconds_bound:.1f} s")
    if peak_kib > memory_bound_kib:
        verdict.wrong.append(f"peak {peak_kib} KiB, over the bound of {memory_bound_kib} KiB")
    return verdict
