#!/usr/bin/env python3
"""One scripted server for every case of a soak run: a plain HTTP and a TLS
listener on 127.0.0.1 that answer each request with the raw bytes a script
gives, whatever they are.

Usage: hostile_server.py --scripts DIR --cert FILE --key FILE --port-file FILE

It writes "PLAIN_PORT TLS_PORT" to the port file once both listen, and
serves until it is killed or the process that started it ends. The script of a request path lives in DIR under
script_name(scheme, path) and is read at each request, so cases are added while
the server runs; a path without a script gets a plain 404. A script is a
JSON object:
  pieces  list of [hex bytes, seconds to pause after them], each one write
  end     "close" (FIN, and over TLS a close_notify first), "no_notify" (over
          TLS the socket closes without close_notify), "reset" (RST), or
          "hold" (nothing more is sent until the client goes away)
"""

import argparse
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support")
sys.path.insert(0, SUPPORT)
import mirror_server  # noqa: E402
import tls_mirror_server  # noqa: E402

# A held connection is given up after this long, if the client has not.
HOLD_SECONDS = 30
NOT_FOUND = {"pieces": [[b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n".hex(), 0]], "end": "close"}


def script_name(scheme, path):
    """The file name of the script of PATH on the SCHEME listener: in hex,
    as any byte may be in a path and not in a file name."""
    return f"{scheme} {path}".encode("latin-1").hex() + ".json"


# Many cases connect at once.
class PlainServer(mirror_server.Server):
    request_queue_size = 256


class SecureServer(tls_mirror_server.TlsServer):
    request_queue_size = 256


class Handler(mirror_server.Handler):
    def handle(self):
        try:
            request = self.read_request()
            if request is None:
                return
            path = request[1]
            try:
                name = script_name(self.server.scheme, path)
                with open(os.path.join(self.server.scripts, name), encoding="ascii") as f:
                    script = json.load(f)
            except FileNotFoundError:
                script = NOT_FOUND
            self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for data, pause in script["pieces"]:
                self.send(bytes.fromhex(data))
                if pause:
                    time.sleep(pause)
            self.finish_connection(script["end"])
        except OSError:
            pass

    def finish_connection(self, end):
        if end == "hold":
            self.wait_for_close(HOLD_SECONDS)
        if end == "reset":
            # A close with a zero linger is an RST, and nothing before it:
            # no close_notify, and no FIN from the server's own shutdown.
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.request.close()
            return
        if hasattr(self.request, "close_notify"):
            self.request.close_notify = end == "close"
        try:
            self.request.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve(server):
    try:
        server.serve_forever()
    except Exception:  # noqa: BLE001 the process is killed at the end anyway
        os._exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scripts", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.sslsocket_class = tls_mirror_server.ClosingSocket
    context.load_cert_chain(args.cert, args.key)
    servers = [PlainServer(("127.0.0.1", 0), Handler), SecureServer(context, ("127.0.0.1", 0), Handler)]
    for server, scheme in zip(servers, ("http", "https")):
        server.scripts = args.scripts
        server.scheme = scheme
    tmp = args.port_file + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(" ".join(str(server.server_address[1]) for server in servers))
    os.replace(tmp, args.port_file)
    for server in servers:
        threading.Thread(target=serve, args=(server,), daemon=True).start()
    # A soak that is killed cannot kill its server; it goes with it.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(1)


if __name__ == "__main__":
    main()
