"""Starts mirror_server.py for a Python test and reads what it logged."""

import json
import os
import subprocess
import sys
import tempfile
import time

SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mirror_server.py")
TLS_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tls_mirror_server.py")


class MirrorServer:
    """A scripted mirror on 127.0.0.1; use as a context manager. With TLS,
    a pair of PEM file names (certificate, key), it serves https://."""

    def __init__(self, routes=None, tls=None):
        self.tls = tls
        self.dir = tempfile.TemporaryDirectory(prefix="mirror-")
        self.routes_path = os.path.join(self.dir.name, "routes.json")
        self.port_path = os.path.join(self.dir.name, "port")
        self.log_path = os.path.join(self.dir.name, "requests.log")
        self.set_routes(routes or {})
        self.process = None
        self.port = None

    def __enter__(self):
        server = [SERVER] if self.tls is None else [TLS_SERVER, "--cert", self.tls[0], "--key", self.tls[1]]
        self.process = subprocess.Popen(
            [sys.executable, *server, "--routes", self.routes_path,
             "--port-file", self.port_path, "--log", self.log_path],
            stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while not os.path.exists(self.port_path):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("mirror server did not start")
            time.sleep(0.01)
        with open(self.port_path, encoding="utf-8") as f:
            self.port = int(f.read())
        return self

    def __exit__(self, *exc):
        self.process.kill()
        self.process.wait()
        self.dir.cleanup()

    def set_routes(self, routes):
        """Replaces the script: a dict of path to response (see mirror_server.py)."""
        tmp = self.routes_path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(routes, f)
        os.replace(tmp, self.routes_path)

    def url(self, path=""):
        scheme = "http" if self.tls is None else "https"
        return f"{scheme}://127.0.0.1:{self.port}{path}"

    def requests(self):
        """The requests so far, in order: dicts with path, method, headers."""
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def paths(self):
        return [r["path"] for r in self.requests()]
