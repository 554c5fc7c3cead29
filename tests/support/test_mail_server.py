"""What the tests' own mail servers (smtp_sink.py, pop3_mailbox.py) share: a
threading TCP server on 127.0.0.1, each session served plain on one port and
with implicit TLS on another, the certificate given by --cert and --key."""
import argparse
import socketserver
import ssl
import sys
import threading


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Session(socketserver.StreamRequestHandler):
    """A session, plain, or in TLS from its first byte (implicit)."""
    implicit = False
    context = None

    def setup(self):
        if self.implicit:
            self.request = self.context.wrap_socket(self.request, server_side=True)
        super().setup()


def arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    return parser


def serve(session, args):
    """Serves the session on two ports of its own, the second in TLS, prints
    "PORTS <plain> <tls>" once both listen, and runs until the test closes
    our input or ends us."""
    session.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    session.context.load_cert_chain(args.cert, args.key)
    implicit = type("Implicit" + session.__name__, (session,), {"implicit": True})
    plain = Server(("127.0.0.1", 0), session)
    tls = Server(("127.0.0.1", 0), implicit)
    for server in (plain, tls):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORTS %d %d" % (plain.server_address[1], tls.server_address[1]), flush=True)
    sys.stdin.read()
