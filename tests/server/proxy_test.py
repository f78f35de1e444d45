#!/usr/bin/env python3
"""corvane-server under /corvane/ behind a TLS reverse proxy, with the README's own
snippets: Debian's nginx, then Caddy. Through each proxy: sign-in sets a Secure cookie on
the base path, a bridge call answers, the event stream arrives (a heartbeat within 15 s),
and the address the proxy forwards is the one counted for the sign-in ban (a client's own
X-Forwarded-For does not move it). Every request goes to loopback; the client speaks from
other loopback addresses (127.0.0.2 ...) so that the forwarded address differs from the
proxy's.

Usage: proxy_test.py SERVER_BINARY [nginx|caddy ...]
"""
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverproc import PASSWORD, Client, Server, check_load, free_port, make_media  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(ROOT, "README.md")
README_UPSTREAM = "127.0.0.1:8731"


def fail(message):
    raise AssertionError(message)


def readme_block(first_line):
    """The README's indented block that begins with `first_line` (after its four spaces
    of indentation), up to the closing brace at the same depth."""
    lines = open(README, encoding="utf-8").read().split("\n")
    for i, line in enumerate(lines):
        if line.strip() == first_line and line.startswith("    "):
            indent = line[: len(line) - len(line.lstrip())]
            block = []
            for body in lines[i:]:
                block.append(body[4:])
                if body == indent + "}":
                    return "\n".join(block) + "\n"
    fail(f"README.md has no block beginning with '{first_line}'")


def make_certificate(work):
    cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=localhost", "-keyout", key, "-out", cert,
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"],
                   check=True, capture_output=True)
    return cert, key


def wait_tls(port, cert, proc, log):
    context = ssl.create_default_context(cafile=cert)
    for _ in range(100):
        if proc.poll() is not None:
            fail(f"the proxy ended with status {proc.returncode}:\n{open(log).read()}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
                with context.wrap_socket(s, server_hostname="localhost"):
                    return
        except OSError:
            time.sleep(0.1)
    fail(f"the proxy does not answer on {port}:\n{open(log).read()}")


def start_nginx(work, port, upstream, cert, key):
    d = os.path.join(work, "nginx")
    os.makedirs(d)
    location = readme_block("location /corvane/ {").replace(README_UPSTREAM, upstream)
    user = "user root root;\n" if os.geteuid() == 0 else ""
    conf = f"""{user}worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log warn;
events {{ worker_connections 64; }}
http {{
  access_log {d}/access.log;
  client_body_temp_path {d}/body; proxy_temp_path {d}/proxy; fastcgi_temp_path {d}/fastcgi;
  uwsgi_temp_path {d}/uwsgi; scgi_temp_path {d}/scgi;
  server {{
    listen 127.0.0.1:{port} ssl;
    server_name localhost;
    ssl_certificate {cert};
    ssl_certificate_key {key};
{location}
  }}
}}
"""
    with open(os.path.join(d, "nginx.conf"), "w") as f:
        f.write(conf)
    log = os.path.join(d, "stderr.log")
    check = subprocess.run(["nginx", "-t", "-q", "-p", d, "-e", f"{d}/error.log", "-c", f"{d}/nginx.conf"],
                           capture_output=True, text=True)
    if check.returncode != 0:
        fail(f"nginx -t: {check.stderr}\n{conf}")
    proc = subprocess.Popen(["nginx", "-p", d, "-e", f"{d}/error.log", "-c", f"{d}/nginx.conf",
                             "-g", "daemon off;"], stdout=open(log, "w"), stderr=subprocess.STDOUT)
    wait_tls(port, cert, proc, f"{d}/error.log")
    return proc


def start_caddy(work, port, upstream, cert, key):
    d = os.path.join(work, "caddy")
    os.makedirs(d)
    handle = readme_block("handle /corvane/* {").replace(README_UPSTREAM, upstream)
    handle = "".join("  " + line + "\n" if line else "\n" for line in handle.rstrip("\n").split("\n"))
    # The README's site block names a real host and lets Caddy get its certificate;
    # here the test's own name, port and certificate stand in.
    conf = f"""{{
  admin off
  auto_https disable_redirects
  skip_install_trust
}}
https://localhost:{port} {{
  bind 127.0.0.1
  tls {cert} {key}
{handle}}}
"""
    path = os.path.join(d, "Caddyfile")
    with open(path, "w") as f:
        f.write(conf)
    env = dict(os.environ, HOME=d, XDG_DATA_HOME=os.path.join(d, "data"), XDG_CONFIG_HOME=os.path.join(d, "config"))
    check = subprocess.run(["caddy", "validate", "--config", path, "--adapter", "caddyfile"],
                           capture_output=True, text=True, env=env)
    if check.returncode != 0:
        fail(f"caddy validate: {check.stdout}{check.stderr}\n{conf}")
    log = os.path.join(d, "caddy.log")
    proc = subprocess.Popen(["caddy", "run", "--config", path, "--adapter", "caddyfile"],
                            stdout=open(log, "w"), stderr=subprocess.STDOUT, env=env)
    wait_tls(port, cert, proc, log)
    return proc


def is_heartbeat(line):
    # A comment line of the event stream, or an event named for it.
    return line.startswith(":") or line in ("event: heartbeat", "event: ping")


def check_through(proxy, server, port, cert, subtitle):
    def client(source):
        return Client("127.0.0.1", port, tls_ca=cert, source=source, base="/corvane/",
                      host_header=f"localhost:{port}")

    # Sign-in: a Secure, HttpOnly, SameSite=Strict cookie on the base path.
    c = client("127.0.0.2")
    status, heads, body = c.sign_in("alice")
    if status != 200:
        fail(f"{proxy}: sign-in answered {status}: {body[:300]!r}")
    attrs = [a.strip().lower() for a in c.setCookie.split(";")[1:]]
    for want in ("secure", "httponly", "samesite=strict"):
        if want not in attrs:
            fail(f"{proxy}: the session cookie lacks {want}: {c.setCookie}")
    if not any(a in ("path=/corvane", "path=/corvane/") for a in attrs):
        fail(f"{proxy}: the session cookie's path is not the base path: {c.setCookie}")

    # A bridge call, and the page itself, under the base path.
    check_load(c, subtitle, proxy)
    status, heads, _ = c.request("GET", "")
    if status != 200 or "content-security-policy" not in heads:
        fail(f"{proxy}: the page answered {status} {heads}")

    # The event stream through the proxy: something at once, then a heartbeat.
    t0 = time.monotonic()
    lines, came = c.events(20, is_heartbeat)
    if not came:
        fail(f"{proxy}: no heartbeat on the event stream within 20 s; read {lines[:20]}")
    print(f"{proxy}: event stream heartbeat after {time.monotonic() - t0:.1f} s")

    # The ban counts the forwarded address: 127.0.0.3 fails five times, forging another
    # address in its own X-Forwarded-For; then even the right password is refused, also
    # under a new forged address, while 127.0.0.4 behind the same proxy signs in.
    bad = client("127.0.0.3")
    forged = {"X-Forwarded-For": "10.9.9.9"}
    for i in range(5):
        status, _, _ = bad.sign_in("alice", password=PASSWORD + "x", headers=forged)
        if status != 401:
            fail(f"{proxy}: wrong password {i + 1} answered {status}")
    status, heads, _ = bad.sign_in("alice", headers={"X-Forwarded-For": "10.1.2.3"})
    if status != 429 or "retry-after" not in heads:
        fail(f"{proxy}: the right password during the ban answered {status} {heads}")
    status, _, _ = client("127.0.0.4").sign_in("alice")
    if status != 200:
        fail(f"{proxy}: another client behind the proxy was refused with {status}")
    log = server.log()
    if "sign-in failed for alice from 127.0.0.3" not in log:
        fail(f"{proxy}: the log does not count 127.0.0.3:\n{log[-2000:]}")
    if re.search(r"sign-in failed for alice from (10\.9\.9\.9|127\.0\.0\.1)\b", log):
        fail(f"{proxy}: a failure was counted for a forged or the proxy's address:\n{log[-2000:]}")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    proxies = sys.argv[2:] or ["nginx", "caddy"]
    for tool in ["openssl"] + proxies:
        if not shutil.which(tool):
            print(f"FAIL: {tool} is missing (bash scripts/setup.sh installs it)", file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="corvane-proxy-")
    procs = []
    status = 0
    try:
        cert, key = make_certificate(work)
        for proxy in proxies:
            pwork = os.path.join(work, proxy)
            os.makedirs(pwork)
            sport, pport = free_port(), free_port()
            subtitle = make_media(os.path.join(pwork, "media"))
            server = Server(binary, pwork, {
                "listen": f"127.0.0.1:{sport}",
                "base_path": "/corvane/",
                "trusted_proxies": "127.0.0.1",
                "roots": os.path.join(pwork, "media"),
            })
            server.add_user("alice")
            if server.start() is not None:
                fail(f"{proxy}: the server did not start:\n{server.log()}")
            procs.append(server)
            # Straight to the server over plain HTTP, from an address it trusts as a
            # proxy but without X-Forwarded-Proto: no Secure cookie.
            direct = Client("127.0.0.1", sport, base="/corvane/")
            s, _, body = direct.sign_in("alice")
            if s != 200 or "secure" in [a.strip().lower() for a in direct.setCookie.split(";")]:
                fail(f"direct sign-in: {s} {body[:200]!r} cookie {getattr(direct, 'setCookie', None)}")
            start = start_nginx if proxy == "nginx" else start_caddy
            p = start(pwork, pport, f"127.0.0.1:{sport}", cert, key)
            procs.append(p)
            check_through(proxy, server, pport, cert, subtitle)
            p.send_signal(signal.SIGTERM if proxy == "caddy" else signal.SIGQUIT)
            p.wait(15)
            procs.remove(p)
            server.stop()
            procs.remove(server)
            print(f"ok: {proxy} in front of corvane-server under /corvane/")
    except AssertionError as e:
        print(f"FAIL: {e}", file=sys.stderr)
        status = 1
    finally:
        for p in reversed(procs):
            if isinstance(p, Server):
                p.stop()
            else:
                # SIGTERM: nginx's master ends its workers too (SIGKILL would leave them).
                p.terminate()
                try:
                    p.wait(15)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(15)
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
