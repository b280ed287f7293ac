"""The most verification work a mirror can cause: as many signature lines
as are read (64), each valid-looking but made by no configured key, against
10 configured keys, so that every signature is prepared and tried against
every key. The attempt must still end, rejected; the test prints its time."""

import random

from measure import BoundedTestCase, harness
from harness import Manifest, header, keys, manifest_url, retrieving, too_few

KEYS = keys(10)


class VerificationCost(BoundedTestCase):
    def test_64_signatures_against_10_keys(self):
        self.trust(KEYS, 1)
        rnd = random.Random(64)
        signatures = ["%0128x" % rnd.getrandbits(512) for _ in range(64)]
        mirror = self.mirror("costly", Manifest(header(), signatures))
        result = self.bounded_fetch(mirror, seconds=60, label="64 signatures, 10 keys")
        url = manifest_url(mirror)
        self.assertRun(result, 3, retrieving(url) + too_few(url, 0, 1))


if __name__ == "__main__":
    harness.main()
