#!/usr/bin/env python3
"""A session that waits: what two real tovmail programs (a client and a
server station, offscreen, on the modem simulator tools/modemsim, two KDX HF
modems at 300 bytes/s) cost while the server fetches the caller's mail from
a slow internet POP3 server. The client calls the server (command line
-c:), its mail order is "POP3 only"; the caller's mailbox holds one message,
which the POP3 server (tests/support/pop3_stall.py --slow-seconds) hands
out over --seconds, a piece every two seconds, so no stall limit ends it.
Over that wait nothing goes over the air, and the stations only poll their
modems.

Printed per station, over the wait (up to the fetch's last piece): CPU time
(its threads' run time, from /proc/<pid>/task/*/schedstat) in ms and as a
share of the wait, and wakes a second (voluntary context switches of all its
threads). The figure to compare is each station's against itself, before
and after a change: --compare=BUILD_DIR runs the same sessions, in turns,
with the programs of an earlier build (taken as they are) and prints the
medians and their ratios. For scale: the idle host-mode poll ticks five
times a second.

    bench/session_wait.py [--seconds=60] [--runs=1] [--compare=BUILD_DIR]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import air
import bench_common as bench

SLOW_PIECE_SECONDS = 2  # as tests/support/pop3_stall.py trickles


def options():
    result = {"seconds": 60, "runs": 1, "compare": None}
    for argument in sys.argv[1:]:
        key, _, value = argument.lstrip("-").partition("=")
        if key == "compare":
            result[key] = value
        elif key in result:
            result[key] = max(1, int(value))
        else:
            raise SystemExit(__doc__)
    return result


class SlowPop3:
    """tests/support/pop3_stall.py holding one message, its first RETR
    trickled over `seconds`; the moments the trickle starts and ends."""

    def __init__(self, seconds):
        self.started = threading.Event()
        self.ended = threading.Event()
        self.process = subprocess.Popen([sys.executable, "-u", os.path.join(bench.ROOT, "tests", "support",
                                                                             "pop3_stall.py"),
                                         "--count=1", "--stall-at=1", f"--slow-seconds={seconds}"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        words = self.process.stdout.readline().decode().split()
        if len(words) != 2 or words[0] != "PORT":
            raise RuntimeError("the slow POP3 server did not start")
        self.port = int(words[1])
        threading.Thread(target=self.follow, daemon=True).start()

    def follow(self):
        for line in self.process.stdout:
            if line.strip() == b"SLOW START":
                self.started.set()
            elif line.strip() == b"SLOW END":
                self.ended.set()

    def close(self):
        self.process.terminate()
        self.process.wait(10)


class Station(air.Station):
    """The real tovmail program, RUNning against its simulated modem; a
    client calls the server at once, its mail order POP3 only."""

    def __init__(self, folder, call, pty, ports, pop3=None):
        self.call = call
        self.home = os.path.join(folder, call.lower())
        os.makedirs(os.path.join(self.home, "dev"))
        os.symlink(pty, os.path.join(self.home, "dev", "com1"))
        lines = ["[KDX]", "KdxPort=1", f"MyCall={call}", "[PRG]", f"Server={0 if pop3 else 1}",
                 "[LOGIN]", f"PopPoL={ports.take()}", f"SmtpPoL={ports.take()}"]
        arguments = ["-r"]
        if pop3:
            lines += ["PopServer=127.0.0.1", f"PopUserName={air.POP_USER}",
                      f"PopPw={air.coded_password('any')}", f"PopPoA={pop3.port}", "MO=2"]
            arguments.append(f"-c:{air.SERVER}")
        with open(os.path.join(self.home, "settings.ini"), "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, TOVMAIL_HOME=self.home, XDG_RUNTIME_DIR=self.home, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([bench.build_path("src", "app", "tovmail"), *arguments], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bench.wait_for(lambda: "Initialization completed." in bench.log_text(self.home), 60, f"{call}'s host mode",
                       poll=0.2)

    def threads(self):
        """Per thread: the time it ran (s) and its voluntary context switches."""
        figures = {}
        for task in os.listdir(f"/proc/{self.process.pid}/task"):
            try:
                ran = int(open(f"/proc/{self.process.pid}/task/{task}/schedstat").read().split()[0]) / 1e9
                status = open(f"/proc/{self.process.pid}/task/{task}/status").read()
            except OSError:
                continue
            woke = next(int(line.split()[1]) for line in status.splitlines()
                        if line.startswith("voluntary_ctxt_switches:"))
            figures[task] = (ran, woke)
        return figures


def spent(before, after):
    """CPU seconds and wakes between two looks at a station's threads; a
    thread born meanwhile counts whole."""
    ran = sum(figures[0] - before.get(task, (0, 0))[0] for task, figures in after.items())
    woke = sum(figures[1] - before.get(task, (0, 0))[1] for task, figures in after.items())
    return ran, woke


def one_session(seconds, folder, ports):
    pop3 = SlowPop3(seconds)
    simulator = server = client = None
    try:
        simulator = air.Simulator(folder)
        server = Station(folder, air.SERVER, simulator.ptys[air.SERVER], ports)
        client = Station(folder, air.CLIENT, simulator.ptys[air.CLIENT], ports, pop3)
        if not pop3.started.wait(180):
            raise RuntimeError("the server station never began to fetch")
        before = {station.call: station.threads() for station in (server, client)}
        began = time.monotonic()
        # Taken before the fetch's last piece: a thread that ends takes its
        # figures with it.
        if pop3.ended.wait(max(1, seconds - 2 * SLOW_PIECE_SECONDS)):
            raise RuntimeError("the slow fetch ended early")
        wait = time.monotonic() - began
        after = {station.call: station.threads() for station in (server, client)}
        if not pop3.ended.wait(60):
            raise RuntimeError("the slow fetch did not end")
        # The wait ended nothing: the message reaches the caller.
        bench.wait_for(lambda: client.folder("mailsin"), 300, "the fetched message at the caller", poll=0.5)
        return wait, {call: spent(before[call], after[call]) for call in before}
    except Exception:
        bench.print_station_logs((server, client))
        raise
    finally:
        bench.close_all((client, server, simulator))
        pop3.close()


def main():
    opts = options()
    bench.build("tovmail", "modemsim", "mail_bench_host")
    builds = [("now", bench.build_dir())]
    if opts["compare"]:
        builds.insert(0, ("before", os.path.abspath(opts["compare"])))
    print(f"a session waiting {opts['seconds']} s on a slow POP3 server; "
          + ", ".join(f"{label}: {folder}" for label, folder in builds), flush=True)
    figures = {}  # (label, role) -> [(cpu share, wakes a second)]
    for run in range(1, opts["runs"] + 1):
        for label, build in builds:
            os.environ["TOVMAIL_BUILD_DIR"] = build
            with tempfile.TemporaryDirectory(prefix="tovbench-wait-") as folder:
                wait, spent_by = one_session(opts["seconds"], folder, air.Ports(None))
            for call, (cpu, woke) in spent_by.items():
                role = "server" if call == air.SERVER else "client"
                figures.setdefault((label, role), []).append((cpu / wait, woke / wait))
                print(f"run {run}, {label}, {role} {call}: CPU {1000 * cpu:.0f} ms over {wait:.1f} s = "
                      f"{100 * cpu / wait:.2f} %, {woke / wait:.1f} wakes a second", flush=True)
    for role in ("server", "client"):
        now = figures[("now", role)]
        line = (f"{role}, median: CPU {100 * statistics.median(f[0] for f in now):.2f} %, "
                f"{statistics.median(f[1] for f in now):.1f} wakes a second")
        if opts["compare"]:
            before = figures[("before", role)]
            cpu_ratio = statistics.median(f[0] for f in before) / statistics.median(f[0] for f in now)
            wake_ratio = statistics.median(f[1] for f in before) / statistics.median(f[1] for f in now)
            line += (f"; before {100 * statistics.median(f[0] for f in before):.2f} %, "
                     f"{statistics.median(f[1] for f in before):.1f} wakes a second: "
                     f"{cpu_ratio:.1f}x the CPU, {wake_ratio:.1f}x the wakes of now")
        print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
