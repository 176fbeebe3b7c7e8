"""Turns the Windows folder named in a bridge push into a Linux folder of the Wine prefix."""
import ntpath
import os
import re

from .paths import is_within_any, resolve_case

_DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/]")


class WinPathRefused(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def drive_root(prefix, letter):
    """Wine's own drive mapping (dosdevices), else its defaults C: = drive_c and Z: = /."""
    letter = letter.lower()
    link = os.path.join(prefix, "dosdevices", letter + ":")
    if os.path.isdir(link):
        return os.path.realpath(link)
    if letter == "c":
        return os.path.join(prefix, "drive_c")
    if letter == "z":
        return "/"
    return None


def to_linux(win_path, prefix):
    """The Linux path for an absolute drive path such as C:\\users\\me\\Documents\\x. Names are matched
    case-insensitively, as Wine does. UNC and relative paths are refused."""
    if not isinstance(win_path, str) or "\x00" in win_path or not _DRIVE_PATH.match(win_path):
        raise WinPathRefused(400, "folder must be an absolute Windows drive path")
    normal = ntpath.normpath(win_path)
    root = drive_root(prefix, normal[0])
    if root is None:
        raise WinPathRefused(404, "drive %s: is not mapped in the Wine prefix" % normal[0])
    parts = [p for p in normal[3:].split("\\") if p]
    resolved = resolve_case(root, parts)  # links such as Documents are followed; the roots decide
    if resolved is None:
        raise WinPathRefused(400, "folder name is malformed")
    return resolved


def check_allowed(linux_path, roots):
    if not is_within_any(linux_path, roots):
        raise WinPathRefused(403, "folder lies outside the allowed roots")
