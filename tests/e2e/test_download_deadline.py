"""The deadline of each download: a mirror that trickles its manifest is cut
off five minutes after the request, redirects included, and the next mirror
gets a deadline of its own. The runs' clocks are sped up, so that the five
minutes take three seconds, and the client's time-out with them."""

import math
import unittest

import harness
import launch
from harness import download_failed, keys, manifest, manifest_url, retrieving, warning

K0, = keys(1)
DEADLINE = 3.0
TIMED_OUT = download_failed("Connection timed out")


def trickled(body, seconds, interval=0.1):
    """A response that sends BODY in equal pieces INTERVAL seconds apart,
    the whole taking about SECONDS."""
    size = len(body.body()) if isinstance(body, harness.Manifest) else len(body)
    return {"piece": max(1, math.ceil(size / (seconds / interval))), "piece_delay": interval}


class DownloadDeadline(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0], 1)
        self.good = manifest([K0], extra=["some text"] * 10)

    def fetch(self, *args, **options):
        return super().fetch(*args, clock_speed=300 / DEADLINE, **options)

    def assertCutThenNext(self, result, slow, fast):
        self.assertRun(result, 0, retrieving(manifest_url(slow)) + TIMED_OUT
                       + retrieving(manifest_url(fast)), self.good.signed())

    def test_a_trickle_is_cut_at_the_deadline_and_the_next_mirror_tried(self):
        # A byte every 20 ms, far more often than the client's time-out
        # asks for; whole, the manifest would take over 6 s.
        slow = self.mirror("slow", self.good, piece=1, piece_delay=0.02)
        fast = self.mirror("fast", self.good)
        result = self.fetch(slow, fast)
        self.assertCutThenNext(result, slow, fast)
        self.assertGreaterEqual(result.seconds, DEADLINE)
        self.assertLess(result.seconds, DEADLINE + 2)

    def test_redirects_count_against_the_same_deadline(self):
        # 1.8 s of redirects, then the trickle: a deadline restarted by any
        # redirect would end 1.8 s later than the first request's.
        path = f"/slow/{harness.MANIFEST}"
        for hop in range(1, 4):
            self.serve(f"/hop{hop}/{harness.MANIFEST}", status=302, delay=0.6,
                       location=f"/hop{hop + 1}/{harness.MANIFEST}" if hop < 3 else path)
        self.serve(path, self.good, piece=1, piece_delay=0.02)
        start = self.server.url("/hop1")
        fast = self.mirror("fast", self.good)
        result = self.fetch(start, fast)
        self.assertCutThenNext(result, start, fast)
        self.assertEqual(self.requested(), [f"/hop{hop}/{harness.MANIFEST}" for hop in range(1, 4)]
                         + [path, f"/fast/{harness.MANIFEST}"])
        self.assertGreaterEqual(result.seconds, DEADLINE)
        self.assertLess(result.seconds, DEADLINE + 1.2)

    def test_a_connect_that_is_never_answered_ends_at_the_deadline(self):
        # 2.4 s of redirects, then one to a port that never answers. The
        # router's client connects a redirect's target outside the loop, for
        # as long as its own time-out says: given the whole five minutes
        # again, it would end 2.4 s after the deadline.
        with harness.UnansweredPort() as port:
            unanswered = harness.manifest_url(port.url("/unanswered"))
            for hop in range(1, 4):
                self.serve(f"/hop{hop}/{harness.MANIFEST}", status=302, delay=0.8,
                           location=f"/hop{hop + 1}/{harness.MANIFEST}" if hop < 3 else unanswered)
            start = self.server.url("/hop1")
            fast = self.mirror("fast", self.good)
            result = self.fetch(start, fast)
        self.assertRun(result, 0, retrieving(manifest_url(start)) + download_failed("Failed to redirect")
                       + retrieving(manifest_url(fast)), self.good.signed())
        self.assertGreaterEqual(result.seconds, DEADLINE)
        self.assertLess(result.seconds, DEADLINE + 1)

    def test_each_mirror_has_its_own_deadline(self):
        # Two slow downloads that each end well before the deadline but
        # together take longer: the first is whole and holds no manifest,
        # the second's manifest arrives whole and is accepted.
        not_a_manifest = b"nothing to see here\n" * 10
        first = self.mirror("first", not_a_manifest, **trickled(not_a_manifest, DEADLINE * 0.65))
        second = self.mirror("second", self.good, **trickled(self.good, DEADLINE * 0.65))
        result = self.fetch(first, second)
        self.assertRun(result, 0, retrieving(manifest_url(first))
                       + warning(f'{manifest_url(first)} is not a manifest (no "---" line)')
                       + retrieving(manifest_url(second)), self.good.signed())
        self.assertGreater(result.seconds, DEADLINE)


if __name__ == "__main__":
    harness.main()
