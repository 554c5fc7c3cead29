#!/usr/bin/env python3
"""Local POP3: the user's e-mail program (Python's poplib) logs in, asks STAT
and retrieves every one of N messages of about 10 KB, from TOVmail's local
POP3 server (mailsin holding them as packed containers, as they arrive over
HF) and from dovecot's pop3 on a Maildir of the same messages.

    bench/local_pop3.py [--runs=5] [--sizes=1000,10000]
"""

import grp
import os
import poplib
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile

import bench_common as bench

USER = "bench"
PASSWORD = "bench-pw"


def retrieve_all(port, expected, user=USER):
    def run():
        p = poplib.POP3("127.0.0.1", port, timeout=120)
        p.user(user)
        p.pass_(PASSWORD)
        count, _ = p.stat()
        if count != expected:
            raise RuntimeError(f"{count} messages listed, {expected} expected")
        for n in range(1, count + 1):
            p.retr(n)
        p.quit()

    return bench.timed(run)


class Dovecot:
    """dovecot's pop3 on loopback with one user per maildrop, run as the
    dovecot user when started as root (its login processes refuse root)."""

    def __init__(self, folder):
        self.folder = folder
        self.process = None
        self.port = bench.free_port()
        if os.geteuid() == 0:
            entry = pwd.getpwnam("dovecot")
            self.uid, self.gid, self.user = entry.pw_uid, entry.pw_gid, entry.pw_name
        else:
            self.uid, self.gid, self.user = os.geteuid(), os.getegid(), pwd.getpwuid(os.geteuid()).pw_name
        self.group = grp.getgrgid(self.gid).gr_name

    def maildir(self, user):
        return os.path.join(self.folder, "home", user, "Maildir")

    def add_user(self, user, messages):
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(self.maildir(user), sub), exist_ok=True)
        for n, message in enumerate(messages, 1):
            name = f"{1700000000 + n}.M{n}P1.bench:2,S"
            with open(os.path.join(self.maildir(user), "cur", name), "wb") as f:
                f.write(message)

    def start(self, users):
        base = self.folder
        for sub in ("run", "state"):
            os.makedirs(os.path.join(base, sub), exist_ok=True)
        with open(os.path.join(base, "passwd"), "w") as f:
            for user in users:
                f.write(f"{user}:{{PLAIN}}{PASSWORD}\n")
        config = f"""base_dir = {base}/run
state_dir = {base}/state
log_path = {base}/dovecot.log
protocols = pop3
listen = 127.0.0.1
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login
default_internal_user = {self.user}
default_internal_group = {self.group}
default_login_user = {self.user}
first_valid_uid = 0
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {base}/passwd
}}
userdb {{
  driver = static
  args = uid={self.uid} gid={self.gid} home={base}/home/%u
}}
mail_location = maildir:~/Maildir
service pop3-login {{
  chroot =
  inet_listener pop3 {{
    port = {self.port}
  }}
}}
service anvil {{
  chroot =
}}
"""
        with open(os.path.join(base, "dovecot.conf"), "w") as f:
            f.write(config)
        for root, dirs, files in os.walk(base):
            for name in dirs + files:
                os.chown(os.path.join(root, name), self.uid, self.gid)
        os.chown(base, self.uid, self.gid)

        def drop():
            if os.geteuid() == 0:
                os.setgroups([])
                os.setgid(self.gid)
                os.setuid(self.uid)

        self.process = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", os.path.join(base, "dovecot.conf")],
                                        preexec_fn=drop, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bench.wait_for_port(self.port)

    def stop(self):
        if self.process:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(30)


def start_host(home, messages):
    source = os.path.join(home, "source")
    os.makedirs(source)
    for n, message in enumerate(messages, 1):
        with open(os.path.join(source, f"m{n:05d}.eml"), "wb") as f:
            f.write(message)
    subprocess.run([bench.host_program(), "fill", home, "mailsin", source], check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(source)
    host = subprocess.Popen([bench.host_program(), "serve", home], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    words = host.stdout.readline().decode().split()
    if len(words) != 4:
        raise RuntimeError("mail_bench_host did not start")
    return host, int(words[1])


def main():
    runs, sizes = bench.runs_from_arguments()
    bench.install_packages(["dovecot-core", "dovecot-pop3d"], ["/usr/sbin/dovecot", "/usr/lib/dovecot/pop3"])
    bench.build("mail_bench_host")

    with tempfile.TemporaryDirectory(prefix="tovbench-pop3-") as work:
        os.chmod(work, 0o755)
        dovecot = Dovecot(os.path.join(work, "dovecot"))
        hosts = {}
        try:
            messages = {size: bench.make_messages(size) for size in sizes}
            for size in sizes:
                dovecot.add_user(f"{USER}{size}", messages[size])
                hosts[size] = start_host(os.path.join(work, f"tovmail{size}"), messages[size])
            dovecot.start([f"{USER}{size}" for size in sizes])
            print(f"local POP3: {runs} interleaved runs, STAT and RETR of every message of about 10 KB, "
                  "poplib as the client", flush=True)
            by_size = {}
            for size in sizes:
                tov_port = hosts[size][1]
                times = bench.interleave(
                    runs, [("TOVmail", lambda: retrieve_all(tov_port, size)),
                           ("dovecot", lambda: retrieve_all(dovecot.port, size, f"{USER}{size}"))])
                bench.report("local POP3, RETR all", size, times, "TOVmail", "dovecot")
                by_size[size] = times
            bench.scale_line("local POP3, RETR all", by_size, "TOVmail")
        finally:
            dovecot.stop()
            for host, _ in hosts.values():
                host.stdin.close()
                host.wait(30)


if __name__ == "__main__":
    sys.exit(main())
