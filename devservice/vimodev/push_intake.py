"""Copies the model files of a pushed export folder into a staging folder of the store."""
import os
import shutil
import stat

from .paths import is_within_any
from .zip_intake import Limits

MODEL_SUFFIXES = {".obj", ".mtl", ".png", ".jpg", ".jpeg", ".bmp", ".tga", ".gif",
                  ".tif", ".tiff", ".dds", ".webp"}


class PushRefused(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def copy_export(src_dir, dest, roots, limits: Limits):
    """Copies OBJ, MTL and texture files (subfolders included) from src_dir; returns
    [(relative path, size)] and the number of files skipped because they are links or no plain
    files. Everything is read through handles: the folder is checked where its handle points,
    links below it are never followed, so a link swapped in after the check leads nowhere."""
    try:
        top = os.open(src_dir, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        raise PushRefused(404, "folder not found")
    try:
        if not is_within_any(os.readlink("/proc/self/fd/%d" % top), roots):
            raise PushRefused(403, "folder lies outside the allowed roots")
        return _copy_below(top, dest, limits)
    finally:
        os.close(top)


def _copy_below(top, dest, limits):
    copied = []
    total = 0
    skipped = 0
    # fwalk opens every subfolder relative to its parent's handle and never enters a link
    for folder, dirs, files, dir_fd in os.fwalk(".", dir_fd=top, follow_symlinks=False):
        dirs.sort()
        for name in sorted(files):
            if os.path.splitext(name)[1].lower() not in MODEL_SUFFIXES:
                continue
            try:
                fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK, dir_fd=dir_fd)
            except OSError:  # a link (ELOOP) or gone meanwhile
                skipped += 1
                continue
            with os.fdopen(fd, "rb") as source:
                info = os.fstat(source.fileno())
                if not stat.S_ISREG(info.st_mode):
                    skipped += 1
                    continue
                total += info.st_size
                if len(copied) + 1 > limits.max_files:
                    raise PushRefused(413, "too many model files (more than %d)" % limits.max_files)
                if total > limits.max_total_bytes:
                    raise PushRefused(413, "model files exceed %d bytes" % limits.max_total_bytes)
                rel = os.path.normpath(os.path.join(folder, name))
                target = os.path.join(dest, rel)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as out:
                    shutil.copyfileobj(source, out, 1 << 16)
            copied.append((rel.replace(os.sep, "/"), os.path.getsize(target)))
    return copied, skipped
