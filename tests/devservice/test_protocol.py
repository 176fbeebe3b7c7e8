"""What the development service takes and refuses: cloud uploads, bridge pushes, the files it
serves, and where it listens."""
import json
import os
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest
from urllib.parse import quote

from devservice_fixture import ROOT, Service, cube_files, zip_of

VIEW_PAGE_POLICY = "img-src 'self' blob: data:; connect-src 'self'"


def model_dirs(store):
    return sorted(d for d in os.listdir(store) if not d.startswith(".") and not d.endswith(".json"))


class Upload(unittest.TestCase):
    def test_cyrillic_name_is_stored_and_answered_with_own_page(self):
        files = cube_files(name="Кухня 1")
        with Service() as s:
            status, answer = s.upload(quote("Кухня 1".encode("utf-8"), safe="-._~"), zip_of(files))
            self.assertEqual(status, 201)
            model_id = answer["id"]
            self.assertEqual(answer["editorUrl"], "http://127.0.0.1:%d/view/%s" % (s.port, model_id))
            for name, data in files.items():
                with open(os.path.join(s.store, model_id, name), "rb") as f:
                    self.assertEqual(f.read(), data, name)
            [rec] = s.received()
            self.assertEqual((rec["id"], rec["kind"], rec["name"], rec["obj"]),
                             (model_id, "upload", "Кухня 1", "Кухня 1.obj"))
            status, headers, page = s.request("GET", "/view/" + model_id)
            self.assertEqual(status, 200)
            self.assertIn("Кухня 1", page.decode("utf-8"))

    def test_view_page_embeds_the_model_name_inertly(self):
        name = 'Кухня </script><img src=x onerror=alert(1)> & "угол"'
        with Service() as s:
            model = s.upload(quote(name.encode("utf-8"), safe=""), zip_of(cube_files()))[1]["id"]
            status, _, raw = s.request("GET", "/view/" + model)
            page = raw.decode("utf-8")
            self.assertEqual(status, 200)
            self.assertEqual(page.count("</script>"), 1)  # the template's own
            self.assertNotIn("<img", page)
            blob = page.split('type="application/json">', 1)[1].rsplit("</script>", 1)[0]
            config = json.loads(blob)
            self.assertEqual(config["name"], name)
            self.assertEqual(config["obj"], "/files/%s/cube.obj" % model)
            self.assertEqual(s.request("GET", "/view/9999-upload")[0], 404)

    def test_view_page_fetches_from_its_own_origin_only(self):
        # an uploaded MTL naming a texture on another host must not make the page fetch it
        files = cube_files(texture_ref="http://evil.example/x.png")
        with Service() as s:
            model = s.upload("cube", zip_of(files))[1]["id"]
            status, headers, _ = s.request("GET", "/view/" + model)
            self.assertEqual(status, 200)
            self.assertEqual(headers.get("content-security-policy"), VIEW_PAGE_POLICY)

    def test_log_lines_escape_what_clients_send(self):
        forged = "12:00:00 POST /api/vimo/upload?name=x -> 201 forged"
        with Service() as s:
            name = quote(("Кухня\n" + forged + "\x1b[2J\x07").encode("utf-8"), safe="")
            self.assertEqual(s.upload(name, zip_of(cube_files()))[0], 201)
            time.sleep(0.5)  # the line follows the answer
            s.stop()
            lines = s.log().splitlines()
            self.assertNotIn(forged, lines)
            self.assertFalse(any(c in s.log() for c in "\x1b\x07"))
            upload = next(line for line in lines if "-> 201" in line)
            self.assertIn("name=Кухня\\n12:00:00", upload)  # readable, Cyrillic kept
            self.assertIn("\\x1b[2J\\x07", upload)

    def test_backslash_entries_of_windows_archives_become_subfolders(self):
        entries = dict(cube_files(texture_ref="textures\\cube_tex.png", texture_file="textures\\cube_tex.png"))
        with Service() as s:
            status, answer = s.upload("cube", zip_of(entries))
            self.assertEqual(status, 201)
            self.assertTrue(os.path.isfile(os.path.join(s.store, answer["id"], "textures", "cube_tex.png")))

    def test_key_is_checked_and_never_logged(self):
        cases = [(None, 401), ("wrong", 401), ("", 401), ("k-123", 201)]
        with Service("--require-key", "k-123") as s:
            for key, expected in cases:
                with self.subTest(key=key):
                    status, answer = s.upload("cube", zip_of(cube_files()), key=key)
                    self.assertEqual(status, expected)
                    if expected == 401:
                        self.assertIn("API-ключ", answer["error"])
            # a refused archive is still read to its end: a client that is still writing must get
            # to read the answer instead of a reset connection
            status, answer = s.upload("cube", os.urandom(8 << 20), key="wrong")
            self.assertEqual((status, "API-ключ" in answer["error"]), (401, True))
            # the product decodes no \u escapes: Russian texts must travel as raw UTF-8
            status, _, raw = s.request("POST", "/api/vimo/upload?name=x", b"PK", {"Content-Type": "application/zip"})
            self.assertEqual(status, 401)
            self.assertIn("ключ".encode("utf-8"), raw)
            self.assertNotIn(b"\\u", raw)
            s.stop()
            self.assertNotIn("k-123", s.log())
            self.assertIn("key wrong", s.log())

    def test_planned_failures_come_first_then_uploads_succeed(self):
        for args, failing in [(["--fail-uploads", "2"], 503), (["--fail-uploads", "1", "--fail-status", "500"], 500)]:
            with self.subTest(args=args), Service(*args) as s:
                n = int(args[1])
                for attempt in range(n):
                    status, answer = s.upload("cube", zip_of(cube_files()))
                    self.assertEqual(status, failing)
                    self.assertIn("временно недоступен", answer["error"])
                status, answer = s.upload("cube", zip_of(cube_files()))
                self.assertEqual(status, 201)
                self.assertEqual(len(s.received()), 1)

    def test_bad_requests_are_refused_and_store_nothing(self):
        cases = [
            ("wrong content type", "cube", zip_of(cube_files()), "text/plain", 415),
            ("no name", "", zip_of(cube_files()), "application/zip", 400),
            ("name not UTF-8", "%FF%FE", zip_of(cube_files()), "application/zip", 400),
            ("not a ZIP", "cube", b"not a zip at all", "application/zip", 400),
            ("no OBJ inside", "cube", zip_of({"readme.txt": b"x"}), "application/zip", 422),
            ("encrypted-flag entry", "cube", None, "application/zip", 400),
        ]
        with Service() as s:
            for label, name, body, ctype, expected in cases:
                with self.subTest(label):
                    if body is None:
                        body = bytearray(zip_of({"cube.obj": b"v 0 0 0\n"}))
                        body[6] |= 1  # general purpose flag: encrypted
                        for i in range(len(body) - 4):  # same flag in the central directory
                            if body[i:i + 4] == b"PK\x01\x02":
                                body[i + 8] |= 1
                        body = bytes(body)
                    status, answer = s.upload(name, body, content_type=ctype)
                    self.assertEqual(status, expected)
                    self.assertTrue(answer["error"])
                    # the service cleans up before it answers: nothing is left once the answer is read
                    self.assertEqual(os.listdir(os.path.join(s.store, ".incoming")), [])
            self.assertEqual(model_dirs(s.store), [])


class ZipSlip(unittest.TestCase):
    EVIL = ["../evil.obj", "a/../../evil.obj", "..\\evil.obj", "sub\\..\\..\\evil.obj",
            "/tmp/evil.obj", "\\evil.obj", "C:\\evil.obj", "c:/evil.obj", "C:evil.obj"]

    def test_entries_leaving_the_model_folder_refuse_the_whole_archive(self):
        with Service() as s:
            for evil in self.EVIL:
                with self.subTest(evil):
                    entries = dict(cube_files())
                    entries[evil] = b"v 1 1 1\n"
                    status, answer = s.upload("cube", zip_of(entries))
                    self.assertEqual(status, 400)
                    self.assertIn(evil, answer["error"])
                    self.assertEqual(os.listdir(os.path.join(s.store, ".incoming")), [])
            self.assertEqual(model_dirs(s.store), [])
            leftovers = [os.path.join(d, f) for d, _, fs in os.walk(s.tmp) for f in fs if "evil" in f]
            self.assertEqual(leftovers, [])

    def test_size_caps(self):
        cases = [
            (["--max-files", "2"], zip_of(cube_files()), 400, "слишком много файлов"),
            (["--max-unpacked-mb", "1"], zip_of({"big.obj": b"v 0 0 0\n" * 200000}), 400, "слишком велик"),
            (["--max-upload-mb", "1"], os.urandom(1100 * 1024), 413, "слишком велик"),
        ]
        for args, body, expected, text in cases:
            with self.subTest(args=args), Service(*args) as s:
                status, answer = s.upload("cube", body)
                self.assertEqual(status, expected)
                self.assertIn(text, answer["error"])
                self.assertEqual(model_dirs(s.store), [])


class FakeWine:
    """A Wine prefix as Wine lays it out: drives in dosdevices, the user's Documents linked into
    a home folder outside the prefix; plus a folder outside every root."""

    def __init__(self, base):
        self.prefix = os.path.join(base, "prefix")
        self.home = os.path.join(base, "home")
        self.outside = os.path.join(base, "outside")
        users = os.path.join(self.prefix, "drive_c", "users", "u")
        os.makedirs(users)
        os.makedirs(os.path.join(self.home, "Documents"))
        os.makedirs(self.outside)
        os.symlink(os.path.join(self.home, "Documents"), os.path.join(users, "Documents"))
        os.makedirs(os.path.join(self.prefix, "dosdevices"))
        os.symlink("../drive_c", os.path.join(self.prefix, "dosdevices", "c:"))
        os.symlink("/", os.path.join(self.prefix, "dosdevices", "z:"))
        with open(os.path.join(self.outside, "secret.png"), "wb") as f:
            f.write(b"secret")
        os.symlink(self.outside, os.path.join(self.prefix, "drive_c", "escape"))

    def export(self, name):
        """An export folder in Documents: the cube, a note that is no model file, and a texture
        name that is a link to a file outside every root."""
        folder = os.path.join(self.home, "Documents", "VIMO_Экспорт", name)
        os.makedirs(folder)
        for fname, data in cube_files(name=name).items():
            with open(os.path.join(folder, fname), "wb") as f:
                f.write(data)
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("not a model file")
        os.symlink(os.path.join(self.outside, "secret.png"), os.path.join(folder, "leak.png"))
        return folder


class Push(unittest.TestCase):
    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="vimo-push-test-")
        self.wine = FakeWine(self.base)
        self.wine.export("Кухня")
        # the prefix's C: drive and the Documents folder that Wine links into the home folder
        self.roots = ["--wine-prefix", self.wine.prefix,
                      "--allow-root", os.path.join(self.wine.prefix, "drive_c"),
                      "--allow-root", os.path.join(self.wine.home, "Documents")]

    def tearDown(self):
        shutil.rmtree(self.base, ignore_errors=True)

    def test_folders_are_taken_or_refused(self):
        outside_z = "Z:" + self.wine.outside.replace("/", "\\")
        cases = [
            ("Documents path", "C:\\users\\u\\Documents\\VIMO_Экспорт\\Кухня", 204),
            ("other letter case", "c:\\USERS\\U\\documents\\vimo_экспорт\\КУХНЯ", 204),
            ("forward slashes", "C:/users/u/Documents/VIMO_Экспорт/Кухня", 204),
            ("Z: drive outside the roots", outside_z, 403),
            ("link inside C: leading out", "C:\\escape", 403),
            ("dot-dot clamps at the drive root", "C:\\..\\..\\..\\users\\u\\Documents\\VIMO_Экспорт\\Кухня", 204),
            ("missing folder", "C:\\users\\u\\Documents\\nope", 404),
            ("unmapped drive", "Q:\\models", 404),
            ("relative path", "users\\u\\Documents", 400),
            ("UNC path", "\\\\server\\share\\models", 400),
            ("not a string", 17, 400),
        ]
        with Service(*self.roots) as s:
            for label, folder, expected in cases:
                with self.subTest(label):
                    status, body = s.push(folder)
                    self.assertEqual(status, expected)
                    if expected == 204:
                        self.assertEqual(body, b"")
            taken = s.received()
            self.assertEqual(len(taken), 4)
            rec = taken[0]
            self.assertEqual((rec["kind"], rec["name"], rec["obj"]), ("push", "Кухня", "Кухня.obj"))
            self.assertEqual(sorted(f["name"] for f in rec["files"]), ["cube_tex.png", "Кухня.mtl", "Кухня.obj"])
            stored = sorted(os.listdir(os.path.join(s.store, rec["id"])))
            self.assertEqual(stored, ["cube_tex.png", "Кухня.mtl", "Кухня.obj"])
            status, _, _ = s.request("GET", "/view/" + rec["id"])
            self.assertEqual(status, 200)
            s.stop()
            self.assertIn("skipped=1", s.log())

    def test_without_allow_root_every_push_is_refused(self):
        # Wine links Documents, Desktop, ... into the home folder: no root is taken from there
        cases = ["C:\\users\\u\\Documents\\VIMO_Экспорт\\Кухня", "C:\\users\\u",
                 "Z:" + os.path.join(self.wine.home, "Documents", "VIMO_Экспорт", "Кухня").replace("/", "\\")]
        with Service("--wine-prefix", self.wine.prefix) as s:
            for folder in cases:
                with self.subTest(folder):
                    self.assertEqual(s.push(folder)[0], 403)
            self.assertEqual(s.received(), [])

    def test_links_in_the_pushed_folder_are_never_followed(self):
        # links whose targets lie inside the roots are still links: nothing is read through them
        documents = os.path.join(self.wine.home, "Documents")
        folder = os.path.join(documents, "VIMO_Экспорт", "Кухня")
        with open(os.path.join(documents, "other.png"), "wb") as f:
            f.write(b"other")
        os.symlink(os.path.join(documents, "other.png"), os.path.join(folder, "inside.png"))
        os.makedirs(os.path.join(documents, "textures"))
        with open(os.path.join(documents, "textures", "t.png"), "wb") as f:
            f.write(b"t")
        os.symlink(os.path.join(documents, "textures"), os.path.join(folder, "textures"))
        os.mkfifo(os.path.join(folder, "pipe.png"))
        with Service(*self.roots) as s:
            self.assertEqual(s.push("C:\\users\\u\\Documents\\VIMO_Экспорт\\Кухня")[0], 204)
            [rec] = s.received()
            self.assertEqual(sorted(f["name"] for f in rec["files"]), ["cube_tex.png", "Кухня.mtl", "Кухня.obj"])
            s.stop()
            self.assertIn("skipped=3", s.log())  # leak.png, inside.png, pipe.png

    def test_allow_root_opens_another_folder(self):
        os.symlink(os.path.join(self.wine.home, "Documents", "VIMO_Экспорт"), os.path.join(self.wine.outside, "models"))
        folder = "Z:" + os.path.join(self.wine.outside, "models", "Кухня").replace("/", "\\")
        with Service(*self.roots) as s:
            self.assertEqual(s.push(folder)[0], 204)  # the link's target is in Documents
        with Service("--wine-prefix", self.wine.prefix, "--allow-root", self.wine.outside) as s:
            shutil.rmtree(os.path.join(self.wine.home, "Documents"))
            os.makedirs(os.path.join(self.wine.outside, "own", "m"))
            with open(os.path.join(self.wine.outside, "own", "m", "m.obj"), "w") as f:
                f.write("v 0 0 0\n")
            status, _ = s.push("Z:" + os.path.join(self.wine.outside, "own", "m").replace("/", "\\"))
            self.assertEqual(status, 204)

    def test_planned_push_failures_answer_404_first(self):
        folder = "C:\\users\\u\\Documents\\VIMO_Экспорт\\Кухня"
        with Service(*self.roots, "--fail-pushes", "1") as s:
            self.assertEqual([s.push(folder)[0] for _ in range(2)], [404, 204])
            self.assertEqual(len(s.received()), 1)

    def test_malformed_pushes(self):
        cases = [
            ("wrong content type", "text/plain", b'{"folder":"C:\\\\x"}', 415),
            ("not JSON", "application/json; charset=utf-8", b"folder=C:\\x", 400),
            ("JSON but no object", "application/json", b'["C:\\\\x"]', 400),
            ("not UTF-8", "application/json", b'{"folder":"\xff"}', 400),
        ]
        with Service(*self.roots) as s:
            for label, ctype, raw, expected in cases:
                with self.subTest(label):
                    self.assertEqual(s.push(None, content_type=ctype, raw=raw)[0], expected)
            self.assertEqual(s.received(), [])


class ServedFiles(unittest.TestCase):
    def test_paths_outside_the_model_folder_are_refused(self):
        with Service() as s:
            entries = dict(cube_files(texture_ref="textures\\cube_tex.png", texture_file="textures/cube_tex.png"))
            entries["page.html"] = b"<script>alert(1)</script>"
            status, answer = s.upload("cube", zip_of(entries))
            model = answer["id"]
            with open(os.path.join(s.store, "secret.txt"), "w") as f:
                f.write("secret")
            with open(os.path.join(s.tmp, "secret.txt"), "w") as f:
                f.write("secret")
            os.symlink(os.path.join(s.tmp, "secret.txt"), os.path.join(s.store, model, "link.png"))
            refused = [
                "/files/%s/../secret.txt" % model,
                "/files/%s/../../secret.txt" % model,
                "/files/%s/%%2e%%2e/secret.txt" % model,
                "/files/%s/..%%2f..%%2fsecret.txt" % model,
                "/files/%s/..%%5c..%%5csecret.txt" % model,
                "/files/%s/%%2f%s" % (model, quote(os.path.join(s.tmp, "secret.txt"))),
                "/files/%s/link.png" % model,
                "/files/..%2fsecret.txt",
                "/files/../secret.txt",
                "/files/%2e%2e/secret.txt",
                "/files/%s/secret.txt" % model,
                "/static/../../devservice/vimo_devservice.py",
                "/static/..%2f..%2fvimo_devservice.py",
                "/view/..%2f..%2fsecret",
            ]
            for path in refused:
                with self.subTest(path):
                    status, _, body = s.request("GET", path)
                    self.assertEqual(status, 404)
                    self.assertNotIn(b"secret", body.replace(b"secret.txt", b""))
            served = [
                ("/files/%s/cube.obj" % model, entries["cube.obj"]),
                ("/files/%s/CUBE.OBJ" % model, entries["cube.obj"]),
                ("/files/%s/textures%%5Ccube_tex.png" % model, entries["textures/cube_tex.png"]),
                ("/files/%s/C%%3A%%5Cexport%%5CCube_Tex.png" % model, entries["textures/cube_tex.png"]),
            ]
            for path, data in served:
                with self.subTest(path):
                    status, _, body = s.request("GET", path)
                    self.assertEqual((status, body), (200, data))
            status, headers, _ = s.request("GET", "/files/%s/page.html" % model)
            self.assertEqual(status, 200)
            self.assertNotIn("html", headers["content-type"])
            self.assertIn("sandbox", headers["content-security-policy"])


class Listening(unittest.TestCase):
    def test_binds_both_loopback_addresses_only(self):
        with Service() as s:
            listening = []
            for table in ("/proc/net/tcp", "/proc/net/tcp6"):
                with open(table) as f:
                    for line in f.readlines()[1:]:
                        local, state = line.split()[1], line.split()[3]
                        if state == "0A" and int(local.rsplit(":", 1)[1], 16) == s.port:
                            listening.append(local.rsplit(":", 1)[0])
            # 127.0.0.1 and ::1, the same port: Windows tries ::1 first for localhost
            self.assertEqual(sorted(listening), ["00000000000000000000000001000000", "0100007F"])

    def test_requests_for_other_host_names_are_refused(self):
        with Service() as s:
            for address in ["127.0.0.1", "::1"]:
                for host in ["evil.example:%d" % s.port, "127.0.0.1.evil.example", "192.168.1.10:%d" % s.port]:
                    with self.subTest(address=address, host=host):
                        self.assertEqual(s.request("GET", "/api/vimo/received", host=host, address=address)[0], 403)
                        status, _, _ = s.request("POST", "/api/vimo/upload?name=x", zip_of(cube_files()),
                                                 {"Content-Type": "application/zip"}, host=host, address=address)
                        self.assertEqual(status, 403)
                for host in ["127.0.0.1:%d" % s.port, "localhost:%d" % s.port, "LocalHost"]:
                    with self.subTest(address=address, host=host):
                        self.assertEqual(s.request("GET", "/api/vimo/received", host=host, address=address)[0], 200)
            self.assertEqual(s.received(), [])


class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.mkdtemp(prefix="vimo-devservice-certs-")
        subprocess.run(["bash", os.path.join(ROOT, "tests", "tls", "make_test_certs.sh"), cls.certs],
                       check=True, capture_output=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.certs, ignore_errors=True)

    def test_uploads_over_https_and_answers_with_an_https_page(self):
        pem = lambda name: os.path.join(self.certs, name)  # noqa: E731
        with Service("--tls", pem("localhost.pem"), pem("localhost.key"), tls_ca=pem("ca.pem")) as s:
            self.assertIn("https://127.0.0.1:%d" % s.port, s.output[0])
            status, answer = s.upload("cube", zip_of(cube_files()))
            self.assertEqual(status, 201)
            self.assertEqual(answer["editorUrl"], "https://localhost:%d/view/%s" % (s.port, answer["id"]))
            self.assertEqual(s.request("GET", "/view/" + answer["id"])[0], 200)
            # plain http on the same port gets no answer
            with socket.create_connection(("127.0.0.1", s.port), timeout=10) as plain:
                plain.sendall(b"GET /api/vimo/received HTTP/1.1\r\nHost: localhost\r\n\r\n")
                try:
                    answer = plain.recv(4096)
                except ConnectionResetError:
                    answer = b""
                self.assertNotIn(b"received", answer)
            # a client that checks the name refuses a certificate made for another
            other = ssl.create_default_context(cafile=pem("ca.pem"))
            with socket.create_connection(("127.0.0.1", s.port), timeout=10) as raw:
                with self.assertRaises(ssl.SSLCertVerificationError):
                    other.wrap_socket(raw, server_hostname="vimo-other.test")


class Restart(unittest.TestCase):
    def test_store_keeps_models_and_numbering_across_runs(self):
        store = tempfile.mkdtemp(prefix="vimo-store-")
        try:
            with Service(store=store) as s:
                first = s.upload("cube", zip_of(cube_files()))[1]["id"]
            with Service(store=store) as s:
                second = s.upload("cube", zip_of(cube_files()))[1]["id"]
                self.assertEqual([r["id"] for r in s.received()], [first, second])
                self.assertNotEqual(first, second)
                self.assertEqual(s.request("GET", "/files/%s/cube.obj" % first)[0], 200)
        finally:
            shutil.rmtree(store, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
