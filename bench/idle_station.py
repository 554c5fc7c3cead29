#!/usr/bin/env python3
"""Idle station: the CPU that the real tovmail program uses while it RUNs,
idle, against the modem simulator (tools/modemsim on a pseudo-terminal as
COM1), with its windows on Qt's offscreen platform. RUN is pressed by the
command line; once host mode is up and settled, the program's CPU time
(user + system, from /proc) is taken over the measuring time.

Its peer, measured over the same time, is the least an idle station can
cost: the plainest Qt Widgets program (bench/qt_window_peer) that shows its
window and wakes every 200 ms, as the host-mode poll does, for nothing.
Both figures grow with the machine's load (a wake costs more on a busy
machine); their ratio much less. The program's wakes a second are counted
too (voluntary context switches).

    bench/idle_station.py [--seconds=60]
"""

import os
import subprocess
import sys
import tempfile
import time

import bench_common as bench


def cpu_seconds(pid):
    """The process's CPU time (user + system) in clock ticks, its ended threads included."""
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_seconds(pid):
    """The time its threads ran, to the nanosecond (a clock tick is too coarse
    for a minute of idling)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except OSError:
            pass
    return total / 1e9


def wakes(pid):
    """Voluntary context switches of all the process's threads."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            for line in open(f"/proc/{pid}/task/{task}/status"):
                if line.startswith("voluntary_ctxt_switches:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def udev_runs():
    return os.path.exists("/run/udev/control") or os.path.exists("/run/udev/queue")


def main():
    seconds = 60
    for argument in sys.argv[1:]:
        if argument.startswith("--seconds="):
            seconds = int(argument.split("=", 1)[1])
    bench.build("tovmail", "modemsim", "qt_window_peer")
    tovmail = os.path.join(bench.build_dir(), "src", "app", "tovmail")
    modemsim = os.path.join(bench.build_dir(), "tools", "modemsim", "modemsim")
    peer_program = os.path.join(bench.build_dir(), "bench", "qt_window_peer")

    with tempfile.TemporaryDirectory(prefix="tovbench-idle-") as home:
        simulator = subprocess.Popen([modemsim, "--call", "SIM1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        program = None
        peer = None
        try:
            pty = None
            while True:
                line = simulator.stdout.readline().decode()
                if not line:
                    raise RuntimeError("the modem simulator did not start")
                words = line.split()
                if len(words) == 5 and words[0] == "station" and words[3] == "pty":
                    pty = words[4]
                if line.strip() == "ready":
                    break
            os.makedirs(os.path.join(home, "dev"))
            os.symlink(pty, os.path.join(home, "dev", "com1"))
            with open(os.path.join(home, "settings.ini"), "w", newline="\r\n") as f:
                f.write("[KDX]\nKdxPort=1\nMyCall=DL1ABC\n[LOGIN]\nPopPoL=0\nSmtpPoL=0\n")
            env = dict(os.environ, TOVMAIL_HOME=home, QT_QPA_PLATFORM="offscreen",
                       XDG_RUNTIME_DIR=home)
            program = subprocess.Popen([tovmail, "-r:1"], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            bench.wait_for(lambda: "Initialization completed." in bench.log_text(home), 60, "host mode", poll=0.2)
            peer = subprocess.Popen([peer_program, "ticks", "200"], env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(10)  # the start-up notices and the first status rounds pass
            if program.poll() is not None:
                raise RuntimeError("tovmail ended")
            def sample():
                return {p.pid: (cpu_seconds(p.pid), run_seconds(p.pid), wakes(p.pid)) for p in (program, peer)}

            before = sample()
            wall_before = time.monotonic()
            time.sleep(seconds)
            after = sample()
            wall = time.monotonic() - wall_before
            cpu, ran, wake_rate = ((after[program.pid][i] - before[program.pid][i]) for i in range(3))
            peer_cpu, peer_ran, peer_wakes = ((after[peer.pid][i] - before[peer.pid][i]) for i in range(3))
            print(f"idle RUNning tovmail (offscreen, modem simulator, udev {'running' if udev_runs() else 'not running'}): "
                  f"{wall:.1f} s, {cpu * 1000:.0f} ms CPU, {100 * cpu / wall:.3f} % of one core "
                  f"(ran {ran * 1000:.1f} ms = {100 * ran / wall:.3f} %), {wake_rate / wall:.1f} wakes a second",
                  flush=True)
            print(f"a Qt window waking every 200 ms for nothing: {peer_cpu * 1000:.0f} ms CPU, "
                  f"{100 * peer_cpu / wall:.3f} % of one core (ran {peer_ran * 1000:.1f} ms = "
                  f"{100 * peer_ran / wall:.3f} %), {peer_wakes / wall:.1f} wakes a second; "
                  f"ratio {ran / peer_ran if peer_ran > 0 else float('inf'):.2f} (by the time run)", flush=True)
        finally:
            for p in (program, peer):
                if p:
                    p.terminate()
                    try:
                        p.wait(30)
                    except subprocess.TimeoutExpired:
                        p.kill()
            simulator.terminate()
            simulator.wait(10)


if __name__ == "__main__":
    sys.exit(main())
