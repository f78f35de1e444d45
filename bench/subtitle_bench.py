#!/usr/bin/env python3
"""Times the subtitle operations on 100,000 cues through corvane-cli, each run in its
own process, next to ffmpeg converting the same SRT file.

    python3 bench/subtitle_bench.py [--cli PATH] [--runs N]

Without --cli a Release build is made in build/bench-release. The input files are
generated deterministically under ~/.cache/corvane-bench (never in the repository).
"""
import argparse
import json
import os
import random
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CACHE = os.path.join(os.path.expanduser("~"), ".cache", "corvane-bench")
CUES = 100_000

ZH = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严"
EN = ("the quick brown fox jumps over a lazy dog while we watch subtitles roll by and "
      "nobody knows what happens next in this story of time light and sound").split()


def cue_text(rng):
    zh = "".join(rng.choice(ZH) for _ in range(rng.randint(6, 24)))
    en = " ".join(rng.choice(EN) for _ in range(rng.randint(3, 10)))
    return zh, en


def srt_stamp(ms):
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def ass_stamp(ms):
    cs = ms // 10
    return "%d:%02d:%02d.%02d" % (cs // 360000, cs // 6000 % 60, cs // 100 % 60, cs % 100)


def generate():
    os.makedirs(CACHE, exist_ok=True)
    srt_path = os.path.join(CACHE, "big.srt")
    ass_path = os.path.join(CACHE, "big.ass")
    marker = os.path.join(CACHE, "v1.done")
    if os.path.exists(marker) and os.path.exists(srt_path) and os.path.exists(ass_path):
        return srt_path, ass_path
    rng = random.Random(20240611)
    srt, ass = [], []
    ass.append("[Script Info]\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n[V4+ Styles]\n"
               "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
               "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
               "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
               "Style: Default,Noto Sans CJK SC,60,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,"
               "100,0,0,1,2,0,2,10,10,30,1\n\n[Events]\n"
               "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n")
    t = 1000
    for i in range(1, CUES + 1):
        start, end = t, t + rng.randint(800, 4000)
        t = end + rng.randint(0, 600)
        zh, en = cue_text(rng)
        srt.append("%d\n%s --> %s\n%s\n%s\n\n" % (i, srt_stamp(start), srt_stamp(end), zh, en))
        ass.append("Dialogue: 0,%s,%s,Default,,0,0,0,,%s\\N{\\fs40}%s\n" % (ass_stamp(start), ass_stamp(end), zh, en))
    with open(srt_path, "w", encoding="utf-8") as f:
        f.write("".join(srt))
    with open(ass_path, "w", encoding="utf-8") as f:
        f.write("".join(ass))
    open(marker, "w").close()
    return srt_path, ass_path


def generate_encoded(srt_path, ass_path):
    """The same files as most Chinese subtitles in the wild come: GB18030 SRT, UTF-16LE ASS with BOM,
    SRT with CR LF line ends."""
    gb_path = os.path.join(CACHE, "big.gb18030.srt")
    utf16_path = os.path.join(CACHE, "big.utf16le.ass")
    crlf_path = os.path.join(CACHE, "big.crlf.srt")
    marker = os.path.join(CACHE, "encoded-v2.done")
    if os.path.exists(marker) and all(os.path.exists(p) for p in (gb_path, utf16_path, crlf_path)):
        return gb_path, utf16_path, crlf_path
    with open(srt_path, encoding="utf-8") as f:
        text = f.read()
    with open(gb_path, "wb") as f:
        f.write(text.encode("gb18030"))
    with open(ass_path, encoding="utf-8") as f:
        text = f.read()
    with open(utf16_path, "wb") as f:
        f.write(b"\xff\xfe" + text.encode("utf-16-le"))
    with open(srt_path, "rb") as f:
        data = f.read()
    with open(crlf_path, "wb") as f:
        f.write(data.replace(b"\n", b"\r\n"))
    open(marker, "w").close()
    return gb_path, utf16_path, crlf_path


BUILD = os.path.join(ROOT, "build", "bench-release")


def build_release():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DCORVANE_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["ninja", "-C", BUILD, "-j2", "corvane-cli"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(BUILD, "corvane-cli")


def build_call_driver(build):
    """corvane-cli's call path with arguments read from files (SaveSubtitle's list is ~25 MB)."""
    subprocess.run(["ninja", "-C", build, "-j2", "subtitle_call"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "subtitle_call")


def run_once(argv, out_path=None):
    """Wall seconds and peak resident memory (bytes) of one child process."""
    # /usr/bin/time reports the peak of the program alone (a child forked straight
    # from this script would inherit the script's own peak).
    mem_file = os.path.join(CACHE, "time.txt")
    out = open(out_path or os.devnull, "wb")
    err = open(os.devnull, "wb")
    t0 = time.perf_counter()
    rc = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", mem_file] + argv, stdout=out, stderr=err)
    wall = time.perf_counter() - t0
    out.close()
    err.close()
    if rc != 0:
        raise SystemExit("failed (%d): %s" % (rc, " ".join(argv)[:300]))
    return wall, int(open(mem_file).read().split()[-1]) * 1024


def empty_folder(folder):
    """The tools never replace a file: their outputs are cleared before each run, so every
    run writes the same name."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(folder):
        os.unlink(os.path.join(folder, name))


def measure(name, argv, runs, size, check=None, before=None):
    walls, peaks = [], []
    for _ in range(runs):
        if before:
            before()
        out = os.path.join(CACHE, "result.json")
        wall, peak = run_once(argv, out)
        walls.append(wall)
        peaks.append(peak)
    if check:
        check(open(os.path.join(CACHE, "result.json"), "rb").read())
    med = statistics.median(walls)
    peak = max(peaks)
    print("%-34s %8.3f s %9.1f MiB %6.1fx file" % (name, med, peak / 2**20, peak / size))
    return med, peak


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cli")
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    cli = args.cli or build_release()
    # The driver comes from the build the measured program came from.
    driver = build_call_driver(os.path.dirname(os.path.abspath(cli)) if args.cli else BUILD)
    srt, ass = generate()
    out_dir = os.path.join(CACHE, "out")
    os.makedirs(out_dir, exist_ok=True)
    srt_size, ass_size = os.path.getsize(srt), os.path.getsize(ass)
    print("files: %s (%.1f MiB), %s (%.1f MiB), %d cues each" % (srt, srt_size / 2**20, ass, ass_size / 2**20, CUES))

    # The cue lists that SaveSubtitle gets, as the page would send them.
    entries = {}
    for path in (srt, ass):
        data = subprocess.run([cli, "call", "LoadSubtitle", json.dumps(path)], check=True,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        if len(json.loads(data)) != CUES:
            raise SystemExit("LoadSubtitle did not give %d cues for %s" % (CUES, path))
        arg_files = []
        for i, value in enumerate((json.dumps(path), json.dumps(path + ".saved"))):
            name = os.path.join(CACHE, "arg%d%s.json" % (i, os.path.splitext(path)[1]))
            with open(name, "w") as f:
                f.write(value)
            arg_files.append(name)
        name = os.path.join(CACHE, "entries%s.json" % os.path.splitext(path)[1])
        with open(name, "wb") as f:
            f.write(data)
        entries[path] = arg_files + [name]
        del data

    def cues(expected):
        def check(data):
            n = len(json.loads(data))
            if n != expected:
                raise SystemExit("expected %d cues, got %d" % (expected, n))
        return check

    def answer(expected):
        def check(data):
            if json.loads(data) != expected:
                raise SystemExit("unexpected answer: %r" % data[:200])
        return check

    results = {}
    print("%-34s %10s %13s %11s" % ("operation (median of %d)" % args.runs, "wall", "peak memory", ""))
    start_only = measure("corvane-cli process start", [cli, "call", "ReadSubtitlePreview", '""'], args.runs, srt_size)
    for label, path, size in (("SRT", srt, srt_size), ("ASS", ass, ass_size)):
        q = json.dumps(path)
        results["LoadSubtitle " + label] = measure("LoadSubtitle " + label, [cli, "call", "LoadSubtitle", q],
                                                   args.runs, size, cues(CUES))
        results["CheckSubtitleQuality " + label] = measure(
            "CheckSubtitleQuality " + label, [cli, "call", "CheckSubtitleQuality", q], args.runs, size)
        results["ShiftSubtitleFile " + label] = measure(
            "ShiftSubtitleFile " + label, [cli, "call", "ShiftSubtitleFile", q, json.dumps(out_dir), "1.5"],
            args.runs, size, answer(True), lambda: empty_folder(out_dir))
        results["SaveSubtitle " + label] = measure(
            "SaveSubtitle " + label + " (args from files)", [driver, "SaveSubtitle"] + entries[path],
            args.runs, size, answer(True))
    ff = measure("ffmpeg -i big.srt out.ass", ["ffmpeg", "-v", "error", "-y", "-i", srt,
                                               os.path.join(out_dir, "ffmpeg.ass")], args.runs, srt_size)
    convert_dir = os.path.join(CACHE, "convert")
    results["ConvertSubtitle SRT"] = measure(
        "ConvertSubtitle SRT -> ASS", [cli, "call", "ConvertSubtitle", json.dumps(srt), json.dumps(convert_dir)],
        args.runs, srt_size, answer(True), lambda: empty_folder(convert_dir))

    print()
    worst = max(v[0] for v in results.values())
    print("slowest operation %.3f s (goal < 0.25 s), %.1fx faster than ffmpeg's conversion (goal >= 5x); "
          "process start alone %.3f s" % (worst, ff[0] / worst, start_only[0]))
    print("LoadSubtitle ASS %.3f s (reference: libass parses the same file in about 0.25 s)"
          % results["LoadSubtitle ASS"][0])
    worst_mem = max(v[1] / (srt_size if "SRT" in k else ass_size) for k, v in results.items())
    print("largest peak memory %.1fx the file's size (goal < 10x)" % worst_mem)

    # The same cues in legacy encodings: decoded on reading, encoded back by the shift.
    gb_srt, utf16_ass, crlf_srt = generate_encoded(srt, ass)
    print()
    print("%-34s %10s %13s %11s" % ("decoding (median of %d)" % args.runs, "wall", "peak memory", ""))
    ratios = []
    for label, path, plain in (("GB18030 SRT", gb_srt, "SRT"), ("UTF-16LE ASS", utf16_ass, "ASS")):
        q = json.dumps(path)
        size = os.path.getsize(path)
        load = measure("LoadSubtitle " + label, [cli, "call", "LoadSubtitle", q], args.runs, size, cues(CUES))
        shift = measure("ShiftSubtitleFile " + label,
                        [cli, "call", "ShiftSubtitleFile", q, json.dumps(out_dir), "1.5"], args.runs, size,
                        answer(True), lambda: empty_folder(out_dir))
        for op, result in (("LoadSubtitle", load), ("ShiftSubtitleFile", shift)):
            base = results[op + " " + plain][0]
            ratios.append((op + " " + label, result[0], result[0] / base))
    crlf = measure("LoadSubtitle CR LF SRT", [cli, "call", "LoadSubtitle", json.dumps(crlf_srt)], args.runs,
                   os.path.getsize(crlf_srt), cues(CUES))
    ratios.append(("LoadSubtitle CR LF SRT", crlf[0], crlf[0] / results["LoadSubtitle SRT"][0]))
    for name, wall, ratio in ratios:
        print("%-34s %8.3f s  %.2fx the UTF-8 file (goals < 0.25 s, <= 1.5x)" % (name, wall, ratio))

    # On a loaded machine runs far apart measure the load as much as the work: the UTF-16LE
    # shift is timed in pairs with the UTF-8 one, run after run, and judged by the pairs.
    pairs = []
    for _ in range(max(args.runs, 7)):
        pair = []
        for path in (ass, utf16_ass):
            empty_folder(out_dir)
            pair.append(run_once([cli, "call", "ShiftSubtitleFile", json.dumps(path), json.dumps(out_dir), "1.5"])[0])
        pairs.append(pair[1] / pair[0])
    print()
    print("ShiftSubtitleFile UTF-16LE ASS / UTF-8 ASS, %d paired runs: median %.2fx (min %.2fx, max %.2fx; "
          "goal <= 1.2x)" % (len(pairs), statistics.median(pairs), min(pairs), max(pairs)))


if __name__ == "__main__":
    main()
