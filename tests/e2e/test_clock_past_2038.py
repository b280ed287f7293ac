"""The expiry rule after 2038, where a 32-bit time_t has run out: the binary
runs with its wall clock moved to 2040 (a preloaded library moves it for
that one process, nothing else) and must judge as it does today. With a
clock that cannot be read, both manifests would be dated in the future and
take the wrong-clock path instead."""

import calendar

import harness
from harness import keys, manifest, manifest_url, retrieving, warning

K0, = keys(1)
IN_2040 = calendar.timegm((2040, 6, 1, 12, 0, 0))


class ClockPast2038(harness.MirrorTestCase):
    def test_expiry_rule_in_2040(self):
        self.trust([K0], 1)
        current = manifest([K0], date="2040-01-01 00:00:00+00:00", expires="2041-01-01 00:00:00+00:00")
        expired = manifest([K0], date="2039-01-01 00:00:00+00:00", expires="2039-12-31 23:59:59+00:00")
        current_url = self.mirror("current", current)
        expired_url = self.mirror("expired", expired)

        self.assertAccepted(self.fetch(current_url, wall_clock=IN_2040), current_url, current)
        self.assertRun(self.fetch(expired_url, current_url, wall_clock=IN_2040), 3,
                       retrieving(manifest_url(expired_url))
                       + warning(f"manifest {manifest_url(expired_url)} expired"))


if __name__ == "__main__":
    harness.main()
