"""A manifest dated in the future: the uptime decides whether the clock is
to be trusted. Runs the binary with a chosen /proc/uptime in a private mount
namespace."""


import harness
from harness import EXHAUSTED, error, keys, manifest, manifest_url, retrieving, warning

K0, = keys(1)
CLOCK_WARNING = warning("clock seems to be incorrect.")


class ClockRule(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0], 1)
        self.future_body = manifest([K0], date=3600, expires=7200)
        self.future = self.mirror("future", self.future_body)
        self.current_body = manifest([K0])
        self.current = self.mirror("current", self.current_body)

    def test_short_uptime_distrusts_the_clock(self):
        result = self.fetch(self.future, uptime="599.9 1200.00\n")
        self.assertRun(result, 2, retrieving(manifest_url(self.future)) + CLOCK_WARNING + EXHAUSTED)

    def test_long_uptime_trusts_the_manifest(self):
        for uptime in ("600.0 1200.00\n", "86400.25 1.00\n"):
            with self.subTest(uptime=uptime):
                self.assertRun(self.fetch(self.future, uptime=uptime), 0,
                               retrieving(manifest_url(self.future)) + CLOCK_WARNING,
                               self.future_body.signed())

    def test_unreadable_uptime_ends_the_run(self):
        for uptime in ("", "up\n"):
            with self.subTest(uptime=uptime):
                self.assertRun(self.fetch(self.future, self.current, uptime=uptime), 1,
                               retrieving(manifest_url(self.future)) + CLOCK_WARNING
                               + error("unable to determine uptime"))
                self.assertEqual(self.requested(), ["/future/vantrel.manifest"])

    def test_uptime_unread_for_a_current_manifest(self):
        self.assertAccepted(self.fetch(self.current, uptime=""), self.current, self.current_body)


if __name__ == "__main__":
    harness.main()
