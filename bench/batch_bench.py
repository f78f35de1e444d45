#!/usr/bin/env python3
"""Batch benchmark: 20 pairs of 1080p clips (about 20 s each) soft-muxed to MKV.

On the same media, in one run: what a user would script (per pair the source probe
and the muxing ffmpeg) as a sequential shell loop and as a parallel one
(`xargs -P 2`); Corvane (`corvane-cli call ProcessFiles`, its read-back on) with
1 job and with automatic jobs; and, for the record, mkvmerge on the same pairs.

Goals on a 2-core machine: 1 job <= 1.05 x the sequential loop; automatic jobs
<= 0.75 x the sequential loop and <= 1.05 x the parallel loop; Corvane's own CPU
(read-back included) <= 5 % of its children's. Also the time `PreviewBatch` takes
on a folder of 1,000 videos and 3,000 subtitles (goal < 0.2 s).

One pair alone (a 60 s 1080p MP4 and an SRT to MKV), in paired runs against ffmpeg's
own stream copy of the same pair: goal <= 1.25 x (`--one-pair-only` runs just this).

Usage: bench/batch_bench.py [--cli PATH] [--rounds N] [--one-pair-only]
Generated media is cached in ~/.cache/corvane-bench.
"""
import argparse
import json
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(os.path.expanduser("~"), ".cache", "corvane-bench")
PAIRS = 20
SRT = "".join(
    f"{i + 1}\n00:00:{i:02d},000 --> 00:00:{i:02d},900\n第 {i + 1} 行字幕\n\n" for i in range(20)
)


def release_cli():
    build = os.path.join(ROOT, "build", "release")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DCORVANE_TESTS=OFF",
                    # GCC 12 at -O3 raises a false -Wrestrict in std::string code.
                    "-DCMAKE_CXX_FLAGS=-Wno-restrict"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", build, "-j2", "corvane-cli"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "corvane-cli")


def clip():
    os.makedirs(CACHE, exist_ok=True)
    path = os.path.join(CACHE, "clip-1080p-20s.mkv")
    if not os.path.exists(path):
        tmp = path + ".part.mkv"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24:duration=20",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:v", "libx264", "-preset", "veryfast",
                        "-crf", "23", "-c:a", "aac", "-shortest", tmp], check=True)
        os.replace(tmp, path)
    return path


def fill(folder, source):
    os.makedirs(folder, exist_ok=True)
    for i in range(1, PAIRS + 1):
        name = f"Show.S01E{i:02d}"
        shutil.copyfile(source, os.path.join(folder, name + ".mkv"))
        with open(os.path.join(folder, name + ".chs.srt"), "w", encoding="utf-8") as f:
            f.write(SRT)


def proc_times(pid):
    """(own CPU, reaped children's CPU) in seconds from /proc/PID/stat."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            fields = f.read().rsplit(b")", 1)[1].split()
    except OSError:
        return None
    tick = os.sysconf("SC_CLK_TCK")
    utime, stime, cutime, cstime = (int(fields[i]) for i in (11, 12, 13, 14))
    return (utime + stime) / tick, (cutime + cstime) / tick


def run_corvane(cli, src, dst, jobs):
    record = {"inputDir": src, "outputDir": dst, "format": "mkv", "audioTrackIndex": -1, "sourceAction": "delete",
              "jobs": jobs}
    start = time.monotonic()
    p = subprocess.Popen([cli, "call", "ProcessFiles", json.dumps(record)], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    own = 0.0
    # The process's own CPU, sampled until it ends (reaped children are counted apart).
    while p.poll() is None:
        t = proc_times(p.pid)
        if t is not None:
            own = t[0]
        time.sleep(0.005)
    wall = time.monotonic() - start
    out = p.stdout.read().decode().strip()
    if out != "true":
        sys.exit(f"ProcessFiles answered {out!r}")
    return wall, own


def softmux_args(video, sub, output):
    return ["-y", "-i", video, "-i", sub, "-c:v", "copy", "-c:a", "copy", "-c:s", "copy", "-map", "0:v", "-map",
            "0:a?", "-map", "1:s", "-map_chapters", "0", "-disposition:s:0", "default", "-metadata:s:s:0",
            "language=chi", "-metadata:s:s:0", "title=简体中文", output]


def pair_script(src, dst, i):
    name = f"Show.S01E{i:02d}"
    video = os.path.join(src, name + ".mkv")
    sub = os.path.join(src, name + ".chs.srt")
    out = os.path.join(dst, f"Show.S01E{i:02d}.内封中字.mkv")
    return "\n".join([
        "ffprobe -v quiet -print_format json -show_format -show_streams " + shlex.quote(video) + " >/dev/null",
        "ffmpeg " + " ".join(shlex.quote(a) for a in softmux_args(video, sub, out)) + " 2>/dev/null",
        "rm -f " + shlex.quote(video) + " " + shlex.quote(sub)])


def timed(argv, **kw):
    start = time.monotonic()
    subprocess.run(argv, check=True, **kw)
    return time.monotonic() - start


def run_shell_loop(src, dst, parallel):
    os.makedirs(dst, exist_ok=True)
    scripts = [pair_script(src, dst, i) for i in range(1, PAIRS + 1)]
    if not parallel:
        return timed(["bash", "-c", "set -e\n" + "\n".join(scripts)])
    listing = os.path.join(dst, ".pairs")
    with open(listing, "wb") as f:
        f.write(b"\0".join(s.encode() for s in scripts))
    try:
        return timed(["bash", "-c", 'xargs -0 -P 2 -n 1 bash -ec < "$0"', listing])
    finally:
        os.remove(listing)


def run_mkvmerge(src, dst):
    os.makedirs(dst, exist_ok=True)
    lines = ["set -e"]
    for i in range(1, PAIRS + 1):
        name = f"Show.S01E{i:02d}"
        lines.append("mkvmerge -q -o " + shlex.quote(os.path.join(dst, name + ".mkv")) + " " +
                     shlex.quote(os.path.join(src, name + ".mkv")) + " --language 0:chi " +
                     shlex.quote(os.path.join(src, name + ".chs.srt")))
    return timed(["bash", "-c", "\n".join(lines)])


def have_mkvmerge():
    if shutil.which("mkvmerge"):
        return True
    # For the record only: installed here, never by the project's own set-up.
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "-q", "--no-install-recommends", "mkvtoolnix"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return shutil.which("mkvmerge") is not None


def preview_time(cli, work, rounds=5):
    """Median wall time of `corvane-cli call PreviewBatch` on 1,000 videos and 3,000 subtitles."""
    folder = os.path.join(work, "preview")
    os.makedirs(folder, exist_ok=True)
    for i in range(1, 1001):
        name = f"[Group] Some Show - {i:04d} [1080p]"
        open(os.path.join(folder, name + ".mkv"), "wb").close()
        for tag in ("chs", "cht", "en"):
            open(os.path.join(folder, f"{name}.{tag}.srt"), "wb").close()
    record = json.dumps({"inputDir": folder, "outputDir": os.path.join(work, "preview-out"), "format": "mkv",
                         "audioTrackIndex": -1})
    times, baseline = [], []
    for _ in range(rounds):
        start = time.monotonic()
        out = subprocess.run([cli, "call", "PreviewBatch", record], check=True, stdout=subprocess.PIPE).stdout
        times.append(time.monotonic() - start)
        start = time.monotonic()
        subprocess.run([cli, "call", "PreviewBatch", "{}"], check=True, stdout=subprocess.DEVNULL)
        baseline.append(time.monotonic() - start)
    plan = json.loads(out)
    if len(plan["pairs"]) != 1000:
        sys.exit(f"PreviewBatch planned {len(plan['pairs'])} pairs, expected 1000")
    shutil.rmtree(folder, ignore_errors=True)
    return statistics.median(times), statistics.median(baseline)


def one_pair_clip():
    os.makedirs(CACHE, exist_ok=True)
    path = os.path.join(CACHE, "clip-1080p-60s.mp4")
    if not os.path.exists(path):
        tmp = path + ".part.mp4"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24:duration=60",
                        "-f", "lavfi", "-i", "sine=frequency=440:duration=60", "-c:v", "libx264", "-preset", "veryfast",
                        "-crf", "23", "-c:a", "aac", "-shortest", tmp], check=True)
        os.replace(tmp, path)
    return path


def one_pair(cli, work, rounds):
    """Median wall seconds of Corvane and of ffmpeg's stream copy on one pair, run in turns."""
    src = os.path.join(work, "one-pair")
    os.makedirs(src, exist_ok=True)
    video = os.path.join(src, "Film.mp4")
    shutil.copyfile(one_pair_clip(), video)
    sub = os.path.join(src, "Film.srt")
    with open(sub, "w", encoding="utf-8") as f:
        f.write(SRT)
    dst = os.path.join(work, "one-pair-out")
    record = json.dumps({"inputDir": src, "outputDir": dst, "format": "mkv", "audioTrackIndex": -1,
                         "sourceAction": "keep", "jobs": 1})
    copy_out = os.path.join(work, "one-pair-copy.mkv")
    plain = ["ffmpeg", "-v", "error", "-y", "-i", video, "-i", sub, "-map", "0", "-map", "1", "-c", "copy", copy_out]
    # A cache folder of its own: the check of ffmpeg is made by the first batch and kept.
    cache_home = os.path.join(work, "cache-home")
    fresh = os.path.join(work, "fresh-cache")
    kept_env = dict(os.environ, XDG_CACHE_HOME=cache_home)
    corvane, first, ffmpeg, ratios, first_ratios = [], [], [], [], []
    # One run of each first: the page cache holds the clip, and the batch keeps its check of ffmpeg.
    subprocess.run([cli, "call", "ProcessFiles", record], check=True, stdout=subprocess.DEVNULL, env=kept_env)
    shutil.rmtree(dst, ignore_errors=True)
    subprocess.run(plain, check=True)
    os.remove(copy_out)
    for _ in range(rounds):
        a = timed([cli, "call", "ProcessFiles", record], stdout=subprocess.DEVNULL, env=kept_env)
        shutil.rmtree(dst, ignore_errors=True)
        b = timed(plain)
        os.remove(copy_out)
        # The same with no check made before: ffmpeg's check runs beside the plan.
        shutil.rmtree(fresh, ignore_errors=True)
        c = timed([cli, "call", "ProcessFiles", record], stdout=subprocess.DEVNULL,
                  env=dict(os.environ, XDG_CACHE_HOME=fresh))
        shutil.rmtree(dst, ignore_errors=True)
        corvane.append(a)
        ffmpeg.append(b)
        first.append(c)
        ratios.append(a / b)
        first_ratios.append(c / b)
    shutil.rmtree(src, ignore_errors=True)
    return (statistics.median(corvane), statistics.median(first), statistics.median(ffmpeg),
            statistics.median(ratios), statistics.median(first_ratios))


def print_one_pair(cli, work, rounds):
    corvane, first, ffmpeg, ratio, first_ratio = one_pair(cli, work, rounds)
    print(f"one pair (60 s 1080p MP4 + SRT -> MKV), {rounds} paired runs (medians, wall seconds; ratios are "
          "medians of the paired ratios):")
    print(f"  ffmpeg stream copy (baseline)         {ffmpeg:.3f}")
    print(f"  corvane-cli ProcessFiles              {corvane:.3f} = {ratio:.2f} x (goal <= 1.25 x)")
    print(f"  the same, ffmpeg not checked before   {first:.3f} = {first_ratio:.2f} x")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli", help="corvane-cli to measure (default: a release build in build/release)")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--one-pair-only", action="store_true")
    args = ap.parse_args()
    cli = args.cli or release_cli()
    if args.one_pair_only:
        with tempfile.TemporaryDirectory(prefix="corvane-bench-") as work:
            print_one_pair(cli, work, max(args.rounds, 9))
        return
    source = clip()
    sides = ["loop", "xargs", "corvane-1", "corvane-auto"]
    if have_mkvmerge():
        sides.append("mkvmerge")
    walls = {side: [] for side in sides}
    owns = {side: [] for side in sides}
    childs = {side: [] for side in sides}
    with tempfile.TemporaryDirectory(prefix="corvane-bench-") as work:
        for r in range(args.rounds):
            for side in sides:
                src = os.path.join(work, f"in-{side}-{r}")
                dst = os.path.join(work, f"out-{side}-{r}")
                fill(src, source)
                subprocess.run(["sync"])
                if side.startswith("corvane"):
                    before = os.times()
                    wall, own = run_corvane(cli, src, dst, 1 if side == "corvane-1" else 0)
                    after = os.times()
                    total = (after.children_user - before.children_user) + (
                        after.children_system - before.children_system)
                    owns[side].append(own)
                    childs[side].append(total - own)
                elif side == "mkvmerge":
                    wall = run_mkvmerge(src, dst)
                else:
                    wall = run_shell_loop(src, dst, side == "xargs")
                walls[side].append(wall)
                shutil.rmtree(src, ignore_errors=True)
                shutil.rmtree(dst, ignore_errors=True)
            print(f"round {r + 1}: " + ", ".join(f"{side} {walls[side][-1]:.2f} s" for side in sides))
        preview, startup = preview_time(cli, work)
        print_one_pair(cli, work, max(args.rounds, 9))
    med = {side: statistics.median(walls[side]) for side in sides}
    loop, par = med["loop"], med["xargs"]
    print(f"pairs: {PAIRS} x 1080p 20 s, soft mux to MKV, {args.rounds} rounds (medians, wall seconds)")
    print(f"{'':<26}{'wall':>8}{'/ loop':>9}{'/ xargs -P 2':>14}")
    names = {"loop": "shell loop (sequential)", "xargs": "shell loop, xargs -P 2", "corvane-1": "corvane, 1 job",
             "corvane-auto": "corvane, automatic jobs", "mkvmerge": "mkvmerge (sequential)"}
    for side in sides:
        print(f"{names[side]:<26}{med[side]:>8.2f}{med[side] / loop:>9.3f}{med[side] / par:>14.3f}")
    print("goals: 1 job <= 1.05 x loop; automatic <= 0.75 x loop and <= 1.05 x xargs")
    for side in ("corvane-1", "corvane-auto"):
        own, child = statistics.median(owns[side]), statistics.median(childs[side])
        print(f"cpu, {names[side]}: itself {own * 1000:.0f} ms (read-back included), its children {child:.2f} s, "
              f"share {100 * own / child:.2f} % (goal <= 5 %)")
    print(f"PreviewBatch, 1,000 videos + 3,000 subtitles: {preview * 1000:.0f} ms per call "
          f"(of which {startup * 1000:.0f} ms start the program; goal < 200 ms)")


if __name__ == "__main__":
    main()
