#!/usr/bin/env python3
"""Mail packages, each side timed as a whole process (its start included).

Packing: N outgoing messages of about 10 KB of text, waiting in mailsout as
the local SMTP server stores them (packed containers), packed into a mail
package by TOVmail (mail_package_tool pack: CompMailToPackage, as a client
does before it sends), against `zip -9 -j` of the same messages as
the user's e-mail program handed them; the package's size against that zip,
and what packing adds to TOVmail's peak memory (VmHWM, reset before the
routine). TOVmail's side is bench/mail_package_tool, a program that runs the
package routines and loads only the libraries they use.

Unpacking: the package a server makes of the same N messages fetched for
its caller (mail_package_tool pack-server: each entry names its message's
id in the mailbox), received into work/mtc.pac and unpacked into
mailsin as a client does (mail_package_tool unpack: DecompPackageToMail
with the client's memory of what came, then the maildrop rebuilt), against
`unzip` of the same package followed by `sync` of every file it wrote and of
its folder:
both sides keep the same promise, every message on the disk before the
package is confirmed. TOVmail syncs each message file, its batch journal, the
folder and its memory of the ids; unzip + sync syncs each file and the
folder. unzip alone (nothing synced) is printed beside it.

    bench/mail_packages.py [--runs=5] [--sizes=1000,10000]
"""

import os
import shutil
import subprocess
import sys
import tempfile

import bench_common as bench


def host(*args):
    return subprocess.run([bench.host_program(), *args], check=True, stdout=subprocess.PIPE).stdout.decode().split()


def tool(*args):
    return subprocess.run([bench.package_tool(), *args], check=True, stdout=subprocess.PIPE).stdout.decode().split()


def timed_run(arguments, **kwargs):
    """Seconds of a whole process, and its output."""
    out = {}

    def run():
        out["stdout"] = subprocess.run(arguments, check=True, stdout=subprocess.PIPE, **kwargs).stdout

    return bench.timed(run), out["stdout"].decode()


def main():
    runs, sizes = bench.runs_from_arguments()
    bench.install_packages(["zip", "unzip"], ["zip", "unzip"])
    bench.build("mail_bench_host", "mail_package_tool")

    with tempfile.TemporaryDirectory(prefix="tovbench-pac-") as work:
        print(f"mail packages: {runs} interleaved runs, messages of about 10 KB, each side a whole process",
              flush=True)
        unpack_by_size = {}
        pack_by_size = {}
        for size in sizes:
            home = os.path.join(work, f"home{size}")
            source = os.path.join(work, f"source{size}")
            bench.make_messages(size, source)
            host("fill", home, "mailsout", source)
            host("fill", home, "mailcin", source)
            messages = sorted(os.path.join(source, n) for n in os.listdir(source))

            ours = {"added": []}

            def tov_pack():
                seconds, out = timed_run([bench.package_tool(), "pack", home])
                words = out.split()
                ours["size"] = int(words[1])
                ours["path"] = words[2]
                ours["added"].append(int(words[3]))
                return seconds

            zip_package = os.path.join(work, f"zip{size}.zip")

            def zip_pack():
                if os.path.exists(zip_package):
                    os.unlink(zip_package)
                return timed_run(["zip", "-9", "-q", "-j", zip_package, *messages])[0]

            times = bench.interleave(runs, [("TOVmail", tov_pack), ("zip -9", zip_pack)])
            ratio_size = ours["size"] / os.path.getsize(zip_package)
            bench.report("pack", size, times, "TOVmail", "zip -9",
                         f"   package {ours['size']} B = {ratio_size:.4f} x zip -9 of the messages, "
                         f"memory +{max(ours['added']) / 1024:.1f} MB at its peak")
            pack_by_size[size] = times
            shutil.rmtree(source)

            package = os.path.join(work, f"package{size}.pac")
            shutil.copy(tool("pack-server", home)[2], package)
            unpack_home = os.path.join(work, f"unpack{size}")
            unzip_target = os.path.join(work, f"unzip{size}")

            def tov_unpack():
                # A fresh client each time: what came before would not be stored again.
                shutil.rmtree(unpack_home, ignore_errors=True)
                os.makedirs(os.path.join(unpack_home, "work"))
                shutil.copy(package, os.path.join(unpack_home, "work", "mtc.pac"))
                seconds, out = timed_run([bench.package_tool(), "unpack", unpack_home])
                if int(out.split()[-1]) != size:
                    raise RuntimeError(f"{out.strip()}: not {size} messages unpacked")
                return seconds

            def fresh_target():
                shutil.rmtree(unzip_target, ignore_errors=True)
                os.makedirs(unzip_target)

            def unzip_synced():
                fresh_target()
                return timed_run(["sh", "-c", 'unzip -q -o "$1" -d "$2" && sync "$2"/* "$2"', "sh", package,
                                  unzip_target])[0]

            def unzip_alone():
                fresh_target()
                return timed_run(["unzip", "-q", "-o", package, "-d", unzip_target])[0]

            times = bench.interleave(runs, [("TOVmail", tov_unpack), ("unzip + sync", unzip_synced),
                                            ("unzip", unzip_alone)])
            bench.report("unpack (synced)", size, times, "TOVmail", "unzip + sync")
            bench.report("unpack, unzip syncs nothing", size, times, "TOVmail", "unzip")
            unpack_by_size[size] = times
            shutil.rmtree(home)
            shutil.rmtree(unpack_home)
            shutil.rmtree(unzip_target, ignore_errors=True)
        bench.scale_line("pack", pack_by_size, "TOVmail")
        bench.scale_line("unpack", unpack_by_size, "TOVmail")


if __name__ == "__main__":
    sys.exit(main())
