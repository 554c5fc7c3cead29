#!/usr/bin/env python3
"""A plain POP3 server for the tests that holds --count small messages and
stops sending halfway through RETR of message --stall-at, as a server that
hangs mid-transfer; with --slow-seconds S the first RETR of that message
trickles the whole of it over S seconds instead (a slow server, not a stalled
one: a piece every two seconds), between the lines "SLOW START" and "SLOW
END" on stdout. With --quit-error it takes DELE but answers QUIT with -ERR,
as a server that could not commit the deletions. Prints "PORT <port>" once it
listens."""
import argparse
import socketserver
import sys
import threading
import time

args = None
SLOW_PIECE_SECONDS = 2
slow_retr_done = threading.Event()


def message(n):
    body = ("Line %d of a message that is long enough to matter.\r\n" % n) * 200
    return ("From: Sender %d <s%d@example.org>\r\nSubject: Message %d\r\n\r\n" % (n, n, n) + body).encode()


class Session(socketserver.StreamRequestHandler):
    def reply(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def multiline(self, data):
        self.reply(b"+OK\r\n" + data.replace(b"\r\n.", b"\r\n..") + b".\r\n")

    def slowly(self, data):
        pieces = max(1, args.slow_seconds // SLOW_PIECE_SECONDS)
        step = -(-len(data) // pieces)
        print("SLOW START", flush=True)
        for at in range(0, len(data), step):
            if at:
                time.sleep(SLOW_PIECE_SECONDS)
            self.reply(data[at:at + step])
        print("SLOW END", flush=True)

    def handle(self):
        try:
            self.reply(b"+OK stall POP3 ready\r\n")
            while True:
                line = self.rfile.readline(1024)
                if not line:
                    return
                words = line.decode().split()
                verb = words[0].upper() if words else ""
                n = int(words[1]) if len(words) > 1 and words[1].isdigit() else 0
                if verb == "CAPA":
                    self.reply(b"+OK\r\nUSER\r\nUIDL\r\nTOP\r\n.\r\n")
                elif verb in ("USER", "PASS", "NOOP"):
                    self.reply(b"+OK\r\n")
                elif verb == "STAT":
                    self.reply(b"+OK %d %d\r\n" % (args.count, sum(len(message(i)) for i in range(1, args.count + 1))))
                elif verb == "LIST" and n:
                    self.reply(b"+OK %d %d\r\n" % (n, len(message(n))))
                elif verb == "UIDL":
                    self.multiline(b"".join(b"%d uid-%d\r\n" % (i, i) for i in range(1, args.count + 1)))
                elif verb == "TOP" and n:
                    self.multiline(message(n).split(b"\r\n\r\n")[0] + b"\r\n\r\n")
                elif verb == "RETR" and n:
                    data = message(n)
                    if n == args.stall_at and args.slow_seconds:
                        if not slow_retr_done.is_set():
                            slow_retr_done.set()
                            self.slowly(b"+OK\r\n" + data.replace(b"\r\n.", b"\r\n..") + b".\r\n")
                            continue
                    elif n == args.stall_at:
                        self.reply(b"+OK\r\n" + data[: len(data) // 2])
                        time.sleep(3600)
                    self.multiline(data)
                elif verb == "DELE" and 1 <= n <= args.count:
                    self.reply(b"+OK message %d deleted\r\n" % n)
                elif verb == "QUIT":
                    if args.quit_error:
                        self.reply(b"-ERR Deletions failed, nothing was deleted\r\n")
                    else:
                        self.reply(b"+OK bye\r\n")
                    return
                else:
                    self.reply(b"-ERR unknown\r\n")
        except (ConnectionError, OSError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=5)
    parser.add_argument("--stall-at", type=int, default=3)
    parser.add_argument("--slow-seconds", type=int, default=0)
    parser.add_argument("--quit-error", action="store_true")
    args = parser.parse_args()
    server = Server(("127.0.0.1", 0), Session)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
