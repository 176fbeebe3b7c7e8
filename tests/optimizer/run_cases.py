#!/usr/bin/env python3
"""Runs vimo-opt over fixture cases and checks the exact bytes it writes.

A case is <name>.obj in a group folder, with <name>.expected.obj (the output file, byte for byte)
and <name>.expected.txt (the report line). Every case runs against one program: the native build,
or the Windows build under Wine (--wine names tests/harness/wine-run.sh).

  run_cases.py --program PATH [--wine WINE_RUN] --cases DIR --group NAME
  run_cases.py --program PATH [--wine WINE_RUN] --exit-codes
  run_cases.py --program NATIVE --wine WINE_RUN --windows-program EXE --compare-builds
"""
import argparse
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

failures = []


def fail(case, message):
    failures.append(f"{case}: {message}")


class Runner:
    """Starts the program natively or under Wine; paths are given as Linux paths."""

    def __init__(self, program, wine):
        self.program = os.path.abspath(program)
        self.wine = wine

    def arg(self, path):
        if self.wine is None:
            return path
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def run(self, args, limit_file_size=None):
        args = [self.arg(a) for a in args]
        if self.wine is None:
            cmd = [self.program] + args
        elif limit_file_size is None:
            cmd = [self.wine, self.program] + args
        else:
            # the limit must reach only the program, never the prefix's wineserver
            env_script = os.path.join(os.path.dirname(os.path.abspath(self.wine)), "wine-env.sh")
            cmd = ["bash", "-c", 'trap "" XFSZ; source "$0" "$VIMO_BUILD_DIR"; ulimit -f %d; exec wine "$@"'
                   % (limit_file_size // 1024), env_script, self.program] + args

        def limits():
            if limit_file_size is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # writes past the limit fail, not kill
                if self.wine is None:
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))

        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120, preexec_fn=limits)
        out, err = p.stdout, p.stderr
        if self.wine:  # the Windows CRT's text mode ends console lines with CR LF
            out, err = out.replace(b"\r\n", b"\n"), err.replace(b"\r\n", b"\n")
        return p.returncode, out, err


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            line = a[:i].count(b"\n") + 1
            return f"first difference at byte {i} (line {line}): got {a[i:i+60]!r}, want {b[i:i+60]!r}"
    return f"lengths differ: got {len(a)} bytes, want {len(b)}"


def run_group(runner, folder):
    names = sorted(f[:-4] for f in os.listdir(folder)
                   if f.endswith(".obj") and not f.endswith(".expected.obj"))
    if not names:
        fail(folder, "no cases")
    with tempfile.TemporaryDirectory(prefix="vimo-opt-") as tmp:
        for name in names:
            case = f"{os.path.basename(folder)}/{name}"
            src = os.path.join(tmp, name + ".obj")
            dst = os.path.join(tmp, name + ".out.obj")
            shutil.copyfile(os.path.join(folder, name + ".obj"), src)
            rc, out, err = runner.run([src, dst])
            with open(os.path.join(folder, name + ".expected.txt"), "rb") as f:
                want_report = f.read()
            with open(os.path.join(folder, name + ".expected.obj"), "rb") as f:
                want_obj = f.read()
            if rc != 0:
                fail(case, f"exit code {rc}, stderr {err!r}")
                continue
            if out != want_report:
                fail(case, f"report {out!r}, want {want_report!r}")
            if err:
                fail(case, f"unexpected stderr {err!r}")
            got = open(dst, "rb").read() if os.path.exists(dst) else b""
            if got != want_obj:
                fail(case, "output " + first_difference(got, want_obj))
            print(f"ran {case}")


SMALL_OBJ = b"o Box\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"


def check_exit(case, got, rc, stderr=None):
    g_rc, g_out, g_err = got
    if g_rc != rc:
        fail(case, f"exit code {g_rc}, want {rc} (stderr {g_err!r})")
    if g_out:
        fail(case, f"stdout {g_out!r}, want nothing")
    if stderr is not None and g_err != stderr:
        fail(case, f"stderr {g_err!r}, want {stderr!r}")
    print(f"ran {case}")


def run_exit_codes(runner):
    usage = b"Usage: vimo-opt.exe <input.obj> <output.obj>\n"
    native = runner.wine is None
    with tempfile.TemporaryDirectory(prefix="vimo-opt-") as tmp:
        src = os.path.join(tmp, "in.obj")
        with open(src, "wb") as f:
            f.write(SMALL_OBJ)
        dst = os.path.join(tmp, "out.obj")
        check_exit("usage/no arguments", runner.run([]), 1, usage)
        check_exit("usage/one argument", runner.run([src]), 1, usage)
        if os.path.exists(src + ".out"):
            fail("usage", "wrote something")

        missing = os.path.join(tmp, "missing.obj")
        got = runner.run([missing, dst])
        check_exit("input/missing", got, 2, b"Cannot open input: " + runner.arg(missing).encode() + b"\n")
        if os.path.exists(dst):
            fail("input/missing", "created the output file")
        check_exit("input/folder", runner.run([tmp, dst]), 2)
        if os.path.exists(dst):
            fail("input/folder", "created the output file")

        gone = os.path.join(tmp, "no such folder", "out.obj")
        got = runner.run([src, gone])
        check_exit("output/missing folder", got, 3, b"Cannot open output: " + runner.arg(gone).encode() + b"\n")
        check_exit("output/folder", runner.run([src, tmp]), 3)

        # a full device: the write fails, the device itself is never deleted
        got = runner.run([src, "/dev/full"])
        check_exit("output/full device", got, 4, b"Cannot write output: " + runner.arg("/dev/full").encode() + b"\n")
        if not os.path.exists("/dev/full"):
            fail("output/full device", "removed /dev/full")

        # a file that cannot grow past 4 KiB: the partial output is removed
        big = os.path.join(tmp, "big.obj")
        with open(big, "wb") as f:
            f.write(b"o Wall\n")
            for i in range(3000):
                f.write(b"v %d 0 0\nv %d 1 0\nv %d 0 1\n" % (i, i, i))
            for i in range(3000):
                f.write(b"f %d %d %d\n" % (3 * i + 1, 3 * i + 2, 3 * i + 3))
        limited = os.path.join(tmp, "limited.obj")
        got = runner.run([big, limited], limit_file_size=4096)
        check_exit("output/file size limit", got, 4, b"Cannot write output: " + runner.arg(limited).encode() + b"\n")
        if os.path.exists(limited):
            fail("output/file size limit", "left the partial output behind")

        if native:
            # reading this process's own memory at offset 0 fails with EIO: a read error mid-run
            got = runner.run(["/proc/self/mem", dst])
            check_exit("input/read error", got, 2, b"Cannot read input: /proc/self/mem\n")
            if os.path.exists(dst):
                fail("input/read error", "left the partial output behind")

        # wide paths: Cyrillic file and folder names reach the program intact
        folder = os.path.join(tmp, "Проект Кухня")
        os.mkdir(folder)
        wide_in = os.path.join(folder, "Кухня.obj")
        wide_out = os.path.join(folder, "Кухня_опт.obj")
        shutil.copyfile(src, wide_in)
        got = runner.run([wide_in, wide_out])
        if got[0] != 0 or not os.path.exists(wide_out):
            fail("paths/cyrillic", f"exit code {got[0]}, stderr {got[2]!r}")
        elif open(wide_out, "rb").read() != SMALL_OBJ:
            fail("paths/cyrillic", "output differs")
        print("ran paths/cyrillic")


def number_text(rng):
    forms = [
        lambda: "%.6f" % rng.uniform(-5000, 5000),
        lambda: "%.4f" % rng.uniform(-2, 2),
        lambda: "%d" % rng.randint(-3000, 3000),
        lambda: "%.3e" % rng.uniform(-1e6, 1e6),
        lambda: "%.9g" % rng.uniform(-1e-3, 1e-3),
        lambda: "%.17g" % rng.uniform(-100, 100),
        lambda: "%d.%05d" % (rng.randint(0, 99), rng.choice([5, 50, 500, 5000, 50000, rng.randint(0, 99999)])),
        lambda: "%.4f5" % rng.uniform(-10, 10),      # ties of the four-decimal rounding
        lambda: "%a" % rng.uniform(-10, 10),          # hexadecimal
        lambda: rng.choice(["inf", "-inf", "nan", "-nan", "+7", "1e39", "-1e-50", "1e-41", ".5", "5.", "0x1p-3"]),
    ]
    return rng.choice(forms)()


def coordinate_text(rng, x):
    return rng.choice(["%.6f", "%.17g", "%a", "%.3e", "%.4f5", "%.2f"]) % x if rng.random() < 0.5 else "%.6f" % x


def random_scene(rng, objects):
    """Objects of every size class in millimetres, numbers in many spellings, a few wild ones."""
    lines = [b"mtllib scene.mtl", b"o Room", b"v 0 0 0", b"v 5000 0 0", b"v 0 3000 0", b"f 1 2 3"]
    base_v, base_t = 3, 0  # absolute indices count from the start of the file
    for o in range(objects):
        name = rng.choice(["Wall_%d", "Box_%d", "Screw_%d", "Handle_%d", "\xd4\xe0\xf1\xe0\xe4_%d"]) % o
        lines.append(b"o " + name.encode("latin-1"))
        if rng.random() < 0.5:
            lines.append(b"usemtl M%d" % rng.randint(0, 5))
        size = rng.choice([8, 20, 60, 100, 200, 400, 2000])
        wild = rng.random() < 0.1
        nv = rng.randint(3, 80)
        for _ in range(nv):
            lines.append(("v %s %s %s" % tuple(
                number_text(rng) if wild and rng.random() < 0.3 else coordinate_text(rng, rng.uniform(0, size))
                for _ in range(3))).encode())
        for _ in range(nv):
            lines.append(("vt %s %s" % (coordinate_text(rng, rng.uniform(0, 1)), number_text(rng))).encode())
            lines.append(("vn %s %s %s" % tuple(coordinate_text(rng, rng.uniform(-1, 1)) for _ in range(3))).encode())
        for _ in range(rng.choice([4, 30, 400, 900, 1600])):
            corners = []
            for _ in range(rng.randint(3, 5)):
                i = rng.randint(1, nv)
                corners.append("%d/%d/%d" % (base_v + i, base_t + i, base_t + i) if rng.random() < 0.8
                               else "-%d//-%d" % (nv + 1 - i, nv + 1 - i))
            lines.append(("f " + " ".join(corners)).encode())
        base_v += nv
        base_t += nv
    return b"\n".join(lines) + b"\n"


def compare_builds(native, windows):
    """The same inputs through both builds: output files and report lines must match."""
    rng = random.Random(20240611)
    with tempfile.TemporaryDirectory(prefix="vimo-opt-") as tmp:
        for n in range(3):
            src = os.path.join(tmp, f"scene{n}.obj")
            with open(src, "wb") as f:
                f.write(random_scene(rng, 60))
            a, b = os.path.join(tmp, f"n{n}.obj"), os.path.join(tmp, f"w{n}.obj")
            ra, rb = native.run([src, a]), windows.run([src, b])
            if ra[0] != 0 or rb[0] != 0:
                fail(f"builds/scene{n}", f"exit codes {ra[0]} and {rb[0]}")
                continue
            if ra[1] != rb[1]:
                fail(f"builds/scene{n}", f"reports differ: {ra[1]!r} and {rb[1]!r}")
            da, db = open(a, "rb").read(), open(b, "rb").read()
            if da != db:
                fail(f"builds/scene{n}", "outputs differ: " + first_difference(db, da))
            print(f"ran builds/scene{n}: {len(da)} bytes, {ra[1].decode().strip()}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--wine")
    ap.add_argument("--cases")
    ap.add_argument("--group", action="append", default=[])
    ap.add_argument("--exit-codes", action="store_true")
    ap.add_argument("--windows-program")
    ap.add_argument("--compare-builds", action="store_true")
    a = ap.parse_args()

    programs = [a.program] + ([a.windows_program] if a.windows_program else [])
    for p in programs:
        if not os.path.isfile(p):
            print(f"program not found: {p}", file=sys.stderr)
            return 1
    if a.compare_builds:
        compare_builds(Runner(a.program, None), Runner(a.windows_program, a.wine))
    else:
        runner = Runner(a.program, a.wine)
        for g in a.group:
            run_group(runner, os.path.join(a.cases, g))
        if a.exit_codes:
            run_exit_codes(runner)
    for f in failures:
        print("FAIL " + f)
    print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
