#!/usr/bin/env python3
"""One connection of a fast e-mail program, for bench/mail_servers_tick.

    mail_load_client.py pop3 PORT USER PASSWORD SECONDS
        logs in, LIST, then RETR of every message as fast as the socket gives
        it (no line splitting on this side), checking each message's octets
        against LIST, pass after pass until SECONDS have gone by; QUIT without
        deleting; prints "<messages> <octets> <seconds>"
    mail_load_client.py smtp PORT COUNT SIZE SEED
        hands over COUNT messages of about SIZE bytes with smtplib (no AUTH:
        the client is on this machine); prints "<messages> <octets> <seconds>"

Exits non-zero with the reason on stderr when the server misbehaves.
"""

import random
import smtplib
import socket
import sys
import time

END = b"\r\n.\r\n"


class Pop3:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=300)
        self.buffer = bytearray()
        self.line()

    def fill(self):
        chunk = self.sock.recv(1 << 20)
        if not chunk:
            raise RuntimeError("connection closed by the server")
        self.buffer += chunk

    def line(self):
        while True:
            end = self.buffer.find(b"\r\n")
            if end >= 0:
                line = bytes(self.buffer[:end])
                del self.buffer[:end + 2]
                if not line.startswith(b"+OK"):
                    raise RuntimeError(line.decode(errors="replace"))
                return line
            self.fill()

    def command(self, text):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.line()

    def multiline(self, text):
        """The body of a multi-line response, still byte-stuffed, without the end line."""
        self.command(text)
        while len(self.buffer) < 3:
            self.fill()
        # An empty body is the end line alone (a body line "." would come as "..").
        if self.buffer.startswith(b".\r\n"):
            del self.buffer[:3]
            return b""
        scanned = 0
        while True:
            end = self.buffer.find(END, scanned)
            if end >= 0:
                body = bytes(self.buffer[:end + 2])
                del self.buffer[:end + 5]
                return body
            scanned = max(0, len(self.buffer) - len(END) + 1)
            self.fill()


def unstuffed_size(body):
    dots = body.count(b"\r\n..") + (1 if body.startswith(b"..") else 0)
    return len(body) - dots


def pop3(port, user, password, seconds):
    start = time.perf_counter()
    p = Pop3(port)
    p.command("USER " + user)
    p.command("PASS " + password)
    sizes = [int(line.split()[1]) for line in p.multiline("LIST").split(b"\r\n") if line]
    if not sizes:
        raise RuntimeError("the maildrop is empty")
    messages = octets = 0
    while messages == 0 or time.perf_counter() - start < seconds:
        for n, size in enumerate(sizes, 1):
            body = p.multiline(f"RETR {n}")
            if unstuffed_size(body) != size:
                raise RuntimeError(f"message {n}: {unstuffed_size(body)} octets, LIST said {size}")
            octets += len(body)
            messages += 1
    p.command("QUIT")
    return messages, octets, time.perf_counter() - start


WORDS = ("the station relay mail radio antenna frequency packet modem signal band report weather position crew "
         "harbour arrival departure fuel water engine spare parts order please confirm received thanks regards "
         "a an and or of to in on at by for with from this that is are was were 73 de utc").split()


def message(n, size, rng):
    head = (f"From: Skipper {n} <skipper{n}@sailmail.example>\r\nTo: home@example.org\r\n"
            f"Subject: large report {n}\r\nMessage-ID: <large{n}.{rng.random()}@sailmail.example>\r\n\r\n").encode()
    lines, total = [head], len(head)
    while total < size:
        line = " ".join(rng.choice(WORDS) for _ in range(rng.randint(6, 13)))
        if rng.random() < 0.02:
            line = "." + line
        line = line.encode() + b"\r\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)


def smtp(port, count, size, seed):
    rng = random.Random(seed)
    messages = [message(seed * 100 + n, size, rng) for n in range(count)]
    start = time.perf_counter()
    with smtplib.SMTP("127.0.0.1", port, timeout=300) as s:
        for m in messages:
            refused = s.sendmail("skipper@sailmail.example", ["home@example.org"], m)
            if refused:
                raise RuntimeError(f"refused: {refused}")
    return count, sum(len(m) for m in messages), time.perf_counter() - start


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "pop3":
        result = pop3(int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5]))
    elif len(sys.argv) == 6 and sys.argv[1] == "smtp":
        result = smtp(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    print(*[f"{x:.3f}" if isinstance(x, float) else x for x in result], flush=True)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as error:  # the reason, for the benchmark's report
        print(f"client failed: {error}", file=sys.stderr)
        sys.exit(1)
