#!/usr/bin/env python3
"""ListFolder on a folder of N entries (10,000 by default) through corvane-server over
HTTP: a signed-in session, CSRF, Origin and Host checks, the folder gate, the JSON answer
read whole by the client on one kept-alive connection. Every build given is measured on
the same folder, rounds interleaved, so a build of the former code can stand beside the
new one in one run. Goal: <= 200 ms per call at 10,000 entries.

Usage: bench/listfolder_server_bench.py --programs DIR [--programs DIR ...]
                                        [--entries N] [--calls N] [--rounds N]
DIR is a build folder holding corvane-server (such as build/release).
"""
import argparse
import json
import os
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "server"))
from serverproc import Client, Server, free_port  # noqa: E402


def find_server(build):
    for d, _, files in os.walk(build):
        if "corvane-server" in files and os.access(os.path.join(d, "corvane-server"), os.X_OK):
            return os.path.join(d, "corvane-server")
    sys.exit(f"no corvane-server in {build}")


def fill(folder, count):
    """Mixed kinds and names, as a media folder holds them (the same as listfolder_bench)."""
    os.makedirs(folder)
    for i in range(count):
        if i % 50 == 0:
            os.mkdir(os.path.join(folder, f"Season {i // 50}"))
        else:
            tail = ("1080p.mkv", "chs.ass", "cht.srt")[i % 3]
            with open(os.path.join(folder, f"[Group] Show 第{i}集 {tail}"), "w") as f:
                f.write("x")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--programs", action="append", required=True)
    ap.add_argument("--entries", type=int, default=10000)
    ap.add_argument("--calls", type=int, default=5)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="corvane-listfolder-bench-") as work:
        media = os.path.join(work, "media")
        folder = os.path.join(media, "big")
        os.makedirs(media)
        fill(folder, args.entries)
        runs = []
        try:
            for n, build in enumerate(args.programs):
                port = free_port()
                server = Server(find_server(build), os.path.join(work, f"server{n}"),
                                {"listen": f"127.0.0.1:{port}", "roots": media})
                server.add_user("bench", admin=True)
                runs.append((build, server, []))
                if server.start() is not None:
                    sys.exit("the server did not start:\n" + server.log())
                client = Client("127.0.0.1", port)
                if client.sign_in("bench")[0] != 200:
                    sys.exit("sign-in failed:\n" + server.log())
                status, answer = client.call("ListFolder", [folder, ""], keep=True)
                if status != 200 or not answer.get("ok") or len(answer["result"]) != args.entries:
                    sys.exit(f"{build}: ListFolder answered {status} {str(answer)[:200]}")
                runs[-1][2].append(client)
            body = json.dumps([folder, ""])
            times = {build: [] for build, _, _ in runs}
            for _ in range(args.rounds):
                for build, _, (client,) in runs:
                    for _ in range(args.calls):
                        start = time.perf_counter()
                        status, _, data = client.request("POST", "api/call/ListFolder", body, keep=True)
                        times[build].append(time.perf_counter() - start)
                        if status != 200:
                            sys.exit(f"{build}: HTTP {status}")
            print(f"ListFolder through corvane-server, {args.entries} entries, "
                  f"{len(data)} bytes answered, {args.rounds * args.calls} calls each")
            print(f"{'build':40} {'best ms':>9} {'median ms':>10}")
            for build, samples in times.items():
                print(f"{build:40} {min(samples) * 1000:9.1f} {statistics.median(samples) * 1000:10.1f}")
            print(f"{'target':40} {200.0:9.1f}")
        finally:
            for _, server, _ in runs:
                server.stop()


if __name__ == "__main__":
    main()
