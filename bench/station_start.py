#!/usr/bin/env python3
"""How long the real tovmail program takes to start: from its exec to the
log's start-up line, which it writes once its folders are cleaned up, the
mail the last run left in smtpin is placed and the settings are loaded (the
program's own timestamp, so the moment the benchmark looks doesn't count).
Once with empty mail folders, once with stored messages of about 10 KB split
between mailsin and mailsout as packed containers; the window is on Qt's
offscreen platform. The peer is the plainest Qt Widgets program
(bench/qt_window_peer) from its exec to its window painted, in the same
interleaved runs. Printed: min / median of the runs, the ratio to the peer,
and the ratio of the full folders' start to the empty one's.

With --painted, each start is timed once more to the moment its main window
is first painted, as Qt's painting log tells it (that log costs some time of
its own, which this figure includes).

    bench/station_start.py [--runs=5] [--sizes=0,20000] [--painted]
"""

import datetime
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import bench_common as bench

STARTUP_LINE = "--- programm startup"


PAINTED_LINE = "Flushing top level QRegion(0,0 596x"


def options():
    runs, sizes, painted = 5, [0, 20000], False
    for argument in sys.argv[1:]:
        key, _, value = argument.lstrip("-").partition("=")
        if key == "runs":
            runs = max(1, int(value))
        elif key == "sizes":
            sizes = [int(x) for x in value.split(",")]
        elif key == "painted":
            painted = True
        else:
            raise SystemExit(__doc__)
    return runs, sizes, painted


def fill_home(home, count):
    for folder in ("mailsin", "mailsout"):
        os.makedirs(os.path.join(home, folder), exist_ok=True)
    if count == 0:
        return
    source = os.path.join(home, "source")
    for folder, first, last in (("mailsin", 1, count // 2), ("mailsout", count // 2 + 1, count)):
        os.makedirs(source)
        for n in range(first, last + 1):
            with open(os.path.join(source, f"m{n:05d}.eml"), "wb") as f:
                f.write(bench.make_message(n))
        subprocess.run([bench.host_program(), "fill", home, folder, source], check=True,
                       stdout=subprocess.DEVNULL)
        shutil.rmtree(source)


def startup_stamp(home):
    """The time the program wrote its start-up line, or None before it did."""
    for line in bench.log_text(home).splitlines():
        if STARTUP_LINE in line:
            # (15.12.26 - 12:29:59:180) --- programm startup ...
            stamp = line[1:line.index(")")]
            return datetime.datetime.strptime(stamp, "%d.%m.%y - %H:%M:%S:%f").timestamp()
    return None


def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def time_start(home, program):
    shutil.rmtree(os.path.join(home, "log"), ignore_errors=True)
    environment = dict(os.environ, TOVMAIL_HOME=home, QT_QPA_PLATFORM="offscreen")
    began = time.time()
    process = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = began + 30
        while (stamp := startup_stamp(home)) is None:
            if time.time() > deadline or process.poll() is not None:
                raise RuntimeError("tovmail wrote no start-up line")
            time.sleep(0.02)
        return stamp - began
    finally:
        stop(process)


def time_painted(home, program):
    """Seconds from exec to the main window's first painting, by Qt's own log."""
    shutil.rmtree(os.path.join(home, "log"), ignore_errors=True)
    environment = dict(os.environ, TOVMAIL_HOME=home, QT_QPA_PLATFORM="offscreen",
                       QT_LOGGING_RULES="qt.widgets.painting=true",
                       QT_MESSAGE_PATTERN="%{time yyyy-MM-dd HH:mm:ss.zzz} %{message}")
    began = time.time()
    process = subprocess.Popen([program], env=environment, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for line in process.stderr:
            text = line.decode("latin-1")
            if PAINTED_LINE in text:
                stamp = datetime.datetime.strptime(text[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()
                return stamp - began
        raise RuntimeError("tovmail painted no main window")
    finally:
        stop(process)


def time_peer(program):
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    began = time.time()
    out = subprocess.run([program, "shown"], env=environment, check=True, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=30).stdout
    return int(out.split()[0]) / 1000 - began


def line(label, seconds, peer):
    text = f"{label:<40} {min(seconds) * 1000:6.0f} / {statistics.median(seconds) * 1000:6.0f} ms"
    if peer is not None:
        text += (f"   ratio to the window {min(seconds) / min(peer):5.2f} "
                 f"(median {statistics.median(seconds) / statistics.median(peer):5.2f})")
    print(text, flush=True)


def main():
    runs, sizes, painted = options()
    bench.build("tovmail", "mail_bench_host", "qt_window_peer")
    program = bench.build_path("src", "app", "tovmail")
    peer_program = bench.build_path("bench", "qt_window_peer")
    with tempfile.TemporaryDirectory(prefix="tovmail-start-") as folder:
        homes = {}
        for size in sizes:
            homes[size] = os.path.join(folder, f"home{size}")
            fill_home(homes[size], size)
            time_start(homes[size], program)  # the first start makes the folders and settings
        contenders = [("window", lambda: time_peer(peer_program))]
        for size in sizes:
            contenders.append((f"start line {size}", lambda size=size: time_start(homes[size], program)))
            if painted:
                contenders.append((f"painted {size}", lambda size=size: time_painted(homes[size], program)))
        times = bench.interleave(runs, contenders)
        print(f"start: {runs} interleaved runs, min / median, offscreen", flush=True)
        line("a trivial Qt Widgets window painted", times["window"], None)
        for size in sizes:
            line(f"start-up line, {size:6d} stored messages", times[f"start line {size}"], times["window"])
            if painted:
                line(f"main window painted, {size:6d} messages", times[f"painted {size}"], times["window"])
    if len(sizes) > 1:
        first, last = times[f"start line {sizes[0]}"], times[f"start line {sizes[-1]}"]
        print(f"ratio {sizes[-1]} / {sizes[0]}: {min(last) / min(first):.2f}")


if __name__ == "__main__":
    main()
