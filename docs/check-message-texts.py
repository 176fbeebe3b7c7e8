#!/usr/bin/env python3
"""Checks the user-visible texts of the plug-in and the installer against the user's guide.

Every Russian text of plugin/ and installer/ is taken from the source: message box texts and
titles, the error texts that those boxes show, the constants and builders they are made of, and
the titles and texts of the windows. Each must stand in the guide as a whole quoted text, not as
a fragment of a longer one: a cell of the message table (between the markers
"message-table:start" and "message-table:end") for message texts, and anywhere else a text in
«…» or „…“, in **…** or `…`, a table cell or a line of a code block. Each value the code puts in
is written <...> (for instance <адрес сервера>) or elided with "…" (https://…); a label's closing
colon may be left out where the guide names the field.

The other way round, every text that the guide quotes in «…» as the program's own, right after
"окно", "сообщение" or "строка" (in any of their forms), must be a text of the code, whole or one
of its lines, unless it is one that Windows or PRO100 shows (SYSTEM_TEXTS).

The installer's texts that are built from parts by functions of installer/installed_message.cpp
(a conditional line, a shared tail) are read as the code assembles them: the script builds
docs/assembled_texts.cpp with that file and the host's g++, and takes each printed text whole.
Every literal of that file must turn up in one of the printed texts, so a builder that the
printer does not call is reported.

Places that a later edition must complete are marked <!-- TODO(wave): ... --> and listed.

Usage: python3 docs/check-message-texts.py [--guide docs/guide.md]
Exit code 1 when a text of the code is missing from the guide, the guide quotes as the program's
own a text the code does not have, or an assembled text cannot be printed whole.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCES = ("plugin", "installer")
CYRILLIC = re.compile("[\u0400-\u04ff]")
# a value the code joins in, as the guide writes it: <адрес сервера>, or elided: https://…
VALUE = r"(?:<[^<>]+>|\S*…\S*)"
# texts of Windows or PRO100 that the guide quotes after "окно" and the like
SYSTEM_TEXTS = {"Обзор папок"}
# build settings that the windows show as they are; the others (the service's address) are
# values of the site's build, written in the guide as values
SPELLED_OUT = ("VIMO_API_KEY_PREFIX",)
# the installer's builders of texts made from parts, and the program that prints them whole
ASSEMBLED_SOURCE = os.path.join("installer", "installed_message.cpp")
ASSEMBLED_PRINTER = os.path.join("docs", "assembled_texts.cpp")
ASSEMBLED_VALUE = "\x1f"  # how the printer writes a value joined in


def build_settings():
    """name -> value of the build settings in SPELLED_OUT, as cmake/VimoSettings.cmake sets them."""
    with open(os.path.join(ROOT, "cmake", "VimoSettings.cmake"), encoding="utf-8") as f:
        text = f.read()
    return {m.group(1): m.group(2) for m in re.finditer(r'set\((VIMO_\w+)\s+"([^"]*)"', text)
            if m.group(1) in SPELLED_OUT}

# How a group of literals is used, judged from its own statement; the first rule that matches
# wins, everything else is a message text (a box's text or title, or an error text it shows).
RULES = [
    ("assembled", lambda path, src: path.endswith(os.sep + ASSEMBLED_SOURCE)),  # read whole, below
    ("internal", lambda path, src: os.path.basename(path) in ("auto_confirm.cpp", "box_reading.cpp")),  # host captions it looks for
    ("file", lambda path, src: os.path.basename(path) == "settings_file.cpp"),     # vimo.ini as installed
    ("title", lambda path, src: re.search(
        r"k\w*(Dialog|Window)Title\[\]|CreateWindowExW\(\s*[^,()]+,\s*[^,()]+,\s*L\"", src)),
    ("window", lambda path, src: "progress" in os.path.basename(path) or re.search(
        r"addControl\(|CreateWindowExW|lpszTitle|SetWindowTextW|L\"(STATIC|BUTTON|EDIT)\"", src)),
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
            # the ")" of a std::wstring( around the literal before closes no value
            opened = re.search(r"std::wstring\(\s*$", statement[:found[k - 1].start()])
            joined = re.sub(r"^\s*\)", "", between) if opened else between
            if re.search(r"[\w)]", joined.replace("std::wstring(", "")):
                runs[-1][1].append(None)
            runs[-1][1].append(text)
            continue
        pieces = [text]
        if re.search(r"\+=?\s*(std::wstring\()?\s*$", statement[:m.start()]):
            pieces.insert(0, None)
        runs.append((m.start(), pieces))
    for k, (offset, pieces) in enumerate(runs):
        tail_end = runs[k + 1][0] if k + 1 < len(runs) else len(statement)
        last = list(LITERAL.finditer(statement, offset, tail_end))[-1]
        if re.match(r"\s*\)?\s*\+", statement[last.end():tail_end]):
            pieces.append(None)
    return runs


class AssembledError(Exception):
    pass


def assembled_texts():
    """The texts the installer's builders assemble, as the code really joins them: each builder
    called by docs/assembled_texts.cpp, built and run here."""
    compiler = shutil.which("g++")
    if not compiler:
        raise AssembledError("g++ is needed to print the assembled texts (apt-get install g++)")
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "assembled_texts")
        build = subprocess.run(
            [compiler, "-std=c++20", "-I", os.path.join(ROOT, "installer"),
             os.path.join(ROOT, ASSEMBLED_PRINTER), os.path.join(ROOT, ASSEMBLED_SOURCE),
             "-o", program], capture_output=True, text=True)
        if build.returncode != 0:
            raise AssembledError("%s does not build:\n%s" % (ASSEMBLED_PRINTER, build.stderr))
        run = subprocess.run([program], capture_output=True, text=True, encoding="utf-8")
        if run.returncode != 0:
            raise AssembledError("%s failed with exit code %d" % (ASSEMBLED_PRINTER, run.returncode))
    texts = []
    for line in run.stdout.splitlines():
        where, _, text = line.partition("\t")
        pieces = []
        for k, fixed in enumerate(text.replace("\\n", "\n").split(ASSEMBLED_VALUE)):
            if k:
                pieces.append(None)
            if fixed:
                pieces.append(fixed)
        texts.append({"where": "%s %s" % (ASSEMBLED_SOURCE.replace(os.sep, "/"), where),
                      "kind": "message", "pieces": pieces})
    return texts


def unprinted_literals(assembled):
    """The literals of the builders' file that no printed text contains: a builder, or a form of
    one, that the printer does not call."""
    with open(os.path.join(ROOT, ASSEMBLED_SOURCE), encoding="utf-8") as f:
        source = strip_comments(f.read())
    printed = ["".join(p for p in t["pieces"] if p) for t in assembled]
    found = []
    for _, statement in split_statements(source):
        for _, pieces in texts_of(statement):
            for piece in pieces:
                if piece and re.search(r"\w\w", piece) and not any(piece in t for t in printed):
                    found.append(piece)
    return found


def code_texts(russian_only=True, assembled=()):
    texts = [t for t in assembled
             if not russian_only or any(p and CYRILLIC.search(p) for p in t["pieces"])]
    settings = build_settings()
    for top in SOURCES:
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".in")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    source = strip_comments(f.read())
                for name, value in settings.items():
                    source = re.sub(r"\b%s\b" % name, 'L"%s"' % value, source)
                for start, statement in split_statements(source):
                    kind = next((k for k, rule in RULES if rule(path, statement)), "message")
                    for offset, pieces in texts_of(statement):
                        if russian_only and not any(p and CYRILLIC.search(p) for p in pieces):
                            continue
                        line = source.count("\n", 0, start + offset) + 1
                        texts.append({"where": "%s:%d" % (os.path.relpath(path, ROOT), line),
                                      "kind": kind, "pieces": pieces})
    return texts


def shown(pieces):
    return normalise("".join("<…>" if p is None else p for p in pieces))


def pattern_of(pieces, loose_colon=False):
    """A regular expression that the whole quoted text must match: a value inside the text is
    <...> or elided with …; a value at either end may be anything, as the text is built on there
    (a path, a name, the rest of the box)."""
    parts, n = [], len(pieces)
    for k, p in enumerate(pieces):
        if p is None:
            parts.append(".*?" if k in (0, n - 1) else VALUE)
            continue
        if loose_colon and k == n - 1:
            p = p.rstrip().rstrip(":")
        words = p.split()
        if not words:
            parts.append(r"\s+" if k not in (0, n - 1) else "")
            continue
        lead = r"\s+" if p[:1].isspace() and k > 0 else ""
        trail = r"\s+" if p[-1:].isspace() and k < n - 1 else ""
        parts.append(lead + r"\s+".join(re.escape(w) for w in words) + trail)
    body = "".join(parts)
    # two values side by side, or a value right after a blank, need no blank of their own
    body = body.replace(r"\s+\s+", r"\s+")
    return re.compile(r"\s*" + body + (r":?" if loose_colon else "") + r"\s*", re.S)


def lines_of(pieces):
    """The pieces of each line of the text (a value stays on the line it is joined to)."""
    lines = [[]]
    for p in pieces:
        if p is None:
            lines[-1].append(None)
            continue
        chunks = re.split(r"\r?\n", p)
        for j, chunk in enumerate(chunks):
            if j:
                lines.append([])
            if chunk:
                lines[-1].append(chunk)
    return [line for line in lines if any(p and p.strip() for p in line)]


def reader_text(text):
    """Markdown reduced to what a reader sees."""
    text = re.sub(r"<br\s*/?>", " ", text).replace("**", "").replace("`", "")
    return normalise(text)


def balanced_quotes(text, opening, closing):
    """(offset, inner text) of every quote opened by `opening`, nested ones included."""
    found, stack = [], []
    for i, c in enumerate(text):
        if c == opening:
            stack.append(i)
        elif c == closing and stack:
            at = stack.pop()
            found.append((at, text[at + 1:i]))
    return found


def guide_units(guide):
    """Every whole quoted text of the guide: (line, text, where, before), where is "table" for
    a cell of the message table, "block" for a line of a code block, else "text"; before is what
    precedes a «…» in its paragraph (empty for the rest)."""
    marks = [n for n, line in enumerate(guide.split("\n"), 1) if "message-table:" in line]
    guide = re.sub(r"<!--.*?-->", lambda m: re.sub(r"[^\n]", " ", m.group(0)), guide, flags=re.S)
    raw = guide.split("\n")
    units, paragraph, fenced = [], [], False

    def flush():
        if not paragraph:
            return
        text, starts = "", []
        for n, line in paragraph:
            starts.append((len(text), n))
            text += line + " "
        line_at = lambda at: max(n for offset, n in starts if offset <= at)
        for opening, closing in (("«", "»"), ("„", "“")):
            for at, inner in balanced_quotes(text, opening, closing):
                units.append((line_at(at), reader_text(inner), "text", text[:at]))
        for m in re.finditer(r"\*\*(.+?)\*\*|`([^`]+)`", text):
            units.append((line_at(m.start()), reader_text(m.group(1) or m.group(2)), "text", ""))
        paragraph.clear()

    for n, line in enumerate(raw, 1):
        if line.startswith("```"):
            flush()
            fenced = not fenced
            continue
        if fenced:
            units.append((n, normalise(line), "block", ""))
        elif line.startswith("|"):
            flush()
            in_table = len(marks) == 2 and marks[0] < n < marks[1]
            for cell in line.strip().strip("|").split("|"):
                units.append((n, reader_text(cell), "table" if in_table else "text", ""))
            paragraph.append((n, line))
            flush()
        elif line.strip():
            paragraph.append((n, line))
        else:
            flush()
    flush()
    return units


def find(units, pieces, where, loose_colon):
    rx = pattern_of(pieces, loose_colon)
    return next((n for n, text, kind, _ in units if kind in where and rx.fullmatch(text)), None)


def find_text(units, text):
    """The guide line that has the code's text as a whole quoted text, or None."""
    pieces = text["pieces"]
    if text["kind"] == "message":
        return find(units, pieces, ("table",), False)
    if text["kind"] == "file":
        # the file's text goes on in the statements after this one
        hits = [find(units, line, ("block",), False) for line in lines_of(pieces + [None])]
        return None if None in hits else min(hits)
    return find(units, pieces, ("text", "table"), True)


# "окно", "сообщение", "строка" in their forms, among the three words before a quote
QUOTED_AS_OURS = re.compile(r"(?:^|[\s(])(окн[оаеу]\w*|сообщени\w*|строк[аиуео]\w*)(?:\s+\S+){0,2}\s*$")


def quoted_as_ours(units):
    return [(n, text) for n, text, kind, before in units
            if kind == "text" and before and QUOTED_AS_OURS.search(before[-80:])]


def in_code(patterns, starts, text):
    """Whole, or a text's beginning followed by "…" («Модель сохранена в: …»)."""
    if text in SYSTEM_TEXTS or any(rx.fullmatch(text) for rx in patterns):
        return True
    cut = text[:-1].rstrip() if text.endswith("…") else ""
    return bool(cut) and any(start.startswith(cut) for start in starts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--guide", default=os.path.join(ROOT, "docs", "guide.md"))
    args = parser.parse_args()
    with open(args.guide, encoding="utf-8") as f:
        guide = f.read()
    marks = [n for n, raw in enumerate(guide.split("\n"), 1) if "message-table:" in raw]
    if len(marks) != 2:
        print("the guide lacks the message-table:start and message-table:end markers")
        return 1
    units = guide_units(guide)
    try:
        assembled = assembled_texts()
    except AssembledError as exc:
        print(exc)
        return 1
    unprinted = unprinted_literals(assembled)
    for piece in unprinted:
        print("not printed by %s: %s" % (ASSEMBLED_PRINTER, normalise(piece)))

    missing = 0
    print("%-9s %-44s %-12s %s" % ("kind", "code", "guide", "text"))
    for text in code_texts(assembled=assembled):
        if text["kind"] in ("internal", "assembled"):
            continue
        hit = find_text(units, text)
        missing += hit is None
        place = "MISSING" if hit is None else "line %s" % hit
        print("%-9s %-44s %-12s %s" % (text["kind"], text["where"], place, shown(text["pieces"])))

    patterns, starts = [], []
    for text in code_texts(russian_only=False, assembled=assembled):
        if text["kind"] in ("internal", "assembled"):
            continue
        for pieces in [text["pieces"]] + lines_of(text["pieces"]):
            # a text must be more than the punctuation between values ("\\", ": ")
            if any(p and re.search(r"\w\w", p) for p in pieces):
                patterns.append(pattern_of(pieces, True))
        if text["pieces"][0] is not None:
            starts.append(shown(text["pieces"]))
    unknown = [(n, t) for n, t in quoted_as_ours(units) if not in_code(patterns, starts, t)]
    print("\nquoted in the guide as the program's own but not in the code, %d:" % len(unknown))
    for n, t in unknown:
        print("  line %d: %s" % (n, t))

    pending = [(n, m.group(1).strip()) for n, raw in enumerate(guide.split("\n"), 1)
               for m in re.finditer(r"<!--\s*TODO\(wave\):(.*?)(?:-->|$)", raw)]
    print("\nplaces for a later edition (TODO(wave)), %d:" % len(pending))
    for n, what in pending:
        print("  line %d: %s" % (n, what))
    print("\n%d text(s) of the code missing from the guide; %d quoted text(s) not in the code"
          % (missing, len(unknown)))
    return 1 if missing or unknown or unprinted else 0


if __name__ == "__main__":
    sys.exit(main())
