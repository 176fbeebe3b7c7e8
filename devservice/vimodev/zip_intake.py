"""Unpacks an uploaded ZIP archive into a staging folder, refusing entries that would land outside it."""
import os
import re
import zipfile
from dataclasses import dataclass

_DRIVE = re.compile(r"^[A-Za-z]:")


class ZipRefused(Exception):
    """The archive is not taken; the message is the Russian text the uploader is shown."""


@dataclass
class Limits:
    max_files: int
    max_total_bytes: int


def member_parts(name):
    """The path components of one archive entry, or ZipRefused for absolute, drive-letter or '..' names.
    Backslashes count as separators: Windows PowerShell 5.1's Compress-Archive writes them in subfolder
    entries. The name arrives decoded by zipfile: UTF-8 when the entry's flag bit 11 says so (tar.exe
    with hdrcharset=UTF-8, Compress-Archive), else code page 437 as the ZIP format prescribes."""
    if "\x00" in name:
        raise ZipRefused("Недопустимое имя файла в архиве.")
    unified = name.replace("\\", "/")
    if unified.startswith("/") or _DRIVE.match(unified):
        raise ZipRefused("Архив содержит абсолютный путь: " + name)
    parts = [p for p in unified.split("/") if p not in ("", ".")]
    if ".." in parts:
        raise ZipRefused("Архив содержит путь за пределы папки модели: " + name)
    return parts


def unpack(zip_path, dest, limits):
    """Extracts every file entry below dest; returns [(relative path, size)]. The whole archive is
    checked before the first byte is written, so a refused archive leaves nothing behind."""
    try:
        archive = zipfile.ZipFile(zip_path)
    except (zipfile.BadZipFile, OSError):
        raise ZipRefused("Тело запроса не является ZIP-архивом.")
    with archive:
        entries = []
        total = 0
        for info in archive.infolist():
            parts = member_parts(info.filename)
            if not parts or info.filename.replace("\\", "/").endswith("/"):
                continue
            if info.flag_bits & 0x1:
                raise ZipRefused("Зашифрованные архивы не поддерживаются.")
            total += info.file_size
            entries.append((info, parts))
        if len(entries) > limits.max_files:
            raise ZipRefused("В архиве слишком много файлов: %d (не больше %d)." % (len(entries), limits.max_files))
        if total > limits.max_total_bytes:
            raise ZipRefused("Распакованный архив слишком велик: %d байт (не больше %d)." % (total, limits.max_total_bytes))

        written = []
        for info, parts in entries:
            target = os.path.join(dest, *parts)
            try:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with archive.open(info) as src, open(target, "wb") as out:
                    while True:
                        chunk = src.read(1 << 16)
                        if not chunk:
                            break
                        out.write(chunk)
            except (zipfile.BadZipFile, NotImplementedError, RuntimeError, OSError, EOFError) as exc:
                raise ZipRefused("Не удалось распаковать «%s»: %s" % (info.filename, exc))
            written.append(("/".join(parts), os.path.getsize(target)))
        return written
