"""The whole product under Wine, as a new user meets it.

A World is one fresh set-up inside the Windows build tree: the development service (local bridge
and 3D-service stand-in) on a loopback port, a new stand-in host folder with PRO100.exe, the
installer driven through its window, and clicks on the command in the stand-in host. Windows'
own tar.exe is the real one (libarchive's bsdtar, built from Debian's source in the build tree),
PowerShell is the project's stand-in, both in the prefix's system folder; the browser is a
recorder registered with Wine's browser launcher.
"""
import getpass
import json
import os
import re
import shutil
import ssl
import subprocess
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HARNESS = os.path.join(ROOT, "tests", "harness")
INSTALLER_CLASS = "VIMOInstallerWindow"
SETTINGS_CLASS = "VimoSettingsDlgClass"
IDOK, IDYES, IDNO = 1, 6, 7


def wine_environment(build):
    """The environment wine-env.sh sets up for the build tree (prefix, HOME, display)."""
    out = subprocess.run(
        ["bash", "-c", 'source "$0/wine-env.sh" "$1" >/dev/null && env -0', HARNESS, build],
        check=True, capture_output=True).stdout
    env = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
    env["LC_ALL"] = "C.UTF-8"  # Cyrillic command-line arguments reach Windows programs intact
    return env


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class World:
    def __init__(self, build, name, port):
        self.build = os.path.abspath(build)
        self.base = os.path.join(self.build, "e2e", name)
        shutil.rmtree(self.base, ignore_errors=True)
        os.makedirs(self.base)
        self.env = wine_environment(self.build)
        self.port = port
        self.tls = False  # use_tls(): the service speaks HTTPS with a root the prefix trusts
        self.home = self.env["HOME"]
        self.prefix = self.env["WINEPREFIX"]
        self.host_dir = os.path.join(self.base, "PRO100")
        self.plugin_dir = os.path.join(self.host_dir, "plugins", "vimo")
        # the account's own settings and log in its profile (Wine names the profile after the
        # Unix account), shared by every run in the prefix: each world starts without them
        profile = os.path.join(self.prefix, "drive_c", "users", getpass.getuser(), "AppData")
        self.account_ini = os.path.join(profile, "Roaming", "VIMO", "vimo.ini")
        self.account_log = os.path.join(profile, "Local", "VIMO", "vimo.log")
        for path in (self.account_ini, self.account_log):
            if os.path.exists(path):
                os.remove(path)
        self.store = os.path.join(self.base, "store")
        self.browser_record = os.path.join(self.base, "browser.txt")
        self.standin_record = os.path.join(self.base, "standins.txt")
        self.env["VIMO_BROWSER_RECORD"] = self.browser_record
        self.env["VIMO_STANDIN_RECORD"] = windows_path(self.standin_record)
        self.service = None
        self.service_log = os.path.join(self.base, "service.log")

    # --- tools of the build tree ---
    def built(self, *parts):
        path = os.path.join(self.build, *parts)
        if not os.path.exists(path):
            raise FileNotFoundError("not built: " + path)
        return path

    @property
    def dist(self):
        return os.path.join(ROOT, "dist") if not os.environ.get("VIMO_DIST_DIR") \
            else os.environ["VIMO_DIST_DIR"]

    def wine(self, args, timeout=600):
        done = subprocess.run(["wine"] + args, env=self.env, capture_output=True, timeout=timeout)
        return done.returncode, done.stdout.decode("utf-8", "replace")

    def drive(self, command_line, steps, timeout_ms=180000):
        """Runs a program under the window driver; returns (exit code, lines it printed)."""
        code, out = self.wine([self.built("tests", "e2e", "ui-driver.exe"),
                               "--timeout-ms", str(timeout_ms), "--launch", command_line] + steps,
                              timeout=timeout_ms / 1000 * (len(steps) + 1))
        return code, [line for line in out.splitlines() if line.strip()]

    @property
    def url(self):
        return "%s://localhost:%d" % ("https" if self.tls else "http", self.port)

    @property
    def certs(self):
        return os.path.join(self.build, "tests", "tls", "certs")

    def use_tls(self, on=True):
        """HTTPS from the next start of the service on: the test certificates (made once per build
        tree) and their root added to the prefix's LocalMachine ROOT store."""
        self.tls = on
        if not on:
            return
        subprocess.run(["bash", os.path.join(ROOT, "tests", "tls", "make_test_certs.sh"), self.certs],
                       check=True, capture_output=True)
        code, out = self.wine([self.built("tests", "tls", "install-test-ca.exe"),
                               windows_path(os.path.join(self.certs, "ca.der"))])
        if code != 0:
            raise RuntimeError("test root not installed: " + out)

    # --- what lies outside the product ---
    def install_standins(self):
        system = os.path.join(self.prefix, "drive_c", "windows", "system32")
        standins = os.path.join(self.build, "tests", "standins")
        for source, target in ((os.path.join(self.build, "tests", "windows-tar", "bsdtar.exe"), "tar.exe"),
                               (os.path.join(standins, "vimo-standin-powershell.exe"),
                                os.path.join("WindowsPowerShell", "v1.0", "powershell.exe"))):
            destination = os.path.join(system, target)
            os.makedirs(os.path.dirname(destination), exist_ok=True)
            shutil.copyfile(source, destination)
        # the bridge starter finds PowerShell by name through the search path, as on Windows
        self.env["WINEPATH"] = "C:\\windows\\system32\\WindowsPowerShell\\v1.0"
        recorder = os.path.join(standins, "browser_recorder.sh")
        subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\WineBrowser", "/v", "Browsers",
                        "/d", recorder, "/f"], env=self.env, check=True, capture_output=True)

    def start_service(self, *options):
        self.stop_service()
        log = open(self.service_log, "ab")
        self.service = subprocess.Popen(
            ["python3", os.path.join(ROOT, "devservice", "vimo_devservice.py"),
             "--port", str(self.port), "--store", self.store, "--wine-prefix", self.prefix,
             "--allow-root", self.home, "--allow-root", self.base] + self.tls_options() + list(options),
            stdout=log, stderr=subprocess.STDOUT)
        log.close()
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.service.poll() is not None:
                raise RuntimeError("development service ended: " + self.read(self.service_log))
            try:
                self.received()
                return
            except OSError:
                time.sleep(0.2)
        raise RuntimeError("development service did not start")

    def tls_options(self):
        if not self.tls:
            return []
        return ["--tls", os.path.join(self.certs, "localhost.pem"), os.path.join(self.certs, "localhost.key")]

    def stop_service(self):
        if self.service and self.service.poll() is None:
            self.service.terminate()
            self.service.wait(10)
        self.service = None

    def received(self):
        context = ssl.create_default_context(cafile=os.path.join(self.certs, "ca.pem")) if self.tls else None
        with urllib.request.urlopen(self.url + "/api/vimo/received", timeout=10,
                                    context=context) as answer:
            return json.load(answer)["received"]

    # --- the product as a user meets it ---
    def make_host(self):
        os.makedirs(self.host_dir, exist_ok=True)
        shutil.copyfile(self.built("tests", "host", "pro100-standin.exe"),
                        os.path.join(self.host_dir, "PRO100.exe"))

    def run_installer(self, url, key="", one_click=True):
        w = INSTALLER_CLASS
        return self.drive(windows_path(os.path.join(self.dist, "vimo-setup.exe")), [
            "wait:" + w,
            "set:%s:1001=%s" % (w, windows_path(self.host_dir)),
            "set:%s:1003=%s" % (w, url),
            "set:%s:1004=%s" % (w, key),
            "check:%s:1005=%d" % (w, 1 if one_click else 0),
            "press:%s:1006" % w,
            "box:%d" % IDOK,
            "text:%s:1008" % w,
            "close:" + w,
            "exit"])

    def click(self, project, steps=(), scene="kitchen"):
        """Starts the host on the project, clicks the command once and waits for the host to end;
        steps answer what the command shows meanwhile."""
        # the host loads plugins\vimo\vimo.plg from its own folder, where the installer put it
        host = windows_path(os.path.join(self.host_dir, "PRO100.exe"))
        command = '"%s" --project "%s" --scene %s --click' % (host, project, scene)
        return self.drive(command, list(steps) + ["exit"])

    def write_scene(self, path, scene="kitchen"):
        code, out = self.wine([self.built("tests", "host", "pro100-standin.exe"),
                               "--write-scene", windows_path(path), "--scene", scene])
        if code != 0:
            raise RuntimeError("scene not written: " + out)

    def set_ini_value(self, section, key, value):
        """Edits the installed machine vimo.ini by hand, as an administrator would (UTF-16 with FF FE): replaces the
        key in its section, or adds it at the section's start."""
        path = os.path.join(self.plugin_dir, "vimo.ini")
        lines = self.bytes_of(path)[2:].decode("utf-16-le").split("\r\n")
        header = "[%s]" % section
        start = next(i for i, line in enumerate(lines) if line.strip().lower() == header)
        end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("[")), len(lines))
        entry = "%s=%s" % (key, value)
        for i in range(start + 1, end):
            if lines[i].split("=", 1)[0].strip().lower() == key:
                lines[i] = entry
                break
        else:
            lines.insert(start + 1, entry)
        with open(path, "wb") as f:
            f.write(b"\xff\xfe" + "\r\n".join(lines).encode("utf-16-le"))

    def optimize(self, source, target):
        """vimo-opt on a Linux path: the native build when there is one, else the .exe."""
        native = os.path.join(self.dist, "vimo-opt")
        if os.path.exists(native):
            subprocess.run([native, source, target], check=True, capture_output=True)
            return
        code, out = self.wine([os.path.join(self.dist, "vimo-opt.exe"), windows_path(source),
                               windows_path(target)])
        if code != 0:
            raise RuntimeError("vimo-opt failed: " + out)

    # --- what happened ---
    @staticmethod
    def bytes_of(path):
        with open(path, "rb") as f:
            return f.read()

    @staticmethod
    def read(path):
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def log_messages(self):
        """The account's vimo.log without its time stamps."""
        lines = self.read(self.account_log).split("\r\n")
        return [re.sub(r"^\[\d\d:\d\d:\d\d\.\d\d\d\] ", "", line) for line in lines if line]

    def browser_opened(self):
        """Addresses handed to the browser; Wine's launcher adds a "/" to a bare host address."""
        return [line.rstrip("/") for line in self.read(self.browser_record).splitlines() if line]

    def standin_runs(self):
        return [line for line in self.read(self.standin_record).splitlines() if line]

    def export_folder(self, model):
        return os.path.join(self.home, "VIMO_Экспорт", model)

    def close(self):
        self.stop_service()
