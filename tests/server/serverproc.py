"""corvane-server on a private configuration, and a small HTTP client for it: shared by the
reverse-proxy and network-namespace tests and the server benchmark."""
import http.client
import json
import os
import socket
import ssl
import subprocess
import time

PASSWORD = "长城 correct horse 42"


SRT = "1\n00:00:01,000 --> 00:00:02,000\n经过代理的字幕\n"


def make_media(folder):
    """A media root holding one small subtitle; answers the subtitle's path."""
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "ep01.srt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(SRT)
    return path


def check_load(client, path, where):
    """LoadSubtitle through the server answers the subtitle's one cue."""
    status, answer = client.call("LoadSubtitle", [path])
    if status != 200 or not answer or answer.get("ok") is not True or "经过代理的字幕" not in json.dumps(
            answer.get("result"), ensure_ascii=False):
        raise AssertionError(f"{where}: LoadSubtitle answered {status} {answer}")


def free_port(host="127.0.0.1"):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class Server:
    """One server: its configuration, state and log under `work`. `prefix` runs it
    elsewhere, as ["ip", "netns", "exec", NAME]."""

    def __init__(self, binary, work, settings, prefix=()):
        self.binary = binary
        self.work = work
        self.prefix = list(prefix)
        self.proc = None
        home = os.path.join(work, "home")
        for d in ("home", "config", "state", "run"):
            os.makedirs(os.path.join(work, d), mode=0o700, exist_ok=True)
        self.env = dict(os.environ, HOME=home,
                        XDG_CONFIG_HOME=os.path.join(work, "config"),
                        XDG_STATE_HOME=os.path.join(work, "state"),
                        XDG_RUNTIME_DIR=os.path.join(work, "run"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        self.env.pop("NOTIFY_SOCKET", None)
        self.env.pop("STATE_DIRECTORY", None)
        self.config = os.path.join(work, "server.ini")
        with open(self.config, "w") as f:
            f.write("[server]\n")
            for key, value in settings.items():
                f.write(f"{key}={value}\n")
        self.logPath = os.path.join(work, "server.log")

    def command(self, *args, stdin=None, timeout=60):
        return subprocess.run(self.prefix + [self.binary, "--config", self.config, *args],
                              input=stdin, capture_output=True, text=True, env=self.env,
                              timeout=timeout)

    def add_user(self, name, admin=False):
        r = self.command("user", "add", name, "--password-stdin", *(["--admin"] if admin else []),
                         stdin=PASSWORD + "\n")
        if r.returncode != 0:
            raise AssertionError(f"user add {name}: {r.returncode} {r.stdout} {r.stderr}")

    def start(self, *args, timeout=30):
        """Starts the server and waits for its READY=1 on a notify socket of our own
        (the systemd protocol), or for its exit. Answers None when ready, else the exit
        status."""
        notify = os.path.join(self.work, "notify.sock")
        if os.path.exists(notify):
            os.unlink(notify)
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        sock.bind(notify)
        sock.settimeout(0.2)
        env = dict(self.env, NOTIFY_SOCKET=notify)
        log = open(self.logPath, "a")
        self.proc = subprocess.Popen(self.prefix + [self.binary, "--config", self.config, *args],
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
        log.close()
        try:
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                try:
                    if b"READY=1" in sock.recv(4096).split(b"\n"):
                        return None
                except socket.timeout:
                    pass
                status = self.proc.poll()
                if status is not None:
                    self.proc = None
                    return status
            raise AssertionError(f"server neither ready nor ended in {timeout} s:\n{self.log()}")
        finally:
            sock.close()
            os.unlink(notify)

    def stop(self):
        if self.proc is None:
            return None
        self.proc.terminate()
        try:
            status = self.proc.wait(15)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait(15)
        self.proc = None
        return status

    def log(self):
        try:
            with open(self.logPath, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""


class Client:
    """HTTP(S) to one origin from one source address; keeps the session cookie and the
    CSRF token that sign-in gives."""

    def __init__(self, host, port, tls_ca=None, source=None, base="/", host_header=None,
                 timeout=30):
        self.host, self.port, self.source, self.base = host, port, source, base
        self.timeout = timeout
        self.context = ssl.create_default_context(cafile=tls_ca) if tls_ca else None
        self.hostHeader = host_header or (f"[{host}]:{port}" if ":" in host else f"{host}:{port}")
        self.origin = ("https" if tls_ca else "http") + "://" + self.hostHeader
        self.cookie = None
        self.csrf = None
        self.conn = None

    def connect(self):
        source = (self.source, 0) if self.source else None
        if self.context:
            return http.client.HTTPSConnection(self.host, self.port, timeout=self.timeout,
                                               source_address=source, context=self.context)
        return http.client.HTTPConnection(self.host, self.port, timeout=self.timeout,
                                          source_address=source)

    def request(self, method, path, body=None, headers=None, keep=False):
        """Answers (status, headers as a dict of lower-case names to lists, body bytes).
        keep: reuse one connection across requests, as a browser does."""
        original = body
        h = {"Host": self.hostHeader, "Origin": self.origin}
        if self.cookie:
            h["Cookie"] = self.cookie
        if self.csrf:
            h["X-Corvane-CSRF"] = self.csrf
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        h = {k: v for k, v in h.items() if v is not None}
        reused = bool(keep and self.conn)
        conn = self.conn if reused else self.connect()
        try:
            conn.request(method, self.base + path, body=body, headers=h)
            r = conn.getresponse()
            data = r.read()
        except (BrokenPipeError, ConnectionResetError, http.client.RemoteDisconnected):
            conn.close()
            self.conn = None
            if not reused:
                raise
            # The server closed the kept connection (it keeps one for a few requests
            # only); a browser sends the request again on a new one.
            return self.request(method, path, original, headers, keep)
        except Exception:
            conn.close()
            self.conn = None
            raise
        heads = {}
        for k, v in r.getheaders():
            heads.setdefault(k.lower(), []).append(v)
        if keep:
            self.conn = conn
        else:
            conn.close()
        return r.status, heads, data

    def sign_in(self, name, password=PASSWORD, remember=False, headers=None):
        status, heads, data = self.request("POST", "api/signin",
                                           {"name": name, "password": password, "remember": remember},
                                           headers=headers)
        if status == 200:
            self.csrf = json.loads(data)["csrf"]
            cookies = heads.get("set-cookie", [])
            self.setCookie = cookies[0] if cookies else ""
            self.cookie = self.setCookie.split(";", 1)[0]
        return status, heads, data

    def call(self, operation, args=(), keep=False):
        status, _, data = self.request("POST", "api/call/" + operation, list(args), keep=keep)
        return status, (json.loads(data) if data else None)

    def events(self, seconds, until):
        """Reads the event stream for at most `seconds`; answers the lines read up to the
        first for which until(line) holds, and whether it came."""
        conn = self.connect()
        conn.timeout = seconds
        h = {"Host": self.hostHeader, "Accept": "text/event-stream", "Cookie": self.cookie}
        lines = []
        deadline = time.monotonic() + seconds
        try:
            conn.request("GET", self.base + "api/events", headers=h)
            r = conn.getresponse()
            if r.status != 200:
                return [f"status {r.status}"], False
            while time.monotonic() < deadline:
                conn.sock.settimeout(max(0.1, deadline - time.monotonic()))
                try:
                    line = r.fp.readline()
                except (socket.timeout, TimeoutError):
                    break
                if not line:
                    break
                line = line.decode("utf-8", "replace").rstrip("\r\n")
                lines.append(line)
                if until(line):
                    return lines, True
            return lines, False
        finally:
            conn.close()
