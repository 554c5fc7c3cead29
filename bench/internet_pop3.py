#!/usr/bin/env python3
"""Internet POP3 through the server station's reader: a caller's mailbox of N
messages of about 10 KB fetched into mailcin by the real worker
(mail_bench_host read), from the tests' POP3 server (tests/support/
pop3_mailbox.py) greeting with an APOP timestamp that it refuses, so that the
reader logs in with USER/PASS on a second connection, and from the same
server greeting without one, so that libcurl logs in with USER/PASS at once;
plain and with implicit TLS. The ratio is what the refused APOP costs. Each
run's home is the same (one caller, one account), as at a server station
answering the same caller again and again; the connections the server took
and the APOP logins it refused are counted run by run.

    bench/internet_pop3.py [--runs=5] [--sizes=10,1000]
"""

import os
import shutil
import subprocess
import sys
import tempfile

import bench_common as bench

USER = "bench"
PASSWORD = "bench-pw"
SERVER = os.path.join(bench.ROOT, "tests", "support", "pop3_mailbox.py")


class Mailbox:
    """pop3_mailbox.py on a folder of messages, with or without --apop."""

    def __init__(self, folder, cert, key, apop):
        command = [sys.executable, SERVER, "--folder", folder, "--user", USER, "--password", PASSWORD,
                   "--cert", cert, "--key", key]
        if apop:
            command.append("--apop")
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        words = self.process.stdout.readline().split()
        self.plain, self.tls = int(words[1]), int(words[2])

    def stop(self):
        self.process.stdin.close()
        self.process.terminate()
        self.process.wait()


def certificate(folder):
    cert, key = os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def read_all(home, port, tls, expected, ca, mail, counts):
    for name in ("connections", "refusals", "commands", "logins"):
        if os.path.exists(os.path.join(mail, name)):
            os.remove(os.path.join(mail, name))
    if os.path.isdir(os.path.join(home, "mailcin")):
        bench.clear_folder(os.path.join(home, "mailcin"))
    env = dict(os.environ, TOVMAIL_CA_FILE=ca, QT_QPA_PLATFORM="offscreen")
    out = subprocess.run([bench.host_program(), "read", home, str(port), str(tls), USER, PASSWORD], env=env,
                         check=True, stdout=subprocess.PIPE).stdout.split()
    stored, ms = int(out[0]), int(out[1])
    if stored != expected:
        raise RuntimeError(f"{stored} messages stored, {expected} expected")
    counts.append((lines_of(mail, "connections"), lines_of(mail, "refusals").count("APOP")))
    return ms / 1000.0


def lines_of(folder, name):
    path = os.path.join(folder, name)
    if not os.path.exists(path):
        return 0 if name == "connections" else []
    with open(path) as f:
        lines = f.read().split()
    return len(lines) if name == "connections" else lines


def main():
    runs, sizes = bench.runs_from_arguments()
    if not any(a.startswith("--sizes=") for a in sys.argv[1:]):
        sizes = [10, 1000]
    bench.build("mail_bench_host")
    with tempfile.TemporaryDirectory(prefix="tov-internet-pop3-") as top:
        cert, key = certificate(top)
        print(f"internet POP3 through the reader: {runs} interleaved runs, every message of about 10 KB "
              f"fetched into mailcin; APOP refused, then USER/PASS, vs USER/PASS at once", flush=True)
        for size in sizes:
            mail = os.path.join(top, f"mailbox{size}")
            bench.make_messages(size, mail)
            refusing = Mailbox(mail, cert, key, apop=True)
            plain = Mailbox(mail, cert, key, apop=False)
            home = os.path.join(top, f"home{size}")
            try:
                for tls, label in ((0, "plain"), (1, "implicit TLS")):
                    port = (lambda m: m.plain) if tls == 0 else (lambda m: m.tls)
                    counts = {"APOP refused": [], "USER/PASS": []}
                    times = bench.interleave(
                        runs, [("APOP refused", lambda: read_all(home, port(refusing), tls, size, cert, mail,
                                                                 counts["APOP refused"])),
                               ("USER/PASS", lambda: read_all(home, port(plain), tls, size, cert, mail,
                                                              counts["USER/PASS"]))])
                    bench.report(f"reader, {label}", size, times, "APOP refused", "USER/PASS")
                    for name, per_run in counts.items():
                        print(f"    {name:<13} connections per run {[c for c, _ in per_run]}, "
                              f"refused APOPs per run {[a for _, a in per_run]}", flush=True)
            finally:
                refusing.stop()
                plain.stop()
                shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
