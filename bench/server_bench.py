#!/usr/bin/env python3
"""Server benchmark, release build, in one run:

1. A bridge call through corvane-server (session cookie, CSRF, Origin and Host checks,
   the folder gate) against the same call through corvane-webhost (token only), on one
   kept-alive connection each, rounds interleaved. Goal: server <= 1.2 x webhost.
2. Sign-in (Argon2id, a fresh session each time). Goal <= 0.5 s.
3. A 20-pair batch (batch_bench's clips, soft mux to MKV) started through the server
   while 10 pages hold the event stream open: the server's own CPU against its
   children's (ffmpeg, ffprobe). Goal <= 3 %. Beside it, for the baseline, the same
   batch through corvane-cli.

Usage: bench/server_bench.py [--build DIR | --programs DIR] [--calls N] [--rounds N] [--pages N]
Generated media is cached in ~/.cache/corvane-bench (shared with batch_bench.py).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from serverproc import Client, Server, free_port, make_media  # noqa: E402
import batch_bench  # noqa: E402

TARGETS = ["corvane-server", "corvane-webhost", "corvane-cli"]


def find_programs(build):
    found = {}
    for target in TARGETS:
        hits = [os.path.join(d, target) for d, _, files in os.walk(build) if target in files]
        hits = [h for h in hits if os.access(h, os.X_OK)]
        if not hits:
            sys.exit(f"no {target} in {build}")
        found[target] = hits[0]
    return found


def release_build(build):
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DCORVANE_TESTS=OFF", "-DCORVANE_WEBHOST=ON",
                    # GCC 12 at -O3 raises a false -Wrestrict in std::string code.
                    "-DCMAKE_CXX_FLAGS=-Wno-restrict"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["nice", "ninja", "-C", build, "-j2", *TARGETS], check=True, stdout=subprocess.DEVNULL)
    return find_programs(build)


class Webhost:
    """corvane-webhost and its token; calls in the page's own message format."""

    def __init__(self, binary, work):
        os.makedirs(work, exist_ok=True)
        env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work, XDG_CACHE_HOME=work, XDG_DATA_HOME=work)
        self.proc = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                                     text=True)
        line = self.proc.stdout.readline().strip()
        address, token = line.split("/?token=")
        self.port = int(address.rsplit(":", 1)[1])
        self.client = Client("127.0.0.1", self.port, base="/")
        self.token = token
        self.next = 0

    def call(self, operation, args):
        self.next += 1
        body = json.dumps({"kind": "call", "id": self.next, "name": operation, "args": list(args)})
        status, _, data = self.client.request("POST", "__corvane/call", body,
                                              headers={"X-Corvane-Token": self.token,
                                                       "Content-Type": "application/json"}, keep=True)
        answer = json.loads(data)
        if status != 200 or answer.get("ok") is not True:
            sys.exit(f"webhost {operation}: {status} {data[:200]!r}")
        return answer["result"]

    def stop(self):
        self.proc.terminate()
        self.proc.wait(15)


def server_call(client, operation, args):
    status, answer = client.call(operation, args, keep=True)
    if status != 200 or not answer or answer.get("ok") is not True:
        sys.exit(f"server {operation}: {status} {answer}")
    return answer["result"]


def per_call(fn, calls):
    start = time.perf_counter()
    for _ in range(calls):
        fn()
    return (time.perf_counter() - start) / calls


def proc_cpu(pid):
    times = batch_bench.proc_times(pid)
    if times is None:
        sys.exit(f"process {pid} is gone")
    return times


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--calls", type=int, default=500)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--pages", type=int, default=10)
    ap.add_argument("--programs", help="measure the programs of this build as they are (no release build)")
    args = ap.parse_args()
    programs = find_programs(args.programs) if args.programs else release_build(args.build)
    source = batch_bench.clip()
    with tempfile.TemporaryDirectory(prefix="corvane-server-bench-") as work:
        media = os.path.join(work, "media")
        listed = os.path.join(media, "listed")
        os.makedirs(listed)
        for i in range(20):
            open(os.path.join(listed, f"Show.S01E{i + 1:02d}.mkv"), "wb").close()
            open(os.path.join(listed, f"Show.S01E{i + 1:02d}.chs.srt"), "wb").close()
        port = free_port()
        server = Server(programs["corvane-server"], os.path.join(work, "server"),
                        {"listen": f"127.0.0.1:{port}", "roots": media})
        server.add_user("bench", admin=True)
        if server.start() is not None:
            sys.exit("the server did not start:\n" + server.log())
        webhost = Webhost(programs["corvane-webhost"], os.path.join(work, "webhost"))
        try:
            # 1. A call through each host, the same arguments, rounds interleaved.
            client = Client("127.0.0.1", port)
            if client.sign_in("bench")[0] != 200:
                sys.exit("sign-in failed:\n" + server.log())
            subtitle = make_media(media)
            cases = [("LoadSubtitle", [subtitle]),
                     ("PreviewBatch", [{"inputDir": listed, "outputDir": os.path.join(media, "planned"),
                                        "format": "mkv", "audioTrackIndex": -1}])]
            results = {}
            for operation, call_args in cases:
                s_times, w_times = [], []
                server_call(client, operation, call_args)
                webhost.call(operation, call_args)
                for _ in range(args.rounds):
                    w_times.append(per_call(lambda: webhost.call(operation, call_args), args.calls))
                    s_times.append(per_call(lambda: server_call(client, operation, call_args), args.calls))
                results[operation] = (statistics.median(w_times), statistics.median(s_times))

            # 2. Sign-in, each a new session.
            signins = []
            for _ in range(10):
                c = Client("127.0.0.1", port)
                start = time.perf_counter()
                status = c.sign_in("bench")[0]
                signins.append(time.perf_counter() - start)
                if status != 200:
                    sys.exit(f"sign-in answered {status}")

            # 3. A batch with pages watching, then the same batch through corvane-cli.
            src, dst = os.path.join(media, "in"), os.path.join(media, "out")
            batch_bench.fill(src, source)
            subprocess.run(["sync"])
            stop = threading.Event()
            counts = [0] * args.pages

            def page(i):
                c = Client("127.0.0.1", port, timeout=5)
                c.cookie, c.csrf = client.cookie, client.csrf
                while not stop.is_set():
                    def seen(line):
                        if line.startswith("data:"):
                            counts[i] += 1
                        return stop.is_set()
                    c.events(5, seen)

            pages = [threading.Thread(target=page, args=(i,), daemon=True) for i in range(args.pages)]
            for t in pages:
                t.start()
            time.sleep(1)
            record = {"inputDir": src, "outputDir": dst, "format": "mkv", "audioTrackIndex": -1,
                      "sourceAction": "delete", "jobs": 0}
            pid = server.proc.pid
            own0, child0 = proc_cpu(pid)
            start = time.monotonic()
            batch_client = Client("127.0.0.1", port, timeout=3600)
            batch_client.cookie, batch_client.csrf = client.cookie, client.csrf
            done = server_call(batch_client, "ProcessFiles", [record])
            wall = time.monotonic() - start
            own1, child1 = proc_cpu(pid)
            stop.set()
            for t in pages:
                t.join(10)
            if done is not True:
                sys.exit(f"ProcessFiles through the server answered {done!r}")
            shutil.rmtree(dst, ignore_errors=True)
            batch_bench.fill(src, source)
            subprocess.run(["sync"])
            before = os.times()
            cli_wall, cli_own = batch_bench.run_corvane(programs["corvane-cli"], src, dst, 0)
            after = os.times()
            cli_child = (after.children_user - before.children_user) + (
                after.children_system - before.children_system) - cli_own
        finally:
            webhost.stop()
            server.stop()

    print(f"bridge call, median of {args.rounds} rounds x {args.calls} calls on one connection:")
    for operation, (w, s) in results.items():
        print(f"  {operation}: webhost {w * 1e6:.0f} us, server {s * 1e6:.0f} us, "
              f"ratio {s / w:.2f} (goal <= 1.2)")
    print(f"sign-in: median {statistics.median(signins) * 1000:.0f} ms, max {max(signins) * 1000:.0f} ms "
          f"(goal <= 500 ms)")
    own, child = own1 - own0, child1 - child0
    print(f"20-pair soft-mux batch with {args.pages} pages on the event stream "
          f"({min(counts)}-{max(counts)} events each): wall {wall:.1f} s, server itself {own * 1000:.0f} ms, "
          f"its children {child:.2f} s, share {100 * own / child:.2f} % (goal <= 3 %)")
    print(f"  baseline, the same batch through corvane-cli: wall {cli_wall:.1f} s, itself {cli_own * 1000:.0f} ms, "
          f"its children {cli_child:.2f} s, share {100 * cli_own / cli_child:.2f} %")


if __name__ == "__main__":
    main()
