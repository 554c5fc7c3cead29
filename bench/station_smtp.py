#!/usr/bin/env python3
"""The station as users run it against a mail server that keeps the same
promise: the real tovmail program (RUN pressed by `-r`, the modem simulator
as COM1, its window on Qt's offscreen platform, and once more under Xvfb
where Xvfb is installed) and a private Postfix (its own configuration,
queue and data folders in a temporary folder beside the station's, listening
on a loopback port, discarding each message once it is queued: its cleanup
syncs the queue file before the 250, as TOVmail syncs before its own). The
system's Postfix is never touched: nothing of /etc/postfix or
/var/spool/postfix is used, and no service is started.

Both get the same messages (2 KB and 10 KB) from Python's smtplib, over one
connection and over 8 client processes (the most one host may hold), in
interleaved runs; the servers are pinned to the same two CPUs, the clients
to the others. Printed: min / median of the client's time to the last 250,
the ratio TOVmail / Postfix, the CPU per message, and in a run of its own
under strace (not timed) the syncs (fsync, fdatasync, sync_file_range,
syncfs, sync, msync) per accepted message, counted until every message is
stored (TOVmail: its container in mailsout; Postfix: its queue empty).
With --servers, the local servers alone (bench/mail_bench_host, no window)
run beside them.

    bench/station_smtp.py [--runs=5] [--count=1000] [--kb=2,10] [--cpus=2,3]
                          [--servers] [--no-xvfb] [--no-syncs] [--displays=90-119]

Postfix runs as root here (its master and `postfix start` need it; its
daemons drop to the user postfix); as another user the benchmark asks sudo.
"""

import multiprocessing
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import bench_common as bench
from local_smtp import PER_HOST_CONNECTIONS, send_all

SYNC_CALLS = ("fsync", "fdatasync", "sync_file_range", "syncfs", "sync", "msync")


def options():
    result = {"runs": 5, "count": 1000, "kb": [2, 10], "cpus": [2, 3], "servers": False, "xvfb": True,
              "syncs": True, "displays": range(90, 120)}
    for argument in sys.argv[1:]:
        key, _, value = argument.lstrip("-").partition("=")
        if key == "runs":
            result["runs"] = max(1, int(value))
        elif key == "count":
            result["count"] = int(value)
        elif key == "kb":
            result["kb"] = [int(x) for x in value.split(",")]
        elif key == "cpus":
            result["cpus"] = [int(x) for x in value.split(",")]
        elif key == "servers":
            result["servers"] = True
        elif key == "no-xvfb":
            result["xvfb"] = False
        elif key == "no-syncs":
            result["syncs"] = False
        elif key == "displays":
            first, _, last = value.partition("-")
            result["displays"] = range(int(first), int(last or first) + 1)
        else:
            raise SystemExit(__doc__)
    return result


def cpu_of(pid):
    """User + system seconds of a process, with its reaped children."""
    try:
        fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return sum(int(fields[i]) for i in (11, 12, 13, 14)) / os.sysconf("SC_CLK_TCK")


def running(pid):
    try:
        return open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def children_of(pid):
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            fields = open(f"/proc/{name}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(name))
    return found


class SyncCounter:
    """strace attached to a server's processes (all threads, and the
    children they start) while one batch passes: counts the sync calls."""

    def __init__(self, pids, folder):
        self.output = os.path.join(folder, f"strace-{pids[0]}.txt")
        arguments = ["strace", "-f", "-qq", "-e", "trace=" + ",".join(SYNC_CALLS), "-o", self.output]
        for pid in pids:
            arguments += ["-p", str(pid)]
        self.process = subprocess.Popen(arguments, stderr=subprocess.DEVNULL)
        time.sleep(1.0)  # attached to every thread

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(30)
        count = 0
        for line in open(self.output):
            call = line.split(None, 1)[1] if line[:1].isdigit() else line
            if "resumed>" in call:
                continue
            if call.split("(", 1)[0] in SYNC_CALLS:
                count += 1
        return count


class Station:
    """The real tovmail program, RUNning against the modem simulator."""

    def __init__(self, name, folder, cpus, display=None):
        self.name = name
        self.home = os.path.join(folder, name.split()[0].lower() + ("-x" if display else "-off"))
        os.makedirs(os.path.join(self.home, "dev"))
        self.simulator = subprocess.Popen([bench.build_path("tools", "modemsim", "modemsim"), "--call", "SIM1"],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        pty = None
        while True:
            line = self.simulator.stdout.readline().decode()
            if not line:
                raise RuntimeError("the modem simulator did not start")
            words = line.split()
            if len(words) == 5 and words[0] == "station" and words[3] == "pty":
                pty = words[4]
            if line.strip() == "ready":
                break
        os.symlink(pty, os.path.join(self.home, "dev", "com1"))
        self.smtp_port = bench.free_port()
        with open(os.path.join(self.home, "settings.ini"), "w", newline="\r\n") as f:
            f.write(f"[KDX]\nKdxPort=1\nMyCall=DL1ABC\n[LOGIN]\nPopPoL={bench.free_port()}\n"
                    f"SmtpPoL={self.smtp_port}\n")
        env = dict(os.environ, TOVMAIL_HOME=self.home, XDG_RUNTIME_DIR=self.home)
        if display:
            env.update(QT_QPA_PLATFORM="xcb", DISPLAY=display)
        else:
            env.update(QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen(["taskset", "-c", ",".join(map(str, cpus)),
                                         bench.build_path("src", "app", "tovmail"), "-r"],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bench.wait_for(lambda: "SMTPs: Server running now" in bench.log_text(self.home), 60, f"{name}'s SMTP server")
        bench.wait_for_port(self.smtp_port)
        self.outbox = os.path.join(self.home, "mailsout")

    def pids(self):
        return [self.process.pid]

    def cpu(self):
        return cpu_of(self.process.pid)

    def stored(self):
        return sum(1 for n in os.listdir(self.outbox) if n.endswith(".msg"))

    def clear(self):
        for n in os.listdir(self.outbox):
            if n.endswith(".msg"):
                os.unlink(os.path.join(self.outbox, n))

    def wait_stored(self, count):
        bench.wait_for(lambda: self.stored() >= count, 300, f"{self.name}'s containers")

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.simulator.terminate()
        self.simulator.wait(10)


class Servers(Station):
    """The local servers alone (mail_bench_host serve): no window, no link."""

    def __init__(self, folder, cpus):
        self.name = "servers alone"
        self.home = os.path.join(folder, "servers")
        os.makedirs(self.home)
        self.process = subprocess.Popen(["taskset", "-c", ",".join(map(str, cpus)), bench.host_program(), "serve",
                                         self.home], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        words = self.process.stdout.readline().decode().split()
        self.smtp_port = int(words[3])
        self.outbox = os.path.join(self.home, "mailsout")

    def close(self):
        self.process.stdin.close()
        self.process.wait(60)


class Postfix:
    """A private Postfix instance in a folder of its own."""

    def __init__(self, folder, cpus):
        self.name = "postfix"
        self.base = os.path.join(folder, "postfix")
        # Its daemons run as the user postfix: they must reach the queue.
        os.chmod(folder, 0o755)
        self.etc, self.queue, data = (os.path.join(self.base, n) for n in ("etc", "queue", "data"))
        for d in (self.etc, self.queue, data):
            os.makedirs(d)
        shutil.chown(data, "postfix", "postfix")
        self.smtp_port = bench.free_port()
        with open(os.path.join(self.etc, "main.cf"), "w") as f:
            f.write(f"""compatibility_level = 3.6
config_directory = {self.etc}
queue_directory = {self.queue}
data_directory = {data}
maillog_file = {self.base}/maillog
maillog_file_prefixes = {self.base}
myhostname = bench.localdomain
mydomain = localdomain
mydestination =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_relay_restrictions = permit_mynetworks, reject
default_transport = discard
relay_transport = discard
local_transport = discard
smtp_dns_support_level = disabled
smtpd_peername_lookup = no
alias_maps =
alias_database =
biff = no
""")
        # No chroot: the queue is the instance's own folder.
        services = [("cleanup", "unix", "n", "0"), ("qmgr", "unix", "n", "1"), ("rewrite", "unix", "-", "-"),
                    ("bounce", "unix", "-", "0"), ("defer", "unix", "-", "0"), ("trace", "unix", "-", "0"),
                    ("discard", "unix", "-", "-"), ("anvil", "unix", "-", "1"), ("scache", "unix", "-", "1"),
                    ("postlog", "unix-dgram", "n", "1"), ("error", "unix", "-", "-"), ("retry", "unix", "-", "-"),
                    ("proxymap", "unix", "-", "-"), ("verify", "unix", "-", "1"), ("showq", "unix", "n", "-"),
                    ("flush", "unix", "n", "0"), ("pickup", "unix", "n", "1")]
        programs = {"rewrite": "trivial-rewrite", "defer": "bounce", "trace": "bounce", "retry": "error",
                    "postlog": "postlogd"}
        with open(os.path.join(self.etc, "master.cf"), "w") as f:
            f.write(f"127.0.0.1:{self.smtp_port} inet n - n - 100 smtpd\n")
            for name, kind, private, limit in services:
                wake = "300" if name == "qmgr" else "-"
                f.write(f"{name} {kind} {private} - n {wake} {limit} {programs.get(name, name)}\n")
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        self.command = sudo + ["taskset", "-c", ",".join(map(str, cpus)), "postfix", "-c", self.etc]
        subprocess.run(self.command + ["start"], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            bench.wait_for_port(self.smtp_port)
            self.master = int(open(os.path.join(self.queue, "pid", "master.pid")).read().split()[0])
        except Exception:
            self.close()
            raise

    def pids(self):
        return [self.master, *children_of(self.master)]

    def cpu(self):
        return cpu_of(self.master) + sum(cpu_of(p) - 0 for p in children_of(self.master))

    def queued(self):
        total = 0
        for sub in ("maildrop", "incoming", "active", "deferred", "hold"):
            for _, _, files in os.walk(os.path.join(self.queue, sub)):
                total += len(files)
        return total

    def clear(self):
        bench.wait_for(lambda: self.queued() == 0, 300, "postfix's queue to empty")

    def wait_stored(self, count):
        self.clear()

    def close(self):
        subprocess.run(self.command + ["stop"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # "stop" returns before the master has gone; its folder goes next.
        if hasattr(self, "master"):
            bench.wait_for(lambda: not running(self.master), 30, "postfix to stop")


def start_xvfb(cpus, displays):
    """Xvfb on the first free display of the range given (the machine's
    other users may hold displays of their own)."""
    if not shutil.which("Xvfb"):
        return None, None
    for number in displays:
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            break
    else:
        return None, None
    process = subprocess.Popen(["taskset", "-c", ",".join(map(str, cpus)), "Xvfb", f":{number}", "-screen", "0",
                                "1280x1024x24", "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    bench.wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 30, "Xvfb")
    return process, f":{number}"


def timed_run(server, messages, connections, extra):
    """One batch: the client's seconds; the CPU per message goes to extra."""
    server.clear()
    cpu_before = server.cpu() + extra.get("xvfb_cpu", lambda: 0.0)()
    seconds = send_all(server.smtp_port, messages, connections)
    server.wait_stored(len(messages))
    cpu = server.cpu() + extra.get("xvfb_cpu", lambda: 0.0)() - cpu_before
    extra.setdefault("cpu", []).append(cpu / len(messages))
    return seconds


def count_syncs(server, messages, connections, folder):
    server.clear()
    counter = SyncCounter(server.pids(), folder)
    try:
        send_all(server.smtp_port, messages, connections)
        server.wait_stored(len(messages))
        time.sleep(0.5)  # what follows the last message (a folder sync) is counted too
    finally:
        count = counter.stop()
    return count / len(messages)


def main():
    opts = options()
    bench.install_packages(["postfix"], ["/usr/sbin/postfix"])
    bench.build("tovmail", "modemsim", "mail_bench_host")
    server_cpus = opts["cpus"]
    client_cpus = [c for c in range(os.cpu_count()) if c not in server_cpus] or server_cpus
    os.sched_setaffinity(0, client_cpus)  # the e-mail programs, forked from here

    with tempfile.TemporaryDirectory(prefix="tovbench-station-", dir=os.environ.get("TOVMAIL_BENCH_DIR")) as folder:
        contenders = []
        xvfb, display = (None, None)
        try:
            contenders.append(Station("TOVmail offscreen", folder, server_cpus))
            if opts["xvfb"]:
                xvfb, display = start_xvfb(server_cpus, opts["displays"])
                if display:
                    contenders.append(Station("TOVmail Xvfb", folder, server_cpus, display))
            if opts["servers"]:
                contenders.append(Servers(folder, server_cpus))
            postfix = Postfix(folder, server_cpus)
            contenders.append(postfix)
            print(f"local SMTP, the station against a private durable postfix: {opts['runs']} interleaved runs of "
                  f"{opts['count']} messages, servers on CPUs {server_cpus}, clients on {client_cpus}, "
                  f"folders in {folder}", flush=True)
            for kb in opts["kb"]:
                messages = [bench.make_message(n, kb * 1024) for n in range(1, opts["count"] + 1)]
                for connections in (1, PER_HOST_CONNECTIONS):
                    extras = {c.name: {} for c in contenders}
                    for c in contenders:
                        if c.name == "TOVmail Xvfb":
                            extras[c.name]["xvfb_cpu"] = lambda: cpu_of(xvfb.pid)
                    times = bench.interleave(opts["runs"], [
                        (c.name, lambda c=c: timed_run(c, messages, connections, extras[c.name])) for c in contenders])
                    syncs = {}
                    if opts["syncs"] and shutil.which("strace"):
                        for c in contenders:
                            syncs[c.name] = count_syncs(c, messages, connections, folder)
                    peer = times["postfix"]
                    print(f"{kb} KB messages, {connections} connection{'s' if connections > 1 else ''} "
                          f"(min / median s, ratio to postfix by min and by median, CPU per message, "
                          f"syncs per message)", flush=True)
                    for c in contenders:
                        t = times[c.name]
                        line = f"    {c.name:<18} {min(t):7.3f} / {statistics.median(t):7.3f} s"
                        if c is not postfix:
                            line += (f"   ratio {min(t) / min(peer):5.2f} / "
                                     f"{statistics.median(t) / statistics.median(peer):5.2f}")
                        else:
                            line += " " * 23
                        line += f"   CPU {1000 * statistics.median(extras[c.name]['cpu']):5.2f} ms"
                        if c.name in syncs:
                            line += f"   syncs {syncs[c.name]:5.2f}"
                        print(line, flush=True)
        finally:
            for c in contenders:
                c.close()
            if xvfb:
                xvfb.terminate()
                xvfb.wait(10)


if __name__ == "__main__":
    multiprocessing.set_start_method("fork")
    sys.exit(main())
