"""The model page draws a received model: a textured cube uploaded to the service is opened in
headless Chromium, and the screenshot must show the texture's colours on the page background.
Usage: test_view_browser.py [screenshot.png]"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import quote

from devservice_fixture import BUILT_PAGE, Service, cube_files, read_png, zip_of

HERE = os.path.dirname(os.path.abspath(__file__))
BACKGROUND = (0x1E, 0x2A, 0x38)  # the page's clear colour (devservice/web/src/viewer.js)
SHOT = sys.argv.pop(1) if len(sys.argv) > 1 else None


def near(c, ref, tol):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))


def hue_of(c):
    """'red' or 'green' for a lit texel of the checker, whatever the shading; None otherwise."""
    r, g, b = c
    if r > 90 and r > 2 * g and r > 2 * b:
        return "red"
    if g > 90 and g > 2 * r and g > 2 * b:
        return "green"
    return None


class ModelPage(unittest.TestCase):
    def shoot(self, url, png):
        out = subprocess.run(["node", os.path.join(HERE, "shoot_view.mjs"), url, png],
                             capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr[-4000:])
        return json.loads(out.stdout.strip().splitlines()[-1])

    def test_textured_cube_is_drawn(self):
        # Named the way exports come from Windows: Cyrillic file names and a texture referenced
        # with a backslash and another letter case than the file has.
        files = cube_files(name="Кубик", texture_ref="Textures\\Checker.PNG", texture_file="textures/checker.png")
        tmp = tempfile.mkdtemp(prefix="vimo-view-test-")
        png = SHOT or os.path.join(tmp, "view.png")
        try:
            with Service(web_dir=BUILT_PAGE) as s:
                status, answer = s.upload(quote("Кубик"), zip_of(files))
                self.assertEqual(status, 201)
                report = self.shoot(answer["editorUrl"], png)
            print("chromium flags:", " ".join(report["flags"]), "sandbox:", report["sandbox"])
            print("page state:", json.dumps(report["state"], ensure_ascii=False))
            self.assertEqual(report["state"]["state"], "rendered", report)
            self.assertEqual(report["state"]["missing"], [])
            self.assertEqual(report["errors"], [])
            self.assertEqual(report["state"]["triangles"], 12)

            width, height, rows = read_png(png)
            pixels = [c for row in rows for c in row]
            background = sum(near(c, BACKGROUND, 3) for c in pixels)
            hues = [hue_of(c) for c in pixels]
            red, green = hues.count("red"), hues.count("green")
            total = width * height
            print("screenshot %s: %dx%d, background %.1f%%, red %.1f%%, green %.1f%%" % (
                png, width, height, 100 * background / total, 100 * red / total, 100 * green / total))
            # the page around the model is the clear colour: corners are background
            for x, y in [(2, height - 3), (width - 3, height - 3), (width - 3, 2)]:
                self.assertTrue(near(rows[y][x], BACKGROUND, 3), (x, y, rows[y][x]))
            # the model fills the middle, and both checker colours show: the texture was applied
            middle = [hue_of(rows[y][x]) for y in range(height * 2 // 5, height * 3 // 5)
                      for x in range(width * 2 // 5, width * 3 // 5)]
            self.assertGreater(len(middle) - middle.count(None), len(middle) * 0.8)
            self.assertGreater(red, total * 0.05)
            self.assertGreater(green, total * 0.05)
            self.assertGreater(background, total * 0.2)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
