"""The folder that keeps every received model: <store>/<id>/ holds the files, <store>/<id>.json
describes them. Survives restarts: numbering goes on from what is already there."""
import json
import os
import re
import shutil
import tempfile
import threading
import time

from .paths import is_within, resolve_inside

ID_PATTERN = re.compile(r"^[0-9]{4,}-(upload|push)$")
_INCOMING = ".incoming"


class Store:
    def __init__(self, root):
        os.makedirs(root, exist_ok=True)
        self.root = os.path.realpath(root)
        self._lock = threading.Lock()
        incoming = os.path.join(self.root, _INCOMING)
        shutil.rmtree(incoming, ignore_errors=True)  # half-received leftovers of an earlier run
        os.makedirs(incoming)
        self._next = 1 + max((int(r["id"].split("-")[0]) for r in self.records()), default=0)

    def staging_dir(self):
        return tempfile.mkdtemp(dir=os.path.join(self.root, _INCOMING))

    def staging_file(self, suffix):
        fd, path = tempfile.mkstemp(suffix=suffix, dir=os.path.join(self.root, _INCOMING))
        return os.fdopen(fd, "w+b"), path

    def commit(self, kind, staged_dir, meta, view_base):
        """Moves a staged folder into place under a new id and writes its description; the model's
        page is view_base + id."""
        with self._lock:
            model_id = "%04d-%s" % (self._next, kind)
            self._next += 1
        os.rename(staged_dir, os.path.join(self.root, model_id))
        record = dict(meta, id=model_id, kind=kind, editorUrl=view_base + model_id,
                      receivedAt=time.strftime("%Y-%m-%dT%H:%M:%S%z"))
        tmp = os.path.join(self.root, _INCOMING, model_id + ".json")
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False, indent=1)
        os.replace(tmp, os.path.join(self.root, model_id + ".json"))
        return record

    def records(self):
        out = []
        for name in sorted(os.listdir(self.root)):
            stem, ext = os.path.splitext(name)
            if ext == ".json" and ID_PATTERN.match(stem):
                rec = self.record(stem)
                if rec:
                    out.append(rec)
        return out

    def record(self, model_id):
        if not ID_PATTERN.match(model_id or ""):
            return None
        try:
            with open(os.path.join(self.root, model_id + ".json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return None

    def model_file(self, model_id, rel):
        """The file rel (a '/'-separated name, as the model's files refer to each other) of one model,
        or None when it does not exist or would lie outside that model's folder. Windows-style
        references are tolerated: backslashes, other letter case, or an absolute path whose file
        name exists in the model folder."""
        if not ID_PATTERN.match(model_id or "") or "\x00" in rel:
            return None
        folder = os.path.join(self.root, model_id)
        parts = rel.replace("\\", "/").split("/")
        if any(p == ".." for p in parts) or rel.startswith(("/", "\\")):
            return None
        path = resolve_inside(folder, [p for p in parts if p not in ("", ".")])
        if path and os.path.isfile(path):
            return path
        base = parts[-1].casefold() if parts else ""
        for dirpath, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                if name.casefold() == base:
                    found = os.path.join(dirpath, name)
                    return found if is_within(found, folder) else None
        return None


def main_obj(files, name):
    """The OBJ a model is shown from: <name>.obj when there is one, else the first OBJ, top level first."""
    objs = [f for f, _ in files if f.lower().endswith(".obj")]
    if not objs:
        return None
    wanted = (name + ".obj").casefold()
    for f in objs:
        if f.casefold() == wanted:
            return f
    return sorted(objs, key=lambda f: (f.count("/"), f))[0]
