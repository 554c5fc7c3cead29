#!/usr/bin/env python3
"""A small SMTP server for the tests: plain with STARTTLS and implicit TLS,
AUTH PLAIN/LOGIN, every accepted message stored as msg-N.eml with its
envelope in msg-N.json. Prints "PORTS <plain> <tls>" once both listen.
Without --cert there is no TLS (the TLS port is then 0); --port picks the
plain port (else any free one); --maildir delivers every accepted message,
whatever its recipients, into that Maildir as well (tools/try-mailbox's
mailbox, so a message sent there can be fetched by POP3).
--account adds a further user:password; --stall-data makes the server sit
that many seconds on a message's end before it takes and confirms it.
Refusals: --reject ADDRESS refuses a recipient for good (550), --defer
ADDRESS for now (450), and so does every address listed in --defer-file
(read at each RCPT), and every address once the sink has taken as many
messages as --defer-after-file holds (a number, read at each RCPT; a file
that is missing or holds no number defers nothing); --defer-reply TEXT is
the reply of such a refusal, "%s" standing for the address (else "450 4.2.1
<%s>: Mailbox temporarily unavailable"); --max-line N refuses a message with a longer line at
its end ("500 Line too long"); --refuse-with ADDRESS=HEX refuses a recipient
with the reply given in hex, byte for byte (NUL and 8-bit bytes too)."""
import base64
import itertools
import json
import os
import ssl
import threading
import time

import test_mail_server

args = None
counter = itertools.count(1)
counter_lock = threading.Lock()
taken = 0  # messages accepted so far


def path_of(text):
    """The address in the <...> of a MAIL or RCPT line; a quoted local part
    may hold '>'. None when there is no such path."""
    start = text.find("<") + 1
    if start == 0:
        return None
    i, quoted = start, False
    while i < len(text):
        c = text[i]
        if quoted and c == "\\":
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif c == ">" and not quoted:
            return text[start:i]
        i += 1
    return None


def deliver(data):
    """Into the Maildir as its readers expect: written in tmp, then moved to new."""
    with counter_lock:
        number = next(counter)
    name = "%d.M%dP%d.smtp-sink" % (int(time.time()), number, os.getpid())
    with open(os.path.join(args.maildir, "tmp", name), "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.rename(os.path.join(args.maildir, "tmp", name), os.path.join(args.maildir, "new", name))


def store(envelope, data):
    global taken
    with counter_lock:
        taken += 1
    if args.maildir:
        deliver(data)
    if not args.out:
        return
    with counter_lock:
        number = next(counter)
    base = os.path.join(args.out, "msg-%d" % number)
    with open(base + ".eml.tmp", "wb") as f:
        f.write(data)
    with open(base + ".json.tmp", "w") as f:
        json.dump(envelope, f)
    os.rename(base + ".eml.tmp", base + ".eml")
    os.rename(base + ".json.tmp", base + ".json")


class Session(test_mail_server.Session):
    def setup(self):
        super().setup()
        self.tls = self.implicit
        self.user = None
        self.reset()

    def reset(self):
        self.sender = None
        self.recipients = []

    def reply(self, text):
        self.wfile.write((text + "\r\n").encode())
        self.wfile.flush()

    def line(self):
        data = self.rfile.readline(65536)
        if not data:
            raise EOFError
        return data

    def starttls(self):
        self.reply("220 2.0.0 Ready to start TLS")
        self.request = self.context.wrap_socket(self.request, server_side=True)
        self.rfile = self.request.makefile("rb")
        self.wfile = self.request.makefile("wb")
        self.tls = True
        self.reset()

    def check(self, user, password):
        accounts = [(args.user, args.password)] + [tuple(a.split(":", 1)) for a in args.account]
        if (user, password) in accounts:
            self.user = user
            self.reply("235 2.7.0 Authentication successful")
        else:
            self.reply("535 5.7.8 Authentication credentials invalid")

    def auth(self, words):
        mech = words[1].upper() if len(words) > 1 else ""
        if mech not in args.mechs.split():
            self.reply("504 5.5.4 Unrecognized authentication type")
        elif mech == "PLAIN":
            if len(words) > 2:
                token = words[2]
            else:
                self.reply("334 ")
                token = self.line().strip().decode()
            parts = base64.b64decode(token).split(b"\0")
            self.check(parts[1].decode(), parts[2].decode())
        else:
            self.reply("334 VXNlcm5hbWU6")
            user = base64.b64decode(self.line().strip()).decode()
            self.reply("334 UGFzc3dvcmQ6")
            password = base64.b64decode(self.line().strip()).decode()
            self.check(user, password)

    def data(self):
        self.reply("354 End data with <CR><LF>.<CR><LF>")
        body = bytearray()
        too_long = False
        while True:
            data = self.line()
            if data == b".\r\n":
                break
            if data.startswith(b".."):
                data = data[1:]
            if args.max_line > 0 and len(data.rstrip(b"\r\n")) > args.max_line:
                too_long = True
            body += data
        if args.stall_data > 0:
            time.sleep(args.stall_data)
        if too_long:
            self.reply("500 Line too long")
        else:
            store({"from": self.sender, "rcpt": self.recipients, "auth": self.user, "tls": self.tls}, bytes(body))
            self.reply("250 2.0.0 Ok: queued")
        self.reset()

    def deferred(self, address):
        if address in args.defer:
            return True
        if args.defer_after_file:
            try:
                with open(args.defer_after_file) as f:
                    limit = int(f.read().strip())
                with counter_lock:
                    if taken >= limit:
                        return True
            except (OSError, ValueError):
                pass
        if args.defer_file:
            try:
                with open(args.defer_file) as f:
                    return address in f.read().split()
            except OSError:
                return False
        return False

    def handle(self):
        try:
            self.reply("220 sink.test ESMTP")
            while True:
                text = self.line().decode("latin-1").rstrip("\r\n")
                words = text.split(" ")
                verb = words[0].upper()
                if verb == "EHLO":
                    lines = ["sink.test", "AUTH " + args.mechs, "8BITMIME"]
                    if not self.tls and self.context:
                        lines.append("STARTTLS")
                    for i, item in enumerate(lines):
                        self.reply(("250 " if i == len(lines) - 1 else "250-") + item)
                elif verb == "HELO":
                    self.reply("250 sink.test")
                elif verb == "STARTTLS" and not self.tls and self.context:
                    self.starttls()
                elif verb == "AUTH":
                    self.auth(words)
                elif verb == "MAIL":
                    if args.user and not self.user:
                        self.reply("530 5.7.0 Authentication required")
                    elif path_of(text) is None:
                        self.reply("501 5.1.7 Bad sender address syntax")
                    else:
                        self.sender = path_of(text)
                        self.reply("250 2.1.0 Ok")
                elif verb == "RCPT":
                    address = path_of(text)
                    refusals = dict(r.split("=", 1) for r in args.refuse_with)
                    if address is None:
                        self.reply("501 5.1.3 Bad recipient address syntax")
                    elif address in refusals:
                        self.wfile.write(bytes.fromhex(refusals[address]) + b"\r\n")
                        self.wfile.flush()
                    elif address in args.reject:
                        self.reply("550 5.1.1 <%s>: Recipient address rejected" % address)
                    elif self.deferred(address):
                        self.reply(args.defer_reply.replace("%s", address))
                    else:
                        self.recipients.append(address)
                        self.reply("250 2.1.5 Ok")
                elif verb == "DATA":
                    self.data()
                elif verb in ("RSET", "NOOP"):
                    self.reset()
                    self.reply("250 2.0.0 Ok")
                elif verb == "QUIT":
                    self.reply("221 2.0.0 Bye")
                    return
                else:
                    self.reply("502 5.5.2 Error: command not recognized")
        except (EOFError, ConnectionError, ssl.SSLError, OSError):
            pass


def main():
    global args
    parser = test_mail_server.arguments(__doc__)
    parser.add_argument("--out", default="")
    parser.add_argument("--maildir", default="")
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--mechs", default="PLAIN LOGIN")
    parser.add_argument("--reject", action="append", default=[])
    parser.add_argument("--account", action="append", default=[])
    parser.add_argument("--stall-data", type=float, default=0)
    parser.add_argument("--defer", action="append", default=[])
    parser.add_argument("--defer-file", default="")
    parser.add_argument("--defer-after-file", default="")
    parser.add_argument("--defer-reply", default="450 4.2.1 <%s>: Mailbox temporarily unavailable")
    parser.add_argument("--max-line", type=int, default=0)
    parser.add_argument("--refuse-with", action="append", default=[])
    args = parser.parse_args()
    test_mail_server.serve(Session, args)


if __name__ == "__main__":
    main()
