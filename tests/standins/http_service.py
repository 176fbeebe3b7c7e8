#!/usr/bin/env python3
"""Loopback stand-in for the 3D service and the local bridge (test code, standard library only).

Every request is recorded in <state>/requests/ as NNNN.head (the request line and headers
exactly as received), NNNN.body (the body bytes), NNNN.json (method, path, decoded query,
headers, body size, what arrived) and, for a ZIP body, NNNN.zip.txt ("valid" and one entry
name per line, or "invalid: <reason>") and NNNN.intake.txt (what the development service's
intake unpacks from it).

How to answer is read afresh for every request from <state>/answer.json (see README.md):
  {"status": 201, "body": "...", "delay_ms": 0, "mode": "normal",
   "by_path": {"/api/vimo/push": {"status": 204, "body": ""}}}
mode: normal | discard (body counted, not kept) | endless (the body never ends) |
      close_mid_upload (the connection is reset after half of the declared body) |
      drip (the answer's body comes one byte every drip_ms and never completes) |
      reset_after_body (the whole body is read, then the connection is reset: no answer) |
      close_after_body (the whole body is read, then the connection is closed: no answer) |
      kill_gateway_after_body (the whole body is read and recorded, then the worker processes
      of the gateway in front of the service are killed, whose master's pid the file
      gateway_pid_file (a Linux path) holds: the client's connection breaks with no answer).
body_delay_ms: the answer's head goes at once, its body that much later.
headers: more header lines of the answer, [["Proxy-Authenticate", "NTLM"], ...].
read_bytes_per_s: the body is read no faster than that (a slow uplink, or a slow service).
stall_after, stall_ms: after that many body bytes the service stops reading for stall_ms, then
      reads on (a write of the client blocks meanwhile once the socket's buffers are full).

With --tls CERT KEY every connection speaks TLS with that certificate; a client that refuses
the certificate leaves no record at all.
"""
import argparse
import io
import json
import os
import signal
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))), "devservice"))
from vimodev import zip_intake  # noqa: E402

REASONS = {0: "Zero", 200: "OK", 201: "Created", 204: "No Content", 199: "Early",
           300: "Multiple Choices", 400: "Bad Request", 401: "Unauthorized",
           403: "Forbidden", 404: "Not Found", 407: "Proxy Authentication Required",
           413: "Payload Too Large", 429: "Too Many Requests", 500: "Internal Server Error",
           502: "Bad Gateway", 503: "Service Unavailable", 504: "Gateway Timeout"}
DEFAULT_ANSWER = {"status": 200, "body": "{}", "delay_ms": 0, "mode": "normal"}


class Service(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None  # an ssl.SSLContext when the service speaks TLS

    def finish_request(self, request, client_address):
        if self.tls is None:
            return super().finish_request(request, client_address)
        # the handshake runs on the connection's own thread, never holding up the others
        request.settimeout(30)
        try:
            secure = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            print("tls handshake failed: %s" % error, flush=True)
            return
        secure.settimeout(None)
        try:
            super().finish_request(secure, client_address)
        finally:
            try:
                secure.shutdown(socket.SHUT_WR)
            except OSError:
                pass
            secure.close()

    def __init__(self, address, state_dir):
        super().__init__(address, Handler)
        self.state_dir = state_dir
        self.requests_dir = os.path.join(state_dir, "requests")
        os.makedirs(self.requests_dir, exist_ok=True)
        self.lock = threading.Lock()

    def next_number(self):
        """Numbers follow the files present, so a test may empty the folder between cases."""
        with self.lock:
            os.makedirs(self.requests_dir, exist_ok=True)
            existing = [int(n[:4]) for n in os.listdir(self.requests_dir) if n[:4].isdigit()]
            number = max(existing, default=0) + 1
            open(os.path.join(self.requests_dir, "%04d.head" % number), "wb").close()
            return number

    def answer_for(self, path):
        answer = dict(DEFAULT_ANSWER)
        try:
            with open(os.path.join(self.state_dir, "answer.json"), encoding="utf-8") as f:
                configured = json.load(f)
        except (OSError, ValueError):
            configured = {}
        by_path = configured.pop("by_path", {})
        answer.update(configured)
        answer.update(by_path.get(path, {}))
        return answer


class Handler(socketserver.BaseRequestHandler):
    def read_head(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(65536)
            if not chunk:
                return None, b""
            data += chunk
        end = data.index(b"\r\n\r\n") + 4
        return data[:end], data[end:]

    def read_body(self, first, length, keep, limit=None, rate=0, stall_after=None, stall_ms=0):
        """Reads length bytes (or up to limit), at most rate bytes a second when rate is set,
        pausing stall_ms once stall_after bytes are in; returns (kept bytes, count received)."""
        want = length if limit is None else min(length, limit)
        kept = bytearray(first[:want]) if keep else bytearray()
        count = min(len(first), want)
        buffer = bytearray(1 << 20)
        view = memoryview(buffer)
        # a slow reader takes a tenth of a second's worth at a time
        piece = len(buffer) if rate <= 0 else max(1, min(len(buffer), rate // 10))
        started = time.time()
        while count < want:
            if stall_after is not None and count >= stall_after:
                time.sleep(stall_ms / 1000.0)
                stall_after = None
            step = min(piece, want - count)
            if stall_after is not None:
                step = min(step, stall_after - count)
            try:
                n = self.request.recv_into(view, step)
            except OSError:
                break  # the client gave up, as a cancelled upload does
            if n == 0:
                break
            if keep:
                kept += view[:n]
            count += n
            if rate > 0:
                ahead = count / rate - (time.time() - started)
                if ahead > 0:
                    time.sleep(ahead)
        return bytes(kept), count

    def handle(self):
        head, rest = self.read_head()
        if head is None:
            return
        lines = head[:-4].split(b"\r\n")
        method, target, _ = (lines[0].decode("latin-1").split(" ", 2) + ["", ""])[:3]
        headers = []
        for line in lines[1:]:
            name, _, value = line.decode("latin-1").partition(":")
            headers.append([name, value.strip()])
        lengths = [v for n, v in headers if n.lower() == "content-length"]
        length = int(lengths[0]) if lengths else 0
        path, _, query = target.partition("?")
        answer = self.server.answer_for(path)
        mode = answer.get("mode", "normal")

        limit = None
        if mode == "close_mid_upload":
            limit = max(1, length // 2)
        stall_after = answer.get("stall_after")
        body, received = self.read_body(rest, length, keep=(mode != "discard"), limit=limit,
                                        rate=int(answer.get("read_bytes_per_s", 0)),
                                        stall_after=None if stall_after is None else int(stall_after),
                                        stall_ms=float(answer.get("stall_ms", 0)))

        number = self.server.next_number()
        base = os.path.join(self.server.requests_dir, "%04d" % number)
        record = {
            "method": method, "target": target, "path": path,
            "query": {k: v for k, v in urllib.parse.parse_qsl(query, keep_blank_values=True)},
            "raw_query": query, "headers": headers, "declared_length": length,
            "received_length": received, "mode": mode,
        }
        if mode != "discard":
            with open(base + ".body", "wb") as f:
                f.write(body)
            if path.endswith("/upload") or body[:2] == b"PK":
                with open(base + ".zip.txt", "w", encoding="utf-8") as f:
                    f.write(describe_zip(body))
                with open(base + ".intake.txt", "w", encoding="utf-8") as f:
                    f.write(describe_intake(body))
        with open(base + ".head", "wb") as f:
            f.write(head)
        with open(base + ".json.tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False, indent=1)
        os.replace(base + ".json.tmp", base + ".json")

        if mode in ("close_mid_upload", "reset_after_body"):
            # a reset, not an orderly close: the client sees the connection break
            self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return
        if mode == "close_after_body":
            self.request.shutdown(socket.SHUT_RDWR)
            return
        if mode == "kill_gateway_after_body":
            kill_workers(answer.get("gateway_pid_file", ""))
            return
        time.sleep(float(answer.get("delay_ms", 0)) / 1000.0)
        if mode == "drip":
            self.send_drip(answer)
            return
        self.send_answer(answer, endless=(mode == "endless"))

    def send_answer(self, answer, endless):
        status = int(answer.get("status", 200))
        body = answer.get("body", "").encode("utf-8")
        head = "HTTP/1.1 %03d %s\r\n" % (status, REASONS.get(status, "Status"))
        head += "Content-Type: %s\r\n" % answer.get("content_type", "application/json")
        for name, value in answer.get("headers", []):
            head += "%s: %s\r\n" % (name, value)
        if not endless and status != 204:
            head += "Content-Length: %d\r\n" % len(body)
        head += "Connection: close\r\n\r\n"
        try:
            body_delay = float(answer.get("body_delay_ms", 0)) / 1000.0
            if body_delay > 0:
                self.request.sendall(head.encode("latin-1"))
                time.sleep(body_delay)
                head = ""
            self.request.sendall(head.encode("latin-1") + (b"" if status == 204 else body))
            if endless:
                padding = b" " * 65536
                deadline = time.time() + 120
                while time.time() < deadline:
                    self.request.sendall(padding)
        except OSError:
            pass  # the client went away, as it should from an endless body


    def send_drip(self, answer):
        """Headers at once, then the body one byte every drip_ms: each read gets something
        in time, the whole answer never comes (at most 120 s)."""
        status = int(answer.get("status", 200))
        body = answer.get("body", "").encode("utf-8") + b" " * 100000
        head = "HTTP/1.1 %03d %s\r\n" % (status, REASONS.get(status, "Status"))
        head += "Content-Type: %s\r\n" % answer.get("content_type", "application/json")
        head += "Content-Length: %d\r\nConnection: close\r\n\r\n" % len(body)
        pause = float(answer.get("drip_ms", 1000)) / 1000.0
        deadline = time.time() + 120
        try:
            self.request.sendall(head.encode("latin-1"))
            for i in range(len(body)):
                if time.time() > deadline:
                    break
                self.request.sendall(body[i:i + 1])
                time.sleep(pause)
        except OSError:
            pass  # the client went away at its deadline


def kill_workers(pid_file):
    """SIGKILL to every child of the process whose pid the file holds (a gateway's master
    process, which starts a new worker by itself)."""
    try:
        with open(pid_file) as f:
            master = int(f.read().split()[0])
    except (OSError, ValueError, IndexError) as error:
        print("no gateway to cut: %s" % error, flush=True)
        return
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        # the command name may hold spaces and parentheses: the fields count from its end
        state_and_parent = stat[stat.rindex(")") + 2:].split()
        if int(state_and_parent[1]) == master:
            try:
                os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass


def describe_zip(body):
    try:
        with zipfile.ZipFile(io.BytesIO(body)) as archive:
            bad = archive.testzip()
            if bad is not None:
                return "invalid: bad CRC in %s\n" % bad
            # sorted: the order in which tar.exe meets a folder's entries is the file system's
            return "valid\n" + "".join(name + "\n" for name in sorted(archive.namelist()))
    except (zipfile.BadZipFile, ValueError, OSError) as error:
        return "invalid: %s\n" % error


def describe_intake(body):
    """What the development service's intake unpacks from the archive: "taken" and one relative
    path per file, sorted, or "refused: <text>"."""
    with tempfile.TemporaryDirectory(prefix="vimo-intake-") as scratch:
        archive = os.path.join(scratch, "upload.zip")
        with open(archive, "wb") as f:
            f.write(body)
        try:
            files = zip_intake.unpack(archive, os.path.join(scratch, "model"),
                                      zip_intake.Limits(10000, 1 << 31))
        except zip_intake.ZipRefused as refused:
            return "refused: %s\n" % refused
        return "taken\n" + "".join(path + "\n" for path, _ in sorted(files))


def tls_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", required=True)
    parser.add_argument("--host", default="127.0.0.1",
                        help="the address to listen on (the bench's emulated link uses its own)")
    parser.add_argument("--port", type=int, default=0, help="0: any free port")
    parser.add_argument("--port-file", help="written once the service listens")
    parser.add_argument("--max-lifetime", type=float, default=1800,
                        help="seconds; the service ends by itself after this long")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                        help="serve TLS with this certificate and key (PEM files)")
    args = parser.parse_args()

    service = Service((args.host, args.port), args.state_dir)
    if args.tls:
        service.tls = tls_context(*args.tls)
    port = service.server_address[1]
    if args.port_file:
        with open(args.port_file + ".tmp", "w") as f:
            f.write("%d\n" % port)
        os.replace(args.port_file + ".tmp", args.port_file)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=service.shutdown).start())
    threading.Timer(args.max_lifetime, service.shutdown).start()
    print("listening on %s:%d" % (args.host, port), flush=True)
    service.serve_forever()
    service.server_close()
    os._exit(0)


if __name__ == "__main__":
    main()
