"""What the tests' own mail servers (smtp_sink.py, pop3_mailbox.py) share: a
threading TCP server on 127.0.0.1, each session served plain on one port and
with implicit TLS on another, the certificate given by --cert and --key. Without a certificate a server
speaks no TLS (the TLS port is then 0); --port picks the plain port."""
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
    parser.add_argument("--cert", default="")
    parser.add_argument("--key", default="")
    parser.add_argument("--port", type=int, default=0)
    return parser


def serve(session, args):
    """Serves the session on a port of its own and, with a certificate, in TLS
    on a second one, prints "PORTS <plain> <tls>" once they listen, and runs
    until the test closes our input or ends us."""
    servers = [Server(("127.0.0.1", args.port), session)]
    if args.cert:
        session.context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        session.context.load_cert_chain(args.cert, args.key)
        implicit = type("Implicit" + session.__name__, (session,), {"implicit": True})
        servers.append(Server(("127.0.0.1", 0), implicit))
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    tls_port = servers[1].server_address[1] if len(servers) > 1 else 0
    print("PORTS %d %d" % (servers[0].server_address[1], tls_port), flush=True)
    sys.stdin.read()
