#!/usr/bin/env python3
"""Subtitle alignment benchmark, through `corvane-cli sync`.

Videos with speech placed at known times (espeak-ng voices over a pink-noise or music
bed at 10 dB and 0 dB speech-to-bed, after a 62 s intro), subtitles of their cues
moved by offsets from -60 to +60 s at every speed ratio, and subtitles of the other
videos (which must be refused). Prints per bed and level: the share of results whose
every cue lands within 0.1 s of its speech (goal >= 95 %), wrong results applied
(a cue more than 0.5 s off; goal 0), refusals; then, on a 24-minute episode with a
720p picture and 48 kHz stereo AAC, the seconds of the whole analysis against
ffmpeg decoding that audio to 16 kHz mono alone (goal <= 1.5x), and against the
episode's own subtitle track (goal < 0.3 s).

Usage: bench/sync_bench.py [--cli PATH] [--quick] [--accuracy-only]
Generated media is cached in ~/.cache/corvane-bench/sync.
"""
import argparse
import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "sync"))
import batch_bench  # noqa: E402
import make_media  # noqa: E402

CACHE = os.path.join(os.path.expanduser("~"), ".cache", "corvane-bench", "sync")
RATIOS = [(1.0, "1"), (25 / 23.976, "25/23.976"), (23.976 / 25, "23.976/25"), (24 / 23.976, "24/23.976"),
          (23.976 / 24, "23.976/24"), (25 / 24, "25/24"), (24 / 25, "24/25")]
OFFSETS = [-60.0, -31.7, -7.5, -1.2, 0.0, 2.34, 14.9, 45.0, 60.0]
BEDS = [("noise", 10), ("noise", 0), ("music", 10), ("music", 0)]


def cached_video(name, recipe):
    os.makedirs(CACHE, exist_ok=True)
    path = os.path.join(CACHE, name)
    cues_path = path + ".json"
    if not (os.path.exists(path) and os.path.exists(cues_path)):
        recipe = dict(recipe, video=path)
        cues = make_media.make(recipe)
        with open(cues_path, "w") as f:
            json.dump(cues, f)
    with open(cues_path) as f:
        return path, json.load(f)


def analyse(cli, video, subtitle):
    run = subprocess.run([cli, "sync", video, subtitle], capture_output=True, text=True)
    line = run.stdout.strip().splitlines()
    return json.loads(line[-1]) if line else {"applied": False}


def worst_miss(cues, result, ratio, offset):
    worst = 0.0
    for c in cues:
        in_subtitle = (c["start"] - offset) / ratio
        worst = max(worst, abs(in_subtitle * result["ratio"] + result["offset"] - c["start"]))
    return worst


def accuracy(cli, quick):
    print("bed     level  cases  within 0.1 s  imprecise  wrong applied  refused  | unrelated: refused  wrong applied")
    videos = {}
    for k, (bed, snr) in enumerate(BEDS):
        # Each video speaks other words at other times: the others' cues are unrelated to it.
        videos[(bed, snr)] = cached_video(f"{bed}-{snr}dB-{k}.mkv", {"salt": 101 + k, "cues": 40 if quick else 90,
                                                                      "bed": bed, "snr": snr, "lead": 62})
    sub = os.path.join(CACHE, "case.srt")
    totals = [0, 0, 0, 0]
    for (bed, snr), (video, cues) in videos.items():
        within = imprecise = wrong = refused = 0
        ratios = RATIOS[:2] if quick else RATIOS
        for ratio, _ in ratios:
            for offset in OFFSETS:
                make_media.write_srt(cues, sub, offset, ratio)
                r = analyse(cli, video, sub)
                if not r.get("applied"):
                    refused += 1
                    continue
                miss = worst_miss(cues, r, ratio, offset)
                if miss <= 0.1:
                    within += 1
                elif miss <= 0.5:
                    imprecise += 1
                else:
                    wrong += 1
        cases = len(ratios) * len(OFFSETS)
        # The cues of every other video, as they are: nothing to find.
        u_refused = u_wrong = 0
        for other, (_, other_cues) in videos.items():
            if other == (bed, snr):
                continue
            make_media.write_srt(other_cues, sub)
            if analyse(cli, video, sub).get("applied"):
                u_wrong += 1
            else:
                u_refused += 1
        for i, v in enumerate((within, wrong, refused, cases)):
            totals[i] += v
        print(f"{bed:7} {snr:3} dB  {cases:5}  {100.0 * within / cases:10.1f} %  {imprecise:9}  {wrong:13}  {refused:7}"
              f"  | {u_refused:18}  {u_wrong:13}")
    within, wrong, refused, cases = totals
    print(f"all             {cases:5}  {100.0 * within / cases:10.1f} %  {'':9}  {wrong:13}  {refused:7}"
          "   (goals: >= 95 %, 0 wrong)")


def episode(quick):
    """24 minutes: a 720p picture looped from one generated minute, speech at 48 kHz stereo AAC."""
    minutes = 6 if quick else 24
    name = f"episode-{minutes}min.mkv"
    path = os.path.join(CACHE, name)
    speech, cues = cached_video(f"episode-{minutes}min-speech.mkv",
                                {"salt": 24, "cues": minutes * 17, "bed": "noise", "snr": 10, "lead": 20})
    picture = os.path.join(CACHE, "picture-720p-60s.mkv")
    if not os.path.exists(picture):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=24:duration=60",
                        "-vf", "noise=alls=12:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "2M",
                        picture + ".part.mkv"], check=True)
        os.replace(picture + ".part.mkv", picture)
    if not os.path.exists(path):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-stream_loop", "-1", "-i", picture, "-i", speech, "-map", "0:v",
                        "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-ar", "48000", "-ac", "2", "-b:a", "128k",
                        "-t", str(minutes * 60), path + ".part.mkv"], check=True)
        os.replace(path + ".part.mkv", path)
    return path, cues, minutes


def best_of(n, fn):
    best = None
    for _ in range(n):
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    return best


def speed(cli, quick):
    video, cues, minutes = episode(quick)
    sub = os.path.join(CACHE, "episode.srt")
    make_media.write_srt(cues, sub, 3.2, 25 / 23.976)
    floor = best_of(3, lambda: subprocess.run(["ffmpeg", "-v", "error", "-y", "-nostdin", "-i", video, "-map", "0:a:0",
                                               "-ac", "1", "-ar", "16000", "-f", "s16le", os.devnull], check=True))
    result = {}
    full = best_of(3, run_with(cli, video, sub, result))
    print(f"\n{minutes}-minute episode ({os.path.getsize(video) / 1e6:.0f} MB): decode alone {floor:.2f} s, "
          f"whole analysis {full:.2f} s = {full / floor:.2f}x (goal <= 1.5x); "
          f"result {result.get('offset')} s at {result.get('ratio'):.5f}, confidence {result.get('confidence')}, "
          f"worst cue {worst_miss(cues, result, 25 / 23.976, 3.2):.3f} s")

    # The same episode with its own subtitle track in time.
    track = os.path.join(CACHE, "episode-track.srt")
    make_media.write_srt(cues, track)
    with_track = os.path.join(CACHE, f"episode-{minutes}min-track.mkv")
    if not os.path.exists(with_track):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", video, "-i", track, "-map", "0", "-map", "1", "-c", "copy",
                        with_track + ".part.mkv"], check=True)
        os.replace(with_track + ".part.mkv", with_track)
    result.clear()
    t = best_of(3, run_with(cli, with_track, sub, result))
    print(f"against its subtitle track: {t:.3f} s including the program's start (goal < 0.3 s); "
          f"reference {result.get('reference')}, worst cue {worst_miss(cues, result, 25 / 23.976, 3.2):.3f} s")


def run_with(cli, video, sub, result):
    def run():
        result.update(analyse(cli, video, sub))
    return run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", help="corvane-cli to measure (default: a Release build made here)")
    parser.add_argument("--quick", action="store_true", help="fewer cases and a 6-minute episode")
    parser.add_argument("--accuracy-only", action="store_true", help="the accuracy table alone")
    args = parser.parse_args()
    cli = args.cli or batch_bench.release_cli()
    accuracy(cli, args.quick)
    if not args.accuracy_only:
        speed(cli, args.quick)


if __name__ == "__main__":
    main()
