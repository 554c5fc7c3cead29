#!/usr/bin/env python3
"""How long the real tovmail program takes to start: from its exec to the
log's start-up line, which it writes once its folders are cleaned up, the
mail the last run left in smtpin is placed and the settings are loaded (the
program's own timestamp, so the moment the benchmark looks doesn't count).
Once with empty mail folders, once with stored messages of about 10 KB split
between mailsin and mailsout as packed containers; the window is on Qt's
offscreen platform. Printed: min / median of the runs and the ratio of the
full folders' start to the empty one's.

    bench/station_start.py [--runs=5] [--sizes=0,20000]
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


def options():
    runs, sizes = 5, [0, 20000]
    for argument in sys.argv[1:]:
        key, _, value = argument.lstrip("-").partition("=")
        if key == "runs":
            runs = max(1, int(value))
        elif key == "sizes":
            sizes = [int(x) for x in value.split(",")]
        else:
            raise SystemExit(__doc__)
    return runs, sizes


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
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    runs, sizes = options()
    bench.build("tovmail", "mail_bench_host")
    program = bench.build_path("src", "app", "tovmail")
    results = {}
    with tempfile.TemporaryDirectory(prefix="tovmail-start-") as folder:
        homes = {}
        for size in sizes:
            homes[size] = os.path.join(folder, f"home{size}")
            fill_home(homes[size], size)
            time_start(homes[size], program)  # the first start makes the folders and settings
        times = {size: [] for size in sizes}
        for _ in range(runs):
            for size in sizes:
                times[size].append(time_start(homes[size], program))
        for size in sizes:
            results[size] = (min(times[size]), statistics.median(times[size]))
            print(f"start with {size:6d} stored messages: {results[size][0] * 1000:6.0f} / "
                  f"{results[size][1] * 1000:6.0f} ms (min / median)")
    if len(sizes) > 1 and results[sizes[0]][0] > 0:
        print(f"ratio {sizes[-1]} / {sizes[0]}: {results[sizes[-1]][0] / results[sizes[0]][0]:.2f}")


if __name__ == "__main__":
    main()
