#!/usr/bin/env python3
"""A POP3 server for the tests that RFC 1939 allows but dovecot isn't: one
user, the mailbox a folder of files (*.eml, in the order of their names)
that the test fills and reads. --uidl content computes each unique-id from
the message's bytes, as section 7 of the RFC allows (equal messages have
equal ids); --uidl none offers no UIDL at all (-ERR, and no UIDL in CAPA).
TOP, USER/PASS; DELE takes effect at QUIT only, and a deleted message can't
be named again in its session. Plain on one port, implicit TLS on another;
prints "PORTS <plain> <tls>" once both listen."""
import hashlib
import os
import ssl
import threading

import test_mail_server

args = None
mailbox_lock = threading.Lock()


def listing():
    names = sorted(n for n in os.listdir(args.folder) if n.endswith(".eml"))
    messages = []
    for name in names:
        with open(os.path.join(args.folder, name), "rb") as f:
            messages.append((name, f.read()))
    return messages


class Session(test_mail_server.Session):
    def reply(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def multiline(self, first, data):
        if data and not data.endswith(b"\r\n"):
            data += b"\r\n"
        lines = [(b"." + line if line.startswith(b".") else line) for line in data.split(b"\r\n")]
        self.reply(b"+OK " + first + b"\r\n" + b"\r\n".join(lines) + b".\r\n")

    def message(self, words):
        """The message the command's argument names: (number, bytes), or None after an -ERR."""
        if len(words) < 2 or not words[1].isdigit():
            self.reply(b"-ERR message number required\r\n")
            return None
        n = int(words[1])
        if n < 1 or n > len(self.messages):
            self.reply(b"-ERR no such message\r\n")
            return None
        if n in self.deleted:
            self.reply(b"-ERR message %d already deleted\r\n" % n)
            return None
        return n, self.messages[n - 1][1]

    def uid(self, data):
        return hashlib.md5(data).hexdigest().encode()

    def handle(self):
        self.user = None
        self.logged_in = False
        self.deleted = set()
        try:
            self.reply(b"+OK test POP3 ready\r\n")
            while True:
                line = self.rfile.readline(2048)
                if not line:
                    return
                words = line.decode("latin-1").split()
                verb = words[0].upper() if words else ""
                if verb == "CAPA":
                    caps = b"USER\r\nTOP\r\n" + (b"UIDL\r\n" if args.uidl != "none" else b"")
                    self.reply(b"+OK\r\n" + caps + b".\r\n")
                elif verb == "USER" and len(words) == 2:
                    self.user = words[1]
                    self.reply(b"+OK\r\n")
                elif verb == "PASS" and len(words) == 2 and self.user is not None:
                    if self.user != args.user or words[1] != args.password:
                        self.reply(b"-ERR authentication failed\r\n")
                        continue
                    with mailbox_lock:
                        self.messages = listing()
                    self.logged_in = True
                    self.reply(b"+OK logged in\r\n")
                elif verb == "QUIT":
                    if self.logged_in:
                        with mailbox_lock:
                            for n in self.deleted:
                                os.remove(os.path.join(args.folder, self.messages[n - 1][0]))
                    self.reply(b"+OK bye\r\n")
                    return
                elif not self.logged_in:
                    self.reply(b"-ERR not logged in\r\n")
                elif verb == "NOOP":
                    self.reply(b"+OK\r\n")
                elif verb == "STAT":
                    kept = [m for i, m in enumerate(self.messages, 1) if i not in self.deleted]
                    self.reply(b"+OK %d %d\r\n" % (len(kept), sum(len(m[1]) for m in kept)))
                elif verb == "LIST" and len(words) == 1:
                    self.multiline(b"", b"".join(b"%d %d\r\n" % (i, len(m[1])) for i, m in enumerate(self.messages, 1)
                                                 if i not in self.deleted))
                elif verb == "LIST":
                    found = self.message(words)
                    if found:
                        self.reply(b"+OK %d %d\r\n" % (found[0], len(found[1])))
                elif verb == "UIDL" and args.uidl == "none":
                    self.reply(b"-ERR command not supported\r\n")
                elif verb == "UIDL" and len(words) == 1:
                    self.multiline(b"", b"".join(b"%d %s\r\n" % (i, self.uid(m[1])) for i, m in enumerate(self.messages, 1)
                                                 if i not in self.deleted))
                elif verb == "UIDL":
                    found = self.message(words)
                    if found:
                        self.reply(b"+OK %d %s\r\n" % (found[0], self.uid(found[1])))
                elif verb == "TOP" and len(words) == 3 and words[2].isdigit():
                    found = self.message(words)
                    if found:
                        head, _, body = found[1].partition(b"\r\n\r\n")
                        kept = body.split(b"\r\n")[: int(words[2])] if int(words[2]) > 0 else []
                        self.multiline(b"", head + b"\r\n\r\n" + b"".join(line + b"\r\n" for line in kept))
                elif verb == "RETR":
                    found = self.message(words)
                    if found:
                        self.multiline(b"%d octets" % len(found[1]), found[1])
                elif verb == "DELE":
                    found = self.message(words)
                    if found:
                        self.deleted.add(found[0])
                        self.reply(b"+OK message %d deleted\r\n" % found[0])
                elif verb == "RSET":
                    self.deleted.clear()
                    self.reply(b"+OK\r\n")
                else:
                    self.reply(b"-ERR unknown command\r\n")
        except (ConnectionError, OSError, ssl.SSLError):
            pass


def main():
    global args
    parser = test_mail_server.arguments(__doc__)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--uidl", choices=["content", "none"], default="content")
    args = parser.parse_args()
    test_mail_server.serve(Session, args)


if __name__ == "__main__":
    main()
