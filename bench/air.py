#!/usr/bin/env python3
"""The air: how well a mail session uses the radio channel. Two real tovmail
programs (a client and a server station, offscreen) on the modem simulator
(tools/modemsim, two KDX HF modems at --byte-rate 300, its air trace on);
the client's user hands 10 small messages to its local SMTP server
(smtplib) and auto-connect calls the server; the caller's internet mailbox
(dovecot, POP3) holds 10 small messages, and the server relays the client's
mail to the SMTP sink (tests/support/smtp_sink.py). After the session the
user fetches the 10 with poplib; every message is checked where it ends.

Printed, per session and as min / median over the runs:
- the bytes on the air against zip -9 of the same messages (each
  direction's messages zipped as the user's programs handed them), and
  what of the protocol spends them;
- the share of the session (link up to link down) the channel carries data;
- each changeover (the last byte of a turn to the turn passing, and on to
  the first byte of the next), each wait inside a turn, and where the time
  without data went.

    bench/air.py [--runs=3] [--count=10] [--kb=2] [--ports=25000-25999] [--keep-trace=FILE]

--keep-trace copies the simulator's air trace (tools/modemsim/README.md) to FILE.
"""

import email
import os
import poplib
import re
import shutil
import smtplib
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

import bench_common as bench
from local_pop3 import PASSWORD as POP_PASSWORD, Dovecot

CLIENT, SERVER = "DL1CLI", "DB0SRV"
POP_USER = "alice"
SMTP_USER, SMTP_PASSWORD = "alice@example.org", "smtp-secret"
BYTE_RATE = 300
SESSION_SECONDS = 900


def options():
    result = {"runs": 3, "count": 10, "kb": 2, "ports": None, "keep": None}
    for argument in sys.argv[1:]:
        key, _, value = argument.lstrip("-").partition("=")
        if key == "runs":
            result["runs"] = max(1, int(value))
        elif key == "count":
            result["count"] = int(value)
        elif key == "kb":
            result["kb"] = float(value)
        elif key == "keep-trace":
            result["keep"] = value
        elif key == "ports":
            low, high = value.split("-")
            result["ports"] = (int(low), int(high))
        else:
            raise SystemExit(__doc__)
    return result


class Ports:
    """Free loopback ports, from a range when one is given."""

    def __init__(self, span):
        self.next = span[0] if span else None
        self.high = span[1] if span else None

    def take(self):
        if self.next is None:
            return bench.free_port()
        while self.next <= self.high:
            port = self.next
            self.next += 1
            with socket.socket() as s:
                try:
                    s.bind(("127.0.0.1", port))
                    return port
                except OSError:
                    continue
        raise RuntimeError("no free port left in the range")


_KEYSTREAM = {}


def keystream_xor(key, data):
    """The keystream coder as the tests read coded files (tests/support/keystream_python.h)."""
    if not _KEYSTREAM:
        text = open(os.path.join(bench.ROOT, "tests", "support", "keystream_python.h")).read()
        exec(re.search(r'R"\((.*)\)"', text, re.S).group(1), _KEYSTREAM)
    return _KEYSTREAM["keystream_xor"](key, data)


# --- the caller's internet mail servers ------------------------------------------------------------


class InternetServers:
    """dovecot (POP3, the caller's mailbox; as bench/local_pop3.py runs it)
    and the SMTP sink of the tests."""

    def __init__(self, folder, ports):
        self.folder = folder
        self.processes = []
        # The sink speaks TLS too, and wants its certificate.
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", "server.key", "-out", "server.pem", "-days", "2", "-subj",
                        "/CN=127.0.0.1"], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        os.chmod(folder, 0o711)  # the dovecot user passes through to its folder
        self.dovecot = Dovecot(os.path.join(folder, "dovecot"))
        self.dovecot.port = ports.take()
        self.dovecot.add_user(POP_USER, [])
        self.dovecot.start([POP_USER])
        self.pop3_port = self.dovecot.port
        self.maildir = self.dovecot.maildir(POP_USER)
        self.delivered = 0
        self.start_sink()

    def hand_over(self, path):
        os.chown(path, self.dovecot.uid, self.dovecot.gid)

    def start_sink(self):
        self.sink_folder = os.path.join(self.folder, "sink")
        os.makedirs(self.sink_folder)
        sink = subprocess.Popen([sys.executable, "-u", os.path.join(bench.ROOT, "tests", "support", "smtp_sink.py"),
                                 "--cert", os.path.join(self.folder, "server.pem"), "--key",
                                 os.path.join(self.folder, "server.key"), "--out", self.sink_folder, "--user",
                                 SMTP_USER, "--password", SMTP_PASSWORD], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        self.processes.append(sink)
        words = sink.stdout.readline().decode().split()
        if len(words) != 3 or words[0] != "PORTS":
            raise RuntimeError("the SMTP sink did not start")
        self.smtp_port = int(words[1])

    def deliver(self, message):
        """Into the caller's mailbox, as mail arrives there."""
        self.delivered += 1
        name = f"{1700000000 + self.delivered}.M{self.delivered}P1.tovbench"
        tmp = os.path.join(self.maildir, "tmp", name)
        with open(tmp, "wb") as f:
            f.write(message)
        self.hand_over(tmp)
        os.rename(tmp, os.path.join(self.maildir, "new", name))

    def mailbox_count(self):
        return sum(len(os.listdir(os.path.join(self.maildir, sub))) for sub in ("cur", "new"))

    def relayed(self):
        if not os.path.isdir(self.sink_folder):
            return []
        names = [n for n in os.listdir(self.sink_folder) if n.endswith(".eml")]
        names.sort(key=lambda n: int(n[4:-4]))  # msg-N.eml, in the order taken
        return [open(os.path.join(self.sink_folder, n), "rb").read() for n in names]

    def close(self):
        self.dovecot.stop()
        for process in self.processes:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


# --- the stations --------------------------------------------------------------------------------


class Simulator:
    """modemsim: two KDX HF modems on one ether at the byte rate, its air trace in a file."""

    def __init__(self, folder):
        self.trace_path = os.path.join(folder, "air.trace")
        self.process = subprocess.Popen([bench.build_path("tools", "modemsim", "modemsim"), "--air-trace",
                                         self.trace_path, "--call", CLIENT, "--byte-rate", str(BYTE_RATE), "--next",
                                         "--call", SERVER, "--byte-rate", str(BYTE_RATE)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE)
        self.ptys = {}
        while True:
            line = self.process.stdout.readline().decode()
            if not line:
                raise RuntimeError("the modem simulator did not start")
            words = line.split()
            if len(words) == 5 and words[0] == "station" and words[3] == "pty":
                self.ptys[words[2]] = words[4]
            if line.strip() == "ready":
                break

    def events(self):
        events = []
        for line in open(self.trace_path):
            words = line.split()
            if len(words) >= 3:
                events.append(words)
        return events

    def close(self):
        self.process.terminate()
        self.process.wait(10)


def coded_password(text):
    return subprocess.run([bench.host_program(), "password", text], check=True,
                          stdout=subprocess.PIPE).stdout.decode().strip()


class Station:
    """The real tovmail program, RUNning against its simulated modem."""

    def __init__(self, folder, call, server, pty, ports, internet=None):
        self.call = call
        self.home = os.path.join(folder, call.lower())
        os.makedirs(os.path.join(self.home, "dev"))
        os.symlink(pty, os.path.join(self.home, "dev", "com1"))
        self.pop3_port = ports.take()
        self.smtp_port = ports.take()
        lines = ["[KDX]", "KdxPort=1", f"MyCall={call}", "[PRG]", f"Server={1 if server else 0}",
                 # The packages' debug copies (in work/) tell what of them is what.
                 "DbgMsg=1"]
        if not server:
            lines += ["AutoCon=1", f"HisCall={SERVER}"]
        lines += ["[LOGIN]", f"PopPoL={self.pop3_port}", f"SmtpPoL={self.smtp_port}"]
        if internet:
            lines += ["PopServer=127.0.0.1", f"PopUserName={POP_USER}", f"PopPw={coded_password(POP_PASSWORD)}",
                      f"PopPoA={internet.pop3_port}", "SmtpServer=127.0.0.1", f"SmtpUserName={SMTP_USER}",
                      f"SmtpPw={coded_password(SMTP_PASSWORD)}", f"SmtpPoA={internet.smtp_port}"]
        with open(os.path.join(self.home, "settings.ini"), "w", newline="\r\n") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, TOVMAIL_HOME=self.home, XDG_RUNTIME_DIR=self.home, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([bench.build_path("src", "app", "tovmail"), "-r"], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bench.wait_for(lambda: "Initialization completed." in bench.log_text(self.home), 60, f"{call}'s host mode",
                       poll=0.2)
        if not server:
            bench.wait_for(lambda: "SMTPs: Server running now" in bench.log_text(self.home), 60,
                           f"{call}'s SMTP server", poll=0.2)

    def cpu(self):
        """User and system seconds of the program so far."""
        fields = open(f"/proc/{self.process.pid}/stat").read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def folder(self, name):
        path = os.path.join(self.home, name)
        return sorted(n for n in os.listdir(path) if n.endswith(".msg")) if os.path.isdir(path) else []

    def debug_copies(self, prefix):
        work = os.path.join(self.home, "work")
        return sorted(os.path.join(work, n) for n in os.listdir(work) if n.startswith(prefix + "$-"))

    def close(self):
        self.process.terminate()
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)


# --- one session ---------------------------------------------------------------------------------


def subject_of(message):
    return email.message_from_bytes(message)["Subject"]


def outgoing_message(run, n, size):
    body = bench.make_message(1000 * run + n, size)
    return body.replace(b"Subject: position report", b"Subject: outgoing %d.%d" % (run, n), 1)


def incoming_message(run, n, size):
    body = bench.make_message(500000 + 1000 * run + n, size)
    body = body.replace(f"To: home{(500000 + 1000 * run + n) % 7}@example.org".encode(), b"To: alice@example.org", 1)
    return body.replace(b"Subject: position report", b"Subject: incoming %d.%d" % (run, n), 1)


def hand_to_local_smtp(port, messages):
    with smtplib.SMTP("127.0.0.1", port, timeout=60) as smtp:
        for message in messages:
            smtp.sendmail(SMTP_USER, ["bob@example.net"], message)


def fetch_from_local_pop3(port):
    pop = poplib.POP3("127.0.0.1", port, timeout=60)
    pop.user(POP_USER)
    pop.pass_(POP_PASSWORD)
    count = len(pop.list()[1])
    messages = []
    for n in range(1, count + 1):
        messages.append(b"\r\n".join(pop.retr(n)[1]) + b"\r\n")
        pop.dele(n)
    pop.quit()
    return messages


def zip9_size(messages, folder):
    os.makedirs(folder)
    paths = []
    for n, message in enumerate(messages, 1):
        path = os.path.join(folder, f"m{n:03d}.eml")
        with open(path, "wb") as f:
            f.write(message)
        paths.append(path)
    archive = os.path.join(folder, "all.zip")
    subprocess.run(["zip", "-9", "-q", "-j", archive, *paths], check=True)
    return os.path.getsize(archive), zip_parts(archive)


def run_session(run, count, size, internet, client, server, simulator, folder):
    start_events = len(simulator.events())
    outgoing = [outgoing_message(run, n, size) for n in range(1, count + 1)]
    incoming = [incoming_message(run, n, size) for n in range(1, count + 1)]
    relayed_before = len(internet.relayed())
    cpu_before = {station.call: station.cpu() for station in (client, server)}
    for message in incoming:
        internet.deliver(message)
    # One connection: auto-connect calls once the first message is in; the
    # package goes after the fetch, when all are.
    hand_to_local_smtp(client.smtp_port, outgoing)

    def ended():
        events = simulator.events()[start_events:]
        return any(e[1] == "link" for e in events) and any(e[1] == "end" for e in events)

    bench.wait_for(ended, SESSION_SECONDS, "the session's end", poll=0.5)
    # Both stations are done with it (a new message in the client's outbox
    # while it still ends a session would not make it call).
    for station in (client, server):
        bench.wait_for(lambda: bench.log_text(station.home).count("Disconnected from") >= run, 60,
                       f"{station.call}'s end of the session", poll=0.2)
    bench.wait_for(lambda: len(internet.relayed()) - relayed_before >= count and not client.folder("mailsout"),
                   120, "the relay of the client's mail")
    cpu = {station.call: station.cpu() - cpu_before[station.call] for station in (client, server)}
    fetched = fetch_from_local_pop3(client.pop3_port)
    problems = []
    if sorted(map(subject_of, fetched)) != sorted(map(subject_of, incoming)):
        problems.append(f"the user fetched {len(fetched)} messages, not the {count} of the mailbox")
    relayed = internet.relayed()[relayed_before:]
    if sorted(map(subject_of, relayed)) != sorted(map(subject_of, outgoing)):
        problems.append(f"the sink holds {len(relayed)} of the {count} messages sent")
    if internet.mailbox_count():
        problems.append(f"{internet.mailbox_count()} messages left in the internet mailbox")
    if problems:
        raise RuntimeError("; ".join(problems))
    events = simulator.events()[start_events:]
    zips = {CLIENT: zip9_size(outgoing, os.path.join(folder, f"zip-out-{run}")),
            SERVER: zip9_size(incoming, os.path.join(folder, f"zip-in-{run}"))}
    packages = {CLIENT: client.debug_copies("mts.pac")[-1:], SERVER: server.debug_copies("mtc.pac")[-1:]}
    result = analyse(events, zips, packages)
    result["cpu"] = cpu
    return result


# --- what the trace tells ------------------------------------------------------------------------


def zip_parts(path):
    """A zip archive's bytes: its headers and directory, the entry comments, the entries' data."""
    with zipfile.ZipFile(path) as archive:
        infos = archive.infolist()
        data = sum(i.compress_size for i in infos)
        comments = sum(len(i.comment) for i in infos)
    total = os.path.getsize(path)
    return {"zip headers and directory": total - data - comments, "entry comments": comments, "entries": data,
            "_entries": [(i.filename, i.compress_size) for i in infos], "_path": path}


def envelope_end(content):
    """Where the message begins after an outgoing message's envelope records (0: none)."""
    if content[4:8] != b">ve:":
        return 0
    at = 0
    while at + 4 <= len(content):
        length = int.from_bytes(content[at:at + 4], "little")
        record = content[at + 4:at + 4 + length]
        at += 4 + length
        if record == b">end":
            return at
    return 0


def container_parts(path):
    """What a package's packed containers cost: the key record and the zlib
    framing, the envelope records (their share of the compressed content:
    what it takes beyond the message compressed alone) and the messages."""
    parts = {"container key and zlib framing": 0, "envelope records": 0, "messages": 0}
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            raw = archive.read(info)
            if not info.filename.startswith("pmail") or len(raw) < 18:
                parts["messages"] += info.compress_size
                continue
            key = int.from_bytes(raw[4:12], "big")
            content = zlib.decompress(keystream_xor(key, raw[12:]))
            alone = len(zlib.compress(content[envelope_end(content):], 9)) - 6
            # What the zip's own deflate made of the container counts with its framing.
            parts["container key and zlib framing"] += 18 + info.compress_size - len(raw)
            parts["envelope records"] += len(raw) - 18 - alone
            parts["messages"] += alone
    return parts


def parse_stream(data):
    """A direction's bytes on the air, by what the protocol makes of them."""
    parts = {}

    def add(kind, n):
        parts[kind] = parts.get(kind, 0) + n

    at = 0
    if data[:2] == b"\x09\x01":
        add("connect header", 10)
        at = 10
    while at < len(data):
        end = data.find(b"\r", at)
        if end < 0:
            add("other lines", len(data) - at)
            break
        line = data[at:end + 1]
        at = end + 1
        text = line.strip(b"\r\n")
        if text.startswith(b"##bin##"):
            fields = text[7:].split(b"|")
            size = int(fields[2])
            name = fields[4].decode("latin-1") if len(fields) > 4 else "?"
            add("block headers, ends and separators", len(line))
            add("block " + name, size)
            at += size
        elif text.startswith(b"##end##") or text.startswith(b"---[") or not text:
            add("block headers, ends and separators", len(line))
        elif text.startswith(b"-c-[") or text.startswith(b"-s-["):
            add("identity lines", len(line))
        elif text.startswith(b"cmd:") or text.startswith(b"ans:"):
            add("commands and answers", len(line))
        elif text.startswith(b"mts:"):
            add("relay results (mts:)", len(line))
        elif text.startswith(b"mtr:"):
            add("reports waiting (mtr:)", len(line))
        elif text.startswith(b"Welcome ") or text.startswith(b"Goodbye "):
            add("welcome and goodbye lines", len(line))
        else:
            add("progress lines of the internet workers", len(line))
    return parts


def analyse(events, zips, packages):
    t0 = int(next(e for e in events if e[1] == "link")[0])
    t_end = int(next(e for e in events if e[1] == "end")[0])
    frames = []  # (call, on-air ms, arrived ms, bytes, data)
    queued = {CLIENT: [], SERVER: []}
    turns = []  # (ms, call)
    changeover_asks = []
    on_air = {}
    for e in events:
        ms, kind, call = int(e[0]), e[1], e[2]
        if kind == "queued":
            queued[call].append(ms)
        elif kind == "on-air":
            on_air[call] = ms
        elif kind == "arrived":
            frames.append((call, on_air.pop(call), ms, int(e[3]), bytes.fromhex(e[4]) if len(e) > 4 else b""))
        elif kind == "turn":
            turns.append((ms, call))
        elif kind == "changeover":
            changeover_asks.append((ms, call))
    session = t_end - t0
    busy = sum(f[2] - f[1] for f in frames)
    ideal = sum(f[3] for f in frames) * 1000 / BYTE_RATE
    sent = {call: sum(f[3] for f in frames if f[0] == call) for call in (CLIENT, SERVER)}
    streams = {call: b"".join(f[4] for f in frames if f[0] == call) for call in (CLIENT, SERVER)}

    # Every stretch without data, by what the channel waited for.
    idle = {"link up to the first byte": 0, "changeovers: last byte to the turn passing": 0,
            "answers: turn to the first byte": 0, "inside a turn": 0, "last byte to the link's end": 0}
    changeovers = []
    inside = []
    previous = None
    taken = {CLIENT: 0, SERVER: 0}

    def ready_at(call, start):
        """When the PC handed this frame to its modem: the n-th frame a side
        queued is the n-th it sends."""
        n = taken[call]
        return queued[call][n] if n < len(queued[call]) else start
    for frame in frames:
        call, start = frame[0], frame[1]
        if previous is None:
            idle["link up to the first byte"] += start - t0
        elif previous[0] != call:
            turn_ms = next((ms for ms, who in turns if who == call and previous[2] <= ms <= start), previous[2])
            asked = next((ms for ms, who in reversed(changeover_asks) if who == previous[0] and ms <= turn_ms), None)
            ready = ready_at(call, start)
            changeovers.append({"from": previous[0], "to": call, "over": turn_ms - previous[2],
                                "answer": start - turn_ms,
                                "asked": None if asked is None else asked - previous[2],
                                "ready": ready - previous[2]})
            idle["changeovers: last byte to the turn passing"] += turn_ms - previous[2]
            idle["answers: turn to the first byte"] += start - turn_ms
        elif start > previous[2]:
            inside.append((call, start - previous[2], previous[2] - t0))
            idle["inside a turn"] += start - previous[2]
        taken[call] += 1
        previous = frame
    idle["last byte to the link's end"] += t_end - previous[2]

    parts = {call: parse_stream(streams[call]) for call in (CLIENT, SERVER)}
    package_parts = {}
    for call, copies in packages.items():
        if copies:
            package_parts[call] = dict(zip_parts(copies[0]))
            package_parts[call].update(container_parts(copies[0]))
    return {"session": session, "busy": busy, "ideal": ideal, "sent": sent, "idle": idle,
            "changeovers": changeovers, "inside": inside, "zip": {c: z[0] for c, z in zips.items()},
            "zip_parts": {c: z[1] for c, z in zips.items()}, "parts": parts, "package_parts": package_parts}


def print_session(run, result):
    total = sum(result["sent"].values())
    zipped = sum(result["zip"].values())
    s = result["session"] / 1000
    print(f"\nsession {run}: {s:.1f} s from link up to link down; "
          f"bytes on air {total} ({CLIENT} {result['sent'][CLIENT]}, {SERVER} {result['sent'][SERVER]}) "
          f"= {total / zipped:.3f} x zip -9's {zipped}; channel busy {result['busy'] / 1000:.1f} s "
          f"= {100 * result['busy'] / result['session']:.1f} % (at the byte rate: "
          f"{100 * result['ideal'] / result['session']:.1f} %)", flush=True)
    print(f"  CPU of the stations over the session (their local servers' part too): "
          + ", ".join(f"{call} {seconds:.2f} s" for call, seconds in result["cpu"].items()))
    print("  changeovers (s, from the last byte of the turn): from -> to   %O at   turn passes   "
          "next first byte queued   next first byte on air")
    for n, c in enumerate(result["changeovers"], 1):
        asked = "     -" if c["asked"] is None else f"{c['asked'] / 1000:6.2f}"
        print(f"    {n:2d}  {c['from']} -> {c['to']}   {asked}   {c['over'] / 1000:6.2f}        "
              f"{c['ready'] / 1000:6.2f}                  {(c['over'] + c['answer']) / 1000:6.2f}")
    waits = sorted(result["inside"], key=lambda w: -w[1])
    if waits:
        print(f"  waits inside a turn: {len(waits)}, {sum(w[1] for w in waits) / 1000:.2f} s in all; longest: "
              + ", ".join(f"{w[0]} {w[1] / 1000:.2f} s at {w[2] / 1000:.1f} s" for w in waits[:5]))
    print("  time without data: " + ", ".join(f"{k} {v / 1000:.2f} s" for k, v in result["idle"].items()))


PROTOCOL_LINES = ("connect header", "identity lines", "commands and answers", "block headers, ends and separators",
                  "welcome and goodbye lines", "block login.pac")
SERVER_LINES = ("progress lines of the internet workers", "relay results (mts:)", "reports waiting (mtr:)")


def print_parts(result):
    print("\nbytes on air by part (last session):       " + f"{CLIENT:>10} {SERVER:>10}")
    kinds = sorted(set(result["parts"][CLIENT]) | set(result["parts"][SERVER]))
    for kind in kinds:
        print(f"  {kind:<44} {result['parts'][CLIENT].get(kind, 0):>10} {result['parts'][SERVER].get(kind, 0):>10}")
    excess = {}

    def add(what, n):
        excess[what] = excess.get(what, 0) + n

    for call in (CLIENT, SERVER):
        parts = result["parts"][call]
        add("connect headers, identity, command and answer lines, block lines, login block",
            sum(parts.get(k, 0) for k in PROTOCOL_LINES))
        add("the server's progress lines, relay results and reports", sum(parts.get(k, 0) for k in SERVER_LINES))
    for call, name in ((CLIENT, "mts.pac"), (SERVER, "mtc.pac")):
        parts = result["package_parts"].get(call)
        zipped = result["zip_parts"][call]
        if not parts:
            continue
        print(f"  {name} of {call}, against zip -9 of the same messages:")
        for key in ("zip headers and directory", "entry comments", "container key and zlib framing",
                    "envelope records", "messages"):
            theirs = {"messages": zipped["entries"], "zip headers and directory": zipped["zip headers and directory"],
                      "entry comments": zipped["entry comments"]}.get(key, 0)
            print(f"    {key:<42} {parts.get(key, 0):>10} {theirs:>10}")
        add("message ids in the packages' entry comments", parts["entry comments"] - zipped["entry comments"])
        add("container keys and zlib framing", parts["container key and zlib framing"])
        add("envelope records of the outgoing mail", parts["envelope records"])
        add("messages as stored (outgoing: with the station's Received: line), deflated",
            parts["messages"] - zipped["entries"])
        add("zip headers and directory (zip -9 adds times and owners)",
            parts["zip headers and directory"] - zipped["zip headers and directory"])
    total = sum(result["sent"].values())
    zipped = sum(result["zip"].values())
    print(f"the bytes on air over zip -9's: {total} - {zipped} = {total - zipped} "
          f"(unaccounted {total - zipped - sum(excess.values())})")
    for what, n in sorted(excess.items(), key=lambda kv: -kv[1]):
        print(f"  {n:>+7}  {what}")


def main():
    opts = options()
    bench.install_packages(["zip", "dovecot-core", "dovecot-pop3d"], ["zip", "/usr/sbin/dovecot"])
    bench.build("tovmail", "modemsim", "mail_bench_host")
    ports = Ports(opts["ports"])
    size = int(opts["kb"] * 1024)
    results = []
    with tempfile.TemporaryDirectory(prefix="tovbench-air-") as folder:
        internet = InternetServers(folder, ports)
        simulator = client = server = None
        try:
            simulator = Simulator(folder)
            server = Station(folder, SERVER, True, simulator.ptys[SERVER], ports)
            client = Station(folder, CLIENT, False, simulator.ptys[CLIENT], ports, internet)
            print(f"the air at {BYTE_RATE} bytes/s: {opts['count']} messages of {size} bytes each way, "
                  f"{opts['runs']} sessions", flush=True)
            for run in range(1, opts["runs"] + 1):
                result = run_session(run, opts["count"], size, internet, client, server, simulator, folder)
                print_session(run, result)
                results.append(result)
        except Exception:
            bench.print_station_logs((client, server))
            raise
        finally:
            bench.close_all((client, server, simulator))
            internet.close()
            if opts["keep"] and simulator:
                shutil.copy(simulator.trace_path, opts["keep"])
    print_parts(results[-1])
    busy = [100 * r["busy"] / r["session"] for r in results]
    ratio = [sum(r["sent"].values()) / sum(r["zip"].values()) for r in results]
    seconds = [r["session"] / 1000 for r in results]
    overs = [c["over"] + c["answer"] for r in results for c in r["changeovers"]]
    print(f"\nair, {len(results)} sessions (min / median): channel busy {min(busy):.1f} / {statistics.median(busy):.1f} %"
          f" of the session, session {min(seconds):.1f} / {statistics.median(seconds):.1f} s, bytes "
          f"{min(ratio):.3f} / {statistics.median(ratio):.3f} x zip -9, changeover (last byte to the next turn's "
          f"first) {min(overs) / 1000:.2f} / {statistics.median(overs) / 1000:.2f} s, "
          f"{statistics.median([len(r['changeovers']) for r in results]):g} a session", flush=True)


if __name__ == "__main__":
    sys.exit(main())
