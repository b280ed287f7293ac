"""Configured mirrors: each entry tried once, in a new random order per run,
until one gives a definite answer."""

import harness
from harness import EXHAUSTED, keys, manifest, manifest_url, retrieving, too_few

K0, K1 = keys(2)
NOT_FOUND = harness.download_failed("HTTP error 404")


class MirrorOrder(harness.MirrorTestCase):
    def configure(self, mirrors):
        self.trust([K0, K1], 2, mirrors=mirrors)

    def failing(self, count):
        return [self.server.url(f"/fail{i}") for i in range(count)]

    def tried(self):
        """The mirror base URLs in the order they were requested."""
        return [self.server.url(path[: -len("/" + harness.MANIFEST)]) for path in self.requested()]

    def test_each_mirror_tried_once_then_exhausted(self):
        mirrors = self.failing(6)
        self.configure(mirrors)
        result = self.fetch()
        tried = self.tried()
        self.assertCountEqual(tried, mirrors)
        self.assertRun(result, 2, "".join(retrieving(manifest_url(url)) + NOT_FOUND for url in tried)
                       + EXHAUSTED)

    def test_url_listed_twice_is_tried_twice(self):
        mirrors = self.failing(2)
        self.configure([mirrors[0], mirrors[1], mirrors[0]])
        self.assertEqual(self.fetch().code, 2)
        self.assertCountEqual(self.tried(), [mirrors[0], mirrors[0], mirrors[1]])

    def test_order_varies_between_runs(self):
        mirrors = self.failing(4)
        self.configure(mirrors)
        orders = set()
        for _ in range(12):
            self.assertEqual(self.fetch().code, 2)
            orders.add(tuple(self.tried()))
            if len(orders) > 1:
                break
        self.assertGreater(len(orders), 1, f"always the same order: {orders}")

    def test_definite_answer_ends_the_run(self):
        accepted = manifest([K0, K1])
        rejected = manifest([K0])
        for code, body in ((0, accepted), (3, rejected)):
            with self.subTest(code=code):
                mirrors = [self.mirror(f"m{code}-{i}", body) for i in range(4)]
                self.configure(mirrors)
                result = self.fetch()
                self.assertEqual(result.code, code, result.stderr)
                self.assertEqual(len(self.requested()), 1)

    def test_failures_until_a_definite_answer(self):
        body = manifest([K0, K1])
        good = self.mirror("good", body)
        mirrors = self.failing(3) + [good]
        self.configure(mirrors)
        for _ in range(4):
            result = self.fetch()
            tried = self.tried()
            self.assertEqual(tried[-1], good)
            self.assertEqual(len(set(tried)), len(tried))
            self.assertRun(result, 0, "".join(retrieving(manifest_url(url)) + NOT_FOUND
                                              for url in tried[:-1]) + retrieving(manifest_url(good)),
                           body.signed())

    def test_command_line_order_stops_at_rejection(self):
        missing = self.server.url("/missing")
        rejected = self.mirror("rejected", manifest([K0]))
        good = self.mirror("good", manifest([K0, K1]))
        self.configure(None)
        url = manifest_url(rejected)
        self.assertRun(self.fetch(missing, rejected, good), 3,
                       retrieving(manifest_url(missing)) + NOT_FOUND + retrieving(url)
                       + too_few(url, 1, 2))
        self.assertEqual(self.requested(), ["/missing/vantrel.manifest", "/rejected/vantrel.manifest"])


if __name__ == "__main__":
    harness.main()
