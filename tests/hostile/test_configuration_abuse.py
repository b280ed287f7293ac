"""Configurations that push the sizes: very long values, thousands of keys,
a thousand mirrors that all fail, key texts that are not UTF-8. Each run
ends as the configuration rules say, in bounded time and memory."""

import random

from measure import MEMORY_MARGIN_KIB, BoundedTestCase, harness, measured_run
from harness import EXHAUSTED, error, keys, manifest, manifest_url, retrieving, site, warning

K0, = keys(1)
ULONG_MAX = harness.binary_ulong_max()


def raw(data):
    """Bytes as the harness carries them in text: undecodable ones escaped."""
    return data.decode("utf-8", "surrogateescape")


class ConfigurationAbuse(BoundedTestCase):
    def test_very_long_values(self):
        body = manifest([K0])
        mirror = self.mirror("long", body)
        long_mirror = self.server.url("/" + "m" * 100000)
        long_key = "0" * (1024 * 1024)
        long_number = "1" * 100000
        cases = [
            # a mirror URL of 100000 characters is tried like any other
            ("long mirror", dict(mirror=[long_mirror], pubkey=[K0], good_signatures="1"), [],
             2, retrieving(manifest_url(long_mirror)) + harness.download_failed("HTTP error 404")
             + EXHAUSTED, b""),
            # a key text of 1 MiB is named by its place and first digits, and skipped
            ("long key", dict(pubkey=[long_key, K0], good_signatures="1"), [mirror],
             0, harness.invalid_key(1, long_key) + retrieving(manifest_url(mirror)), body.signed()),
            # strtoul saturates, so no key count reaches the threshold
            ("long threshold", dict(pubkey=[K0], good_signatures=long_number), [mirror],
             1, error(f"only 1 valid public keys, but {ULONG_MAX} signatures required"), b""),
        ]
        for name, settings, args, code, stderr, stdout in cases:
            with self.subTest(name):
                self.config.write("vantrel", site(**settings))
                result = self.bounded_fetch(*args, label=name)
                self.assertRun(result, code, stderr, stdout)

    def test_thousands_of_keys(self):
        # Random texts: about half do not load as points, most of the rest
        # are not of the prime order; each costs its checks all the same.
        rnd = random.Random(7)
        texts = ["%064x" % rnd.getrandbits(256) for _ in range(2000)]
        texts += [K0.public, K0.public.upper()]
        self.config.write("vantrel", site(pubkey=texts, good_signatures="1"))
        body = manifest([K0])
        mirror = self.mirror("keys", body)
        result = self.bounded_fetch(mirror, seconds=15)
        self.assertEqual((result.code, result.stdout), (0, body.signed()))
        lines = result.stderr.splitlines(keepends=True)
        self.assertEqual(lines[-1], retrieving(manifest_url(mirror)))
        self.assertEqual(lines[-2], harness.key_warning("duplicate", len(texts), K0.public.upper()))
        for line in lines[:-2]:
            self.assertRegex(line, r"^vantrel-fetch: warning: ignoring invalid public key entry [0-9]+ "
                                   r"\(64 characters, starting '[0-9a-f]{8}'\)\n$")

    def test_a_thousand_failing_mirrors_are_each_tried_once(self):
        # Each attempt stores 64 KiB of signed text before it fails, so memory
        # kept from one attempt to the next would add up to 64 MiB.
        self.trust([K0], 1)
        self.serve("/body", b"not a manifest line\n" * 3300)
        not_a_manifest = self.routes.pop("/body")
        names = [f"m{i}" for i in range(1000)]
        for name in names:
            self.routes[f"/{name}/{harness.MANIFEST}"] = not_a_manifest
        self.server.set_routes(self.routes)
        mirrors = [self.server.url("/" + name) for name in names]
        self.config.write("vantrel", site(mirror=mirrors, pubkey=[K0], good_signatures="1"))

        result = self.bounded_fetch(seconds=30)
        self.assertEqual((result.code, result.stdout), (2, b""))
        self.assertEqual(sorted(self.requested()), sorted(f"/{n}/{harness.MANIFEST}" for n in names))
        lines = result.stderr.splitlines(keepends=True)
        self.assertEqual(lines[-1], EXHAUSTED)
        tried = [line for line in lines[:-1] if line.startswith("vantrel-fetch: retrieving ")]
        self.assertEqual(sorted(tried), sorted(retrieving(manifest_url(m)) for m in mirrors))
        self.assertEqual(len(lines), 2 * len(mirrors) + 1)

    def test_a_huge_configuration_with_a_slip_costs_what_it_costs_without(self):
        # The warnings' extra work is bounded whatever the file: a slip on
        # the first line of a 13 MB file once cost 119 MB more, and 20,000
        # sections with slips at their end 20 s instead of 1. Reading the
        # file at all costs what libuci makes it cost, slip or not; the
        # strict reading that finds the slip costs at most as much again.
        body = manifest([K0])
        mirror = self.mirror("huge", body)
        start = site(pubkey=[K0], good_signatures="1")
        cases = {
            "13 MB, a slip on its first line": (
                "config other 'big'\n" + f"\tlist note '{'x' * 90}'\n" * 130000,
                lambda text: "\toption bad-name x\n" + text),
            "20,000 sections, slips at their end": (
                "".join(f"config other 's{i}'\n" for i in range(20000)),
                lambda text: text + "\toption bad-name x\n" * 11),
        }
        for name, (rest, slip) in cases.items():
            with self.subTest(name):
                figures = {}
                for kind, text in (("without", start + rest), ("with", slip(start + rest))):
                    self.config.write("vantrel", text)
                    result, peak = measured_run([mirror], self.config)
                    self.assertEqual((result.code, result.stdout), (0, body.signed()), kind)
                    figures[kind] = (result.seconds, peak)
                print(f"{name}: without {figures['without'][0]:.2f} s, {figures['without'][1] / 1024:.1f} MiB; "
                      f"with {figures['with'][0]:.2f} s, {figures['with'][1] / 1024:.1f} MiB", flush=True)
                self.assertLessEqual(figures["with"][1], figures["without"][1] + MEMORY_MARGIN_KIB)
                self.assertLess(figures["with"][0], 3 * figures["without"][0] + 2)

    def test_key_texts_that_are_not_utf8(self):
        texts = [raw(b"\xff\xfe" + b"ab" * 31), raw(b"\xc3\x28" * 32), raw("é".encode("latin-1") * 64)]
        self.config.write("vantrel", site(pubkey=texts + [K0], good_signatures="1"))
        body = manifest([K0])
        mirror = self.mirror("keys", body)
        result = self.bounded_fetch(mirror)
        self.assertRun(result, 0, "".join(harness.invalid_key(position, t) for position, t in enumerate(texts, 1))
                       + retrieving(manifest_url(mirror)),
                       body.signed())


if __name__ == "__main__":
    harness.main()
