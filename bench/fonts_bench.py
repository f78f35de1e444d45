#!/usr/bin/env python3
"""Times the font work of a soft-mux batch: twelve generated episodes of about 400
styled lines each, three CJK fonts of 19-26 MB in the input folder, run through
prepareFonts with one cache per batch as the batch runs it. Prints, side by side with
the folder mode (every font file of the folder attached whole, the behaviour before
subsetting), the seconds per pair and the attached bytes.

    python3 bench/fonts_bench.py [--episodes N]

A Release build is made in build/bench-release. The episodes and fonts live under
~/.cache/corvane-bench/fonts (never in the repository).
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(os.path.expanduser("~"), ".cache", "corvane-bench", "fonts")
BUILD = os.path.join(ROOT, "build", "bench-release")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from subtitle_bench import ZH, EN, ass_stamp  # noqa: E402

FONTS = [
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", "Noto Sans CJK SC"),
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc", "Noto Sans CJK SC Bold"),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", "Noto Serif CJK SC"),
]
LINES = 400


def episode(rng):
    out = ["[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
           "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
           "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
           "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"]
    for name, (_, family) in zip(("Default", "Title", "Sign"), FONTS):
        out.append("Style: %s,%s,60,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,"
                   "10,10,30,1\n" % (name, family))
    out.append("\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n")
    t = 1000
    for i in range(LINES):
        start, end = t, t + rng.randint(800, 4000)
        t = end + rng.randint(0, 600)
        style = "Default" if i % 10 < 8 else ("Title" if i % 10 == 8 else "Sign")
        zh = "".join(rng.choice(ZH) for _ in range(rng.randint(6, 24)))
        en = " ".join(rng.choice(EN) for _ in range(rng.randint(3, 10)))
        out.append("Dialogue: 0,%s,%s,%s,,0,0,0,,%s\\N{\\fs40}%s\n" % (ass_stamp(start), ass_stamp(end), style, zh, en))
    return "".join(out)


def generate(episodes):
    folder = os.path.join(CACHE, "input")
    os.makedirs(folder, exist_ok=True)
    for path, _ in FONTS:
        target = os.path.join(folder, os.path.basename(path))
        if not os.path.exists(target):
            shutil.copyfile(path, target)
    rng = random.Random(20261216)
    subs = []
    for n in range(1, episodes + 1):
        path = os.path.join(folder, "ep%02d.ass" % n)
        with open(path, "w", encoding="utf-8") as f:
            f.write(episode(rng))
        subs.append(path)
    return folder, subs


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DCORVANE_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", BUILD, "-j2", "fonts_call"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(BUILD, "fonts_call")


def run(driver, mode, folder, subs):
    work = os.path.join(CACHE, "work-" + mode)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    out = subprocess.run([driver, mode, folder, work] + subs, check=True, capture_output=True, text=True).stdout
    shutil.rmtree(work, ignore_errors=True)
    return [json.loads(line) for line in out.splitlines()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--episodes", type=int, default=12)
    args = parser.parse_args()
    folder, subs = generate(args.episodes)
    driver = build()
    sizes = ", ".join("%s %.1f MB" % (os.path.basename(p), os.path.getsize(p) / 2**20) for p, _ in FONTS)
    print("%d episodes of %d lines, fonts: %s" % (len(subs), LINES, sizes))
    print("%-22s %12s %12s %12s %14s %10s" % ("mode", "first pair", "median pair", "max pair", "attached/pair",
                                              "of full"))
    for mode in ("folder", "subset", "full"):
        rows = run(driver, mode, folder, subs)
        secs = [r["seconds"] for r in rows]
        attached = statistics.median(r["attached"] for r in rows)
        full = sum(os.path.getsize(p) for p, _ in FONTS)
        print("%-22s %10.3f s %10.3f s %10.3f s %11.1f KB %9.2f %%" % (
            mode + (" (before)" if mode == "folder" else ""), secs[0], statistics.median(secs[1:] or secs),
            max(secs), attached / 1024, 100.0 * attached / full))
    rows = run(driver, "missing", folder, subs)
    secs = [r["seconds"] for r in rows]
    print("%-22s %10.3f s %10.3f s %10.3f s" % ("preview missingFonts", secs[0], statistics.median(secs[1:] or secs),
                                               max(secs)))
    print("goal: subset under 0.3 s per pair, attachments at most 2 % of the full fonts")


if __name__ == "__main__":
    main()
