#!/usr/bin/env python3
"""Cases for docs/check-message-texts.py: the guide as it stands, the guide with one fault put
in, and a copy of the sources with one text of the code changed while the guide stays. Each
fault is one the check must not let through.

Usage: python3 docs/check-message-texts-test.py
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

DOCS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(DOCS)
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
    # the program's own «…» inside the guide's quote is written „…“ and still read word for word
    ("a nested quote with its inner text changed", GUIDE.replace(
        "нажмите „Отправить в VIMO...“", "нажмите „Отправить в VIMO“"),
     1, "MISSING      Совет: чтобы открыть это окно снова"),
    # the installer's texts built from parts are matched whole, as the code joins them
    ("an assembled text with its last word changed", GUIDE.replace("и повторите удаление.", "и повторите попытку."),
     1, "MISSING      Не удалось удалить vimo.plg"),
    ("an assembled text given only by its conditional line", GUIDE.replace(
        "| Плагин VIMO успешно установлен в:<br><папка плагина><br><br>Перезапустите PRO100 7 и "
        "используйте:<br>Файл → Экспорт → Отправить в VIMO...<br><br>API-ключ не сохранён",
        "| <текст об успешной установке><br><br>API-ключ не сохранён"),
     1, "installedText(key left) MISSING"),
]

# (what changes in the code, file, text there, text instead, a line the report must have)
CODE_CASES = [
    ("a plain box text", "installer/uninstall_operation.cpp", "успешно удалён из PRO100.",
     "удалён из PRO100.", "MISSING      Плагин VIMO удалён из PRO100."),
    ("a word inside an assembled text", "installer/installed_message.cpp", 'L"удаление"', 'L"попытку"',
     "MISSING      Не удалось удалить vimo.plg"),
    ("a builder the printer does not call", "installer/installed_message.cpp", "std::wstring installedText(",
     'std::wstring unusedText() { return L"Новый текст установщика"; }\nstd::wstring installedText(',
     "not printed by docs/assembled_texts.cpp: Новый текст установщика"),
]


def run_check_on_sources(path, old, new):
    """The check run in a copy of the tree whose file path has old replaced by new."""
    with tempfile.TemporaryDirectory() as copy:
        for top in ("plugin", "installer", "docs", "cmake"):
            shutil.copytree(os.path.join(ROOT, top), os.path.join(copy, top),
                            ignore=shutil.ignore_patterns("images"))
        with open(os.path.join(copy, path), encoding="utf-8") as f:
            source = f.read()
        assert old in source, "fixture does not apply: " + old
        with open(os.path.join(copy, path), "w", encoding="utf-8") as f:
            f.write(source.replace(old, new, 1))
        done = subprocess.run([sys.executable, os.path.join(copy, "docs", "check-message-texts.py")],
                              capture_output=True, text=True, encoding="utf-8")
    return done.returncode, done.stdout


class CheckMessageTexts(unittest.TestCase):
    def test_cases(self):
        for name, guide, code, expected in CASES:
            with self.subTest(name):
                rc, report = run_check(guide)
                self.assertEqual(rc, code, report)
                self.assertIn(expected, report)

    def test_code_changed_and_guide_not(self):
        for name, path, old, new, expected in CODE_CASES:
            with self.subTest(name):
                rc, report = run_check_on_sources(path, old, new)
                self.assertEqual(rc, 1, report)
                self.assertIn(expected, report)


if __name__ == "__main__":
    unittest.main()
