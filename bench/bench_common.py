"""Shared parts of the mail path benchmarks: the build, the peers' packages,
the test messages and the interleaved timing with its report."""

import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SIZES = (1000, 10000)


def build_dir():
    return os.environ.get("TOVMAIL_BUILD_DIR", os.path.join(ROOT, "build"))


def build(*targets):
    """Configures when needed and builds the targets (RelWithDebInfo); with
    TOVMAIL_BENCH_PREBUILT set, the programs in TOVMAIL_BUILD_DIR are taken
    as they are (an earlier build kept for a before/after comparison)."""
    if os.environ.get("TOVMAIL_BENCH_PREBUILT"):
        return
    folder = build_dir()
    if not os.path.exists(os.path.join(folder, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--parallel", "4", "--target", *targets], check=True,
                   stdout=subprocess.DEVNULL)


def build_path(*parts):
    return os.path.join(build_dir(), *parts)


def host_program():
    return os.path.join(build_dir(), "bench", "mail_bench_host")


def package_tool():
    return os.path.join(build_dir(), "bench", "mail_package_tool")


def install_packages(packages, commands):
    """Installs the peer's Debian packages when one of the commands is missing.
    No service of them is started: a policy-rc.d that refuses every start is
    in place while apt runs (the machine's own one is kept when it has one)."""
    if all(shutil.which(c) or os.path.exists(c) for c in commands):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    policy = "/usr/sbin/policy-rc.d"
    own_policy = not os.path.exists(policy)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    try:
        if own_policy:
            subprocess.run(sudo + ["sh", "-c", f"printf '#!/bin/sh\\nexit 101\\n' > {policy} && chmod 755 {policy}"],
                           check=True)
        if "postfix" in packages:
            # Nothing to set up: the benchmark runs smtp-sink alone.
            subprocess.run(sudo + ["debconf-set-selections"], input=b"postfix postfix/main_mailer_type select No configuration\n",
                           check=True)
        subprocess.run(sudo + ["apt-get", "update", "-q"], check=True, env=env, stdout=subprocess.DEVNULL)
        subprocess.run(sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends", *packages], check=True,
                       env=env, stdout=subprocess.DEVNULL)
    finally:
        if own_policy:
            subprocess.run(sudo + ["rm", "-f", policy])


WORDS = ("the station relay mail radio antenna frequency packet modem signal band report weather position crew "
         "harbour arrival departure fuel water engine spare parts order please confirm received thanks regards "
         "tomorrow morning evening schedule contact sked propagation noise qsb qrm qsy copy again over out "
         "a an and or of to in on at by for with from this that is are was were be been have has had will "
         "would could should may might 73 de 14.105 7.045 utc 0800 1400 2000").split()


def make_message(n, size=10 * 1024, rng=None):
    """A plain text message of about `size` bytes, CR LF lines, some lines
    beginning with a dot."""
    rng = rng or random.Random(n)
    head = (f"From: Skipper {n} <skipper{n}@sailmail.example>\r\n"
            f"To: home{n % 7}@example.org\r\n"
            f"Cc: office@example.org\r\n"
            f"Subject: position report {n}\r\n"
            f"Date: Mon, 14 Dec 2026 10:{n % 60:02d}:00 +0000\r\n"
            f"Message-ID: <report{n}@sailmail.example>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=us-ascii\r\n"
            "\r\n").encode()
    lines = []
    total = len(head)
    while total < size:
        words = [rng.choice(WORDS) for _ in range(rng.randint(6, 13))]
        line = " ".join(words)
        if rng.random() < 0.02:
            line = "." + line
        line = line.encode() + b"\r\n"
        lines.append(line)
        total += len(line)
    return head + b"".join(lines)


def make_messages(count, folder=None):
    """`count` messages; written as m00001.eml ... into folder when given."""
    messages = [make_message(n) for n in range(1, count + 1)]
    if folder:
        os.makedirs(folder, exist_ok=True)
        for n, message in enumerate(messages, 1):
            with open(os.path.join(folder, f"m{n:05d}.eml"), "wb") as f:
                f.write(message)
    return messages


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=15):
    for _ in range(seconds * 20):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on port {port}")


def wait_for(condition, seconds, what, poll=0.02):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(poll)
    raise RuntimeError(f"timed out waiting for {what}")


def log_text(home):
    """Everything a program folder's log holds, its days in order."""
    folder = os.path.join(home, "log")
    if not os.path.isdir(folder):
        return ""
    return "".join(open(os.path.join(folder, n), encoding="latin-1").read() for n in sorted(os.listdir(folder)))


def clear_folder(folder):
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.isfile(path) or os.path.islink(path):
            os.unlink(path)


def interleave(runs, contenders):
    """Runs each contender `runs` times, alternating which goes first; each
    contender is a (name, function) whose function returns seconds. Returns
    {name: [seconds...]}."""
    times = {name: [] for name, _ in contenders}
    for i in range(runs):
        order = contenders if i % 2 == 0 else list(reversed(contenders))
        for name, run in order:
            times[name].append(run())
    return times


def report(path, size, times, ours, peer, extra=""):
    """Prints one line: min and median of both, and the ratio of the minima."""
    a, b = times[ours], times[peer]
    ratio_min = min(a) / min(b)
    ratio_median = statistics.median(a) / statistics.median(b)
    print(f"{path:<26} {size:>6} msgs  TOVmail {min(a):8.3f} / {statistics.median(a):8.3f} s   "
          f"{peer} {min(b):8.3f} / {statistics.median(b):8.3f} s   "
          f"ratio {ratio_min:5.2f} (median {ratio_median:5.2f}){extra}", flush=True)
    return ratio_min


def scale_line(path, times_by_size, ours):
    """How the time grows from the smallest to the largest size (linear: their ratio)."""
    sizes = sorted(times_by_size)
    if len(sizes) < 2:
        return
    small, large = min(times_by_size[sizes[0]][ours]), min(times_by_size[sizes[-1]][ours])
    print(f"{path:<26} {sizes[-1]} msgs take {large / small:5.2f} x the time of {sizes[0]} "
          f"(linear: {sizes[-1] / sizes[0]:g})", flush=True)


def runs_from_arguments(default=5):
    runs = default
    sizes = list(SIZES)
    for argument in sys.argv[1:]:
        if argument.startswith("--runs="):
            runs = max(5, int(argument.split("=", 1)[1]))
        elif argument.startswith("--sizes="):
            sizes = [int(x) for x in argument.split("=", 1)[1].split(",")]
    return runs, sizes


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def print_station_logs(stations):
    """After a failed run: the end of each station's log, which says why."""
    for station in stations:
        if station:
            print(f"--- {station.call}'s log:\n" + log_text(station.home)[-6000:], file=sys.stderr)


def close_all(parts):
    """Closes every part that was started (None: it never was)."""
    for part in parts:
        if part:
            part.close()
