#!/usr/bin/env python3
"""Lists the user-visible texts of the plug-in and the installer beside the user's guide.

Every Russian text of plugin/ and installer/ is taken from the source: message box texts and
titles, the error texts that those boxes show, the constants and builders they are made of, and
the texts of the windows. Message texts must stand in the guide's message table (between the
markers "message-table:start" and "message-table:end"), with each value the code puts in written
as <...> (for instance <адрес сервера>); window and other texts must appear somewhere in the
guide. Placeholders left for texts not known yet ("TEXT-PENDING") are listed too.

Usage: python3 docs/check-message-texts.py [--guide docs/guide.md]
Exit code 1 when a message text of the code is missing from the guide's table.
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ("plugin", "installer")
CYRILLIC = re.compile("[\u0400-\u04ff]")
PLACEHOLDER = r"\s*<[^<>]+>\s*"

# How a group of literals is used, judged from its own statement; the first rule that matches
# wins, everything else is a message text (a box's text or title, or an error text it shows).
RULES = [
    ("internal", lambda path, src: os.path.basename(path) == "auto_confirm.cpp"),  # host captions it looks for
    ("file", lambda path, src: os.path.basename(path) == "settings_file.cpp"),     # vimo.ini as installed
    ("window", lambda path, src: "progress" in os.path.basename(path) or re.search(
        r"addControl\(|CreateWindowExW|lpszTitle|SetWindowTextW|L\"(STATIC|BUTTON|EDIT)\"|"
        r"k\w*(Dialog|Window)Title\[\]", src)),
    ("other", lambda path, src: re.search(r"kDefault\w*\[\]|L\"\\\\VIMO_|L\"C:\\\\", src)),
]


def strip_comments(text):
    """The source with comments blanked out, string and character literals kept."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def split_statements(text):
    """(start offset, source) of each statement, table row or block, split outside literals."""
    parts, start, i, n = [], 0, 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c in ";{}":
            parts.append((start, text[start:i]))
            start = i + 1
        i += 1
    parts.append((start, text[start:]))
    return parts


def unescape(body):
    return re.sub(r"\\(.)", lambda m: {"n": "\n", "r": "\r", "t": "\t"}.get(m.group(1), m.group(1)), body)


def normalise(text):
    return re.sub(r"\s+", " ", text).strip()


LITERAL = re.compile(r'L"((?:[^"\\]|\\.)*)"')


def texts_of(statement):
    """The texts a statement builds: for each run of literals joined by + (or written side by side),
    its offset and its pieces, a fixed text or None for each value joined in."""
    runs = []
    found = list(LITERAL.finditer(statement))
    for k, m in enumerate(found):
        text = unescape(m.group(1))
        between = statement[found[k - 1].end():m.start()] if k else None
        if between is not None and re.fullmatch(r"\s*", between):
            runs[-1][1][-1] += text  # literals side by side are one
            continue
        if between is not None and "+" in between:
            if re.search(r"[\w)]", between.replace("std::wstring(", "")):
                runs[-1][1].append(None)
            runs[-1][1].append(text)
            continue
        pieces = [text]
        if re.search(r"\+\s*(std::wstring\()?\s*$", statement[:m.start()]):
            pieces.insert(0, None)
        runs.append((m.start(), pieces))
    for k, (offset, pieces) in enumerate(runs):
        tail_end = runs[k + 1][0] if k + 1 < len(runs) else len(statement)
        last = list(LITERAL.finditer(statement, offset, tail_end))[-1]
        if re.match(r"\s*\)?\s*\+", statement[last.end():tail_end]):
            pieces.append(None)
    return runs


def code_texts():
    texts = []
    for top in SOURCES:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".in")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    source = strip_comments(f.read())
                for start, statement in split_statements(source):
                    kind = next((k for k, rule in RULES if rule(path, statement)), "message")
                    for offset, pieces in texts_of(statement):
                        if not any(p and CYRILLIC.search(p) for p in pieces):
                            continue
                        line = source.count("\n", 0, start + offset) + 1
                        texts.append({"where": "%s:%d" % (os.path.relpath(path, ROOT), line),
                                      "kind": kind, "pieces": pieces})
    return texts


def shown(pieces):
    return normalise("".join("<…>" if p is None else p for p in pieces))


def pattern_of(pieces):
    """A regular expression for the text as the guide writes it: each value as <...>."""
    parts = []
    for p in pieces:
        if p is None:
            if not parts or parts[-1] != PLACEHOLDER:
                parts.append(PLACEHOLDER)
        elif normalise(p):
            parts.append(r"\s+".join(re.escape(w) for w in normalise(p).split(" ")))
    return re.compile("".join(parts).strip())


def guide_lines(guide):
    """(line number, text) of the guide, markdown reduced to what a reader sees."""
    result = []
    for number, line in enumerate(guide.split("\n"), 1):
        line = re.sub(r"<!--.*?-->", " ", line)
        line = re.sub(r"<br\s*/?>", " ", line).replace("`", "").replace("**", "")
        result.append((number, normalise(line)))
    return result


def where_in(lines, fragments):
    """The guide line where the first fragment starts, when every fragment is in the guide's
    text (lines joined, so a text may run over a line break); else None."""
    whole, starts = "", []
    for n, t in lines:
        if t:
            starts.append((len(whole), n))
            whole += t + " "
    if not all(f in whole for f in fragments):
        return None
    at = whole.index(fragments[0])
    return max(n for offset, n in starts if offset <= at)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--guide", default=os.path.join(ROOT, "docs", "guide.md"))
    args = parser.parse_args()
    with open(args.guide, encoding="utf-8") as f:
        guide = f.read()
    lines = guide_lines(guide)
    marks = [n for n, raw in enumerate(guide.split("\n"), 1) if "message-table:" in raw]
    if len(marks) != 2:
        print("the guide lacks the message-table:start and message-table:end markers")
        return 1
    table = [(n, t) for n, t in lines if marks[0] < n < marks[1] and t.startswith("|")]

    missing = 0
    print("%-9s %-44s %-12s %s" % ("kind", "code", "guide", "text"))
    for text in code_texts():
        if text["kind"] == "internal":
            continue
        if text["kind"] == "message":
            rx = pattern_of(text["pieces"])
            hit = next((n for n, t in table if rx.search(t)), None)
        else:
            # a label's closing colon is often left out when the guide names the field
            fixed = [normalise(p).rstrip(":") for p in text["pieces"] if p and CYRILLIC.search(p)]
            hit = where_in(lines, fixed)
        if hit is None and text["kind"] == "message":
            missing += 1
        place = "MISSING" if hit is None else "line %s" % hit
        print("%-9s %-44s %-12s %s" % (text["kind"], text["where"], place, shown(text["pieces"])))

    pending = [(n, m.group(1).strip()) for n, raw in enumerate(guide.split("\n"), 1)
               for m in re.finditer(r"<!--\s*TEXT-PENDING:(.*?)-->", raw)]
    print("\nplaceholders in the guide (TEXT-PENDING), %d:" % len(pending))
    for n, what in pending:
        print("  line %d: %s" % (n, what))
    print("\n%d message text(s) of the code missing from the guide's table" % missing)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
