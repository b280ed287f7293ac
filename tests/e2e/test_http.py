"""The download as the tool performs it: the request, statuses, body
lengths, chunking, redirects and connection failures."""


import harness
from harness import MANIFEST, USER_AGENT, download_failed, keys, manifest, manifest_url, retrieving

K0, = keys(1)


class Http(harness.MirrorTestCase):
    def setUp(self):
        super().setUp()
        self.trust([K0], 1)
        self.body = manifest([K0], extra=["some text"] * 40)

    def check(self, url, failure, **options):
        """FAILURE None: accepted; else the download warning's text."""
        result = self.fetch(url, **options)
        if failure is None:
            self.assertAccepted(result, url, self.body)
        else:
            self.assertNoManifest(result, url, download_failed(failure))

    def test_request(self):
        url = self.mirror("request", self.body)
        self.assertAccepted(self.fetch(url), url, self.body)
        (request,) = self.server.requests()[-1:]
        self.assertEqual((request["method"], request["path"]), ("GET", "/request/vantrel.manifest"))
        self.assertEqual(request["headers"].get("user-agent"), USER_AGENT)
        self.assertNotIn("x-firmware-version", request["headers"])

    def test_bodies(self):
        size = len(self.body.body())
        cases = {
            "content-length": ({}, None),
            "chunked": ({"chunked": True}, None),
            "chunked in small pieces": ({"chunked": True, "piece": 5}, None),
            "small pieces with pauses": ({"piece": 100, "piece_delay": 0.02}, None),
            "delay before the response": ({"delay": 1.0}, None),
            # The end of a body without length cannot be told from a cut.
            "no content-length": ({"length": "none"}, "Connection reset prematurely"),
            "cut short": ({"cut": size // 2}, "Connection reset prematurely"),
            # The client does not notice that the connection ended, and
            # waits for its time-out (made short here).
            "chunked and cut short": ({"chunked": True, "cut": size // 2, "short_client_timeout": True},
                                      "Connection timed out"),
            "content-length beyond the body": ({"length": size + 10}, "Connection reset prematurely"),
        }
        for name, (response, failure) in cases.items():
            with self.subTest(name):
                options = {"short_client_timeout": response.pop("short_client_timeout", False)}
                self.check(self.mirror("body", self.body, **response), failure, **options)

    def test_statuses_without_redirect(self):
        cases = {
            404: ({}, "HTTP error 404"),
            500: ({}, "HTTP error 500"),
            204: ({}, "HTTP error 204"),
            300: ({"location": "/elsewhere"}, "HTTP error 300"),
            303: ({"location": "/elsewhere"}, "HTTP error 303"),
            308: ({"location": "/elsewhere"}, "HTTP error 308"),
            301: ({}, "Too many redirects"),
            302: ({}, "Too many redirects"),
            307: ({}, "Too many redirects"),
        }
        self.serve("/elsewhere", self.body)
        for status, (response, failure) in cases.items():
            with self.subTest(status=status):
                self.check(self.mirror(f"s{status}", self.body, status=status, **response), failure)
                self.assertEqual(self.requested(), [f"/s{status}/{MANIFEST}"])

    def test_a_header_line_must_fit_the_read_buffer(self):
        # libubox reads into buffers of 4096 bytes, and a header line must
        # lie whole in one: "X-Padding: " and CRLF take 13 bytes of it. A
        # longer line never completes, and the client waits for its
        # time-out (made short here).
        for value, failure in ((4096 - 13 - 1, None), (4096 - 13, "Connection timed out")):
            with self.subTest(line=value + 13):
                self.check(self.mirror("padded", self.body, header_bytes=value), failure,
                           short_client_timeout=True)

    def test_numbers_that_are_no_status_move_on_to_the_next_mirror(self):
        # The library takes any number from the status line: as a flagged
        # status 2063 would read as signal 15, and -1 as every flag at once.
        good = self.mirror("good", self.body)
        for status in (2063, -1, 600, 99):
            with self.subTest(status=status):
                odd = self.mirror(f"odd{status}", self.body, status=status)
                self.assertAccepted(self.fetch(odd, good), odd, self.body,
                                    download_failed("Invalid HTTP status") + retrieving(manifest_url(good)))
                self.assertEqual(self.requested(), [f"/odd{status}/{MANIFEST}", f"/good/{MANIFEST}"])

    def chain(self, name, hops, last=None):
        """A mirror whose manifest lies HOPS redirects away, through 301, 302
        and 307 with relative and absolute locations; returns its base URL
        and the paths it leads through. The client appends a relative
        location to the request's path as if that were a directory, and
        resolves no dot segments."""
        paths = [f"/{name}/{MANIFEST}"]
        for i in range(hops):
            here, there = paths[i], f"/{name}/hop{i + 1}"
            location, target = ((there, there),
                                (f"hop{i + 1}", f"{here}/hop{i + 1}"),
                                (self.server.url(there), there),
                                (f"../hop{i + 1}", f"{here}/../hop{i + 1}"))[i % 4]
            self.serve(here, status=(301, 302, 307)[i % 3], location=location)
            paths.append(target)
        if last is None:
            self.serve(paths[-1], self.body)
        else:
            self.routes[paths[-1]] = last
            self.server.set_routes(self.routes)
        return self.server.url(f"/{name}"), paths

    def test_redirect_chains(self):
        for hops in (1, 4, 10):
            with self.subTest(hops=hops):
                url, paths = self.chain(f"chain{hops}", hops)
                self.check(url, None)
                self.assertEqual(self.requested()[-len(paths):], paths)

    def test_eleventh_redirect_is_not_followed(self):
        url, paths = self.chain("chain11", 11)
        self.check(url, "Too many redirects")
        self.assertEqual(self.requested(), paths[:11])

    def test_redirect_to_failures(self):
        port = harness.refusing_port()
        cases = {
            "a missing file": ({"status": 404}, "HTTP error 404"),
            # the client connects to a redirect's target before it says
            # whether it follows it
            "a closed port": ({"status": 302, "location": f"http://127.0.0.1:{port}/x"},
                              "Failed to redirect"),
        }
        for name, (last, failure) in cases.items():
            with self.subTest(name):
                url, _ = self.chain(name.replace(" ", "-"), 2, last)
                self.check(url, failure)

    def test_closed_port(self):
        self.check(f"http://127.0.0.1:{harness.refusing_port()}", "Connection failed")


if __name__ == "__main__":
    harness.main()
