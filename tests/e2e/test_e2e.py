"""End-to-end suite: the installed product in the stand-in host under Wine and Xvfb, clicked the
way a user clicks, against the development service. Every window the command shows is a real
one, answered through the window driver. Usage: python3 test_e2e.py <windows build folder>
"""
import json
import os
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "devservice"))
from e2e_world import IDNO, IDOK, IDYES, ROOT, SETTINGS_CLASS, World, windows_path  # noqa: E402
from devservice_fixture import read_png  # noqa: E402

PAGE_BACKGROUND = (0x1E, 0x2A, 0x38)  # the model page's clear colour

BUILD = None
PROJECT = "C:\\Проекты\\Кухня.pro"
MODEL = "Кухня"
OPT_THRESHOLD = 12 * 1024 * 1024


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def after_last_click(messages):
    """The log lines of the latest export command, from its "Execute clicked" on."""
    at = max(i for i, m in enumerate(messages) if m == "Execute clicked")
    return messages[at:]


def model_files(item):
    return sorted(f["name"].lower().rsplit(".", 1)[-1] for f in item["files"])


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        subprocess.run([os.path.join(ROOT, "devservice", "build-web.sh")], check=True,
                       capture_output=True)
        cls.world = World(BUILD, "suite", free_port())
        cls.world.install_standins()
        cls.world.make_host()

    @classmethod
    def tearDownClass(cls):
        cls.world.close()

    def setUp(self):
        w = self.world
        w.stop_service()
        w.use_tls(False)
        for path in (w.browser_record, w.standin_record):
            if os.path.exists(path):
                os.remove(path)

    def install(self, key=""):
        code, lines = self.world.run_installer(self.world.url, key=key)
        self.assertEqual(code, 0, lines)

    def click(self, steps=(), scene="kitchen"):
        code, lines = self.world.click(PROJECT, steps, scene=scene)
        self.assertEqual(code, 0, "\n".join(lines))
        return lines

    def boxes(self, lines):
        return [line for line in lines if line.startswith("box ")]

    # --- local bridge ---
    def test_local_bridge_takes_the_export_folder_and_the_browser_opens_the_address(self):
        w = self.world
        self.install()
        w.start_service()
        before = len(w.received())
        lines = self.click(["nobox:500"], scene="small")
        self.assertEqual(self.boxes(lines), [])
        self.assertEqual(after_last_click(w.log_messages()), [
            "Execute clicked",
            "OBJ created -> pushing via native WinHTTP to " + w.url,
            "WinHTTP push status = 204"])
        pushed = w.received()[before:]
        self.assertEqual(len(pushed), 1)
        self.assertEqual(pushed[0]["kind"], "push")
        self.assertTrue(pushed[0]["folder"].endswith("\\VIMO_Экспорт\\" + MODEL), pushed[0]["folder"])
        self.assertIn("obj", model_files(pushed[0]))
        self.assertIn("mtl", model_files(pushed[0]))
        self.assertEqual(w.browser_opened(), [w.url])

    def test_bridge_offline_starts_the_bridge_script_with_the_export_folder(self):
        w = self.world
        self.install()
        w.stop_service()
        script = os.path.join(w.base, "bridge", "vimo-export.ps1")
        os.makedirs(os.path.dirname(script), exist_ok=True)
        with open(script, "w") as f:
            f.write("# bridge start script\n")
        w.set_ini_value("service", "bridge_script", windows_path(script))
        lines = self.click(["nobox:500"], scene="small")
        self.assertEqual(self.boxes(lines), [])
        self.assertEqual(after_last_click(w.log_messages()), [
            "Execute clicked",
            "OBJ created -> pushing via native WinHTTP to " + w.url,
            "Bridge push failed at send: WinHTTP error 12029",  # refused: nobody listens
            "Server offline, falling back to local bridge starter..."])
        runs = w.read(w.standin_record)
        folder = "C:\\users\\root\\Documents\\VIMO_Экспорт\\" + MODEL
        self.assertIn('-NoProfile -ExecutionPolicy Bypass -WindowStyle Hidden -File "%s" "%s"'
                      % (windows_path(script), folder), runs)
        self.assertEqual(w.browser_opened(), [])

    def test_bridge_offline_without_script_names_the_export_folder(self):
        w = self.world
        self.install()
        w.stop_service()
        w.set_ini_value("service", "bridge_script", "")
        lines = self.click(["box:%d" % IDOK], scene="small")
        folder = "C:\\users\\root\\Documents\\VIMO_Экспорт\\" + MODEL
        self.assertEqual(self.boxes(lines), [
            'box "VIMO": Модель сохранена в: %s  Не удалось подключиться к серверу %s.'
            % (folder, w.url)])
        self.assertEqual(w.browser_opened(), [])

    # --- cloud ---
    def test_large_project_is_optimized_packed_uploaded_and_opened(self):
        self.check_cloud_case()

    def test_large_project_over_https_is_optimized_packed_uploaded_and_opened(self):
        self.world.use_tls()
        self.check_cloud_case()

    def check_cloud_case(self):
        w = self.world
        key = "vimo_sk_e2e_cloud"
        self.install(key=key)
        w.start_service("--require-key", key)
        before = len(w.received())
        lines = self.click(["nobox:500"])
        self.assertEqual(self.boxes(lines), [])
        self.assertEqual(after_last_click(w.log_messages()), [
            "Execute clicked",
            "OBJ created -> uploading ZIP to cloud SaaS: " + w.url,
            "Running local vimo-opt.exe before cloud upload...",
            "Local OBJ optimization completed cleanly.",
            "Cloud upload HTTP status = 201"])
        uploads = w.received()[before:]
        self.assertEqual(len(uploads), 1)
        upload = uploads[0]
        self.assertEqual(upload["kind"], "upload")
        self.assertEqual(upload["name"], MODEL)
        self.assertEqual(w.browser_opened(), [upload["editorUrl"]])

        # the uploaded OBJ is the optimizer's output of what the host exported
        # written under the model's own name, as its mtllib line names the MTL after it
        os.makedirs(os.path.join(w.base, "original"), exist_ok=True)
        original = os.path.join(w.base, "original", MODEL + ".obj")
        w.write_scene(original)
        self.assertGreater(os.path.getsize(original), OPT_THRESHOLD)
        expected = os.path.join(w.base, "expected.obj")
        w.optimize(original, expected)
        obj = next(f for f in upload["files"] if f["name"].lower().endswith(".obj"))
        received = os.path.join(w.store, upload["id"], obj["name"])
        self.assertEqual(w.bytes_of(received), w.bytes_of(expected))
        self.check_material_names_match_the_entries(os.path.join(w.store, upload["id"]), received)
        exported = os.path.join(w.export_folder(MODEL), MODEL + ".obj")
        self.assertEqual(w.bytes_of(exported), w.bytes_of(expected))
        self.assertFalse(os.path.exists(os.path.join(w.export_folder(MODEL), "__vimo_opt.tmp")))
        self.check_page_draws_the_model(upload["editorUrl"])

    def check_material_names_match_the_entries(self, model_dir, obj):
        """The OBJ's mtllib and the MTL's map_Kd lines name files that the archive delivered under
        exactly those names (Cyrillic ones included), so the model arrives with its materials."""
        unpacked = set()
        for folder, _, files in os.walk(model_dir):
            for name in files:
                unpacked.add(os.path.relpath(os.path.join(folder, name), model_dir).replace(os.sep, "/"))

        def named(path, keyword):
            with open(path, "rb") as f:
                text = f.read().decode("utf-8")
            return [line.split(None, 1)[1].strip() for line in text.splitlines()
                    if line.startswith(keyword + " ")]
        libraries = named(obj, "mtllib")
        self.assertTrue(libraries, "no mtllib line")
        for library in libraries:
            self.assertIn(library, unpacked)
            textures = named(os.path.join(model_dir, library), "map_Kd")
            self.assertTrue(textures, "no map_Kd line in " + library)
            for texture in textures:
                self.assertIn(texture.replace("\\", "/"), unpacked)

    def check_page_draws_the_model(self, url):
        """The address the browser was given shows the uploaded kitchen in headless Chromium."""
        png = os.path.join(self.world.base, "kitchen-page.png")
        shot = subprocess.run(["node", os.path.join(ROOT, "tests", "devservice", "shoot_view.mjs"),
                               url, png], capture_output=True, text=True, timeout=180)
        self.assertEqual(shot.returncode, 0, shot.stderr[-4000:])
        report = json.loads(shot.stdout.strip().splitlines()[-1])
        self.assertEqual(report["state"]["state"], "rendered", report)
        self.assertEqual(report["state"]["missing"], [], report)
        self.assertGreater(report["state"]["triangles"], 1000, report)
        width, height, rows = read_png(png)
        drawn = sum(1 for row in rows for c in row
                    if any(abs(a - b) > 6 for a, b in zip(c, PAGE_BACKGROUND)))
        print("kitchen page %s: %dx%d, %.1f%% of the pixels drawn, %d triangles" % (
            png, width, height, 100.0 * drawn / (width * height), report["state"]["triangles"]))
        self.assertGreater(drawn, width * height * 0.10)

    def test_failed_upload_then_new_key_in_settings_dialog_then_success(self):
        w = self.world
        good = "vimo_sk_e2e_good"
        self.install(key="vimo_sk_e2e_stale")
        w.start_service("--require-key", good)
        before = len(w.received())
        lines = self.click([
            "box:%d" % IDYES,
            "set:%s:1002=%s" % (SETTINGS_CLASS, good),
            "press:%s:1" % SETTINGS_CLASS,
            "nobox:1000"], scene="small")
        boxes = self.boxes(lines)
        self.assertEqual(len(boxes), 1, lines)
        self.assertTrue(boxes[0].startswith('box "VIMO — Облачная отправка": Не удалось отправить '
                                            'проект в облако VIMO:'), boxes[0])
        self.assertIn("Сервер: " + w.url, boxes[0])
        log = after_last_click(w.log_messages())
        self.assertEqual(log[:2], ["Execute clicked", "OBJ created -> uploading ZIP to cloud SaaS: " + w.url])
        self.assertEqual([m for m in log if m.startswith(("Cloud upload", "Settings saved"))], [
            "Cloud upload HTTP status = 401",
            "Settings saved via dialog: url=" + w.url,
            "Cloud upload HTTP status = 201"])
        uploads = w.received()[before:]
        self.assertEqual(len(uploads), 1)
        self.assertEqual(w.browser_opened(), [uploads[0]["editorUrl"]])
        ini = w.bytes_of(w.account_ini).decode("utf-16-le", "replace")
        self.assertIn("api_key=", ini, "the new key is saved in the account's own file")
        self.assertNotIn(good, ini, "the new key is stored protected")
        self.assertNotIn(good, w.read(w.account_log))
        self.assertFalse(os.path.exists(os.path.join(w.plugin_dir, "vimo.log")))

    def test_second_failed_attempt_shows_its_error_and_stops(self):
        w = self.world
        self.install(key="vimo_sk_e2e_stale")
        w.start_service("--require-key", "vimo_sk_e2e_other")
        lines = self.click([
            "box:%d" % IDYES,
            "set:%s:1002=%s" % (SETTINGS_CLASS, "vimo_sk_e2e_still_wrong"),
            "press:%s:1" % SETTINGS_CLASS,
            "box:%d" % IDOK,
            "nobox:1000"], scene="small")
        boxes = self.boxes(lines)
        self.assertEqual(len(boxes), 2, lines)
        self.assertTrue(boxes[1].startswith('box "VIMO": Повторная отправка не удалась:'), boxes[1])
        log = after_last_click(w.log_messages())
        self.assertEqual([m for m in log if m.startswith("Cloud upload")],
                         ["Cloud upload HTTP status = 401", "Cloud upload HTTP status = 401"])
        self.assertEqual(w.browser_opened(), [])

    def test_failed_upload_answered_no_ends_quietly(self):
        w = self.world
        self.install(key="vimo_sk_e2e_stale")
        w.start_service("--fail-uploads", "1")
        lines = self.click(["box:%d" % IDNO, "nobox:1000"], scene="small")
        self.assertEqual(len(self.boxes(lines)), 1, lines)
        self.assertEqual(w.browser_opened(), [])


if __name__ == "__main__":
    BUILD = sys.argv.pop(1)
    unittest.main(verbosity=2)
