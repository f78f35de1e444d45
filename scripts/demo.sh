#!/usr/bin/env bash
# A demonstration through corvane-cli on a generated sample folder.
set -euo pipefail
cli="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/out"

ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=440 \
  -t 3 -c:v libx264 -preset ultrafast -c:a aac -shortest "$work/in/Demo Movie.mp4"
printf '1\n00:00:00,500 --> 00:00:02,000\n你好，Corvane\n\n2\n00:00:01,900 --> 00:00:02,100\nHello\n' \
  >"$work/in/Demo Movie.srt"

has() { "$cli" list | grep -qx "$1"; }
show() { echo "\$ corvane-cli call $*"; "$cli" call "$@"; echo; }

show GetFFmpegInfo
show DetectEncoders
if has ScanDirectory; then show ScanDirectory "\"$work/in\""; fi
if has CheckSubtitleQuality; then show CheckSubtitleQuality "\"$work/in/Demo Movie.srt\""; fi
if has ProcessFiles; then
  echo "\$ corvane-cli mux in out --mkv --sources delete"
  "$cli" mux "$work/in" "$work/out" --mkv --sources delete || true
  echo "输出 / output:"; ls -l "$work/out"
  echo "输入目录剩余 / left in the input folder:"; ls -l "$work/in"
  for f in "$work/out"/*.mkv; do
    ffprobe -v error -show_entries stream=index,codec_type,codec_name:stream_tags=language,title -of compact "$f"
  done
fi
