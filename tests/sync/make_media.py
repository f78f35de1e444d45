#!/usr/bin/env python3
"""Small videos with known speech for the alignment tests and benchmark.

espeak-ng speaks each cue (voices taking turns) at its start time, sox makes a noise
bed, the music bed is synthesised here; the speech is mixed over the bed at the asked
speech-to-bed ratio and ffmpeg puts it into a tiny video.

    make_media.py RECIPE.json   # prints the cue intervals (video time) as JSON

RECIPE: {"video": path, "salt": 1, "cues": 30, "bed": "noise"|"music"|"none",
       "snr": 10, "speech": true, "track": path of an SRT to add as a subtitle track,
       "lead": 5.0 (seconds before the first cue)}
"""
import warnings
warnings.filterwarnings("ignore", category=DeprecationWarning)
import audioop  # noqa: E402  (deprecated in 3.11, present through 3.12)
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import wave

RATE = 16000
VOICES = ["en+m1", "en+f2", "en-us+m3", "en-gb+f4", "en+m7", "en-us+f3"]
WORDS = ("time river morning station letter window garden question silver number "
         "captain evening market yellow promise journey ticket kitchen forest doctor "
         "minute pocket summer island bottle engine picture winter harbour village "
         "careful honest quiet simple sudden gentle early heavy narrow bright").split()


def read_wav(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        if w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise SystemExit("unexpected wav shape: " + path)
        if w.getframerate() != RATE:
            frames, _ = audioop.ratecv(frames, 2, 1, w.getframerate(), RATE, None)
    return frames


def write_wav(path, frames):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def speak(text, voice, speed, tmp):
    out = os.path.join(tmp, "cue.wav")
    subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-w", out, text], check=True)
    frames = read_wav(out)
    # espeak leaves some silence at both ends; the cue is the voiced part.
    width = RATE // 100 * 2
    chunks = [frames[i:i + width] for i in range(0, len(frames), width)]
    loud = [i for i, c in enumerate(chunks) if audioop.rms(c, 2) > 300]
    if not loud:
        return frames
    return b"".join(chunks[loud[0]:loud[-1] + 1])


def music_loop():
    """Eight seconds of chords on the beat with a bass line and a hi-hat, looped."""
    seconds = 8
    n = RATE * seconds
    out = [0.0] * n
    chords = [(261.6, 329.6, 392.0), (196.0, 246.9, 293.7), (220.0, 261.6, 329.6), (174.6, 220.0, 261.6)]
    rng = random.Random(7)
    for beat in range(seconds * 2):
        chord = chords[(beat // 4) % 4]
        start = beat * RATE // 2
        length = RATE // 2
        for f in chord + (chord[0] / 2,):
            for h, amp in ((1, 1.0), (2, 0.5), (3, 0.3)):
                w = 2 * math.pi * f * h / RATE
                for i in range(length):
                    out[start + i] += amp * math.sin(w * i) * math.exp(-3.0 * i / RATE)
        for i in range(RATE // 40):  # hi-hat
            out[start + i] += 1.5 * (rng.random() - 0.5) * math.exp(-200.0 * i / RATE)
    peak = max(abs(v) for v in out)
    return b"".join(int(v / peak * 12000).to_bytes(2, "little", signed=True) for v in out)


def bed_frames(kind, samples, tmp):
    if kind == "noise":
        path = os.path.join(tmp, "bed.wav")
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", path, "synth",
                        "%.3f" % (samples / RATE), "pinknoise", "vol", "0.3"], check=True)
        frames = read_wav(path)
    elif kind == "music":
        loop = music_loop()
        frames = loop * (samples * 2 // len(loop) + 1)
    else:
        return bytes(samples * 2)
    frames = frames[:samples * 2]
    return frames + bytes(samples * 2 - len(frames))


def make(recipe):
    rng = random.Random(recipe.get("salt", 1))
    count = recipe.get("cues", 30)
    lead = recipe.get("lead", 5.0)
    with tempfile.TemporaryDirectory() as tmp:
        pieces = []
        t = lead
        for k in range(count):
            text = " ".join(rng.choice(WORDS) for _ in range(rng.randint(3, 9)))
            frames = speak(text, VOICES[k % len(VOICES)], rng.randint(140, 190), tmp)
            length = len(frames) / 2 / RATE
            pieces.append((t, length, frames, text))
            t += length + rng.choice([0.4, 0.7, 1.0, 1.5, 2.2, 3.0, 4.5, 7.0])
        total = int((t + 3.0) * RATE)
        speech = bytearray(total * 2)
        for start, _, frames, _ in pieces:
            at = int(start * RATE) * 2
            speech[at:at + len(frames)] = frames
        speech = bytes(speech)
        voiced = b"".join(f for _, _, f, _ in pieces)
        bed = bed_frames(recipe.get("bed", "none"), total, tmp)
        if not recipe.get("speech", True):
            speech = bytes(len(speech))
        if recipe.get("bed", "none") != "none":
            speech_rms = max(1, audioop.rms(voiced, 2))
            bed_rms = max(1, audioop.rms(bed, 2))
            gain = speech_rms / bed_rms / (10 ** (recipe.get("snr", 10) / 20.0))
            mixed = audioop.add(audioop.mul(speech, 2, 0.5), audioop.mul(bed, 2, 0.5 * gain), 2)
        else:
            mixed = speech
        wav = os.path.join(tmp, "mix.wav")
        write_wav(wav, mixed)
        video = recipe["video"]
        mp4 = video.lower().endswith(".mp4")
        args = ["ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "color=c=black:s=64x36:r=5",
                "-i", wav]
        maps = ["-map", "0:v", "-map", "1:a"]
        if recipe.get("track"):
            args += ["-i", recipe["track"]]
            maps += ["-map", "2:s", "-c:s", "mov_text" if mp4 else "srt"]
        # FLAC in MKV and AAC in MP4 (whose edit list drops the encoder's priming) keep the
        # speech exactly where it was placed.
        audio = ["-c:a", "aac", "-b:a", "48k"] if mp4 else ["-c:a", "flac"]
        args += maps + ["-c:v", "libx264", "-preset", "ultrafast"] + audio + [
                        "-shortest", video]
        subprocess.run(args, check=True)
    return [{"start": round(s, 3), "end": round(s + n, 3), "text": x} for s, n, _, x in pieces]


def srt_stamp(t):
    ms = max(0, int(round(t * 1000)))
    return "%02d:%02d:%02d,%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def write_srt(cues, path, offset=0.0, ratio=1.0):
    """The cues as an SRT whose times need t × ratio + offset to meet the video."""
    with open(path, "w", encoding="utf-8") as f:
        for k, c in enumerate(cues, 1):
            start = (c["start"] - offset) / ratio
            end = (c["end"] - offset) / ratio
            f.write("%d\n%s --> %s\n%s\n\n" % (k, srt_stamp(start), srt_stamp(end), c["text"]))


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        cues = make(json.load(f))
    json.dump(cues, sys.stdout)
