"""HTTP routes of the development service."""
import errno
import hmac
import html
import json
import mimetypes
import os
import shutil
import socket
import ssl
import sys
import threading
import time
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, unquote, urlsplit

from . import push_intake, winpath, zip_intake
from .paths import resolve_inside
from .store import Store, main_obj

PUSH_BODY_LIMIT = 64 * 1024
LOOPBACK_HOSTS = {"127.0.0.1", "localhost"}
# What the page may fetch: its own files only, so that a received MTL cannot make it reach out.
VIEW_PAGE_POLICY = "img-src 'self' blob: data:; connect-src 'self'"
# Files of a model are shown by the viewer page only: never as a page of their own.
SAFE_TYPES = {".png": "image/png", ".jpg": "image/jpeg", ".jpeg": "image/jpeg", ".bmp": "image/bmp",
              ".gif": "image/gif", ".webp": "image/webp", ".tga": "application/octet-stream",
              ".obj": "text/plain; charset=utf-8", ".mtl": "text/plain; charset=utf-8"}
STATIC_TYPES = {".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8",
                ".html": "text/html; charset=utf-8"}


def refusal(status, message, detail=""):
    """A refused request's answer as (status, JSON object, log detail), as send_error_json sends it."""
    return status, {"error": message}, detail or message


@dataclass
class Settings:
    store: Store
    web_dir: str
    wine_prefix: str
    allowed_roots: list
    require_key: str = ""
    fail_uploads: int = 0
    fail_status: int = 503
    fail_pushes: int = 0
    max_upload_bytes: int = 512 << 20
    limits: zip_intake.Limits = field(default_factory=lambda: zip_intake.Limits(10000, 2 << 30))
    port: int = 0
    tls: bool = False
    ipv6: bool = True
    failed_so_far: int = 0
    pushes_failed: int = 0
    lock: threading.Lock = field(default_factory=threading.Lock)
    log_lock: threading.Lock = field(default_factory=threading.Lock)

    def take_planned_failure(self):
        """The number of this planned upload failure (1-based), or 0 once they are used up."""
        with self.lock:
            if self.failed_so_far >= self.fail_uploads:
                return 0
            self.failed_so_far += 1
            return self.failed_so_far

    def take_planned_push_failure(self):
        with self.lock:
            if self.pushes_failed >= self.fail_pushes:
                return 0
            self.pushes_failed += 1
            return self.pushes_failed


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 120  # seconds a silent client may hold its connection
    server_version = "VimoDevService/1.0"
    settings: Settings = None  # set on the subclass made by make_server

    # ---- plumbing -----------------------------------------------------------------------------

    def log_message(self, fmt, *args):  # the per-request line below replaces http.server's own
        pass

    def log_line(self, status, detail=""):
        line = "%s %s %s -> %d%s" % (time.strftime("%H:%M:%S"), self.command, printable(self.path),
                                     status, (" " + printable(detail)) if detail else "")
        with self.settings.log_lock:
            print(line, flush=True)

    def send_body(self, status, body, content_type, extra=None, detail=""):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Content-Type-Options", "nosniff")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.log_line(status, detail)

    def send_json(self, status, obj, detail=""):
        # Non-ASCII stays raw UTF-8: the product's answer scanner decodes no \u escapes.
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_body(status, body, "application/json; charset=utf-8", detail=detail)

    def send_error_json(self, status, message, detail=""):
        self.send_json(*refusal(status, message, detail))

    def send_no_content(self, detail=""):
        self.send_response(204)
        self.end_headers()
        self.log_line(204, detail)

    def content_length(self):
        try:
            n = int(self.headers.get("Content-Length", ""))
        except ValueError:
            return None
        return n if n >= 0 else None

    def drain(self, length):
        """Reads and drops a request body so that the client gets to read the answer."""
        while length > 0:
            chunk = self.rfile.read(min(length, 1 << 16))
            if not chunk:
                break
            length -= len(chunk)

    def content_type_is(self, wanted):
        return self.headers.get("Content-Type", "").split(";")[0].strip().lower() == wanted

    def host_is_loopback(self):
        """Refuses requests addressed to another host name (a page that rebinds its own name to
        127.0.0.1 must not reach the received files)."""
        host = (self.headers.get("Host") or "").strip().lower()
        name = host.rsplit(":", 1)[0] if not host.startswith("[") else host
        return name in LOOPBACK_HOSTS

    # ---- dispatch -----------------------------------------------------------------------------

    def do_GET(self):
        if not self.host_is_loopback():
            return self.send_error_json(403, "Запрос к чужому имени сервера отклонён.")
        path = urlsplit(self.path).path
        if path == "/":
            return self.index_page()
        if path == "/favicon.ico":
            return self.send_no_content()
        if path == "/api/vimo/received":
            recs = self.settings.store.records()
            return self.send_json(200, {"received": recs}, detail="%d model(s)" % len(recs))
        if path.startswith("/view/"):
            return self.view_page(path[len("/view/"):])
        if path.startswith("/files/"):
            return self.model_file(path[len("/files/"):])
        if path.startswith("/static/"):
            return self.static_file(path[len("/static/"):])
        self.send_error_json(404, "Нет такой страницы.")

    do_HEAD = do_GET

    def do_POST(self):
        if not self.host_is_loopback():
            self.close_connection = True
            return self.send_error_json(403, "Запрос к чужому имени сервера отклонён.")
        path = urlsplit(self.path).path
        if path == "/api/vimo/upload":
            return self.upload()
        if path == "/api/vimo/push":
            return self.push()
        self.close_connection = True
        self.send_error_json(404, "Нет такого адреса API.")

    # ---- cloud upload -------------------------------------------------------------------------

    def upload(self):
        s = self.settings
        length = self.content_length()
        if length is None:
            self.close_connection = True
            return self.send_error_json(411, "Не указана длина архива (Content-Length).")
        if length > s.max_upload_bytes:
            self.close_connection = True
            return self.send_error_json(413, "Архив слишком велик: %d байт (не больше %d)."
                                        % (length, s.max_upload_bytes))
        given = self.headers.get("Authorization", "")
        if s.require_key and not hmac.compare_digest(given.encode(), ("Bearer " + s.require_key).encode()):
            self.drain(length)
            return self.send_error_json(401, "Неверный API-ключ. Проверьте ключ в настройках VIMO.",
                                        detail="key %s" % ("missing" if not given else "wrong"))
        if not self.content_type_is("application/zip"):
            self.drain(length)
            return self.send_error_json(415, "Ожидается ZIP-архив (Content-Type: application/zip).")
        try:
            names = parse_qs(urlsplit(self.path).query, keep_blank_values=True,
                             encoding="utf-8", errors="strict").get("name", [""])
        except UnicodeDecodeError:
            names = [""]
        name = names[0].strip()
        if not name:
            self.drain(length)
            return self.send_error_json(400, "Не указано имя модели (параметр name).")
        planned = s.take_planned_failure()
        if planned:
            self.drain(length)
            return self.send_error_json(
                s.fail_status,
                "Сервис VIMO временно недоступен (пробный отказ %d из %d). Повторите попытку позже."
                % (planned, s.fail_uploads), detail="planned failure %d/%d" % (planned, s.fail_uploads))
        self.receive_zip(name, length)

    def receive_zip(self, name, length):
        # the staging files are gone before the client reads the answer: a client that looks at
        # the store right after a refusal finds nothing of its request
        status, answer, detail = self.store_zip(name, length)
        self.send_json(status, answer, detail)

    def store_zip(self, name, length):
        """Receives the archive into staging and commits it as a model; returns the answer as
        (status, JSON object, log detail) once every staging file of the request is removed."""
        s = self.settings
        out, zip_path = s.store.staging_file(".zip")
        staged = None
        try:
            with out:
                left = length
                while left > 0:
                    chunk = self.rfile.read(min(left, 1 << 16))
                    if not chunk:
                        break
                    out.write(chunk)
                    left -= len(chunk)
            if left:
                self.close_connection = True
                return refusal(400, "Архив пришёл не полностью: %d байт из %d." % (length - left, length))
            staged = s.store.staging_dir()
            try:
                files = zip_intake.unpack(zip_path, staged, s.limits)
            except zip_intake.ZipRefused as exc:
                return refusal(400, str(exc), detail="refused: %s" % exc)
            obj = main_obj(files, name)
            if obj is None:
                return refusal(422, "В архиве нет OBJ-файла.")
            record = s.store.commit("upload", staged, self.model_meta(name, files, obj, zipBytes=length),
                                    self.view_base())
            staged = None
            return (201, {"editorUrl": record["editorUrl"], "id": record["id"], "name": name,
                          "files": len(files)},
                    "name=%s id=%s files=%d zip=%d bytes" % (name, record["id"], len(files), length))
        finally:
            os.unlink(zip_path)
            if staged:
                shutil.rmtree(staged, ignore_errors=True)

    def view_base(self):
        # the test certificates carry the name localhost
        if self.settings.tls:
            return "https://localhost:%d/view/" % self.settings.port
        return "http://127.0.0.1:%d/view/" % self.settings.port

    def model_meta(self, name, files, obj, **extra):
        return dict(extra, name=name, obj=obj, bytes=sum(n for _, n in files),
                    files=[{"name": f, "bytes": n} for f, n in files])

    # ---- local bridge push --------------------------------------------------------------------

    def push(self):
        s = self.settings
        length = self.content_length()
        if length is None or length > PUSH_BODY_LIMIT:
            self.close_connection = True
            return self.send_error_json(413 if length else 411, "push body missing or too large")
        body = self.rfile.read(length)
        if not self.content_type_is("application/json"):
            return self.send_error_json(415, "push expects application/json")
        planned = s.take_planned_push_failure()
        if planned:
            return self.send_error_json(404, "planned push failure %d of %d" % (planned, s.fail_pushes))
        try:
            folder = json.loads(body.decode("utf-8")).get("folder")
        except (UnicodeDecodeError, ValueError, AttributeError):
            return self.send_error_json(400, "push body is not a JSON object")
        try:
            linux = winpath.to_linux(folder, s.wine_prefix)
            winpath.check_allowed(linux, s.allowed_roots)
        except winpath.WinPathRefused as exc:
            return self.send_error_json(exc.status, str(exc), detail="folder=%s refused: %s" % (folder, exc))
        if not os.path.isdir(linux):
            return self.send_error_json(404, "folder not found", detail="folder=%s -> %s missing" % (folder, linux))
        status, answer, detail = self.store_push(folder, linux)
        if status == 204:
            return self.send_no_content(detail=detail)
        self.send_json(status, answer, detail)

    def store_push(self, folder, linux):
        """Copies the export folder into staging and commits it as a model; returns the answer as
        (status, JSON object, log detail) once the staging folder of a refused push is removed."""
        s = self.settings
        staged = s.store.staging_dir()
        try:
            files, skipped = push_intake.copy_export(linux, staged, s.allowed_roots, s.limits)
            name = os.path.basename(linux.rstrip("/")) or "model"
            obj = main_obj(files, name)
            if obj is None:
                return refusal(422, "no OBJ file in the folder", detail="folder=%s" % folder)
            record = s.store.commit("push", staged, self.model_meta(name, files, obj, folder=folder,
                                                                    linuxFolder=linux),
                                    self.view_base())
            staged = None
            return (204, None, "folder=%s id=%s files=%d%s" % (
                folder, record["id"], len(files), " skipped=%d" % skipped if skipped else ""))
        except push_intake.PushRefused as exc:
            return refusal(exc.status, str(exc))
        finally:
            if staged:
                shutil.rmtree(staged, ignore_errors=True)

    # ---- pages and files ----------------------------------------------------------------------

    def view_page(self, model_id):
        rec = self.settings.store.record(model_id)
        if rec is None:
            return self.send_error_json(404, "Модель не найдена.")
        template = os.path.join(self.settings.web_dir, "view.html")
        if not os.path.isfile(template):
            return self.send_body(503, "The 3D page is not built: run devservice/build-web.sh\n".encode(),
                                  "text/plain; charset=utf-8")
        with open(template, encoding="utf-8") as f:
            page = f.read()
        config = {"id": rec["id"], "name": rec["name"], "kind": rec["kind"],
                  "obj": "/files/%s/%s" % (rec["id"], quote(rec["obj"])),
                  "filesBase": "/files/%s/" % rec["id"]}
        # JSON inside a <script> element: no '<' may close it early.
        blob = json.dumps(config, ensure_ascii=False).replace("<", "\\u003c").replace(">", "\\u003e")
        page = page.replace("{{TITLE}}", html.escape(rec["name"])).replace("{{CONFIG}}", blob)
        self.send_body(200, page.encode("utf-8"), "text/html; charset=utf-8",
                       {"Content-Security-Policy": VIEW_PAGE_POLICY}, detail=rec["id"])

    def model_file(self, rest):
        model_id, _, rel = rest.partition("/")
        path = self.settings.store.model_file(model_id, unquote(rel, errors="strict") if rel else "")
        if path is None:
            return self.send_error_json(404, "Файл не найден.")
        ctype = SAFE_TYPES.get(os.path.splitext(path)[1].lower(), "application/octet-stream")
        self.send_file(path, ctype, {"Content-Security-Policy": "default-src 'none'; sandbox",
                                     "Cache-Control": "no-store"})

    def static_file(self, rel):
        parts = unquote(rel).split("/")
        path = resolve_inside(self.settings.web_dir, parts) if os.path.isdir(self.settings.web_dir) else None
        if path is None or not os.path.isfile(path):
            return self.send_error_json(404, "Файл не найден.")
        ext = os.path.splitext(path)[1].lower()
        self.send_file(path, STATIC_TYPES.get(ext) or mimetypes.guess_type(path)[0] or "application/octet-stream")

    def send_file(self, path, ctype, extra=None):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(size))
        self.send_header("X-Content-Type-Options", "nosniff")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            with open(path, "rb") as f:
                shutil.copyfileobj(f, self.wfile, 1 << 16)
        self.log_line(200, "%d bytes" % size)

    def index_page(self):
        rows = []
        for rec in reversed(self.settings.store.records()):
            rows.append('<li><a href="/view/%s">%s</a> — %s, %d файл(ов), %s</li>' % (
                html.escape(rec["id"]), html.escape(rec["name"]), rec["kind"], len(rec["files"]),
                html.escape(rec["receivedAt"])))
        body = ("<!doctype html><meta charset=utf-8><title>VIMO dev service</title>"
                "<h1>Полученные модели</h1><ul>%s</ul>" % ("".join(rows) or "<li>пока ничего</li>"))
        self.send_body(200, body.encode("utf-8"), "text/html; charset=utf-8")


def printable(text):
    """A log line's text with every non-printable character escaped, so that what a client sends
    can neither break the line nor drive the terminal."""
    return "".join(c if c.isprintable() else c.encode("unicode_escape").decode("ascii") for c in text)


class DevServer(ThreadingHTTPServer):
    daemon_threads = True
    tls = None  # an ssl.SSLContext when the service speaks TLS

    def finish_request(self, request, client_address):
        if self.tls is None:
            return super().finish_request(request, client_address)
        # the handshake runs on the connection's own thread, never holding up the others
        request.settimeout(30)
        try:
            secure = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        secure.settimeout(None)
        try:
            super().finish_request(secure, client_address)
        finally:
            secure.close()

    def handle_error(self, request, client_address):
        exc = sys.exc_info()[1]
        if isinstance(exc, (ConnectionError, TimeoutError)):
            return  # the client went away mid-request
        super().handle_error(request, client_address)


class DevServer6(DevServer):
    address_family = socket.AF_INET6

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()


class LoopbackServers:
    """The service on 127.0.0.1 and on ::1, one port for both: Windows tries ::1 first for
    localhost, and a client that finds nobody there loses about 2 s to refused retries."""

    def __init__(self, servers):
        self.servers = servers

    def serve_forever(self):
        for extra in self.servers[1:]:
            threading.Thread(target=extra.serve_forever, daemon=True).start()
        self.servers[0].serve_forever()

    def server_close(self):
        for server in self.servers:
            server.server_close()


def make_server(settings, port, tls_files=None):
    """Binds 127.0.0.1 and ::1 only: received models are served to this machine and to nobody
    else. tls_files: (certificate, key) to speak TLS."""
    handler = type("BoundHandler", (Handler,), {"settings": settings})
    context = None
    if tls_files:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(*tls_files)
    for attempt in range(20):
        servers = [DevServer(("127.0.0.1", port), handler)]
        try:
            servers.append(DevServer6(("::1", servers[0].server_address[1]), handler))
            break
        except OSError as exc:
            if exc.errno == errno.EADDRNOTAVAIL:  # a machine without IPv6
                break
            servers[0].server_close()
            if port != 0 or attempt == 19:
                raise  # a free port on 127.0.0.1 may be taken on ::1: then another one
    for server in servers:
        server.tls = context
    settings.port = servers[0].server_address[1]
    settings.tls = context is not None
    settings.ipv6 = len(servers) == 2
    return LoopbackServers(servers)
