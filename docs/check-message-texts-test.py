#!/usr/bin/env python3
"""Cases for docs/check-message-texts.py: the guide as it stands, and the guide with one fault
put in. Each fault is one the check must not let through.

Usage: python3 docs/check-message-texts-test.py
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

DOCS = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(DOCS, "check-message-texts.py")
with open(os.path.join(DOCS, "guide.md"), encoding="utf-8") as f:
    GUIDE = f.read()


def run_check(guide):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".md", delete=False) as f:
        f.write(guide)
    try:
        done = subprocess.run([sys.executable, CHECK, "--guide", f.name], capture_output=True,
                              text=True, encoding="utf-8")
    finally:
        os.unlink(f.name)
    return done.returncode, done.stdout


def without(text, pattern):
    changed = re.sub(pattern, "", text, flags=re.S)
    assert changed != text, "fixture does not apply: " + pattern
    return changed


# (what is wrong, the guide with it, exit code, a line the report must have)
CASES = [
    ("nothing", GUIDE, 0, "0 text(s) of the code missing from the guide; 0 quoted"),
    # "из" stands inside "дизайнеров" in the first lines; only the whole quote counts
    ("a window text left only as a fragment", without(GUIDE, r"«<передано> из\s+<всего> МБ»"),
     1, "MISSING      <…> из <…> МБ"),
    ("a window title that the guide never names", GUIDE.replace("VIMO — Отправка модели", "VIMO"),
     1, "MISSING      VIMO — Отправка модели"),
    ("a box text outside the message table", without(
        GUIDE, r"\| VIMO — Удаление \| Плагин VIMO успешно удалён из PRO100\. \|[^\n]*\n"),
     1, "MISSING      Плагин VIMO успешно удалён из PRO100."),
    ("a box text the code does not have", GUIDE + "\nПосле этого появится сообщение «Модель отправлена.»\n",
     1, ": Модель отправлена."),
    ("a window title with a word added", GUIDE.replace(
        "Откроется окно «VIMO — Установщик плагина для PRO100 7»",
        "Откроется окно «VIMO — Установщик плагина для PRO100 7 x64»"),
     1, ": VIMO — Установщик плагина для PRO100 7 x64"),
]


class CheckMessageTexts(unittest.TestCase):
    def test_cases(self):
        for name, guide, code, expected in CASES:
            with self.subTest(name):
                rc, report = run_check(guide)
                self.assertEqual(rc, code, report)
                self.assertIn(expected, report)


if __name__ == "__main__":
    unittest.main()
