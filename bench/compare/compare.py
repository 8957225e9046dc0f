#!/usr/bin/env python3
"""Runs vevidove-bench, zita-convolver (through ZitaDriver.cpp, synchronous
Convproc with the same minimum partition) and BruteFIR (raw float files, not
paced) on the same configurations, repeats each run, and prints the medians
with our ratio to each peer. See ../README.md for how to read the table.

    bench/compare/compare.py [--min-wall W] [--repeats R] [--config NAME ...]

Each configuration's audio length is chosen from a short probe of both
programs so that every timed run of the faster one lasts at least W seconds
(default 1): a run of a few tens of milliseconds measures start-up, not work.
"""

import argparse
import math
import os
import random
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BUILD = os.path.join(REPO, "build-bench")

# name: inputs, outputs, IR length, FFT size, block, one-to-one
CONFIGS = {
    "S2": (2, 2, 96000, 2048, 1024, False),
    "S2L": (2, 2, 96000, 8192, 4096, False),
    "M8": (8, 8, 16384, 2048, 1024, False),
    "M16": (16, 16, 4096, 2048, 512, False),
    "J8": (8, 8, 16384, 2048, 256, False),
    "D64": (64, 64, 48000, 2048, 1024, True),
    "F64": (64, 64, 2048, 2048, 1024, False),
    # zero latency: N follows the block (2 x block), the minimum partition is the period
    "Z2": (2, 2, 96000, 128, 64, False),
    "Z8": (8, 8, 24000, 256, 128, False),
}
LINE = re.compile(r"CONFIG (\S+) rtf=(\S+) cpu_per_audio_s=(\S+) p99_block_ms=(\S+) max_block_ms=(\S+) peak_rss_mb=(\S+)")


def ensure_packages():
    missing = [p for p in ("libzita-convolver-dev", "brutefir", "libfftw3-dev")
               if subprocess.run(["dpkg", "-s", p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0]
    if missing:
        print("installing " + " ".join(missing), file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y"] + missing, check=True,
                       env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def build():
    subprocess.run(["cmake", "-S", REPO, "-B", BUILD, "-DVEVIDOVE_WITH_PLUGIN=OFF", "-DVEVIDOVE_TESTS=OFF",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "vevidove-bench", "-j2"], check=True, stdout=subprocess.DEVNULL)
    driver = os.path.join(BUILD, "zita-driver")
    subprocess.run(["g++", "-O2", "-std=c++17", os.path.join(HERE, "ZitaDriver.cpp"), "-o", driver,
                    "-lzita-convolver", "-lfftw3f", "-lpthread"], check=True)
    return os.path.join(BUILD, "bench", "vevidove-bench"), driver


def parse(output):
    m = LINE.search(output)
    if not m:
        raise RuntimeError("no CONFIG line in:\n" + output)
    return {"rtf": float(m.group(2)), "cpu": float(m.group(3)), "p99": float(m.group(4)),
            "max": float(m.group(5)), "rss": float(m.group(6))}


def run_ours(bench, name, seconds):
    out = subprocess.run([bench, "--config", name, "--seconds", str(seconds)], capture_output=True, text=True, check=True).stdout
    return parse(out)


def run_zita(driver, name, seconds):
    out = subprocess.run([driver, "--config", name, "--seconds", str(seconds)], capture_output=True, text=True, check=True).stdout
    return parse(out)


class BruteFirCase:
    """Raw float files and a configuration for one configuration, made once."""

    def __init__(self, name, seconds, folder):
        inputs, outputs, ir_length, fft, block, one_to_one = CONFIGS[name]
        self.audio_seconds = seconds
        self.folder = folder
        rng = random.Random(1234)
        frames = int(seconds * 48000)
        noise = random.Random(42)
        # One second of white noise, repeated (the other drivers cycle theirs too).
        second = struct.pack("<%df" % (48000 * inputs), *(noise.uniform(-0.5, 0.5) for _ in range(48000 * inputs)))
        with open(os.path.join(folder, "in.raw"), "wb") as f:
            for start in range(0, frames, 48000):
                count = min(48000, frames - start)
                f.write(second[:count * inputs * 4])
        half = fft // 2
        partitions = max(1, -(-ir_length // half))
        lines = [
            "float_bits: 32;", "sampling_rate: 48000;", "filter_length: %d,%d;" % (half, partitions),
            "overflow_warnings: false;", "show_progress: false;", "max_dither_table_size: 0;",
            "allow_poll_mode: false;", "powersave: false;", "monitor_rate: false;", "lock_memory: false;",
            "sdf_length: -1;", 'convolver_config: "%s";' % os.path.join(folder, "wisdom"),
            'modules_path: "/usr/lib/brutefir";', "benchmark: false;", "debug: false;", "",
        ]
        cells = [(o, i) for o in range(outputs) for i in range(inputs) if not one_to_one or o == i]
        for o, i in cells:
            path = os.path.join(folder, "c%d_%d.raw" % (o, i))
            with open(path, "wb") as f:
                f.write(struct.pack("<%df" % ir_length, *(0.1 * rng.uniform(-1, 1) * math.exp(-5.0 * n / ir_length) for n in range(ir_length))))
            lines.append('coeff "c%d_%d" { filename: "%s"; format: "FLOAT_LE"; attenuation: 0; blocks: -1; skip: 0; shared_mem: false; };' % (o, i, path))
        names_in = ", ".join('"i%d"' % i for i in range(inputs))
        names_out = ", ".join('"o%d"' % o for o in range(outputs))
        lines.append('input %s { device: "file" { path: "%s"; }; sample: "FLOAT_LE"; channels: %d; delay: %s; maxdelay: -1; mute: %s; };'
                     % (names_in, os.path.join(folder, "in.raw"), inputs, ",".join(["0"] * inputs), ",".join(["false"] * inputs)))
        lines.append('output %s { device: "file" { path: "/dev/null"; }; sample: "FLOAT_LE"; channels: %d; delay: %s; maxdelay: -1; mute: %s; dither: false; };'
                     % (names_out, outputs, ",".join(["0"] * outputs), ",".join(["false"] * outputs)))
        for o, i in cells:
            lines.append('filter "f%d_%d" { from_inputs: "i%d"; to_outputs: "o%d"; coeff: "c%d_%d"; process: -1; delay: 0; crossfade: false; };' % (o, i, i, o, o, i))
        self.config = os.path.join(folder, "config")
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")

    def run(self):
        # Wall time of the whole run, start-up included (it is small next to the audio).
        start = time.monotonic()
        before = os.times()
        result = subprocess.run(["brutefir", "-nodefault", self.config], stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True, cwd=self.folder)
        wall = time.monotonic() - start
        if result.returncode != 0:
            # BruteFIR has a fixed limit on filters; a 64x64 full matrix needs 4096.
            print("brutefir failed: " + result.stderr.strip().splitlines()[-1], file=sys.stderr)
            return None
        after = os.times()
        cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
        return {"rtf": self.audio_seconds / wall, "cpu": cpu / self.audio_seconds, "p99": float("nan"),
                "max": float("nan"), "rss": float("nan")}


def median(runs, key):
    return statistics.median(r[key] for r in runs)


def spread(runs, key):
    values = sorted(r[key] for r in runs)
    return "%.1f/%.1f/%.1f" % (values[0], statistics.median(values), values[-1])


def audio_seconds_for(bench, driver, name, min_wall, floor):
    """Audio long enough that the faster program's timed run lasts min_wall seconds."""
    probe = 5.0
    fastest = max(run_ours(bench, name, probe)["rtf"], run_zita(driver, name, probe)["rtf"])
    return max(floor, math.ceil(1.25 * min_wall * fastest))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--min-wall", type=float, default=1.0,
                        help="shortest timed run, in wall-clock seconds, of the faster program")
    parser.add_argument("--seconds", type=float, default=10.0, help="shortest audio length of a run")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--config", action="append", choices=list(CONFIGS))
    parser.add_argument("--no-brutefir", action="store_true")
    args = parser.parse_args()

    ensure_packages()
    bench, driver = build()
    names = args.config or list(CONFIGS)
    rows = []
    for name in names:
        ours, zita, brute = [], [], []
        seconds = audio_seconds_for(bench, driver, name, args.min_wall, args.seconds)
        folder = tempfile.mkdtemp(prefix="vevidove-compare-")
        try:
            case = None if args.no_brutefir else BruteFirCase(name, seconds, folder)
            for _ in range(args.repeats):
                ours.append(run_ours(bench, name, seconds))
                zita.append(run_zita(driver, name, seconds))
                if case:
                    measured = case.run()
                    if measured is None:
                        case = None
                    else:
                        brute.append(measured)
        finally:
            shutil.rmtree(folder, ignore_errors=True)
        rows.append((name, seconds, ours, zita, brute))
        print("done %s: ours %.1f zita %.1f brutefir %s" % (name, median(ours, "rtf"), median(zita, "rtf"),
              "%.1f" % median(brute, "rtf") if brute else "n/a"), file=sys.stderr)

    print("real-time factors min/median/max of %d runs; ratios of the medians" % args.repeats)
    print("%-5s %7s %19s %19s %10s %8s %9s %11s %11s %8s %8s" % ("config", "audio_s", "ours_rtf", "zita_rtf", "brute_rtf",
                                                            "vs_zita", "vs_brute", "ours_p99ms", "ours_maxms", "ours_mb", "zita_mb"))
    for name, seconds, ours, zita, brute in rows:
        o, z = median(ours, "rtf"), median(zita, "rtf")
        b = median(brute, "rtf") if brute else float("nan")
        print("%-5s %7d %19s %19s %10.1f %8.2f %9.2f %11.3f %11.3f %8.1f %8.1f" % (
            name, seconds, spread(ours, "rtf"), spread(zita, "rtf"), b, o / z, o / b if brute else float("nan"),
            median(ours, "p99"), median(ours, "max"), median(ours, "rss"), median(zita, "rss")))

if __name__ == "__main__":
    main()
