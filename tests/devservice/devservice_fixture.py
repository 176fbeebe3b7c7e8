"""Shared pieces of the development service tests: the service as a child process, raw HTTP
requests, a small textured cube and a minimal PNG reader/writer (standard library only)."""
import http.client
import io
import json
import os
import re
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SERVICE = os.path.join(ROOT, "devservice", "vimo_devservice.py")
BUILT_PAGE = os.path.join(ROOT, "devservice", "web", "dist")
# Protocol tests need no npm build: a template with the page's two placeholders stands in.
TEMPLATE = '<title>{{TITLE}}</title><script id="vimo-config" type="application/json">{{CONFIG}}</script>'


class Service:
    """Runs vimo_devservice.py on a free loopback port with a fresh store; use as a context manager.
    web_dir: the built page to serve; by default a bare template. tls_ca: a root certificate
    (PEM) that requests trust, for a service started with --tls."""

    def __init__(self, *args, store=None, web_dir=None, tls_ca=None):
        self.tmp = tempfile.mkdtemp(prefix="vimo-devservice-test-")
        self.store = store or os.path.join(self.tmp, "store")
        if web_dir is None:
            web_dir = os.path.join(self.tmp, "web")
            os.makedirs(web_dir)
            with open(os.path.join(web_dir, "view.html"), "w", encoding="utf-8") as f:
                f.write(TEMPLATE)
        self.args = list(args) + ["--web-dir", web_dir]
        self.proc = None
        self.port = None
        self.output = []
        self.tls = ssl.create_default_context(cafile=tls_ca) if tls_ca else None

    def __enter__(self):
        self.proc = subprocess.Popen(
            [sys.executable, SERVICE, "--port", "0", "--store", self.store] + self.args,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, encoding="utf-8")
        first = self.proc.stdout.readline()
        self.output.append(first)
        m = re.search(r"https?://127\.0\.0\.1:(\d+)", first)
        if not m:
            self.proc.kill()
            raise RuntimeError("service did not start: " + first + self.proc.stdout.read())
        self.port = int(m.group(1))
        return self

    def __exit__(self, *exc):
        self.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            rest, _ = self.proc.communicate(timeout=10)
            self.output.append(rest)
        self.proc = None

    def log(self):
        return "".join(self.output)

    def request(self, method, path, body=None, headers=None, host=None, address="127.0.0.1"):
        """One request on a new connection to address; returns (status, headers dict, body bytes).
        With TLS the certificate is checked for the name localhost."""
        if self.tls:
            conn = http.client.HTTPSConnection("localhost", self.port, timeout=20, context=self.tls)
        else:
            conn = http.client.HTTPConnection(address, self.port, timeout=20)
        try:
            conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            conn.putheader("Host", host or "localhost:%d" % self.port)
            for k, v in (headers or {}).items():
                conn.putheader(k, v)
            if body is not None:
                conn.putheader("Content-Length", str(len(body)))
            conn.endheaders(body)
            resp = conn.getresponse()
            return resp.status, {k.lower(): v for k, v in resp.getheaders()}, resp.read()
        finally:
            conn.close()

    def upload(self, name_query, zip_bytes, key=None, content_type="application/zip"):
        """POSTs like the plug-in: the query value is passed already percent-encoded."""
        headers = {"Content-Type": content_type}
        if key is not None:
            headers["Authorization"] = "Bearer " + key
        status, _, body = self.request("POST", "/api/vimo/upload?name=" + name_query, zip_bytes, headers)
        return status, (json.loads(body.decode("utf-8")) if body else None)

    def push(self, folder, content_type="application/json; charset=utf-8", raw=None):
        body = raw if raw is not None else json.dumps({"folder": folder}, ensure_ascii=False).encode("utf-8")
        status, _, answer = self.request("POST", "/api/vimo/push", body, {"Content-Type": content_type})
        return status, answer

    def received(self):
        status, _, body = self.request("GET", "/api/vimo/received")
        assert status == 200, status
        return json.loads(body.decode("utf-8"))["received"]


# ---- PNG ------------------------------------------------------------------------------------

def png_bytes(width, height, pixel):
    """An 8-bit RGB PNG; pixel(x, y) gives (r, g, b)."""
    raw = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def read_png(path):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG (what Chromium's screenshots are);
    returns (width, height, rows of (r, g, b) tuples)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        payload = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", payload)
        elif kind == b"IDAT":
            idat += payload
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


# ---- a textured cube --------------------------------------------------------------------------

RED, GREEN = (220, 30, 30), (30, 200, 40)


def checker(x, y):
    return RED if ((x // 8) + (y // 8)) % 2 == 0 else GREEN


def cube_files(name="cube", texture_ref="cube_tex.png", texture_file="cube_tex.png"):
    """{file name: bytes} of a unit cube whose one material is white and carries a red/green checker
    texture, so its colours on screen can only come from the texture."""
    v = [(x, y, z) for x in (-0.5, 0.5) for y in (-0.5, 0.5) for z in (-0.5, 0.5)]
    faces = [(2, 4, 3, 1), (7, 8, 6, 5), (5, 6, 2, 1), (4, 8, 7, 3), (3, 7, 5, 1), (6, 8, 4, 2)]  # outward, CCW
    obj = ["# textured cube", "mtllib %s.mtl" % name, "o %s" % name]
    obj += ["v %g %g %g" % p for p in v]
    obj += ["vt 0 0", "vt 1 0", "vt 1 1", "vt 0 1"]
    obj += ["usemtl checker"]
    obj += ["f " + " ".join("%d/%d" % (idx, t + 1) for t, idx in enumerate(f)) for f in faces]
    mtl = ["newmtl checker", "Ka 1 1 1", "Kd 1 1 1", "Ks 0 0 0", "map_Kd " + texture_ref]
    return {name + ".obj": ("\n".join(obj) + "\n").encode(),
            name + ".mtl": ("\n".join(mtl) + "\n").encode("utf-8"),
            texture_file: png_bytes(32, 32, checker)}


def zip_of(entries):
    """entries: {archive name: bytes}, names written exactly as given (backslashes, '..' included)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries.items():
            info = zipfile.ZipInfo(name)
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return buf.getvalue()
