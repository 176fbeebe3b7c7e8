"""Copies the model files of a pushed export folder into a staging folder of the store."""
import os
import shutil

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
    [(relative path, size)] and the number of files skipped because they lead outside the roots.
    Symbolic links are followed only when their target is inside the roots too."""
    picked = []
    total = 0
    skipped = 0
    for folder, dirs, files in os.walk(src_dir):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            if os.path.splitext(name)[1].lower() not in MODEL_SUFFIXES:
                continue
            if not is_within_any(path, roots) or not os.path.isfile(path):
                skipped += 1
                continue
            size = os.path.getsize(path)
            total += size
            picked.append((os.path.relpath(path, src_dir), path, size))
            if len(picked) > limits.max_files:
                raise PushRefused(413, "too many model files (more than %d)" % limits.max_files)
            if total > limits.max_total_bytes:
                raise PushRefused(413, "model files exceed %d bytes" % limits.max_total_bytes)
    copied = []
    for rel, path, _ in picked:
        target = os.path.join(dest, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.realpath(path), target)
        copied.append((rel.replace(os.sep, "/"), os.path.getsize(target)))
    return copied, skipped
