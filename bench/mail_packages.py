#!/usr/bin/env python3
"""Mail packages: packing N outgoing messages (packed containers in mailsout,
about 10 KB of text each) into a mail package, against `zip -9 -j` of the same
files; and unpacking such a package into mailsin under fresh numbers (with
the maildrop rebuilt, as after every package received), against `unzip` of
the same package. Both peers run as programs, so their time includes their
process start; TOVmail's is taken around its routine, and so is what packing
adds to its peak memory (VmHWM, reset before the routine).

    bench/mail_packages.py [--runs=5] [--sizes=1000,10000]
"""

import os
import shutil
import subprocess
import sys
import tempfile

import bench_common as bench


def host(*args):
    out = subprocess.run([bench.host_program(), *args], check=True, stdout=subprocess.PIPE).stdout.decode().split()
    return out


def main():
    runs, sizes = bench.runs_from_arguments()
    bench.install_packages(["zip", "unzip"], ["zip", "unzip"])
    bench.build("mail_bench_host")

    with tempfile.TemporaryDirectory(prefix="tovbench-pac-") as work:
        print(f"mail packages: {runs} interleaved runs, messages of about 10 KB as packed containers", flush=True)
        unpack_by_size = {}
        pack_by_size = {}
        for size in sizes:
            home = os.path.join(work, f"home{size}")
            source = os.path.join(work, f"source{size}")
            bench.make_messages(size, source)
            host("fill", home, "mailsout", source)
            shutil.rmtree(source)
            outbox = os.path.join(home, "mailsout")
            containers = sorted(os.path.join(outbox, n) for n in os.listdir(outbox))

            ours_package = {}

            def tov_pack():
                words = host("pack", home)
                seconds, package_size, path = words[:3]
                ours_package["size"] = int(package_size)
                ours_package["path"] = path
                # An earlier build tells no memory.
                ours_package.setdefault("added", []).append(int(words[3]) if len(words) > 3 else -1)
                return float(seconds)

            zip_package = os.path.join(work, f"zip{size}.zip")

            def zip_pack():
                if os.path.exists(zip_package):
                    os.unlink(zip_package)
                return bench.timed(lambda: subprocess.run(["zip", "-9", "-q", "-j", zip_package, *containers],
                                                          check=True))

            times = bench.interleave(runs, [("TOVmail", tov_pack), ("zip -9", zip_pack)])
            ratio_size = ours_package["size"] / os.path.getsize(zip_package)
            bench.report("pack", size, times, "TOVmail", "zip -9",
                         f"   package {ours_package['size']} B = {ratio_size:.4f} x zip -9, "
                         f"memory +{max(ours_package['added']) / 1024:.1f} MB at its peak")
            pack_by_size[size] = times

            package = os.path.join(work, f"package{size}.pac")
            shutil.copy(ours_package["path"], package)
            unpack_home = os.path.join(work, f"unpack{size}")
            inbox = os.path.join(unpack_home, "mailsin")
            unzip_target = os.path.join(work, f"unzip{size}")

            def tov_unpack():
                if os.path.isdir(inbox):
                    bench.clear_folder(inbox)
                seconds, messages = host("unpack", unpack_home, package)
                if int(messages) != size:
                    raise RuntimeError(f"{messages} of {size} messages unpacked")
                return float(seconds)

            def unzip_unpack():
                shutil.rmtree(unzip_target, ignore_errors=True)
                os.makedirs(unzip_target)
                return bench.timed(lambda: subprocess.run(["unzip", "-q", "-o", package, "-d", unzip_target],
                                                          check=True))

            times = bench.interleave(runs, [("TOVmail", tov_unpack), ("unzip", unzip_unpack)])
            bench.report("unpack", size, times, "TOVmail", "unzip")
            unpack_by_size[size] = times
            shutil.rmtree(home)
            shutil.rmtree(unpack_home)
            shutil.rmtree(unzip_target, ignore_errors=True)
        bench.scale_line("pack", pack_by_size, "TOVmail")
        bench.scale_line("unpack", unpack_by_size, "TOVmail")


if __name__ == "__main__":
    sys.exit(main())
