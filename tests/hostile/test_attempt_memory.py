"""Every attempt releases what it allocated before the next one starts. One
run tries mirrors that each fail after storing signed text and signatures,
in a different way each, and then one that is accepted. In the sanitized
build LeakSanitizer checks the process at exit, where a block kept from any
attempt would be reported and change the exit code; in every build the
peak stays that of an ordinary run."""

from measure import BoundedTestCase, harness
from harness import Manifest, download_failed, error, header, keys, manifest, manifest_url, retrieving, warning

K0, K1 = keys(2)


class AttemptMemory(BoundedTestCase):
    def test_failed_attempts_then_an_accepted_one(self):
        self.trust([K0, K1], 2)
        good = manifest([K0, K1])
        signed_lines = header() + ["payload line"] * 200
        signed = Manifest(signed_lines, [K0, K1]).body()
        # Where a limit stops the reading short of the content-length, the
        # download's own warning follows.
        short = download_failed("Incorrect file size")
        failing = [
            ("long_line", signed + b"x" * 3000 + b"\n", {},
             error("encountered manifest line exceeding limit of 2048 characters") + short),
            ("many_signatures", Manifest(signed_lines, [K0] * 65).body(), {},
             error("manifest carries more than 64 signature lines")),
            ("cut", signed, {"cut": len(signed) - 10}, download_failed("Connection reset prematurely")),
            ("too_large", b"y" * 2000 + b"\n" + b"z\n" * 140000, {}, error("manifest exceeds (256 * 1024) bytes") + short),
            ("no_separator", Manifest(signed_lines, separator=False).body(), {}, None),
        ]
        mirrors, expected = [], ""
        for name, body, response, message in failing:
            mirror = self.mirror(name, body, **response)
            mirrors.append(mirror)
            url = manifest_url(mirror)
            if message is None:
                message = warning(f'{url} is not a manifest (no "---" line)')
            expected += retrieving(url) + message
        good_mirror = self.mirror("good", good)

        result = self.bounded_fetch(*mirrors, good_mirror)
        self.assertRun(result, 0, expected + retrieving(manifest_url(good_mirror)), good.signed())


if __name__ == "__main__":
    harness.main()
