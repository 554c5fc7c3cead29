#!/usr/bin/env python3
"""A POP3 server for the tests that RFC 1939 allows but dovecot isn't: one
user, the mailbox a folder of files (*.eml, in the order of their names)
that the test fills and reads. --uidl content computes each unique-id from
the message's bytes, as section 7 of the RFC allows (equal messages have
equal ids); --uidl none offers no UIDL at all (-ERR, and no UIDL in CAPA).
--apop greets with an APOP timestamp but keeps no APOP secret for the user:
APOP is refused as GNU pop3d refuses it, USER/PASS works. --sasl offers
SASL CRAM-MD5 in CAPA and takes AUTH CRAM-MD5. While the file "greeting" is in
the folder, its text stands in the greeting before the timestamp. USER and PASS
take their argument whole, byte for byte (the rest of the line: a password
may hold blanks, RFC 1939 7); --password-hex gives the password's bytes. TOP;
DELE takes effect at QUIT only, and a deleted message can't be named again in
its session. While the file "drop-quit-answer" is in the folder, the next
QUIT that deletes commits its deletions but the connection ends without the answer (the
file is taken away then); while "partial-quit" is there, the next QUIT that deletes
removes the first of the deleted messages alone and answers "-ERR some deleted
messages not removed", as RFC 1939 allows (once per file too); with the file
"busy-after-partial-quit" beside it, the server then greets every connection
with -ERR while the file "busy" (made then) is there. While the file "no-stls" is there, STLS is
neither offered nor taken; "no-stls-after-apop" makes it appear at the first
APOP the server refuses. Each password the server is given is noted in the
file "logins" of the folder: "tls" or "plain", as it came; each command in
"commands" (the login's without its words); each connection in "connections"
("tls" or "plain"); each login it refused in "refusals" (its command: APOP,
AUTH or PASS). Plain (STLS offered) on one
port, implicit TLS on another; prints "PORTS <plain> <tls>" once both listen."""
import base64
import hashlib
import hmac
import os
import time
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

    def starttls(self):
        self.reply(b"+OK begin TLS\r\n")
        self.request = self.context.wrap_socket(self.request, server_side=True)
        self.rfile = self.request.makefile("rb")
        self.wfile = self.request.makefile("wb")
        self.secure = True

    def stls_offered(self):
        return self.context and not self.secure and not os.path.exists(os.path.join(args.folder, "no-stls"))

    def note(self, name, text):
        with mailbox_lock:
            with open(os.path.join(args.folder, name), "a") as f:
                f.write(text + "\n")

    def note_login(self):
        self.note("logins", "tls" if self.secure else "plain")

    def refuse_login(self, verb, reply=b"-ERR [AUTH] Bad login"):
        self.note("refusals", verb)
        self.reply(reply + b"\r\n")

    def greeting(self):
        path = os.path.join(args.folder, "greeting")
        text = b"+OK test POP3 ready"
        if os.path.exists(path):
            with open(path, "rb") as f:
                text = f.read().strip()
        if args.apop:
            text += b" <%d.%d@127.0.0.1>" % (os.getpid(), time.monotonic_ns())
        return text

    def cram_md5(self, words):
        """AUTH CRAM-MD5 (RFC 2195): the challenge, then the user and the HMAC of it."""
        if len(words) != 2 or words[1].upper() != "CRAM-MD5":
            self.reply(b"-ERR unsupported mechanism\r\n")
            return
        challenge = b"<%d.%d@127.0.0.1>" % (os.getpid(), time.monotonic_ns())
        self.reply(b"+ " + base64.b64encode(challenge) + b"\r\n")
        try:
            user, _, digest = base64.b64decode(self.rfile.readline(2048).strip(), validate=True).rpartition(b" ")
        except ValueError:
            user, digest = b"", b""
        expected = hmac.new(password(), challenge, "md5").hexdigest().encode()
        if user != args.user.encode() or not hmac.compare_digest(digest, expected):
            self.refuse_login("AUTH", b"-ERR [AUTH] Authentication failed")
            return
        self.log_in()

    def log_in(self):
        with mailbox_lock:
            self.messages = listing()
        self.logged_in = True
        self.reply(b"+OK logged in\r\n")

    def note_command(self, verb, words):
        # the login's words stay out of it
        shown = [verb] if verb in ("USER", "PASS", "APOP") else [verb] + words[1:]
        with mailbox_lock:
            with open(os.path.join(args.folder, "commands"), "a") as f:
                f.write(" ".join(shown) + "\n")

    def flag_taken(self, name):
        """Whether the flag file is there; it is taken away (once per file)."""
        flag = os.path.join(args.folder, name)
        if not os.path.exists(flag):
            return False
        os.remove(flag)
        return True

    def uid(self, data):
        return hashlib.md5(data).hexdigest().encode()

    def handle(self):
        self.user = None
        self.logged_in = False
        self.deleted = set()
        self.secure = self.implicit
        self.note("connections", "tls" if self.secure else "plain")
        try:
            if os.path.exists(os.path.join(args.folder, "busy")):
                self.reply(b"-ERR [SYS/TEMP] busy\r\n")
                return
            self.reply(self.greeting() + b"\r\n")
            while True:
                line = self.rfile.readline(2048)
                if not line:
                    return
                words = line.decode("latin-1").split()
                verb = words[0].upper() if words else ""
                self.note_command(verb, words)
                if verb == "CAPA":
                    caps = b"USER\r\nTOP\r\n" + (b"UIDL\r\n" if args.uidl != "none" else b"")
                    if args.sasl:
                        caps += b"SASL CRAM-MD5\r\n"
                    if self.stls_offered():
                        caps += b"STLS\r\n"
                    self.reply(b"+OK\r\n" + caps + b".\r\n")
                elif verb == "STLS" and self.stls_offered() and not self.logged_in:
                    self.starttls()
                elif verb == "APOP" and not self.logged_in:
                    if os.path.exists(os.path.join(args.folder, "no-stls-after-apop")):
                        open(os.path.join(args.folder, "no-stls"), "w").close()
                    self.refuse_login("APOP")
                elif verb == "AUTH" and args.sasl and not self.logged_in:
                    self.cram_md5(words)
                elif verb == "USER" and len(words) >= 2 and not self.logged_in:
                    self.user = argument(line)
                    self.reply(b"+OK\r\n")
                elif verb == "PASS" and len(words) >= 2 and self.user is not None and not self.logged_in:
                    self.note_login()
                    if self.user != args.user.encode() or argument(line) != password():
                        self.refuse_login("PASS", b"-ERR authentication failed")
                        continue
                    self.log_in()
                elif verb == "QUIT":
                    if self.logged_in:
                        with mailbox_lock:
                            partial = self.deleted and self.flag_taken("partial-quit")
                            for n in sorted(self.deleted)[:1] if partial else self.deleted:
                                os.remove(os.path.join(args.folder, self.messages[n - 1][0]))
                        if partial:
                            if self.flag_taken("busy-after-partial-quit"):
                                open(os.path.join(args.folder, "busy"), "w").close()
                            self.reply(b"-ERR some deleted messages not removed\r\n")
                            return
                        if self.deleted and self.flag_taken("drop-quit-answer"):
                            return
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


def argument(line):
    """The command's argument whole: the bytes after the first blank, without the line's end."""
    return line.rstrip(b"\r\n").partition(b" ")[2]


def password():
    return bytes.fromhex(args.password_hex) if args.password_hex else args.password.encode()


def main():
    global args
    parser = test_mail_server.arguments(__doc__)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", default="")
    parser.add_argument("--password-hex", default="")
    parser.add_argument("--sasl", action="store_true")
    parser.add_argument("--uidl", choices=["content", "none"], default="content")
    parser.add_argument("--apop", action="store_true")
    args = parser.parse_args()
    test_mail_server.serve(Session, args)


if __name__ == "__main__":
    main()
