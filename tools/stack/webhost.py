#!/usr/bin/env python3
"""The lesson web host for the local stack (standard library only).

    webhost.py --dir DIR --accounts FILE

FILE (JSON, private to its owner) lists the run's accounts:
    {"autopilot": false, "lecturer": "teacher",
     "accounts": [{"name": "teacher", "password": "...", "id": 1}, ...]}

Every account gets two origins on 127.0.0.1, each on a free port: its web origin (pages, the API
calls, the recorded lesson) and its sign-on origin ("/sso/login"). DIR/webhost.json maps each account
to {"web": "http://127.0.0.1:P", "sso": "http://127.0.0.1:Q"} once every origin listens. An
account's password is served only by its own two origins ("/lesson/account.json").

Every request is recorded as http_recorder.py records it (DIR/requests.jsonl, DIR/requests/). Uploads
are stored as DIR/uploads/<uuid>/<file name>, after the uuid and the file name are checked.

Holds (for tests of slow pages): each DIR/holds/*.json, {"account": A, "path": P, "page": Q,
"seconds": S}, holds the answer to every request of account A's origins for path P made by the page Q
(the path of its Referer; any page without "page"): for S seconds, or, without "seconds", for as long
as the file is there (at most HOLD_LIMIT seconds). The environment variable MELNO_WEBHOST_HOLDS, a
JSON list of such objects, gives holds from the start.

Autopilot (when FILE says so): the pages poll "/autopilot/next" for the commands a test put in
DIR/autopilot/<account>.<web|sso>/queue/ (one JSON file each, taken in name order) and post what they
did to "/autopilot/report", appended to DIR/autopilot/<account>.<web|sso>.jsonl.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import http_recorder  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
MAX_BODY = 256 * 1024 * 1024
# An upload's uuid names its folder: a plain name only.
UUID_PATTERN = re.compile(r"^[A-Za-z0-9_-]{1,80}$")
LESSON_NAME = "lesson"
# The longest a hold without "seconds" keeps a request waiting.
HOLD_LIMIT = 120

# Pages by path: (origin kind, file in PAGES, title of a placeholder). Nothing else of PAGES is
# reachable except the shared scripts below.
PAGE_TABLE = {
    "/sso/login": ("sso", "sso.html", None),
    "/ds/ds/index/index.do": ("web", "index.html", None),
    "/ds/im/im/livechat.do": ("web", "livechat.html", None),
    "/ds/mp/musicpaper/search4client.do": ("web", "scores.html", None),
    "/ds/ds/uploading/searchbyuploading.do": ("web", "placeholder.html", "Uploads"),
    "/ds/ds/setting/basesetting.do": ("web", "placeholder.html", "Settings"),
    "/ds/ds/search/index.do": ("web", "placeholder.html", "Search"),
}
SCRIPTS = {"/pages/common.js": "common.js"}

JOURNAL = {
    "/ds/cm/teachingjournal/lecturerenterclass.do",
    "/ds/cm/teachingjournal/lecturerleaveclass.do",
    "/ds/cm/learningjournal/studententerclass.do",
    "/ds/cm/learningjournal/studentleaveclass.do",
}
UPLOADS = {"/ds/ds/uploading/upload.do", "/ds/ds/uploading/uploadm3u8.do"}
UPLOAD_FOLLOW_UPS = {
    "/ds/ds/uploading/uploadSuccess.do",
    "/ds/ds/uploading/uploadfailed.do",
    "/ds/ds/uploading/cancelUpload.do",
}
SCORE_CALLS = {
    "/ds/mp/usercollectopern/add.do",
    "/ds/mp/usercollectopern/remove.do",
    "/ds/mp/musicpaperpraise/add.do",
    "/ds/mp/musicpaperpraise/remove.do",
}
STATIC_TYPES = {".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t", ".png": "image/png"}


def plain_name(name):
    """True for a file name that stays inside its folder: no separator, not "." or "..", no NUL."""
    return bool(name) and name not in (".", "..") and not any(c in name for c in "/\\\0") and len(name) <= 255


def parse_multipart(body, content_type):
    """The parts of a multipart/form-data body: {name: (filename or None, bytes)}."""
    match = re.search(r'boundary="?([^";]+)"?', content_type or "")
    if not match:
        raise ValueError("no boundary")
    delimiter = b"--" + match.group(1).encode("latin-1")
    parts = {}
    for chunk in body.split(delimiter)[1:]:
        if chunk.startswith(b"--"):
            break
        chunk = chunk[2:] if chunk.startswith(b"\r\n") else chunk
        head, sep, data = chunk.partition(b"\r\n\r\n")
        if not sep:
            raise ValueError("a part without a head")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        disposition = ""
        for line in head.decode("latin-1").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                disposition = line
        name = re.search(r'\bname="([^"]*)"', disposition)
        filename = re.search(r'\bfilename="([^"]*)"', disposition)
        if not name:
            raise ValueError("a part without a name")
        parts[name.group(1)] = (filename.group(1) if filename else None, data)
    return parts


class Site:
    """What every origin shares: the accounts, the folders, the request record."""

    def __init__(self, folder, config):
        self.folder = folder
        self.config = config
        self.recorder = http_recorder.Recorder(folder)
        self.www = os.path.join(folder, "www")
        self.uploads = os.path.join(folder, "uploads")
        self.autopilot = os.path.join(folder, "autopilot")
        self.holds = os.path.join(folder, "holds")
        self.queue_lock = threading.Lock()
        self.origins = {}
        for folder_name in (self.www, self.uploads, self.autopilot, self.holds):
            os.makedirs(folder_name, exist_ok=True)

    def add_holds(self, holds):
        """Writes each hold of a list as a file of DIR/holds."""
        for number, hold in enumerate(holds):
            if not isinstance(hold, dict):
                raise ValueError("a hold is a JSON object")
            with open(os.path.join(self.holds, "start-%d.json" % number), "w") as f:
                json.dump(hold, f)

    def matching_hold(self, name, path, page):
        """The first hold of DIR/holds for this request: (its file, its seconds or None); None when
        no hold matches."""
        try:
            entries = sorted(e for e in os.listdir(self.holds) if e.endswith(".json"))
        except FileNotFoundError:
            return None
        for entry in entries:
            file = os.path.join(self.holds, entry)
            try:
                with open(file) as f:
                    hold = json.load(f)
            except (OSError, ValueError):
                continue
            if not isinstance(hold, dict) or hold.get("account") != name or hold.get("path") != path:
                continue
            if "page" in hold and hold["page"] != page:
                continue
            seconds = hold.get("seconds")
            return file, (float(seconds) if isinstance(seconds, (int, float)) else None)
        return None

    def hold(self, name, path, referer):
        """Waits as the holds of DIR/holds say for a request of account `name` for `path`."""
        page = urllib.parse.urlsplit(referer).path if referer else None
        found = self.matching_hold(name, path, page)
        if not found:
            return
        file, seconds = found
        if seconds is not None:
            time.sleep(seconds)
            return
        deadline = time.monotonic() + HOLD_LIMIT
        while os.path.exists(file) and time.monotonic() < deadline:
            time.sleep(0.05)

    def make_media(self):
        """The recorded lesson in three qualities (test pattern and tone) and two score pages."""
        lessons = os.path.join(self.www, "lessons")
        scores = os.path.join(self.www, "scores")
        os.makedirs(lessons, exist_ok=True)
        os.makedirs(scores, exist_ok=True)
        command = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                   "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=15:duration=4",
                   "-f", "lavfi", "-i", "sine=frequency=440:duration=4"]
        for suffix, size, rate in (("", "320x180", "300k"), ("_L", "160x90", "100k"), ("_H", "640x360", "800k")):
            command += ["-map", "0:v", "-map", "1:a", "-s", size, "-c:v", "libx264", "-preset", "ultrafast",
                        "-b:v", rate, "-g", "15", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2",
                        "-hls_playlist_type", "vod",
                        "-hls_segment_filename", os.path.join(lessons, LESSON_NAME + suffix + "_%03d.ts"),
                        os.path.join(lessons, LESSON_NAME + suffix + ".m3u8")]
        command += ["-f", "lavfi", "-i", "testsrc=size=600x800:duration=1:rate=1",
                    "-map", "2:v", "-frames:v", "1", "-update", "1", os.path.join(scores, "score_1.png")]
        command += ["-map", "2:v", "-frames:v", "1", "-vf", "negate", "-update", "1",
                    os.path.join(scores, "score_2.png")]
        subprocess.run(command, check=True, timeout=60)

    def account(self, name):
        for entry in self.config["accounts"]:
            if entry["name"] == name:
                return entry
        raise KeyError(name)

    def courses(self):
        """The course list: one group lesson and one one-to-one lesson, taught by the lecturer."""
        lecturer = self.config.get("lecturer", "teacher")
        return [
            {"name": "Group lesson", "roomId": "lesson-group", "courseId": "101", "scheduleId": "201",
             "lecturerId": lecturer},
            {"name": "One-to-one lesson", "roomId": "o-lesson", "courseId": "102", "scheduleId": "202",
             "lecturerId": lecturer},
        ]

    def account_json(self, name, kind):
        entry = self.account(name)
        origins = self.origins[name]
        return {
            "username": entry["name"],
            "password": entry["password"],
            "nickname": entry["name"],
            "userId": entry.get("id", 0),
            "lecturer": self.config.get("lecturer", "teacher"),
            "courses": self.courses(),
            "lesson": origins["web"] + "/lessons/" + LESSON_NAME + ".m3u8",
            "scores": [origins["web"] + "/scores/score_1.png", origins["web"] + "/scores/score_2.png"],
            "web": origins["web"],
            "sso": origins["sso"],
            "origin": kind,
            "autopilot": bool(self.config.get("autopilot")),
        }

    def queue_folder(self, name, kind):
        return os.path.join(self.autopilot, "%s.%s" % (name, kind), "queue")

    def next_command(self, name, kind, page=None):
        """The oldest queued command of an origin for the asking page, taken off its queue; None when
        there is none. A command naming a "page" (a path) is only for that page; one without is for
        any page of the origin."""
        folder = self.queue_folder(name, kind)
        with self.queue_lock:
            try:
                entries = sorted(e for e in os.listdir(folder) if e.endswith(".json"))
            except FileNotFoundError:
                return None
            for entry in entries:
                path = os.path.join(folder, entry)
                with open(path, "rb") as f:
                    data = f.read()
                try:
                    wanted = json.loads(data.decode("utf-8")).get("page")
                except (ValueError, AttributeError):
                    wanted = None
                if isinstance(wanted, str) and wanted != page:
                    continue
                os.remove(path)
                return data
        return None

    def report(self, name, kind, body):
        entry = json.loads(body.decode("utf-8"))
        if not isinstance(entry, dict) or not isinstance(entry.get("page"), str):
            raise ValueError("a report is a JSON object with the page's path")
        with self.queue_lock:
            with open(os.path.join(self.autopilot, "%s.%s.jsonl" % (name, kind)), "a") as f:
                f.write(json.dumps(entry) + "\n")

    def store_upload(self, body, content_type):
        """Keeps the uploaded file; the reply the client tests ("Y", or "N" when refused)."""
        parts = parse_multipart(body, content_type)
        uuid = parts.get("uuid", (None, b""))[1].decode("utf-8", "replace")
        filename, data = parts.get("fileData", (None, None))
        if data is None or not UUID_PATTERN.match(uuid):
            return 400, "N"
        # The client sends the name after the last backslash; a name with any separator is refused.
        if not plain_name(filename or ""):
            return 400, "N"
        folder = os.path.join(self.uploads, uuid)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        if os.path.islink(folder):
            return 400, "N"
        # A slice sent again on a resume replaces its earlier copy; a link is never followed.
        fd = os.open(os.path.join(folder, filename), os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        return 200, "Y"


class Handler(http_recorder.Handler):
    """Reads and records requests as http_recorder.py does; answers from the routes below."""

    def handle(self):
        try:
            while self.one_request():
                pass
        except (ConnectionError, ValueError):
            pass

    def read_body(self, raw, lower):
        if int(lower.get("content-length", "0") or "0") > MAX_BODY:
            raise ValueError("body too large")
        return super().read_body(raw, lower)

    def one_request(self):
        request = self.read_request()
        if request is None:
            return False
        method, target, version, lower, body = request
        keep = version == "HTTP/1.1" and lower.get("connection", "").lower() != "close"
        url = urllib.parse.urlsplit(target)
        try:
            status, data, kind, extra = self.route(method, url, body, lower)
        except (ValueError, KeyError, OSError) as error:
            status, data, kind, extra = 400, ("bad request: %s\n" % error).encode(), "text/plain", {}
        self.reply(status, b"" if method == "HEAD" else data, kind, version, keep, extra)
        return keep

    def route(self, method, url, body, lower):
        site = self.server.site
        name, kind = self.server.account, self.server.kind
        path = url.path
        site.hold(name, path, lower.get("referer"))
        text = "text/plain; charset=utf-8"
        no_store = {"Cache-Control": "no-store"}
        if path in PAGE_TABLE:
            page_kind, file, title = PAGE_TABLE[path]
            if page_kind != kind:
                return 404, b"not found\n", text, {}
            with open(os.path.join(PAGES, file), "rb") as f:
                data = f.read()
            if title:
                data = data.replace(b"{{title}}", title.encode())
            return 200, data, "text/html; charset=utf-8", no_store
        if path in SCRIPTS:
            with open(os.path.join(PAGES, SCRIPTS[path]), "rb") as f:
                return 200, f.read(), "text/javascript; charset=utf-8", no_store
        if path == "/lesson/account.json":
            return 200, json.dumps(site.account_json(name, kind)).encode(), "application/json", no_store
        if path == "/autopilot/next":
            page = urllib.parse.parse_qs(url.query).get("page", [None])[0]
            command = site.next_command(name, kind, page) if site.config.get("autopilot") else None
            return (200, command, "application/json", no_store) if command else (204, b"", text, no_store)
        if path == "/autopilot/report" and method == "POST":
            site.report(name, kind, body)
            return 200, b"OK", text, {}
        if kind == "web" and path == "/j_spring_cas_security_check":
            return 302, b"", text, {"Location": "/ds/ds/index/index.do"}
        if kind == "web" and path in JOURNAL:
            return 200, b"OK", text, {}
        if kind == "web" and path in UPLOADS:
            status, reply = site.store_upload(body, lower.get("content-type"))
            return status, reply.encode(), text, {}
        if kind == "web" and path in UPLOAD_FOLLOW_UPS:
            return 200, b"SUCCESS", text, {}
        if kind == "web" and path in SCORE_CALLS:
            return 200, b"Y", text, {}
        if kind == "web" and method in ("GET", "HEAD"):
            file = self.static_file(urllib.parse.unquote(path))
            if file:
                with open(file, "rb") as f:
                    return 200, f.read(), STATIC_TYPES.get(os.path.splitext(file)[1], "application/octet-stream"), {}
        return 404, b"not found\n", text, {}

    def static_file(self, path):
        """A file of the media folders (lessons, scores) only; nothing outside them."""
        segments = path.lstrip("/").split("/")
        if len(segments) != 2 or segments[0] not in ("lessons", "scores") or not plain_name(segments[1]):
            return None
        file = os.path.join(self.server.site.www, segments[0], segments[1])
        return file if os.path.isfile(file) and not os.path.islink(file) else None



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--accounts", required=True)
    args = parser.parse_args()
    with open(args.accounts) as f:
        config = json.load(f)
    site = Site(args.dir, config)
    site.add_holds(json.loads(os.environ.get("MELNO_WEBHOST_HOLDS") or "[]"))
    site.make_media()
    servers = []
    for entry in config["accounts"]:
        site.origins[entry["name"]] = {}
        for kind in ("web", "sso"):
            server = http_recorder.Server(("127.0.0.1", 0), Handler)
            server.site, server.account, server.kind = site, entry["name"], kind
            server.recorder = site.recorder
            site.origins[entry["name"]][kind] = "http://127.0.0.1:%d" % server.server_address[1]
            os.makedirs(site.queue_folder(entry["name"], kind), exist_ok=True)
            servers.append(server)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    listing = os.path.join(args.dir, "webhost.json")
    with open(listing + ".part", "w") as f:
        json.dump(site.origins, f)
    os.rename(listing + ".part", listing)
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
