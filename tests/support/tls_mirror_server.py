#!/usr/bin/env python3
"""mirror_server.py over TLS, for the tests of https:// mirrors.

Usage: tls_mirror_server.py --cert FILE --key FILE [mirror_server.py options]

The same scripted responses and request log as mirror_server.py, served over
TLS with the certificate (and chain) in the PEM file given. Each connection
ends with a TLS close (close_notify) before the socket's own end, as careful
web servers end theirs, unless the route's tls_close is false. A client that refuses the certificate ends the handshake
with an alert; that is no error of the server and is not reported.
"""

import argparse
import socket
import ssl
import sys

import mirror_server

# How long the TLS close waits for the client's own close_notify.
CLOSE_SECONDS = 5


class ClosingSocket(ssl.SSLSocket):
    """Sends close_notify whenever the handler ends its side, unless the
    response asked for none."""

    close_notify = True

    def shutdown(self, how):
        if self.close_notify and self._sslobj is not None and how in (socket.SHUT_WR, socket.SHUT_RDWR):
            try:
                self.settimeout(CLOSE_SECONDS)
                self.unwrap()
            except (OSError, ValueError):
                pass
        super().shutdown(how)


class TlsServer(mirror_server.Server):
    def __init__(self, context, address, handler):
        self.tls = context
        super().__init__(address, handler)

    def get_request(self):
        sock, address = super().get_request()
        # The handshake happens in the handler's thread, at its first read.
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        if isinstance(sys.exc_info()[1], OSError):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args, rest = parser.parse_known_args()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.sslsocket_class = ClosingSocket
    context.load_cert_chain(args.cert, args.key)
    return mirror_server.main(rest, lambda address, handler: TlsServer(context, address, handler))


if __name__ == "__main__":
    sys.exit(main())
