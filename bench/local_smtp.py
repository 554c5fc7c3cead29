#!/usr/bin/env python3
"""Local SMTP: the user's e-mail program (Python's smtplib) hands N messages of
about 10 KB to TOVmail's local SMTP server, which keeps each as it came and
packs it into its container in mailsout, and to Postfix's smtp-sink, which
only receives them. Over one connection, and over eight at once (the most
one host may hold, ConnectionLimits::maxPerAddress). The times are
the e-mail program's; for TOVmail the time until the last container is in
mailsout is printed too.

    bench/local_smtp.py [--runs=5] [--sizes=1000,10000]
"""

import os
import shutil
import signal
import smtplib
import subprocess
import sys
import tempfile
import threading
import time

import bench_common as bench

# The most connections one host may hold on a local server: more from this
# machine would be turned away.
PER_HOST_CONNECTIONS = 8


def count_containers(folder):
    return sum(1 for name in os.listdir(folder) if name.endswith(".msg"))


def send_all(port, messages, connections=1):
    def one_connection(part):
        with smtplib.SMTP("127.0.0.1", port, timeout=60) as s:
            s.ehlo("bench.example")
            for message in part:
                s.sendmail("skipper@sailmail.example", ["home@example.org"], message)

    parts = [messages[i::connections] for i in range(connections)]
    if connections == 1:
        return bench.timed(lambda: one_connection(parts[0]))
    threads = [threading.Thread(target=one_connection, args=(part,)) for part in parts]

    def run():
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    return bench.timed(run)


def main():
    runs, sizes = bench.runs_from_arguments()
    bench.install_packages(["postfix"], ["smtp-sink", "/usr/sbin/smtp-sink"])
    bench.build("mail_bench_host")
    sink_program = shutil.which("smtp-sink") or "/usr/sbin/smtp-sink"

    with tempfile.TemporaryDirectory(prefix="tovbench-smtp-") as home:
        host = subprocess.Popen([bench.host_program(), "serve", home], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        words = host.stdout.readline().decode().split()
        if len(words) != 4:
            raise RuntimeError("mail_bench_host did not start")
        tov_port = int(words[3])
        sink_port = bench.free_port()
        sink_user = ["-u", "nobody"] if os.geteuid() == 0 else []
        sink = subprocess.Popen([sink_program, *sink_user, f"127.0.0.1:{sink_port}", "256"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            bench.wait_for_port(sink_port)
            outbox = os.path.join(home, "mailsout")
            print(f"local SMTP: {runs} interleaved runs, messages of about 10 KB, smtplib as the client", flush=True)
            by_size = {}
            for size in sizes:
                messages = bench.make_messages(size)

                stored_after = {}

                def tovmail(connections=1):
                    bench.clear_folder(outbox)
                    start = time.perf_counter()
                    seconds = send_all(tov_port, messages, connections)
                    # Packed behind the replies: when is the last container there?
                    deadline = time.monotonic() + 120
                    while count_containers(outbox) < size:
                        if time.monotonic() > deadline:
                            raise RuntimeError(f"{count_containers(outbox)} of {size} messages stored")
                        time.sleep(0.02)
                    stored_after.setdefault(connections, []).append(time.perf_counter() - start)
                    return seconds

                times = bench.interleave(runs, [("TOVmail", tovmail),
                                                ("smtp-sink", lambda: send_all(sink_port, messages))])
                bench.report("local SMTP, 1 connection", size, times, "TOVmail", "smtp-sink",
                             f"   all stored after {min(stored_after[1]):.3f} s")
                by_size[size] = times
                if size == sizes[0]:
                    many = PER_HOST_CONNECTIONS
                    times_many = bench.interleave(runs, [("TOVmail", lambda: tovmail(many)),
                                                         ("smtp-sink", lambda: send_all(sink_port, messages, many))])
                    bench.report(f"local SMTP, {many} connections", size, times_many, "TOVmail", "smtp-sink",
                                 f"   all stored after {min(stored_after[many]):.3f} s")
            bench.scale_line("local SMTP, 1 connection", by_size, "TOVmail")
        finally:
            sink.send_signal(signal.SIGTERM)
            sink.wait(10)
            host.stdin.close()
            host.wait(30)


if __name__ == "__main__":
    sys.exit(main())
