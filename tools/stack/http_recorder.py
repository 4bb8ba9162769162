#!/usr/bin/env python3
"""Recording HTTP/1.x server for tests (standard library only).

Every request is kept in DIR/requests/ as NNNNNN.raw (the bytes as received: request line, headers,
body with its framing) and NNNNNN.body (the body, chunked transfer decoded), and summarised as one
JSON line in DIR/requests.jsonl. Both are written before the response goes out, so a client that has
its response can read its request.

Responses: DIR/responses.json maps a path (without query) to {"status": 200, "body_file": "...",
"content_type": "..."}; it is read on every request, so a test changes it while the server runs.
A path without an entry is served from the static folder (--root) for GET and HEAD, else 404.

Holds (for tests of loads that must not end yet): each DIR/holds/*.json, {"path": P}, holds the answer
to every request for P (without query) for as long as the file is there (at most HOLD_LIMIT seconds);
the request is recorded before it waits.
The chosen port is written to DIR/http.port once the server listens.
"""

import argparse
import base64
import json
import mimetypes
import os
import socketserver
import threading
import time
import urllib.parse

MAX_LINE = 65536
# The longest a hold keeps a request waiting.
HOLD_LIMIT = 120


class Recorder:
    def __init__(self, folder):
        self.folder = folder
        self.requests = os.path.join(folder, "requests")
        os.makedirs(self.requests, exist_ok=True)
        self.lock = threading.Lock()
        self.count = 0

    def record(self, raw, body, method, target, version, headers):
        with self.lock:
            self.count += 1
            stem = os.path.join(self.requests, "%06d" % self.count)
            for suffix, data in ((".body", body), (".raw", raw)):
                with open(stem + suffix + ".part", "wb") as f:
                    f.write(data)
                os.rename(stem + suffix + ".part", stem + suffix)
            url = urllib.parse.urlsplit(target)
            entry = {
                "index": self.count,
                "method": method,
                "target": target,
                "path": url.path,
                "query": url.query,
                "version": version,
                "headers": headers,
                "body_base64": base64.b64encode(body).decode("ascii"),
            }
            with open(os.path.join(self.folder, "requests.jsonl"), "a") as f:
                f.write(json.dumps(entry) + "\n")

    def held(self, path):
        """Whether a file of DIR/holds holds the answers for `path`."""
        holds = os.path.join(self.folder, "holds")
        try:
            entries = sorted(e for e in os.listdir(holds) if e.endswith(".json"))
        except FileNotFoundError:
            return False
        for entry in entries:
            try:
                with open(os.path.join(holds, entry)) as f:
                    hold = json.load(f)
            except (OSError, ValueError):
                continue
            if isinstance(hold, dict) and hold.get("path") == path:
                return True
        return False

    def hold(self, path):
        """Waits while DIR/holds holds the answers for `path`, at most HOLD_LIMIT seconds."""
        deadline = time.monotonic() + HOLD_LIMIT
        while self.held(path) and time.monotonic() < deadline:
            time.sleep(0.05)

    def response_for(self, path):
        try:
            with open(os.path.join(self.folder, "responses.json")) as f:
                table = json.load(f)
        except FileNotFoundError:
            return None
        return table.get(path)


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        while self.one_request():
            pass

    def read_line(self, raw):
        line = self.rfile.readline(MAX_LINE)
        raw += line
        return line

    def read_request(self):
        """Reads one request and records it: (method, target, version, lower-cased headers, body);
        None at the end of the connection or after a bad request line (answered 400)."""
        raw = bytearray()
        line = self.read_line(raw)
        if not line:
            return None
        parts = line.decode("latin-1").rstrip("\r\n").split(" ")
        if len(parts) != 3:
            self.reply(400, b"bad request line\n", "text/plain", "HTTP/1.0", False)
            return None
        method, target, version = parts
        headers = []
        while True:
            line = self.read_line(raw)
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            headers.append([name, value.strip()])
        lower = {name.lower(): value for name, value in headers}
        if lower.get("expect", "").lower() == "100-continue":
            self.wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        body = self.read_body(raw, lower)
        self.server.recorder.record(bytes(raw), body, method, target, version, headers)
        return method, target, version, lower, body

    def one_request(self):
        request = self.read_request()
        if request is None:
            return False
        method, target, version, lower, body = request
        keep = version == "HTTP/1.1" and lower.get("connection", "").lower() != "close"
        self.server.recorder.hold(urllib.parse.urlsplit(target).path)
        path = urllib.parse.unquote(urllib.parse.urlsplit(target).path)
        canned = self.server.recorder.response_for(urllib.parse.urlsplit(target).path)
        if canned is not None:
            with open(canned["body_file"], "rb") as f:
                data = f.read()
            self.reply(canned.get("status", 200), data, canned.get("content_type", "text/plain"), version, keep)
        elif method in ("GET", "HEAD") and self.static_file(path):
            file = self.static_file(path)
            with open(file, "rb") as f:
                data = f.read()
            kind = mimetypes.guess_type(file)[0] or "application/octet-stream"
            self.reply(200, b"" if method == "HEAD" else data, kind, version, keep)
        else:
            self.reply(404, b"not found\n", "text/plain", version, keep)
        return keep

    def read_body(self, raw, lower):
        if "chunked" in lower.get("transfer-encoding", "").lower():
            body = bytearray()
            while True:
                size = int(self.read_line(raw).split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.read_line(raw) not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(body)
                chunk = self.rfile.read(size)
                raw += chunk
                body += chunk
                self.read_line(raw)
        length = int(lower.get("content-length", "0") or "0")
        body = self.rfile.read(length) if length else b""
        raw += body
        return body

    def static_file(self, path):
        root = os.path.realpath(self.server.root)
        file = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if os.path.isdir(file):
            file = os.path.join(file, "index.html")
        if (file == root or file.startswith(root + os.sep)) and os.path.isfile(file):
            return file
        return None

    def reply(self, status, data, content_type, version, keep, extra=None):
        reason = {200: "OK", 201: "Created", 204: "No Content", 302: "Found", 400: "Bad Request",
                  401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 413: "Payload Too Large",
                  500: "Internal Server Error", 503: "Service Unavailable"}.get(status, "Status")
        head = "%s %d %s\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: %s\r\n" % (
            "HTTP/1.1" if version == "HTTP/1.1" else "HTTP/1.0", status, reason, content_type, len(data),
            "keep-alive" if keep else "close")
        for key, value in (extra or {}).items():
            head += "%s: %s\r\n" % (key, value)
        self.wfile.write((head + "\r\n").encode("latin-1") + data)
        self.wfile.flush()


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    server = Server(("127.0.0.1", args.port), Handler)
    server.recorder = Recorder(args.dir)
    server.root = args.root
    port_file = os.path.join(args.dir, "http.port")
    with open(port_file + ".part", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
