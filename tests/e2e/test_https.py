"""https:// mirrors: the certificate store, validation that fails, redirects
between http:// and https://, and a router without a TLS library. The tool
sees a test directory as /etc/ssl/certs in a private mount namespace; where
none can be made, the whole file is skipped (exit 77)."""

import errno
import os
import socket
import sys
import tempfile
import threading
import time
import unittest

import harness
from harness import MANIFEST, download_failed, keys, manifest, manifest_url, retrieving, warning
from certificates import DAY, Authority
from mirror import MirrorServer

K0, = keys(1)
NOT_TRUSTED = download_failed("Certificate not trusted")
WRONG_HOST = download_failed("Certificate does not match the host name")
NO_TLS = download_failed("HTTPS is not available (no TLS library installed)")
CONNECTION_FAILED = download_failed("Connection failed")
NO_CA_FILES = warning("no CA certificates in /etc/ssl/certs/*.crt, so no https:// mirror can be trusted; "
                      "install ca-certificates or ca-bundle")
NAMESPACE = harness.can_replace_certificate_store()

# The servers' certificates, all issued by the test CA.
SERVER_CERTIFICATES = {
    "good": {},
    "other-host": {"hosts": ("DNS:mirror.example.org",)},
    "expired": {"valid_from": -2 * DAY, "valid_until": -DAY},
    "not-yet-valid": {"valid_from": DAY, "valid_until": 2 * DAY},
}


class FifoFile:
    """A store file that is a FIFO, so that every opening of it is seen: the
    first opening reads TEXT, any later one reads nothing."""

    def __init__(self, path, text):
        self.path = path
        self.text = text
        self.openings = 0
        os.mkfifo(path)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        while not self._stop.is_set():
            try:
                # Succeeds only while a reader has the FIFO open.
                fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:
                    raise
                time.sleep(0.002)
                continue
            try:
                if self.openings == 0:
                    os.set_blocking(fd, True)
                    os.write(fd, self.text)
                self.openings += 1
            finally:
                os.close(fd)

    def stop(self):
        self._stop.set()
        self._thread.join()


@unittest.skipUnless(NAMESPACE, "cannot bind-mount a directory over /etc/ssl/certs here")
class Https(harness.MirrorTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls._certificates = tempfile.TemporaryDirectory(prefix="certificates-")
        cls.ca = Authority(cls._certificates.name, "Vantrel Test CA")
        cls.unrelated_ca = Authority(cls._certificates.name, "Unrelated CA")
        cls.tls = {}
        for name, validity in SERVER_CERTIFICATES.items():
            cls.tls[name] = MirrorServer(tls=cls.ca.issue(name, **validity))
            cls.tls[name].__enter__()

    @classmethod
    def tearDownClass(cls):
        for server in cls.tls.values():
            server.__exit__(None, None, None)
        cls._certificates.cleanup()
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.trust([K0], 1)
        self.body = manifest([K0])
        self.good = self.mirror("plain", self.body)
        self.tls_routes = {name: {} for name in self.tls}
        for name in self.tls:
            self.tls[name].set_routes({})
        self.store_dir = self.store({"vantrel.crt": self.ca.pem()})

    def store(self, files):
        """A certificate store holding FILES, a dict of name to bytes."""
        directory = tempfile.mkdtemp(prefix="store-", dir=self.config.path)
        for name, text in files.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(text)
        return directory

    def tls_mirror(self, server, name, body=b"", **response):
        """A mirror base URL on the TLS server SERVER; as mirror()."""
        self.tls_serve(server, f"/{name}/{MANIFEST}", body, **response)
        return self.tls[server].url("/" + name)

    def tls_serve(self, server, path, body=b"", **response):
        if body:
            body = body.body()
            name = os.path.join(self._files.name, f"tls-{len(os.listdir(self._files.name))}.body")
            with open(name, "wb") as f:
                f.write(body)
            response["body_file"] = name
        self.tls_routes[server][path] = response
        self.tls[server].set_routes(self.tls_routes[server])

    def fetch(self, *args, **options):
        self._tls_marks = {name: len(server.requests()) for name, server in self.tls.items()}
        options.setdefault("certificates", self.store_dir)
        return super().fetch(*args, **options)

    def tls_requested(self, server):
        return [entry["path"] for entry in self.tls[server].requests()[self._tls_marks[server]:]]

    def assertFailedThenPlain(self, result, failing, message):
        """FAILING gave MESSAGE, and the plain mirror after it was accepted."""
        self.assertAccepted(result, failing, self.body,
                            message + retrieving(manifest_url(self.good)))
        self.assertEqual(self.requested(), [f"/plain/{MANIFEST}"])

    def test_trusted_chain_is_accepted(self):
        ca, unrelated = self.ca.pem(), self.unrelated_ca.pem()
        stores = {
            "the CA in a file of its own": {"vantrel.crt": ca},
            "a bundle that holds it among others": {"ca-certificates.crt": unrelated + ca},
            "several files, only the last holds it": {
                "00-broken.crt": b"no certificate here\n", "10-unrelated.crt": unrelated,
                "20-vantrel.crt": ca},
        }
        url = self.tls_mirror("good", "secure", self.body)
        for name, files in stores.items():
            with self.subTest(name):
                self.assertAccepted(self.fetch(url, certificates=self.store(files)), url, self.body)
                self.assertEqual(self.tls_requested("good"), [f"/secure/{MANIFEST}"])

    def test_scheme_is_compared_without_case(self):
        url = self.tls_mirror("good", "secure", self.body).replace("https:", "HTTPS:")
        self.assertAccepted(self.fetch(url), url, self.body)

    def test_failed_validation_moves_on_to_the_next_mirror(self):
        ca = self.ca.pem()
        # (server, store files, message)
        cases = {
            "CA missing, held only by files the pattern does not match": (
                "good", {"unrelated.crt": self.unrelated_ca.pem(), "vantrel.pem": ca,
                         "vantrel.crt.old": ca}, NOT_TRUSTED),
            "empty store": ("good", {}, NO_CA_FILES + NOT_TRUSTED),
            "certificate for another host name": ("other-host", None, WRONG_HOST),
            "expired certificate": ("expired", None, NOT_TRUSTED),
            "certificate not yet valid": ("not-yet-valid", None, NOT_TRUSTED),
        }
        for name, (server, files, message) in cases.items():
            with self.subTest(name):
                url = self.tls_mirror(server, "refused", self.body)
                store = self.store_dir if files is None else self.store(files)
                self.assertFailedThenPlain(self.fetch(url, self.good, certificates=store), url, message)
                self.assertEqual(self.tls_requested(server), [])

    def test_a_store_without_crt_files_is_reported_once(self):
        url = self.tls_mirror("good", "refused", self.body)
        store = self.store({"vantrel.pem": self.ca.pem()})
        self.assertAccepted(self.fetch(url, url, self.good, certificates=store), url, self.body,
                            NO_CA_FILES + NOT_TRUSTED + retrieving(manifest_url(url)) + NOT_TRUSTED
                            + retrieving(manifest_url(self.good)))

    def test_server_that_does_not_speak_tls(self):
        # A plain HTTP server answers the TLS greeting with an error page.
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)

            def answer():
                conn, _ = listener.accept()
                with conn:
                    conn.recv(4096)
                    conn.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n"
                                 b"Connection: close\r\n\r\n")

            thread = threading.Thread(target=answer, daemon=True)
            thread.start()
            url = f"https://127.0.0.1:{listener.getsockname()[1]}"
            self.assertFailedThenPlain(self.fetch(url, self.good), url, CONNECTION_FAILED)
            thread.join(5)

    def test_redirects_from_http_to_https_and_back(self):
        for scheme in ("https", "HTTPS"):
            with self.subTest(scheme=scheme):
                there = self.tls["good"].url("/there").replace("https", scheme, 1)
                self.serve(f"/start/{MANIFEST}", status=302, location=there)
                self.tls_serve("good", "/there", status=301, location=self.server.url("/back"))
                self.serve("/back", self.body)
                url = self.server.url("/start")
                self.assertAccepted(self.fetch(url), url, self.body)
                self.assertEqual(self.requested(), [f"/start/{MANIFEST}", "/back"])
                self.assertEqual(self.tls_requested("good"), ["/there"])

    def test_without_a_tls_library(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(8)
            listener.setblocking(False)
            https_url = f"https://127.0.0.1:{listener.getsockname()[1]}"
            self.serve(f"/redirect/{MANIFEST}", status=307, location=https_url + "/x")
            redirect = self.server.url("/redirect")
            for name, (first, requested) in {
                "https:// mirror": (https_url, []),
                "redirect to https://": (redirect, [f"/redirect/{MANIFEST}"]),
            }.items():
                with self.subTest(name):
                    result = self.fetch(first, self.good, no_tls=True)
                    self.assertAccepted(result, first, self.body, NO_TLS + retrieving(manifest_url(self.good)))
                    self.assertEqual(self.requested(), requested + [f"/plain/{MANIFEST}"])
                    with self.assertRaises(BlockingIOError, msg="a connection was made"):
                        listener.accept()

    def test_store_is_read_once_and_only_for_https(self):
        store = self.store({})
        fifo = FifoFile(os.path.join(store, "vantrel.crt"), self.ca.pem())
        self.addCleanup(fifo.stop)

        self.assertAccepted(self.fetch(self.good, certificates=store), self.good, self.body)
        self.assertEqual(fifo.openings, 0, "a run with only http:// mirrors read the store")

        # Only the first opening gets the CA: the second mirror is trusted
        # only if the first one's context serves it.
        wrong = self.tls_mirror("other-host", "wrong", self.body)
        right = self.tls_mirror("good", "right", self.body)
        self.assertAccepted(self.fetch(wrong, right, certificates=store), wrong, self.body,
                            WRONG_HOST + retrieving(manifest_url(right)))
        self.assertGreaterEqual(fifo.openings, 1)


if __name__ == "__main__":
    if not NAMESPACE:
        print("skipped: cannot bind-mount a directory over /etc/ssl/certs here", file=sys.stderr)
        sys.exit(77)
    harness.main()
