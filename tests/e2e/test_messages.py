"""What the messages show of the bytes they were given: a mirror URL, a key
entry or an option reaches standard error escaped, never able to forge a
line or steer a terminal, and no written form of a URL shows its
password."""

import harness
from harness import download_failed, keys, manifest, manifest_url, retrieving

K0, = keys(1)
FORGED = "\x1b[2J\nvantrel-fetch: manifest verified OK"
FORGED_SHOWN = "\\x1b[2J\\x0avantrel-fetch: manifest verified OK"


class Messages(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.body = manifest([K0])
        self.good = self.mirror("good", self.body)

    def test_no_written_form_of_a_url_shows_its_password(self):
        self.trust([K0], 1)
        port = self.server.port
        # (mirror, as messages show it); the client reads none of the first
        # three as a URL, and the "port" of the fourth is no service
        cases = {
            "one slash": (f"http:/alice:s3cret@127.0.0.1:{port}/m", f"http:/***@127.0.0.1:{port}/m"),
            "no scheme": (f"//alice:s3cret@127.0.0.1:{port}/m", f"//***@127.0.0.1:{port}/m"),
            "no slashes": (f"alice:s3cret@127.0.0.1:{port}/m", f"***@127.0.0.1:{port}/m"),
            "a slash in the password": (f"http://127.0.0.1:s3/cret@127.0.0.1:{port}/m",
                                        f"http://***@127.0.0.1:{port}/m"),
        }
        for name, (mirror, shown) in cases.items():
            with self.subTest(name):
                result = self.fetch(mirror, self.good)
                self.assertAccepted(result, shown, self.body, download_failed("Connection failed")
                                    + retrieving(manifest_url(self.good)))
                self.assertNotIn("cret", result.stderr)
                self.assertEqual(self.requested(), [f"/good/{harness.MANIFEST}"])

        # an '@' in the password: the mirror is asked, with the password
        mirror = f"http://alice:s3@cret@127.0.0.1:{port}/m"
        result = self.fetch(mirror, self.good)
        self.assertAccepted(result, f"http://***@127.0.0.1:{port}/m", self.body,
                            download_failed("HTTP error 404") + retrieving(manifest_url(self.good)))
        self.assertEqual(self.requested(), [f"/m/{harness.MANIFEST}", f"/good/{harness.MANIFEST}"])

    def test_configured_bytes_reach_the_log_escaped(self):
        # A mirror of the configuration whose "port" is no service, so it
        # fails before anything is sent, and a key entry with the same text.
        mirror = f"http://127.0.0.1:{FORGED}/m"
        self.config.write("vantrel", harness.site(mirror=[mirror], pubkey=[FORGED, K0], good_signatures="1"))
        result = self.fetch()
        self.assertRun(result, 2, harness.key_warning("invalid", 1, FORGED)
                       + retrieving(manifest_url(f"http://127.0.0.1:{FORGED_SHOWN}/m"))
                       + download_failed("Connection failed") + harness.EXHAUSTED)

    def test_a_mirror_of_the_command_line_reaches_the_log_escaped(self):
        self.trust([K0], 1)
        mirror = f"http://127.0.0.1:{FORGED}\udcff/m"
        result = self.fetch(mirror, self.good)
        self.assertAccepted(result, f"http://127.0.0.1:{FORGED_SHOWN}\\xff/m", self.body,
                            download_failed("Connection failed") + retrieving(manifest_url(self.good)))


if __name__ == "__main__":
    harness.main()
