#!/usr/bin/env python3
"""Local SMTP: the user's e-mail program (Python's smtplib) hands N messages of
about 10 KB to TOVmail's local SMTP server, which keeps each as it came (a
journal synced with its folder before the 250) and packs it into its
container in mailsout, and to Postfix's smtp-sink, which only receives them.
Over one connection, and over eight at once (the most one host may hold,
ConnectionLimits::maxPerAddress), each from a process of its own, as eight
mail programs would.

TOVmail runs twice in each round: as it is, and without the file and folder
syncs. The difference is what the syncs cost; the run without them is the
rest of the path, which is held against smtp-sink. The times are the e-mail
programs'; for TOVmail the time until the last container is in mailsout is
printed too.

    bench/local_smtp.py [--runs=5] [--sizes=1000,10000]
"""

import multiprocessing
import os
import shutil
import signal
import smtplib
import statistics
import subprocess
import sys
import tempfile
import time

import bench_common as bench

# The most connections one host may hold on a local server: more from this
# machine would be turned away.
PER_HOST_CONNECTIONS = 8
# What the rest of the path (without the syncs) may cost against smtp-sink.
REST_LIMIT = 1.5


def count_containers(folder):
    return sum(1 for name in os.listdir(folder) if name.endswith(".msg"))


def clear_containers(folder):
    """Empties the outbox as the station does once the mail has gone (the
    station's own files for the next messages stay)."""
    for name in os.listdir(folder):
        if name.endswith(".msg"):
            os.unlink(os.path.join(folder, name))


def one_connection(port, messages):
    with smtplib.SMTP("127.0.0.1", port, timeout=120) as s:
        s.ehlo("bench.example")
        for message in messages:
            s.sendmail("skipper@sailmail.example", ["home@example.org"], message)


def connection_process(port, messages, ready, go, done):
    """One e-mail program in a process of its own: waits for the start, then
    hands in its messages over one connection."""
    ready.put(os.getpid())
    go.wait()
    try:
        one_connection(port, messages)
        done.put(None)
    except Exception as error:  # reported to the parent, which fails the run
        done.put(repr(error))


def send_all(port, messages, connections=1):
    """Seconds the e-mail programs take to hand in every message."""
    if connections == 1:
        return bench.timed(lambda: one_connection(port, messages))
    context = multiprocessing.get_context("fork")
    ready, done, go = context.Queue(), context.Queue(), context.Event()
    parts = [messages[i::connections] for i in range(connections)]
    processes = [context.Process(target=connection_process, args=(port, part, ready, go, done)) for part in parts]
    for p in processes:
        p.start()
    for _ in processes:
        ready.get(timeout=60)  # every process is up: its start is not timed
    start = time.perf_counter()
    go.set()
    errors = [done.get(timeout=600) for _ in processes]
    seconds = time.perf_counter() - start
    for p in processes:
        p.join(60)
    failed = [e for e in errors if e]
    if failed:
        raise RuntimeError(f"{len(failed)} connections failed: {failed[0]}")
    return seconds


class Host:
    """TOVmail's local servers (bench/mail_bench_host serve)."""

    def __init__(self, home):
        self.process = subprocess.Popen([bench.host_program(), "serve", home], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        words = self.process.stdout.readline().decode().split()
        if len(words) != 4:
            raise RuntimeError("mail_bench_host did not start")
        self.smtp_port = int(words[3])

    def syncs(self, on):
        self.process.stdin.write(b"syncs on\n" if on else b"syncs off\n")
        self.process.stdin.flush()
        if self.process.stdout.readline().strip() != b"ok":
            raise RuntimeError("mail_bench_host did not switch the syncs")

    def close(self):
        self.process.stdin.close()
        self.process.wait(60)


def line(label, seconds, peer_seconds=None):
    text = f"    {label:<24} {min(seconds):8.3f} / {statistics.median(seconds):8.3f} s"
    if peer_seconds:
        text += (f"   ratio {min(seconds) / min(peer_seconds):5.2f}"
                 f" (median {statistics.median(seconds) / statistics.median(peer_seconds):5.2f})")
    return text


def report(path, size, times, stored_after):
    synced, rest, sink = times["TOVmail"], times["TOVmail without syncs"], times["smtp-sink"]
    ratio = min(rest) / min(sink)
    print(f"{path}, {size} msgs (min / median of the runs)", flush=True)
    print(line("smtp-sink", sink), flush=True)
    print(line("TOVmail", synced, sink) + f"   all stored after {min(stored_after[True]):.3f} s", flush=True)
    print(line("the rest (no syncs)", rest, sink) + f"   all stored after {min(stored_after[False]):.3f} s"
          + f"   {'within' if ratio <= REST_LIMIT else 'ABOVE'} {REST_LIMIT} x", flush=True)
    cost = min(synced) - min(rest)
    print(f"    {'the syncs':<24} {cost:8.3f} s = {1000 * cost / size:.2f} ms a message "
          f"(median {statistics.median(synced) - statistics.median(rest):.3f} s)", flush=True)


def main():
    runs, sizes = bench.runs_from_arguments()
    bench.install_packages(["postfix"], ["smtp-sink", "/usr/sbin/smtp-sink"])
    bench.build("mail_bench_host")
    sink_program = shutil.which("smtp-sink") or "/usr/sbin/smtp-sink"

    with tempfile.TemporaryDirectory(prefix="tovbench-smtp-", dir=os.environ.get("TOVMAIL_BENCH_DIR")) as home:
        host = Host(home)
        sink_port = bench.free_port()
        sink_user = ["-u", "nobody"] if os.geteuid() == 0 else []
        sink = subprocess.Popen([sink_program, *sink_user, f"127.0.0.1:{sink_port}", "256"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            bench.wait_for_port(sink_port)
            outbox = os.path.join(home, "mailsout")
            print(f"local SMTP: {runs} interleaved runs, messages of about 10 KB, smtplib as the client, "
                  f"mailsout on {home}", flush=True)
            for size in sizes:
                messages = bench.make_messages(size)
                for connections in ([1, PER_HOST_CONNECTIONS] if size == sizes[0] else [1]):
                    stored_after = {True: [], False: []}

                    def tovmail(synced, connections=connections):
                        host.syncs(synced)
                        clear_containers(outbox)
                        start = time.perf_counter()
                        seconds = send_all(host.smtp_port, messages, connections)
                        # Packed behind the replies: when is the last container there?
                        deadline = time.monotonic() + 300
                        while count_containers(outbox) < size:
                            if time.monotonic() > deadline:
                                raise RuntimeError(f"{count_containers(outbox)} of {size} messages stored")
                            time.sleep(0.02)
                        stored_after[synced].append(time.perf_counter() - start)
                        return seconds

                    times = bench.interleave(runs, [
                        ("TOVmail", lambda: tovmail(True)),
                        ("TOVmail without syncs", lambda: tovmail(False)),
                        ("smtp-sink", lambda: send_all(sink_port, messages, connections)),
                    ])
                    path = f"local SMTP, {connections} connection{'s' if connections > 1 else ''}"
                    report(path, size, times, stored_after)
        finally:
            sink.send_signal(signal.SIGTERM)
            sink.wait(10)
            host.close()


if __name__ == "__main__":
    sys.exit(main())
