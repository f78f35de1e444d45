#!/usr/bin/env python3
"""corvane-server's doors, tried with raw HTTP over loopback: a table of attacks that
must be refused, the start-up refusals, and the sign-in life cycle.

Usage: attack_test.py BUILD_DIR"""
import hashlib
import json
import os
import re
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/asan"
SERVER = os.path.join(BUILD, "hosts", "server", "corvane-server")
PASSWORDS = {"alice": "correct horse battery", "bob": "bob's long password", "mallory": "mallory's password"}
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Env:
    """A private config and state folder for one server."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="corvane-server-test-")
        self.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.root, "config"),
                        XDG_STATE_HOME=os.path.join(self.root, "state"))
        self.env.pop("STATE_DIRECTORY", None)
        self.config = os.path.join(self.root, "server.ini")
        self.write_config("[server]\nroots = %s\n" % self.root)

    def write_config(self, text):
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(text)

    def run(self, *args, stdin=None):
        return subprocess.run([SERVER, "--config", self.config, *args], input=stdin, capture_output=True,
                              text=True, env=self.env, timeout=120)

    def add_user(self, name, admin=False):
        args = ["user", "add", name, "--password-stdin"] + (["--admin"] if admin else [])
        r = self.run(*args, stdin=PASSWORDS[name] + "\n")
        assert r.returncode == 0, r.stderr

    def start(self, listen="127.0.0.1:0"):
        self.proc = subprocess.Popen([SERVER, "--config", self.config, "--listen", listen], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, env=self.env)
        line = self.proc.stdout.readline()
        m = re.search(r"https?://([^/]+)(/.*)$", line.strip())
        assert m, "no listening line: " + line + self.proc.stderr.read()
        self.host = m.group(1)
        self.port = int(self.host.rsplit(":", 1)[1])
        self.base = m.group(2)

    def stop(self):
        self.proc.terminate()
        _, err = self.proc.communicate(timeout=30)
        return err

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        return self.headers.get(name.lower(), "")

    def all(self, name):
        return [v for k, v in self.header_list if k == name.lower()]

    def json(self):
        return json.loads(self.body)


def request(env, method, path, body=b"", headers=None, source="127.0.0.1", host=None, read_body=True):
    """One request on a fresh connection from `source`, written by hand (over TLS when the server has it)."""
    if isinstance(body, str):
        body = body.encode()
    head = {"Host": host or env.host, "Connection": "close"}
    if body or method == "POST":
        head["Content-Length"] = str(len(body))
    head.update(headers or {})
    text = "%s %s HTTP/1.1\r\n" % (method, path) + "".join("%s: %s\r\n" % kv for kv in head.items()) + "\r\n"
    sock = socket.create_connection(("127.0.0.1", env.port), timeout=20, source_address=(source, 0))
    if getattr(env, "tls", False):
        context = ssl.create_default_context(cafile=env.cert)
        context.check_hostname = False
        sock = context.wrap_socket(sock)
    try:
        sock.sendall(text.encode())
        try:
            sock.sendall(body)
        except OSError:
            pass  # refused before the body was read
        data = b""
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                chunk = sock.recv(65536)
            except (ConnectionResetError, socket.timeout, ssl.SSLError):
                break
            if not chunk:
                break
            data += chunk
            if not read_body and b"\r\n\r\n" in data:
                break
    finally:
        sock.close()
    head_text, _, rest = data.partition(b"\r\n\r\n")
    lines = head_text.decode("latin-1").split("\r\n")
    status = int(lines[0].split()[1])
    header_list = []
    for line in lines[1:]:
        k, _, v = line.partition(":")
        header_list.append((k.strip().lower(), v.strip()))
    reply = Reply(status, dict(header_list), rest.decode("utf-8", "replace"))
    reply.header_list = header_list
    return reply


def sign_in(env, name, password=None, source="127.0.0.1", extra=None):
    body = json.dumps({"name": name, "password": password or PASSWORDS[name], "remember": False})
    r = request(env, "POST", env.base + "api/signin", body, {"Content-Type": "application/json", **(extra or {})},
                source=source)
    cookie = ""
    m = re.match(r"corvane_session=([0-9a-f]+)", r.header("set-cookie"))
    if m:
        cookie = m.group(1)
    return r, cookie


def call(env, name, args, cookie=None, csrf=None, headers=None, **kw):
    h = {"Content-Type": "application/json"}
    if cookie:
        h["Cookie"] = "corvane_session=" + cookie
    if csrf:
        h["X-Corvane-CSRF"] = csrf
    h.update(headers or {})
    return request(env, "POST", env.base + "api/call/" + name, json.dumps(args), h, **kw)


def startup_refusals():
    env = Env()
    try:
        cases = [
            # (what, config text, listen, expected pieces of the one error line)
            ("no user on a LAN address", "[server]\n", "0.0.0.0:0", ["user add", "--admin"]),
            ("a missing root", "[server]\nlisten = 127.0.0.1:0\nroots = /nonexistent-root\n", None,
             ["第 3 行", "/nonexistent-root"]),
            ("unknown key", "[server]\nlisten = 127.0.0.1:0\nlisn = 1\n", None, ["第 3 行", "lisn"]),
            ("bad listen value", "# c\n[server]\n\nlisten = here\n", None, ["第 4 行", "listen"]),
            ("bad idle hours", "[server]\nsession_idle_hours = soon\n", None, ["第 2 行", "session_idle_hours"]),
            ("other group", "[server]\n[extra]\nx = 1\n", None, ["第 2 行", "[extra]"]),
            ("broken line", "[server]\nlisten\n", None, ["第 2 行"]),
            ("allowed host with a port", "[server]\nallowed_hosts = nas.local:8731\n", None, ["第 2 行", "端口"]),
            ("tls key without cert", "[server]\n\ntls_key = /nonexistent.key\n", None, ["第 3 行", "tls_cert"]),
        ]
        for what, text, listen, pieces in cases:
            env.write_config(text)
            r = env.run(*(["--listen", listen] if listen else []))
            lines = [l for l in r.stderr.splitlines() if l.strip()]
            named = bool(lines) and env.config in lines[0] or what.startswith("no user")
            check(r.returncode != 0 and len(lines) == 1 and all(p in lines[0] for p in pieces) and named,
                  "start refused: %s (%s)" % (what, r.stderr.strip()))
        r = subprocess.run([SERVER, "--config", os.path.join(env.root, "missing.ini")], capture_output=True,
                           text=True, env=env.env, timeout=60)
        check(r.returncode != 0 and "missing.ini" in r.stderr, "start refused: an unreadable config file")
    finally:
        env.cleanup()


def attacks():
    env = Env()
    env.add_user("alice", admin=True)
    env.add_user("bob")
    r = env.run("user", "add", "carol", "--password-stdin", stdin="short\n")
    check(r.returncode != 0 and "10" in r.stderr, "a password under 10 characters is refused")
    mode = os.stat(os.path.join(env.root, "state", "corvane", "users.json")).st_mode & 0o777
    check(mode == 0o600, "the users file has mode 0600 (%o)" % mode)
    token = env.run("token", "add", "cron").stdout.strip()
    work = os.path.join(env.root, "media")
    os.makedirs(work)
    env.start()
    try:
        r, cookie = sign_in(env, "alice")
        check(r.status == 200 and cookie, "alice signs in")
        csrf = r.json()["csrf"]
        set_cookie = r.header("set-cookie")
        check(all(p in set_cookie for p in ["HttpOnly", "SameSite=Strict", "Path=/"]) and "Secure" not in set_cookie,
              "the cookie is HttpOnly, SameSite=Strict, Path=/ and not Secure over plain HTTP: " + set_cookie)
        ok = call(env, "ScanDirectory", [work], cookie, csrf)
        check(ok.status == 200 and ok.json().get("ok") is True, "a call with cookie and CSRF runs")

        lan = "192.0.2.7:8731"
        table = [
            ("no cookie on a call", lambda: call(env, "ScanDirectory", [work]), 401),
            ("no cookie on events", lambda: request(env, "GET", env.base + "api/events", read_body=False), 401),
            ("wrong Host", lambda: call(env, "ScanDirectory", [work], cookie, csrf, host="evil.example:%d" % env.port),
             421),
            ("wrong Host on the page", lambda: request(env, "GET", env.base, host="rebind.example"), 421),
            ("a LAN address this machine does not have", lambda: request(env, "GET", env.base, host=lan), 421),
            ("foreign Origin with a valid cookie",
             lambda: call(env, "ScanDirectory", [work], cookie, csrf, {"Origin": "http://evil.example"}), 403),
            ("Origin of another port",
             lambda: call(env, "ScanDirectory", [work], cookie, csrf, {"Origin": "http://127.0.0.1:1"}), 403),
            ("Sec-Fetch-Site cross-site",
             lambda: call(env, "ScanDirectory", [work], cookie, csrf, {"Sec-Fetch-Site": "cross-site"}), 403),
            ("missing CSRF header", lambda: call(env, "ScanDirectory", [work], cookie), 403),
            ("wrong CSRF header", lambda: call(env, "ScanDirectory", [work], cookie, "0" * 64), 403),
            ("sign-out without CSRF",
             lambda: request(env, "POST", env.base + "api/signout", "{}", {"Cookie": "corvane_session=" + cookie}), 403),
            ("a forged session id", lambda: call(env, "ScanDirectory", [work], "ab" * 32, csrf), 401),
            ("2 MiB sign-in body",
             lambda: request(env, "POST", env.base + "api/signin", b"x" * (2 << 20), {"Content-Type": "application/json"}),
             413),
            ("5 KiB sign-out body",
             lambda: request(env, "POST", env.base + "api/signout", b"x" * 5000,
                             {"Cookie": "corvane_session=" + cookie, "X-Corvane-CSRF": csrf}), 413),
            ("chunked body", lambda: request(env, "POST", env.base + "api/signin", b"0\r\n\r\n",
                                             {"Transfer-Encoding": "chunked"}), 411),
            ("token in the query string",
             lambda: request(env, "GET", env.base + "api/events?token=" + token, read_body=False), 400),
            ("a wrong bearer token", lambda: call(env, "ScanDirectory", [work], headers={"Authorization": "Bearer " + "1" * 64}),
             401),
            ("a call body that is not an array", lambda: request(
                env, "POST", env.base + "api/call/ScanDirectory", '{"a":1}',
                {"Cookie": "corvane_session=" + cookie, "X-Corvane-CSRF": csrf}), 400),
        ]
        for what, send, status in table:
            r = send()
            check(r.status == status, "%s -> %d (got %d)" % (what, status, r.status))

        r = call(env, "ScanDirectory", [work], headers={"Authorization": "Bearer " + token})
        check(r.status == 200 and r.json().get("ok") is True, "a script's bearer token runs a call without CSRF")

        # Every answer carries the page's protections and no CORS header.
        for path in [env.base, env.base + "signin.html", env.base + "api/events", env.base + "assets/app.css"]:
            r = request(env, "GET", path, headers={"Cookie": "corvane_session=" + cookie, "Origin": "http://evil.example"},
                        read_body=False)
            csp = r.header("content-security-policy")
            check("frame-ancestors 'none'" in csp and "script-src 'self'" in csp and "unsafe-inline" not in
                  csp.split("script-src")[1].split(";")[0] and r.header("x-content-type-options") == "nosniff" and
                  r.header("referrer-policy") == "no-referrer" and
                  not any(k.startswith("access-control-") for k, _ in r.header_list),
                  "security headers, no CORS: " + path)
        page = request(env, "GET", env.base, headers={"Cookie": "corvane_session=" + cookie})
        inline = [s for s in re.findall(r"<script([^>]*)>", page.body) if "src=" not in s and "application/json" not in s]
        check(page.status == 200 and csrf in page.body and not inline, "the page has no inline script")
        r = request(env, "GET", env.base + "?x=1")
        check(r.status == 303 and "signin.html" in r.header("location"), "the page without a session goes to sign-in")
        ev = request(env, "GET", env.base + "api/events", headers={"Cookie": "corvane_session=" + cookie}, read_body=False)
        check(ev.status == 200 and ev.header("x-accel-buffering") == "no", "events carry X-Accel-Buffering: no")

        # Wrong name and wrong password: the same answer.
        a, _ = sign_in(env, "nobody", "whatever password", source="127.0.0.3")
        b, _ = sign_in(env, "alice", "wrong password!", source="127.0.0.3")
        check(a.status == b.status == 401 and a.body == b.body, "a wrong name and a wrong password answer alike")

        # Sign-out ends the session on the server: the old id is refused.
        r, other = sign_in(env, "alice")
        other_csrf = r.json()["csrf"]
        r = request(env, "POST", env.base + "api/signout", "{}",
                    {"Cookie": "corvane_session=" + other, "X-Corvane-CSRF": other_csrf})
        check(r.status == 200 and "Max-Age=0" in r.header("set-cookie"), "sign-out answers and clears the cookie")
        r = call(env, "ScanDirectory", [work], other, other_csrf)
        check(r.status == 401, "a session id reused after sign-out -> 401 (got %d)" % r.status)

        # A password change ends that user's sessions.
        r, bob = sign_in(env, "bob")
        bob_csrf = r.json()["csrf"]
        check(call(env, "ScanDirectory", [work], bob, bob_csrf).status == 200, "bob's session works")
        PASSWORDS["bob"] = "bob's new long password"
        r = env.run("user", "passwd", "bob", "--password-stdin", stdin=PASSWORDS["bob"] + "\n")
        check(r.returncode == 0, "user passwd")
        r = call(env, "ScanDirectory", [work], bob, bob_csrf)
        check(r.status == 401, "a cookie from before a password change -> 401 (got %d)" % r.status)
        check(sign_in(env, "bob")[0].status == 200, "the new password signs in")
        check(call(env, "ScanDirectory", [work], cookie, csrf).status == 200, "alice's session is untouched")

        # Brute force from one address: X-Forwarded-For from an untrusted peer changes nothing.
        src = "127.0.0.2"
        for i in range(5):
            r, _ = sign_in(env, "mallory", "wrong password %d" % i, source=src, extra={"X-Forwarded-For": "10.0.0.%d" % i})
            check(r.status == 401, "wrong password %d -> 401" % (i + 1))
        r, _ = sign_in(env, "mallory", "wrong password 6", source=src, extra={"X-Forwarded-For": "10.0.0.99"})
        retry = int(r.header("retry-after") or 0)
        check(r.status == 429 and 800 < retry <= 901, "the sixth wrong password -> 429, Retry-After %d" % retry)
        r, _ = sign_in(env, "alice", source=src)
        check(r.status == 429, "the right password during the ban -> 429")
        r, _ = sign_in(env, "alice", source="127.0.0.4")
        check(r.status == 200, "another address still signs in")
    finally:
        log = env.stop()
        env.cleanup()
    check("sign-in failed for mallory from 127.0.0.2" in log, "each failure is logged for fail2ban")
    check(log.count("sign-in failed for mallory from 10.0.0") == 0, "the forwarded address is not counted")
    check(log.count("X-Forwarded-For from 127.0.0.2 ignored") == 1, "one log line for ignored X-Forwarded-For")

REFUSALS = ("不在允许的文件夹内：", "只读文件夹，不能写入：", "此服务器不允许额外的 ffmpeg 参数", "输出文件名模板不能指向其他文件夹：")


def tree_sums(*tops):
    """Every name below the folders with its bytes' SHA-256 (links: where they point)."""
    out = {}
    for top in tops:
        for folder, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(folder, name)
                if os.path.islink(path):
                    out[path] = "link:" + os.readlink(path)
                elif os.path.isdir(path):
                    out[path] = "folder"
                else:
                    with open(path, "rb") as f:
                        out[path] = hashlib.sha256(f.read()).hexdigest()
    return out


def escapes():
    """Every way out of the roots, for every guarded argument of every operation, sent
    over HTTP by a signed-in user: refused, and nothing outside the roots changes. An
    administrator is refused extra arguments while the configuration does not allow them."""
    env = Env()
    fixture = os.path.join(env.root, "fixture")
    os.makedirs(fixture)
    dump = subprocess.run([os.path.join(BUILD, "tests", "server", "escape_cases"), fixture], capture_output=True,
                          text=True, timeout=60)
    assert dump.returncode == 0, dump.stderr
    table = json.loads(dump.stdout)
    env.write_config("[server]\nroots = %s\nreadonly_roots = %s\n" % (table["media"], table["ro"]))
    env.add_user("alice", admin=True)
    env.add_user("bob")
    before = tree_sums(table["media2"], table["decoy"])
    env.start()
    try:
        sessions = {}
        for name in ("alice", "bob"):
            r, cookie = sign_in(env, name)
            sessions[name] = (cookie, r.json()["csrf"])
        bob = sessions["bob"]
        inside = call(env, "LoadSubtitle", [table["media"] + "/a.srt", ""], *bob)
        check(inside.status == 200 and inside.json().get("ok") is True, "a subtitle inside the root loads")
        roots = call(env, "ListFolder", ["", ""], *bob).json()
        names = sorted(e.get("name") for e in roots.get("result", []))
        check(roots.get("ok") is True and len(names) == 2, "ListFolder of \"\" lists the two roots: %s" % names)
        missed = []
        for c in table["cases"]:
            extra = c["what"] in ("../x", "sub/{name}", "..\\x", "-i /etc/passwd", "-f lavfi")
            for who in (("bob", "alice") if extra else ("bob",)):
                r = call(env, c["operation"], c["args"], *sessions[who])
                answer = r.json() if r.status == 200 else {}
                error = answer.get("error", "")
                if not (answer.get("ok") is False and (error.startswith(REFUSALS) or "NUL" in error)):
                    missed.append("%s %s as %s: %d %s" % (c["operation"], c["what"], who, r.status, r.body[:200]))
        check(not missed, "%d ways out over HTTP are refused%s" % (len(table["cases"]), "".join(
            "\n     " + m for m in missed[:20])))
        check(len(table["cases"]) > 300, "the table has every guarded argument (%d cases)" % len(table["cases"]))
        # Separators hidden in the URL reach no file and no other route.
        secret = os.path.join(table["decoy"], "secret.srt")
        cookie, csrf = bob
        head = {"Cookie": "corvane_session=" + cookie, "X-Corvane-CSRF": csrf}
        for method, path in [("GET", "%2e%2e/%2e%2e/%2e%2e/etc/passwd"), ("GET", "assets/..%2f..%2f..%2fetc%2fpasswd"),
                             ("GET", "assets/%2e%2e%2f%2e%2e%2fserver.ini"), ("GET", "..%5c..%5cetc%5cpasswd"),
                             ("GET", "%2f" + secret.lstrip("/").replace("/", "%2f")),
                             ("POST", "api/call/ListFolder%2f..%2f..%2fLoadSubtitle"), ("POST", "api/call/..%2fsignin"),
                             ("POST", "api/call%2fLoadSubtitle")]:
            r = request(env, method, env.base + path, json.dumps([secret, ""]) if method == "POST" else b"", head)
            # A decoded separator may name a real route; then the gate still refuses the path.
            refused = r.status in (400, 403, 404) or (r.status == 200 and r.json().get("error", "").startswith(REFUSALS))
            check(refused and "root:" not in r.body and "00:00:01" not in r.body,
                  "percent-encoded separators: %s %s -> %d" % (method, path, r.status))
    finally:
        env.stop()
        check(tree_sums(table["media2"], table["decoy"]) == before, "nothing outside the roots changed")
        env.cleanup()


def multipart(folder, files):
    boundary = "corvaneboundary7"
    out = b""
    parts = [("folder", None, folder.encode())] + [("file", name, data) for name, data in files]
    for field, name, data in parts:
        disposition = 'form-data; name="%s"' % field + ('; filename="%s"' % name if name is not None else "")
        out += b"--" + boundary.encode() + b"\r\nContent-Disposition: " + disposition.encode("utf-8") + b"\r\n\r\n" + data + b"\r\n"
    return out + b"--" + boundary.encode() + b"--\r\n", "multipart/form-data; boundary=" + boundary


def uploads():
    """POST api/upload: what lands, under which name, and what is refused; nothing outside changes."""
    env = Env()
    media_dir = os.path.join(env.root, "media")
    shelf = os.path.join(env.root, "shelf")
    for d in (media_dir, shelf):
        os.makedirs(d)
    with open(os.path.join(media_dir, "ep01.ass"), "w") as f:
        f.write("old")
    env.write_config("[server]\nroots = %s\nreadonly_roots = %s\n" % (media_dir, shelf))
    env.add_user("alice")
    env.start()
    try:
        r, cookie = sign_in(env, "alice")
        csrf = r.json()["csrf"]

        def send(folder, files, csrf_header=csrf):
            body, kind = multipart(folder, files)
            h = {"Cookie": "corvane_session=" + cookie, "Content-Type": kind}
            if csrf_header:
                h["X-Corvane-CSRF"] = csrf_header
            return request(env, "POST", env.base + "api/upload", body, h)

        r = send(media_dir, [("ep01.ass", b"new"), ("../x.ass", b"x"), ("font.otf", b"OTTO"), ("ep01.mkv", b"v"),
                             ("big.srt", b"a" * ((50 << 20) + 1)), ("a\x01b.srt", b"1")])
        answers = r.json() if r.status == 200 else []
        names = [(a["name"], bool(a["error"])) for a in answers]
        check(names == [("ep01 (2).ass", False), ("x.ass", False), ("font.otf", False), ("ep01.mkv", True),
                        ("big.srt", True), ("ab.srt", False)], "upload answers per file: %s" % names)
        with open(os.path.join(media_dir, "ep01.ass")) as f:
            check(f.read() == "old", "an existing name is never overwritten")
        check(sorted(os.listdir(media_dir)) == ["ab.srt", "ep01 (2).ass", "ep01.ass", "font.otf", "x.ass"] and
              not os.path.exists(os.path.join(env.root, "x.ass")), "what landed, and nothing outside the folder")
        many = send(media_dir, [("n%03d.srt" % i, b"1") for i in range(201)])
        errors = [a for a in many.json() if a["error"]] if many.status == 200 else []
        check(len(errors) == 1 and errors[0]["name"] == "n200.srt", "the 201st file of one drop is refused")
        for what, folder, status in [("a read-only root", shelf, 403), ("outside the roots", env.root, 403),
                                     ("a relative folder", "media", 403)]:
            r = send(folder, [("z.srt", b"1")])
            check(r.status == status, "upload into %s -> %d (got %d)" % (what, status, r.status))
        check(os.listdir(shelf) == [] and not os.path.exists(os.path.join(env.root, "z.srt")), "refused uploads left nothing")
        check(send(media_dir, [("y.srt", b"1")], csrf_header=None).status == 403, "upload without CSRF -> 403")
    finally:
        env.stop()
        env.cleanup()


def base_path_and_tls():
    """Under a sub-path and over TLS: page, interface and cookie follow the path; the cookie is Secure."""
    env = Env()
    env.cert = os.path.join(env.root, "cert.pem")
    key = os.path.join(env.root, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", env.cert,
                    "-days", "1", "-subj", "/CN=localhost"], check=True, capture_output=True, timeout=120)
    env.write_config("[server]\nroots = %s\nbase_path = /corvane\ntls_cert = %s\ntls_key = %s\n" %
                     (env.root, env.cert, key))
    env.add_user("alice")
    env.start()
    env.tls = True
    try:
        check(env.base == "/corvane/", "the base path is /corvane/")
        r = request(env, "GET", "/corvane")
        check(r.status == 308 and r.header("location") == "/corvane/", "/corvane goes to /corvane/")
        r = request(env, "GET", "/corvane/")
        check(r.status == 303 and r.header("location").startswith("/corvane/signin.html"),
              "the page sends an unsigned browser to /corvane/signin.html")
        r, cookie = sign_in(env, "alice")
        check(r.status == 200 and "Path=/corvane/" in r.header("set-cookie") and "Secure" in r.header("set-cookie"),
              "over TLS under /corvane/: " + r.header("set-cookie"))
        csrf = r.json()["csrf"]
        check(call(env, "ScanDirectory", [env.root], cookie, csrf).status == 200, "a call under the base path")
        page = request(env, "GET", "/corvane/", headers={"Cookie": "corvane_session=" + cookie})
        check(page.status == 200 and 'src="corvane-runtime.js"' in page.body, "the page under the base path")
        check(request(env, "POST", "/api/call/ScanDirectory", "[]").status == 404, "nothing outside the base path")
        check(call(env, "ScanDirectory", [env.root], cookie, csrf, {"Origin": "http://" + env.host}).status == 403,
              "an http:// Origin on a TLS server is foreign")
        # A client that sends its request head a byte at a time loses the connection at the deadline.
        sock = socket.create_connection(("127.0.0.1", env.port), timeout=30)
        context = ssl.create_default_context(cafile=env.cert)
        context.check_hostname = False
        sock = context.wrap_socket(sock)
        start = time.time()
        closed = False
        for ch in "GET /corvane/ HTTP/1.1\r\nHost: localhost\r\nX-Slow: " + "a" * 40:
            try:
                sock.sendall(ch.encode())
            except OSError:
                closed = True
                break
            time.sleep(0.5)
        if not closed:
            try:
                closed = sock.recv(1) == b""
            except OSError:
                closed = True
        sock.close()
        check(closed and time.time() - start < 28, "a request head trickled over TLS is cut at its deadline")
    finally:
        env.stop()
        env.cleanup()


if __name__ == "__main__":
    startup_refusals()
    attacks()
    escapes()
    uploads()
    base_path_and_tls()
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("all passed")
