#!/usr/bin/env python3
"""A scripted HTTP/1.1 server on 127.0.0.1 for the tests.

Usage: mirror_server.py --routes ROUTES.json --port-file FILE [--log FILE] [--port N]

It binds 127.0.0.1 (port N, or a free one), writes the port number to the port
file once it listens, and serves until it is killed. Every request is answered
from ROUTES.json, which is read again for each request, so a test can change
the script while the server runs. ROUTES.json maps a request path (without the
query) to a response; a path that is not there gets 404. Each request is logged
to the log file as one JSON line: {"path", "method", "headers"} (header names
in lower case), flushed at once, so a test can tell which paths were asked for
and in what order.

A response is an object with these keys, all optional:
  status       status code (200)
  headers      list of [name, value] pairs, sent in this order
  location     shorthand for a Location header
  header_bytes add a header X-Padding with this many bytes of "a"
  body         text of the body (encoded as UTF-8, or with "surrogateescape"
               for bytes that are not)
  body_file    path of a file whose bytes are the body (instead of body)
  length       "auto" (Content-Length of the body, the default), "none" (no
               Content-Length: the end of the body is the connection's close),
               or a number sent as Content-Length whatever the body
  chunked      true: Transfer-Encoding: chunked, one chunk per piece
  piece        bytes per write (default: the whole body in one write)
  piece_delay  seconds to sleep between pieces (default 0)
  delay        seconds to wait before the status line
  line_delay   seconds to wait after each line of the header block, the
               status line included (default: the block in one write)
  cut          send only this many bytes of the body, then close (and for a
               chunked body, no final chunk)
  endless      after the body, send this text again and again until the client
               goes away or endless_seconds (default 30) have passed
  stall        true: read the request and never answer, until the client goes
               away or 60 seconds have passed
  tls_close    false: over TLS, end the connection without close_notify, as
               many servers do once the body is out (default true)
  authorization  a request without exactly this Authorization header is
               answered 401 with a Basic challenge instead
Every response closes the connection after it.
"""

import argparse
import json
import os
import socket
import socketserver
import sys
import threading
import time

STALL_SECONDS = 60


def load_routes(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def body_bytes(response):
    if "body_file" in response:
        with open(response["body_file"], "rb") as f:
            return f.read()
    return response.get("body", "").encode("utf-8", "surrogateescape")


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None
            data += chunk
            if len(data) > 1 << 20:
                return None
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        lines = head.split("\r\n")
        parts = lines[0].split(" ")
        if len(parts) < 2:
            return None
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return parts[0], parts[1], headers

    def log(self, method, target, headers):
        if not self.server.log_path:
            return
        entry = json.dumps({"path": target, "method": method, "headers": headers})
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as f:
            f.write(entry + "\n")

    def send(self, data):
        self.request.sendall(data)

    def send_head(self, lines, line_delay):
        if not line_delay:
            self.send(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))
            return
        for line in lines + [""]:
            self.send((line + "\r\n").encode("latin-1"))
            time.sleep(line_delay)

    def wait_for_close(self, seconds):
        self.request.settimeout(0.2)
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                if not self.request.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def handle(self):
        try:
            request = self.read_request()
            if request is None:
                return
            method, target, headers = request
            self.log(method, target, headers)
            path = target.split("?", 1)[0]
            routes = load_routes(self.server.routes_path)
            response = routes.get(path, {"status": 404, "body": "not found\n"})
            if "authorization" in response and headers.get("authorization") != response["authorization"]:
                response = {"status": 401, "headers": [["WWW-Authenticate", 'Basic realm="mirror"']]}
            self.respond(response)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def respond(self, response):
        if response.get("stall"):
            self.wait_for_close(STALL_SECONDS)
            return
        if response.get("delay"):
            time.sleep(response["delay"])
        body = body_bytes(response)
        status = int(response.get("status", 200))
        chunked = bool(response.get("chunked"))
        head = [f"HTTP/1.1 {status} Scripted"]
        for name, value in response.get("headers", []):
            head.append(f"{name}: {value}")
        if "location" in response:
            head.append(f"Location: {response['location']}")
        if response.get("header_bytes"):
            head.append("X-Padding: " + "a" * int(response["header_bytes"]))
        length = response.get("length", "auto")
        if chunked:
            head.append("Transfer-Encoding: chunked")
        elif length == "auto":
            head.append(f"Content-Length: {len(body)}")
        elif length != "none":
            head.append(f"Content-Length: {length}")
        head.append("Connection: close")
        self.send_head(head, float(response.get("line_delay", 0)))

        if "cut" in response:
            body = body[: int(response["cut"])]
        piece = int(response.get("piece", 0)) or max(len(body), 1)
        for start in range(0, len(body), piece):
            part = body[start:start + piece]
            self.send(b"%x\r\n%s\r\n" % (len(part), part) if chunked else part)
            if response.get("piece_delay"):
                time.sleep(response["piece_delay"])
        if "endless" in response:
            pattern = response["endless"].encode("utf-8", "surrogateescape")
            block = pattern * max(1, 16384 // max(len(pattern), 1))
            deadline = time.monotonic() + float(response.get("endless_seconds", 30))
            while time.monotonic() < deadline:
                self.send(b"%x\r\n%s\r\n" % (len(block), block) if chunked else block)
        if chunked and "cut" not in response:
            self.send(b"0\r\n\r\n")
        if hasattr(self.request, "close_notify"):
            self.request.close_notify = response.get("tls_close", True)
        try:
            self.request.shutdown(socket.SHUT_WR)
        except OSError:
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main(argv=None, make_server=Server):
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args(argv)

    server = make_server(("127.0.0.1", args.port), Handler)
    server.routes_path = args.routes
    server.log_path = args.log
    server.log_lock = threading.Lock()
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(tmp, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
