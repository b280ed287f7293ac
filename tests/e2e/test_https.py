"""https:// mirrors: the certificate store, validation that fails, redirects
between http:// and https://, and a router without a TLS library. The tool
sees a test directory as /etc/ssl/certs in a private mount namespace."""

import ctypes
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading

import harness
import launch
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

# The servers' certificates, all issued by the test CA.
SERVER_CERTIFICATES = {
    "good": {},
    "other-host": {"hosts": ("DNS:mirror.example.org",)},
    "expired": {"valid_from": -2 * DAY, "valid_until": -DAY},
    "not-yet-valid": {"valid_from": DAY, "valid_until": 2 * DAY},
}


class OpenCounter:
    """Counts the openings of the files in a directory, through inotify, so
    that a test sees how often the store is read whatever reads it."""

    IN_OPEN = 0x20
    EVENT = struct.Struct("iIII")

    def __init__(self, directory):
        libc = ctypes.CDLL(None, use_errno=True)
        self._fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0 or libc.inotify_add_watch(self._fd, os.fsencode(directory), self.IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self._seen = 0

    def openings(self):
        """Openings of files (not of the directory itself) so far."""
        while True:
            try:
                data = os.read(self._fd, 65536)
            except BlockingIOError:
                return self._seen
            offset = 0
            while offset < len(data):
                _, mask, _, length = self.EVENT.unpack_from(data, offset)
                if mask & self.IN_OPEN and length:
                    self._seen += 1
                offset += self.EVENT.size + length

    def close(self):
        os.close(self._fd)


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

    def test_a_body_that_met_its_length_is_whole_however_the_connection_ends(self):
        # Many servers close without a TLS close once the body is out;
        # libustream-ssl on OpenSSL then reports a connection error, after
        # the last byte.
        size = len(self.body.body())
        whole = self.tls_mirror("good", "whole", self.body, tls_close=False)
        for variant in launch.TLS_VARIANTS:
            with self.subTest(variant=variant or "installed"):
                self.assertAccepted(self.fetch(whole, tls_variant=variant), whole, self.body)
            for name, response in {"with a TLS close": {}, "without": {"tls_close": False}}.items():
                with self.subTest(f"cut short, {name}", variant=variant or "installed"):
                    cut = self.tls_mirror("good", "cut", self.body, cut=size // 2, **response)
                    result = self.fetch(cut, self.good, tls_variant=variant)
                    self.assertEqual((result.code, result.stdout), (0, self.body.signed()))
                    self.assertIn(result.stderr, [
                        retrieving(manifest_url(cut)) + download_failed(reason)
                        + retrieving(manifest_url(self.good))
                        for reason in ("Connection reset prematurely", "Connection failed")])

    def test_a_handshake_that_completes_at_once_is_made_again(self):
        # libuclient gives the TLS library the host name to check only after
        # starting the handshake; a server's answer already in by then
        # completes it at once, against no name. The first ClientHello of
        # the run is followed by a pause here, so that the answer is in.
        environment = {"LD_PRELOAD": os.environ["VANTREL_PAUSE_AFTER_CLIENT_HELLO"]}
        for variant in launch.TLS_VARIANTS:
            with self.subTest(variant=variant or "installed"):
                url = self.tls_mirror("good", "quick", self.body)
                self.assertAccepted(self.fetch(url, tls_variant=variant, environment=environment),
                                    url, self.body)
                # Validation still decides: the name on the next connection,
                # the chain on this one.
                for server, message in (("other-host", WRONG_HOST), ("expired", NOT_TRUSTED)):
                    url = self.tls_mirror(server, "quick", self.body)
                    self.assertFailedThenPlain(self.fetch(url, self.good, tls_variant=variant,
                                                          environment=environment), url, message)

    def test_a_whole_body_is_taken_on_a_busy_machine(self):
        # A slow router's CPU, as a busy process on the core the run has.
        self.assertIn("openssl", launch.TLS_VARIANTS, "set VANTREL_OPENSSL_TLS_LIBRARY")
        whole = self.tls_mirror("good", "whole", self.body, tls_close=False)
        core = max(os.sched_getaffinity(0))
        busy = subprocess.Popen(["taskset", "-c", str(core), sys.executable, "-c", "while True: pass"])
        self.addCleanup(busy.wait)
        self.addCleanup(busy.kill)
        for variant in launch.TLS_VARIANTS:
            failed = []
            for _ in range(50):
                result = self.fetch(whole, tls_variant=variant, wrapper=("taskset", "-c", str(core)))
                if (result.code, result.stdout) != (0, self.body.signed()):
                    failed.append(result.stderr)
            self.assertEqual(failed, [], f"variant {variant or 'installed'}: {len(failed)} of 50 failed")

    def test_an_upper_case_scheme_is_no_url(self):
        # The client knows URLs by their lower-case prefixes only.
        url = self.tls_mirror("good", "secure", self.body).replace("https:", "HTTPS:")
        self.assertFailedThenPlain(self.fetch(url, self.good), url, CONNECTION_FAILED)
        self.serve(f"/upper/{MANIFEST}", status=302, location=self.tls["good"].url("/there").upper())
        upper = self.server.url("/upper")
        # Nor is the TLS library loaded for it: an empty store would be
        # reported.
        self.assertAccepted(self.fetch(upper, self.good, certificates=self.store({})), upper, self.body,
                            download_failed("Too many redirects") + retrieving(manifest_url(self.good)))
        self.assertEqual(self.requested(), [f"/upper/{MANIFEST}", f"/plain/{MANIFEST}"])
        self.assertEqual(self.tls_requested("good"), [])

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
                # The client sends its request as the handshake completes
                # and checks the name only then: a server with a trusted
                # certificate for another name has seen the request.
                sent = [f"/refused/{MANIFEST}"] if message == WRONG_HOST else []
                self.assertEqual(self.tls_requested(server), sent)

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
        there = self.tls["good"].url("/there")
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
        store = self.store({"vantrel.crt": self.ca.pem()})
        counter = OpenCounter(store)
        self.addCleanup(counter.close)

        self.assertAccepted(self.fetch(self.good, certificates=store), self.good, self.body)
        self.assertEqual(counter.openings(), 0, "a run with only http:// mirrors read the store")

        # Both https:// mirrors of the run are checked against the one
        # reading of the store.
        wrong = self.tls_mirror("other-host", "wrong", self.body)
        right = self.tls_mirror("good", "right", self.body)
        self.assertAccepted(self.fetch(wrong, right, certificates=store), wrong, self.body,
                            WRONG_HOST + retrieving(manifest_url(right)))
        self.assertEqual(counter.openings(), 1)


if __name__ == "__main__":
    harness.main()
