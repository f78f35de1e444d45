#!/usr/bin/env python3
"""corvane-server on a private address of a network namespace made here, reached from a
second namespace over a veth pair: with no user it refuses to start on that address;
with one, the client at the other end signs in and calls; five wrong passwords from that
client's address ban it (the right one is then refused too, and the log names the
address), while a second address of the client still signs in. Traffic goes only to the
addresses of the two namespaces this test makes, and both are removed at the end.

Needs root and iproute2; without them it is skipped (status 77).
Usage: netns_test.py SERVER_BINARY
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverproc import PASSWORD, Client, Server, check_load, make_media  # noqa: E402

SKIP = 77
# A /24 of the private range; it exists only inside the two namespaces.
SERVER_ADDR = "10.231.7.1"
CLIENT_ADDR = "10.231.7.2"
OTHER_CLIENT_ADDR = "10.231.7.3"
PORT = 8731


def fail(message):
    raise AssertionError(message)


def ip(*args):
    subprocess.run(["ip", *args], check=True, capture_output=True, text=True, timeout=30)


def inside(binary, server_ns):
    """Runs in the client's namespace; the server runs in server_ns."""
    work = tempfile.mkdtemp(prefix="corvane-netns-")
    subtitle = make_media(os.path.join(work, "media"))
    server = Server(binary, work, {"listen": f"{SERVER_ADDR}:{PORT}", "roots": os.path.join(work, "media")},
                    prefix=["ip", "netns", "exec", server_ns])
    try:
        # No user: no start on an address other than loopback, and the way out is named.
        status = server.start()
        if status is None:
            fail("the server started on a private address with no user")
        if status == 0 or "user add" not in server.log():
            fail(f"refusal with status {status} and message:\n{server.log()}")

        server.add_user("alice")
        if server.start() is not None:
            fail(f"the server did not start with a user:\n{server.log()}")

        client = Client(SERVER_ADDR, PORT, source=CLIENT_ADDR)
        status, _, body = client.sign_in("alice")
        if status != 200:
            fail(f"sign-in from {CLIENT_ADDR} answered {status}: {body[:300]!r}")
        check_load(client, subtitle, f"from {CLIENT_ADDR}")

        for i in range(5):
            status, _, _ = Client(SERVER_ADDR, PORT, source=CLIENT_ADDR).sign_in("alice", password=PASSWORD + "!")
            if status != 401:
                fail(f"wrong password {i + 1} from {CLIENT_ADDR} answered {status}")
        status, heads, _ = Client(SERVER_ADDR, PORT, source=CLIENT_ADDR).sign_in("alice")
        if status != 429 or "retry-after" not in heads:
            fail(f"the right password during the ban answered {status}")
        status, _, _ = Client(SERVER_ADDR, PORT, source=OTHER_CLIENT_ADDR).sign_in("alice")
        if status != 200:
            fail(f"sign-in from {OTHER_CLIENT_ADDR}, not banned, answered {status}")
        log = server.log()
        if log.count(f"sign-in failed for alice from {CLIENT_ADDR}") != 5:
            fail(f"the log does not count five failures from {CLIENT_ADDR}:\n{log[-2000:]}")

        status = server.stop()
        if status != 0:
            fail(f"the server ended with status {status} on SIGTERM:\n{server.log()[-2000:]}")
        print(f"ok: refused on {SERVER_ADDR} without a user; signed in from {CLIENT_ADDR}, "
              f"banned after five failures, {OTHER_CLIENT_ADDR} still let in")
        return 0
    except AssertionError as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--inside":
        return inside(sys.argv[2], sys.argv[3])
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0 or not shutil.which("ip"):
        print("skipped: needs root and iproute2")
        return SKIP
    binary = os.path.abspath(sys.argv[1])
    tag = str(os.getpid())
    server_ns, client_ns = f"corvane-srv-{tag}", f"corvane-cli-{tag}"
    made = []
    try:
        for ns in (server_ns, client_ns):
            ip("netns", "add", ns)
            made.append(ns)
            ip("-n", ns, "link", "set", "lo", "up")
        ip("link", "add", "cv-srv", "netns", server_ns, "type", "veth", "peer", "name", "cv-cli", "netns", client_ns)
        ip("-n", server_ns, "addr", "add", f"{SERVER_ADDR}/24", "dev", "cv-srv")
        ip("-n", client_ns, "addr", "add", f"{CLIENT_ADDR}/24", "dev", "cv-cli")
        ip("-n", client_ns, "addr", "add", f"{OTHER_CLIENT_ADDR}/24", "dev", "cv-cli")
        ip("-n", server_ns, "link", "set", "cv-srv", "up")
        ip("-n", client_ns, "link", "set", "cv-cli", "up")
        for _ in range(50):
            state = subprocess.run(["ip", "-n", client_ns, "link", "show", "cv-cli"], capture_output=True, text=True)
            if "LOWER_UP" in state.stdout:
                break
            time.sleep(0.1)
        try:
            return subprocess.run(["ip", "netns", "exec", client_ns, sys.executable, os.path.abspath(__file__),
                                   "--inside", binary, server_ns], timeout=300).returncode
        except subprocess.TimeoutExpired:
            print("FAIL: the test did not end within 300 s", file=sys.stderr)
            return 1
    except subprocess.CalledProcessError as e:
        print(f"FAIL: {' '.join(e.cmd)}: {e.stderr}", file=sys.stderr)
        return 1
    finally:
        # A server left behind by a test that was cut short ends with its namespace.
        for ns in made:
            pids = subprocess.run(["ip", "netns", "pids", ns], capture_output=True, text=True).stdout.split()
            for pid in pids:
                try:
                    os.kill(int(pid), 9)
                except (ProcessLookupError, ValueError):
                    pass
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)


if __name__ == "__main__":
    sys.exit(main())
