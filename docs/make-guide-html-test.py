#!/usr/bin/env python3
"""Cases for docs/make-guide-html.py: the guide as it stands makes a page with its pictures
inside; the guide with one fault put in makes none.

Usage: python3 docs/make-guide-html-test.py
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

DOCS = os.path.dirname(os.path.abspath(__file__))
MAKE = os.path.join(DOCS, "make-guide-html.py")
with open(os.path.join(DOCS, "guide.md"), encoding="utf-8") as f:
    GUIDE = f.read()
with open(os.path.join(os.path.dirname(DOCS), "cmake", "VimoSettings.cmake"), encoding="utf-8") as f:
    DEFAULT_URL = re.search(r'set\(VIMO_SERVICE_PUBLIC_URL\s+"([^"]+)"', f.read()).group(1)


def changed(pattern, new):
    text = re.sub(pattern, new, GUIDE, count=1)
    assert text != GUIDE, "fixture does not apply: " + pattern
    return text


def make(guide, *extra):
    """(exit code, the page or None, what the script said) for this guide beside the pictures."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(os.path.join(DOCS, "images"), os.path.join(work, "images"))
        with open(os.path.join(work, "guide.md"), "w", encoding="utf-8") as f:
            f.write(guide)
        out = os.path.join(work, "guide.html")
        done = subprocess.run([sys.executable, MAKE, "--guide", os.path.join(work, "guide.md"),
                               "--out", out, *extra], capture_output=True, text=True)
        page = None
        if os.path.exists(out):
            with open(out, encoding="utf-8") as f:
                page = f.read()
    return done.returncode, page, done.stderr


# (what is wrong, the guide with it, what the script must say)
FAULTS = [
    ("a heading renamed, its links not", changed(r"\n### Журнал vimo.log\n", "\n### Журнал\n"),
     "links to no heading: #журнал-vimolog"),
    ("a picture that is not there", changed(r"images/settings-dialog\.png", "images/settings.png"),
     "pictures missing: images/settings.png"),
    ("the cloud's address left out", GUIDE.replace(DEFAULT_URL, "https://…"),
     "does not give the cloud service's address"),
]


class MakeGuideHtml(unittest.TestCase):
    def test_page_holds_everything(self):
        rc, page, said = make(GUIDE, "--service-url", "https://vimo.salon.example")
        self.assertEqual(rc, 0, said)
        pictures = len(re.findall(r"!\[[^\]]*\]\(images/", GUIDE))
        # one file: every picture inside as data, nothing fetched from beside it
        self.assertEqual(page.count('src="data:image/png;base64,'), pictures)
        self.assertNotIn('src="images/', page)
        # a build for another address shows that one, as its installer does
        self.assertIn("https://vimo.salon.example", page)
        self.assertNotIn(DEFAULT_URL, page)

    def test_faults_make_no_page(self):
        for name, guide, expected in FAULTS:
            with self.subTest(name):
                rc, page, said = make(guide)
                self.assertEqual(rc, 1, said)
                self.assertIsNone(page)
                self.assertIn(expected, said)


if __name__ == "__main__":
    unittest.main()
