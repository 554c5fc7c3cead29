#!/usr/bin/env python3
"""tools/try-mailbox as the README's walk-through uses it: it prints the
servers for SETUP > Account, a message handed to its SMTP server comes back
from its POP3 server (whatever its recipient), and Ctrl-C ends it and both
servers, leaving its ports free."""
import os
import signal
import smtplib
import poplib
import socket
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def run(folder):
    pop3, smtp = free_port(), free_port()
    process = subprocess.Popen([tool, "--folder", folder, "--pop3-port", str(pop3), "--smtp-port", str(smtp)],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    deadline = time.monotonic() + 60
    for line in process.stdout:
        lines.append(line.rstrip("\n"))
        if line.strip() == "ready" or time.monotonic() > deadline:
            break
    if lines[-1:] != ["ready"]:
        process.wait(10)
        return None, "\n".join(lines)
    try:
        assert "  POP3 server 127.0.0.1  port %d  user you  password radio  TLS OFF" % pop3 in lines, lines
        assert "  SMTP server 127.0.0.1  port %d  user you  password radio  TLS OFF" % smtp in lines, lines
        message = b"From: a@example.org\r\nTo: b@example.net\r\nSubject: round\r\n\r\nthere and back\r\n"
        with smtplib.SMTP("127.0.0.1", smtp, timeout=30) as client:
            client.login("you", "radio")
            client.sendmail("a@example.org", ["b@example.net"], message)
        box = poplib.POP3("127.0.0.1", pop3, timeout=30)
        box.user("you")
        box.pass_("radio")
        count, _ = box.stat()
        body = b"\r\n".join(box.retr(1)[1]) + b"\r\n"
        box.quit()
        assert count == 1, count
        assert body == message, body
    finally:
        process.send_signal(signal.SIGINT)
        status = process.wait(30)
    assert status == 0, status
    assert not listening(pop3) and not listening(smtp), "a server outlived Ctrl-C"
    return True, ""


def main():
    with tempfile.TemporaryDirectory() as parent:
        # As root the servers run as an unprivileged user, which must pass through.
        os.chmod(parent, 0o711)
        for attempt in range(3):  # a free port may be taken by a test beside this one
            done, output = run(os.path.join(parent, "mailbox-%d" % attempt))
            if done:
                print("try-mailbox: a message went round")
                return 0
        print(output)
        return 1


sys.exit(main())
