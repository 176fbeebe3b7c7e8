"""Containment checks: every path the service touches must stay inside a folder it trusts."""
import os


def is_within(path, root):
    """True when the real location of path is root itself or lies below it (symlinks resolved)."""
    real = os.path.realpath(path)
    base = os.path.realpath(root)
    return real == base or real.startswith(base.rstrip(os.sep) + os.sep)


def is_within_any(path, roots):
    return any(is_within(path, r) for r in roots)


def resolve_case(root, parts):
    """Joins parts below root, matching each name case-insensitively when the exact one is absent,
    as Windows and Wine do. None for a part that is empty, '.', '..' or holds a separator."""
    current = root
    for part in parts:
        if part in ("", ".", "..") or "/" in part or "\x00" in part:
            return None
        candidate = os.path.join(current, part)
        if not os.path.lexists(candidate) and os.path.isdir(current):
            wanted = part.casefold()
            for entry in sorted(os.listdir(current)):
                if entry.casefold() == wanted:
                    candidate = os.path.join(current, entry)
                    break
        current = candidate
    return current


def resolve_inside(root, parts):
    """As resolve_case, but None when the result (links followed) would lie outside root."""
    path = resolve_case(root, parts)
    return path if path is not None and is_within(path, root) else None
