"""Mirrors whose URL carries a user name and password: they go as Basic
authorization with the first request and with every redirect to the same
scheme, host and port, never elsewhere; no message shows them; and a mirror
that asks for them again cannot crash the run or hold it past a signal."""

import base64
import os
import re
import signal
import socket
import ssl
import tempfile
import threading
import time
import unittest

import harness
from certificates import Authority
from harness import EXHAUSTED, MANIFEST, download_failed, keys, manifest, manifest_url, retrieving

K0, = keys(1)
BASIC = "Basic " + base64.b64encode(b"alice:s3cret").decode()


def with_credentials(url, userinfo="alice:s3cret"):
    return url.replace("://", f"://{userinfo}@", 1)


def shown(url):
    """URL as messages show it: its user information masked."""
    return re.sub(r"://[^/]*@", "://***@", url, count=1)


def read_request(conn):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            break
        request += chunk
    return request


class OneAnswer:
    """A listener on 127.0.0.1 that answers its first request with
    RESPONSE (bytes) and then lets no connection through: with AFTER
    "refuse" the port refuses them, with "full" they wait in a full queue
    that is never accepted from. Keeps the request it read. A context
    manager."""

    def __init__(self, response, after):
        self.response = response
        self.after = after
        self.request = b""

    def __enter__(self):
        self._listener = socket.socket()
        self._listener.bind(("127.0.0.1", 0))
        self._listener.listen(0)
        self.port = self._listener.getsockname()[1]
        self._filler = None
        self._thread = threading.Thread(target=self._answer, daemon=True)
        self._thread.start()
        return self

    def _answer(self):
        conn, _ = self._listener.accept()
        with conn:
            self.request = read_request(conn)
            conn.sendall(self.response)
        if self.after == "refuse":
            self._listener.close()
        else:
            self._filler = harness.fill_queue(self._listener)

    def __exit__(self, *exc):
        if self._filler:
            self._filler.close()
        self._listener.close()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"


ASKS_AGAIN = (b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"mirror\"\r\n"
              b"Content-Length: 0\r\nConnection: close\r\n\r\n")


class Credentials(harness.MirrorTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.elsewhere = harness.MirrorServer()
        cls.elsewhere.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.elsewhere.__exit__(None, None, None)
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.trust([K0], 1)
        self.body = manifest([K0])

    def _body_file(self):
        path = os.path.join(self._files.name, "elsewhere.body")
        with open(path, "wb") as f:
            f.write(self.body.body())
        return path

    def authorizations(self, requests):
        return [(entry["path"], entry["headers"].get("authorization")) for entry in requests]

    def test_sent_to_the_mirror_and_its_own_origin_only(self):
        there = self.elsewhere.url("/there")
        served_there = {"/there": {"body_file": self._body_file()}}
        # (route of the mirror's manifest, further routes of the mirror, the
        # other server's routes, paths and Authorization seen by the mirror,
        # and by the other server)
        cases = {
            "no redirect": ({}, {}, served_there, [(f"/m/{MANIFEST}", BASIC)], []),
            "a relative redirect": (
                {"status": 302, "location": "/same"}, {"/same": self.body}, served_there,
                [(f"/m/{MANIFEST}", BASIC), ("/same", BASIC)], []),
            "an absolute one to the same origin": (
                {"status": 301, "location": self.server.url("/same")}, {"/same": self.body}, served_there,
                [(f"/m/{MANIFEST}", BASIC), ("/same", BASIC)], []),
            "to another port": (
                {"status": 302, "location": there}, {}, served_there,
                [(f"/m/{MANIFEST}", BASIC)], [("/there", None)]),
            "to another port, with user information of its own": (
                {"status": 307, "location": with_credentials(there, "mallory:x")}, {}, served_there,
                [(f"/m/{MANIFEST}", BASIC)], [("/there", None)]),
            "to another host name of the same address": (
                {"status": 302, "location": self.server.url("/same").replace("127.0.0.1", "localhost")},
                {"/same": self.body}, served_there, [(f"/m/{MANIFEST}", BASIC), ("/same", None)], []),
            "elsewhere and back": (
                {"status": 302, "location": self.elsewhere.url("/back")}, {"/same": self.body},
                {"/back": {"status": 302, "location": self.server.url("/same")}},
                [(f"/m/{MANIFEST}", BASIC), ("/same", BASIC)], [("/back", None)]),
        }
        for name, (response, routes, elsewhere_routes, mirror_saw, elsewhere_saw) in cases.items():
            with self.subTest(name):
                self.routes.clear()
                for path, body in routes.items():
                    self.serve(path, body)
                # The mirror asks for the credentials, as the client's own
                # handling wants it to before it sends them.
                mirror = with_credentials(self.mirror("m", b"" if response else self.body,
                                                      authorization=BASIC, **response))
                self.elsewhere.set_routes(elsewhere_routes)
                elsewhere_mark = len(self.elsewhere.requests())
                result = self.fetch(mirror)
                self.assertEqual(self.authorizations(self.elsewhere.requests()[elsewhere_mark:]), elsewhere_saw)
                self.assertAccepted(result, shown(mirror), self.body)
                self.assertEqual(self.authorizations(self.server.requests()[self._log_mark:]), mirror_saw)

    def test_percent_escapes_are_decoded_and_broken_ones_refused(self):
        mirror = self.mirror("m", self.body)
        decoded = "Basic " + base64.b64encode(b"al@ce:s3:cr/t").decode()
        escaped = with_credentials(mirror, "al%40ce:s3%3acr%2Ft")
        self.assertAccepted(self.fetch(escaped), shown(escaped), self.body)
        self.assertEqual(self.authorizations(self.server.requests()[self._log_mark:]),
                         [(f"/m/{MANIFEST}", decoded)])

        broken = with_credentials(mirror, "alice:s3%zzcret")
        result = self.fetch(broken, mirror)
        self.assertAccepted(result, shown(broken), self.body,
                            download_failed("Connection failed") + retrieving(manifest_url(mirror)))
        self.assertEqual(self.requested(), [f"/m/{MANIFEST}"])

    def test_not_sent_from_https_to_http_on_the_same_host_and_port(self):
        # One port that speaks TLS to the first connection and plain HTTP
        # to the second, which the redirect names with http://.
        directory = tempfile.TemporaryDirectory(prefix="certificates-")
        self.addCleanup(directory.cleanup)
        ca = Authority(directory.name, "Vantrel Test CA")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*ca.issue("good"))
        store = os.path.join(directory.name, "store")
        os.mkdir(store)
        with open(os.path.join(store, "vantrel.crt"), "wb") as f:
            f.write(ca.pem())

        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(2)
            port = listener.getsockname()[1]
            seen = []

            def answer():
                for tls in (True, False):
                    conn, _ = listener.accept()
                    with conn:
                        if tls:
                            conn = context.wrap_socket(conn, server_side=True)
                        seen.append(read_request(conn))
                        conn.sendall(b"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:%d/plain\r\n"
                                     b"Content-Length: 0\r\nConnection: close\r\n\r\n" % port if tls else
                                     b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")

            thread = threading.Thread(target=answer, daemon=True)
            thread.start()
            mirror = with_credentials(f"https://127.0.0.1:{port}/m")
            result = self.fetch(mirror, certificates=store)
            thread.join(5)
        self.assertRun(result, 2, retrieving(manifest_url(shown(mirror)))
                       + download_failed("HTTP error 404") + EXHAUSTED)
        self.assertEqual(len(seen), 2)
        self.assertIn(b"\r\nAuthorization: " + BASIC.encode() + b"\r\n", seen[0])
        self.assertNotIn(b"authorization", seen[1].lower())

    def test_a_mirror_that_asks_again_is_one_failed_attempt(self):
        # libuclient answers a 401 by connecting again, unchecked: to a port
        # that refuses, that crashed the run; the tool sends the credentials
        # itself, so a 401 is an answer like any other.
        good = self.mirror("good", self.body)
        with OneAnswer(ASKS_AGAIN, "refuse") as asking:
            mirror = with_credentials(asking.url("/a"))
            result = self.fetch(mirror, good)
            self.assertAccepted(result, shown(mirror), self.body,
                                download_failed("HTTP error 401") + retrieving(manifest_url(good)))
            self.assertIn(b"\r\nAuthorization: " + BASIC.encode() + b"\r\n", asking.request)

    def test_a_signal_after_a_mirror_asked_again_ends_the_run_at_once(self):
        # A queue that never empties held libuclient's second connect, and
        # the run with it, past the signal.
        self.serve(f"/stall/{MANIFEST}", stall=True)
        stall = self.server.url("/stall")
        with OneAnswer(ASKS_AGAIN, "full") as asking:
            mirror = with_credentials(asking.url("/a"))
            self.mark()
            process = harness.start([mirror, stall], self.config)
            try:
                deadline = time.monotonic() + 10
                while not self.requested():
                    self.assertLess(time.monotonic(), deadline, "the next mirror was never asked")
                    self.assertIsNone(process.poll(), "the run ended early")
                    time.sleep(0.01)
                process.send_signal(signal.SIGTERM)
                sent = time.monotonic()
                result = harness.finish(process, sent, 10)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.communicate()
        self.assertEqual((result.code, result.stdout), (-signal.SIGTERM, b""))
        self.assertLess(result.seconds, 1.0)
        self.assertEqual(result.stderr, retrieving(manifest_url(shown(mirror))) + download_failed("HTTP error 401")
                         + retrieving(manifest_url(stall)) + download_failed("Interrupted by signal 15"))


if __name__ == "__main__":
    harness.main()
