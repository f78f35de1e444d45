'use strict';
// Tiny media and subtitle files made on the spot with the real ffmpeg.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const scratchRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'corvane-page-'));

function scratchDir(name) {
  const dir = path.join(scratchRoot, name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// A 160x120 test picture with a tone; `seconds` long.
function makeClip(file, seconds = 2) {
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y',
    '-f', 'lavfi', '-i', `testsrc=size=160x120:rate=25:duration=${seconds}`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-b:a', '64k', '-shortest', file,
  ]);
  return file;
}

const clipCache = new Map();
// Copies of one generated clip, so that each batch can consume its own sources.
function clipCopy(file, seconds = 2) {
  if (!clipCache.has(seconds)) clipCache.set(seconds, makeClip(path.join(scratchDir('clips'), `clip${seconds}.mp4`), seconds));
  fs.copyFileSync(clipCache.get(seconds), file);
  return file;
}

function srtText(cues) {
  return cues.map((c, i) => `${i + 1}\n${c[0]} --> ${c[1]}\n${c[2]}\n`).join('\n');
}

function writeSrt(file, cues) {
  fs.writeFileSync(file, srtText(cues));
  return file;
}

function cleanup() {
  fs.rmSync(scratchRoot, { recursive: true, force: true });
}

module.exports = { scratchRoot, scratchDir, makeClip, clipCopy, writeSrt, srtText, cleanup };
