#!/usr/bin/env python3
"""How long a matrix takes to load, beside fconvolver's whole run on the same
matrix. For each case, `--repeats` times (medians printed):

  - vevidove-bench --load in a fresh process with no FFT wisdom (an empty
    XDG_CACHE_HOME), then in a fresh process with the wisdom that run left:
    the first load, a second (warm) load in the same process, peak RSS;
  - `vevidove render` of 1 s of input (FFT 1024), whole run, without and with
    that wisdom, for a like-for-like view with fconvolver;
  - fconvolver on the same input and matrix (partition 512, vector mode).

    bench/compare/load.py [--case NAME ...] [--repeats 3] [--cache DIR] [--no-build]

The matrix files (Multi WAV, float32, decaying noise) are written once into
--cache and reused. See ../README.md for how to read the table.
"""

import argparse
import array
import math
import os
import random
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

from compare import BUILD, REPO

RATE = 48000
FFT = 1024
PARTITION = 512
# name: inputs, outputs, IR seconds
CASES = {
    "4x4-10s": (4, 4, 10.0),
    "8x8-3s": (8, 8, 3.0),
    "2x2-83s": (2, 2, 83.0),
    "64x64-1s": (64, 64, 1.0),
    "16x16-5s": (16, 16, 5.0),
    # small, for a quick check of the script itself; not run by default
    "2x2-1s": (2, 2, 1.0),
}
# fconvolver refuses a convolver longer than this ("Convolver size (N) is out
# of range"), and then never ends when /impulse/read lines follow: such a case
# is not run.
FCONVOLVER_MAX_SIZE = 1 << 20
# A safety net for other hangs of its own.
FCONVOLVER_TIMEOUT = 300
DEFAULT_CASES = ["4x4-10s", "8x8-3s", "2x2-83s", "64x64-1s", "16x16-5s"]
# Bumped when the files' contents change, so an old cache is not reused.
FILE_VERSION = 1


def build():
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-DVEVIDOVE_WITH_PLUGIN=OFF", "-DVEVIDOVE_TESTS=OFF",
                    "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache",
                    "-DCMAKE_C_COMPILER_LAUNCHER=ccache"], check=True, stdout=subprocess.DEVNULL)
    for target in ("vevidove-bench", "vevidove_cli"):
        subprocess.run(["cmake", "--build", BUILD, "--target", target, "-j2"], check=True, stdout=subprocess.DEVNULL)


def programs():
    return os.path.join(BUILD, "bench", "vevidove-bench"), os.path.join(BUILD, "cli", "vevidove", "vevidove")


# ---------------------------------------------------------------- files

def wav_header(channels, frames):
    """A WAV header for float32 samples (format 3, with the fact chunk it asks for)."""
    data = channels * frames * 4
    fmt = struct.pack("<HHIIHHH", 3, channels, RATE, RATE * channels * 4, channels * 4, 32, 0)
    fact = struct.pack("<I", frames)
    size = 4 + (8 + len(fmt)) + (8 + len(fact)) + (8 + data)
    if size >= 1 << 32:
        raise ValueError("%d channels of %d frames do not fit a WAV file" % (channels, frames))
    return (b"RIFF" + struct.pack("<I", size) + b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
            + b"fact" + struct.pack("<I", len(fact)) + fact + b"data" + struct.pack("<I", data))


def decaying_noise(length, seed):
    rng = random.Random(seed)
    decay = -5.0 / length
    return array.array("f", (0.1 * rng.uniform(-1.0, 1.0) * math.exp(decay * n) for n in range(length)))


def write_atomically(path, write):
    partial = path + ".partial"
    with open(partial, "wb") as f:
        write(f)
    os.replace(partial, path)


def write_matrix(path, inputs, outputs, length):
    """A Multi file: channel o holds output o's IRs, input 0's first, one after
    another. There are as many distinct IRs as inputs (writing 4096 distinct
    ones of a 64 x 64 matrix in Python would take minutes); cell (o, i) takes
    IR (i + o) mod inputs, so no two cells of a row or a column are the same."""
    irs = [decaying_noise(length, 1000 + i) for i in range(inputs)]

    def write(f):
        f.write(wav_header(outputs, inputs * length))
        frames = array.array("f", bytes(4 * outputs * length))
        for i in range(inputs):
            for o in range(outputs):
                frames[o::outputs] = irs[(i + o) % inputs]
            frames.tofile(f)

    write_atomically(path, write)


def write_input(path, channels):
    rng = random.Random(42)
    samples = array.array("f", (rng.uniform(-0.5, 0.5) for _ in range(channels * RATE)))

    def write(f):
        f.write(wav_header(channels, RATE))
        samples.tofile(f)

    write_atomically(path, write)


def matrix_bytes(inputs, outputs, length):
    return 4 * outputs * inputs * length


def case_files(cache, name):
    inputs, outputs, seconds = CASES[name]
    length = int(round(seconds * RATE))
    stem = os.path.join(cache, "%s-v%d" % (name, FILE_VERSION))
    matrix, source = stem + ".wav", stem + "-input.wav"
    expected = len(wav_header(outputs, inputs * length)) + matrix_bytes(inputs, outputs, length)
    if not (os.path.exists(matrix) and os.path.getsize(matrix) == expected):
        free = shutil.disk_usage(cache).free
        # Room for the file and a margin for the runs' outputs and whatever else the disk holds.
        if free < expected + (2 << 30):
            raise SystemExit("%s needs %.0f MB in %s, only %.0f MB are free" % (name, expected / 2**20, cache, free / 2**20))
        print("writing %s (%.0f MB)" % (matrix, expected / 2**20), file=sys.stderr)
        write_matrix(matrix, inputs, outputs, length)
    if not os.path.exists(source):
        write_input(source, inputs)
    return matrix, source, length


# ---------------------------------------------------------------- runs

def timed_run(command, env=None, cwd=None, timeout=None):
    """Wall seconds, peak RSS in MB and the output of one process run to its end.
    A process still running after timeout seconds is killed (status -9)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        process = subprocess.Popen(command, stdout=out, stderr=err, env=env, cwd=cwd)
        killer = threading.Timer(timeout, process.kill) if timeout else None
        if killer:
            killer.start()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        if killer:
            killer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        stdout, stderr = out.read().decode(errors="replace"), err.read().decode(errors="replace")
    return {"wall": wall, "rss": usage.ru_maxrss / 1024.0, "status": process.returncode, "stdout": stdout, "stderr": stderr}


def with_cache_home(folder):
    return dict(os.environ, XDG_CACHE_HOME=folder)


def fields(output, tag):
    """The key=value pairs of the first line that starts with tag."""
    for line in output.splitlines():
        words = line.split()
        if words and words[0] == tag:
            return dict(w.split("=", 1) for w in words[2:] if "=" in w)
    raise RuntimeError("no %s line in:\n%s" % (tag, output))


def run_load(bench, matrix, inputs, outputs, cache_home):
    run = timed_run([bench, "--load", matrix, "--inputs", str(inputs), "--outputs", str(outputs),
                     "--fft", str(FFT), "--block", str(FFT // 2)], env=with_cache_home(cache_home))
    if run["status"] != 0:
        raise RuntimeError("vevidove-bench --load failed:\n" + run["stderr"])
    result = fields(run["stdout"], "LOAD")
    result.update(fields(run["stdout"], "FIRST"))
    return result


def run_render(cli, matrix, inputs, outputs, source, cache_home, work):
    output = os.path.join(work, "render-out.wav")
    # --ins: a Multi file with as many channels as IRs per channel reads two ways.
    run = timed_run([cli, "render", "--ir", matrix, "--ins", str(inputs), "--outs", str(outputs), "--fft", str(FFT),
                     "--quiet", source, output], env=with_cache_home(cache_home))
    if os.path.exists(output):
        os.remove(output)
    if run["status"] != 0:
        raise RuntimeError("vevidove render failed:\n" + run["stderr"])
    return run


def fconvolver_config(path, matrix, inputs, outputs, length):
    lines = ["/convolver/new %d %d %d %d 1.0" % (inputs, outputs, PARTITION, length)]
    for o in range(outputs):
        for i in range(inputs):
            # input output gain delay offset length channel file
            lines.append("/impulse/read %d %d 1.0 0 %d %d %d %s" % (i + 1, o + 1, i * length, length, o + 1, matrix))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def run_fconvolver(config, source, work):
    """Vector mode, as its help offers for speed; estimated plans, since it keeps
    no wisdom and measuring would be paid on every run. None, with the reason,
    when it refuses the case."""
    output = os.path.join(work, "fconvolver-out.wav")
    run = timed_run(["fconvolver", "-V", config, source, output], cwd=work, timeout=FCONVOLVER_TIMEOUT)
    written = os.path.exists(output) and os.path.getsize(output) > 0
    if os.path.exists(output):
        os.remove(output)
    if run["status"] == -9:
        return None, "no result after %d s" % FCONVOLVER_TIMEOUT
    if run["status"] != 0 or not written:
        said = (run["stderr"] + run["stdout"]).strip().splitlines()
        return None, (said[-1] if said else "exit status %d" % run["status"])
    return run, None


# ---------------------------------------------------------------- table

def med(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def number(value, digits=0):
    return "n/a" if value is None else "%.*f" % (digits, value)


def kinds(values):
    return "/".join(sorted(set(values)))


def run_case(name, bench, cli, cache, repeats):
    inputs, outputs, _ = CASES[name]
    matrix, source, length = case_files(cache, name)
    work = tempfile.mkdtemp(prefix="vevidove-load-")
    config = os.path.join(work, "fconvolver.conf")
    fconvolver_config(config, matrix, inputs, outputs, length)
    cold, wise, render_cold, render_wise, fconv = [], [], [], [], []
    refusal = None
    try:
        for r in range(repeats):
            homes = [os.path.join(work, "cache-%d-%s" % (r, kind)) for kind in ("bench", "render")]
            for home in homes:
                os.mkdir(home)
            cold.append(run_load(bench, matrix, inputs, outputs, homes[0]))
            wise.append(run_load(bench, matrix, inputs, outputs, homes[0]))
            render_cold.append(run_render(cli, matrix, inputs, outputs, source, homes[1], work))
            render_wise.append(run_render(cli, matrix, inputs, outputs, source, homes[0], work))
            if length > FCONVOLVER_MAX_SIZE:
                refusal = "IRs of %d samples, at most %d are possible" % (length, FCONVOLVER_MAX_SIZE)
            elif refusal is None:
                run, refusal = run_fconvolver(config, source, work)
                if run:
                    fconv.append(run)
            print("%s run %d/%d: first %s ms (no wisdom), %s ms (wisdom); render %.2f s / %.2f s; fconvolver %s" % (
                name, r + 1, repeats, cold[-1]["first_ms"], wise[-1]["first_ms"], render_cold[-1]["wall"],
                render_wise[-1]["wall"], "%.2f s" % fconv[-1]["wall"] if fconv and refusal is None else "refused: " + refusal),
                file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def m(runs, key):
        return med(float(run[key]) for run in runs)

    return {
        "name": name, "length": length,
        "first_cold": m(cold, "first_ms"), "warm_cold": m(cold, "warm_ms"), "plans_cold": kinds(r["plans"] for r in cold),
        "first_wise": m(wise, "first_ms"), "warm_wise": m(wise, "warm_ms"), "plans_wise": kinds(r["plans"] for r in wise),
        "rss": m(cold, "peak_rss_mb"), "first_rss": m(cold, "first_peak_rss_mb"),
        "read": m(cold, "read_ms"), "build": m(cold, "plan_transform_ms"), "handover": m(cold, "handover_ms"),
        "setup": m(cold, "setup_ms"), "measure": m(cold, "measure_ms"),
        "render_cold": m(render_cold, "wall"), "render_wise": m(render_wise, "wall"), "render_rss": m(render_cold, "rss"),
        "fconv": m(fconv, "wall") if fconv else None, "fconv_rss": m(fconv, "rss") if fconv else None,
        "refusal": refusal,
    }


def print_table(rows, repeats):
    print("Medians of %d runs; load times in ms, whole runs in s, memory in MB (peak RSS)." % repeats)
    print()
    print("| case | first load, no wisdom | warm load | first load, wisdom | plans (no wisdom / wisdom) "
          "| peak RSS (after first) | render 1 s, no wisdom | render 1 s, wisdom | render RSS | fconvolver 1 s | fconvolver RSS |")
    print("|---|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|")
    for row in rows:
        fconv = number(row["fconv"], 2) if row["refusal"] is None else "refused: " + row["refusal"].replace("|", "/")
        print("| %s | %s | %s | %s | %s / %s | %s (%s) | %s | %s | %s | %s | %s |" % (
            row["name"], number(row["first_cold"]), number(row["warm_cold"]), number(row["first_wise"]),
            row["plans_cold"], row["plans_wise"], number(row["rss"]), number(row["first_rss"]),
            number(row["render_cold"], 2), number(row["render_wise"], 2), number(row["render_rss"]), fconv,
            number(row["fconv_rss"])))
    print()
    print("Where the first load's time went (no wisdom), in ms:")
    print()
    print("| case | IR length | read | plan + transform | hand-over | engine set-up (before) | measuring (after) |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for row in rows:
        print("| %s | %d | %s | %s | %s | %s | %s |" % (row["name"], row["length"], number(row["read"]), number(row["build"]),
                                                      number(row["handover"]), number(row["setup"]), number(row["measure"])))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--case", action="append", choices=list(CASES), help="run this case (repeatable); default: all but 2x2-1s")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--cache", default=os.path.join(BUILD, "load-irs"), help="where the matrix files are kept between runs")
    parser.add_argument("--no-build", action="store_true", help="use the programs already built in build-bench")
    args = parser.parse_args()
    if shutil.which("fconvolver") is None:
        raise SystemExit("fconvolver is missing: apt-get install jconvolver")

    started = time.monotonic()
    if not args.no_build:
        build()
    bench, cli = programs()
    os.makedirs(args.cache, exist_ok=True)
    rows = [run_case(name, bench, cli, args.cache, args.repeats) for name in (args.case or DEFAULT_CASES)]
    print_table(rows, args.repeats)
    print()
    print("whole script: %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
