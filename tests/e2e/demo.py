"""The end-to-end demo: the product on the address it ships with (http://localhost:8765), once
through the local bridge and once to the cloud stand-in with an API key, with a summary of what
happened, a screenshot of the uploaded kitchen's 3D page, and the command that serves the
received models again. Usage: python3 tests/e2e/demo.py <windows build folder>
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_world import ROOT, World  # noqa: E402

PORT = 8765
PROJECT = "C:\\Проекты\\Кухня.pro"
MODEL = "Кухня"
DEMO_KEY = "vimo_sk_demo_0001"


def show(title, lines):
    print("  " + title)
    for line in lines or ["(nothing)"]:
        print("    " + line)


def summary(world, before, log_before, host_lines):
    folder = world.export_folder(MODEL)
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    show("export written to: " + folder, [
        "%s (%d bytes)" % (name, os.path.getsize(os.path.join(folder, name))) for name in files])
    new = world.received()[len(before):]
    lines = []
    for item in new:
        origin = ("push of " + item["folder"]) if item["kind"] == "push" else \
            ("upload of a %d-byte ZIP" % item.get("zipBytes", 0))
        lines.append("%s %s: %s, page %s" % (item["id"], item["name"], origin, item["editorUrl"]))
        lines += ["  %s (%d bytes)" % (f["name"], f["bytes"]) for f in item["files"]]
    show("the service received:", lines)
    show("the browser was asked to open:", world.browser_opened())
    show("log of the plug-in:", world.log_messages()[log_before:])
    show("the host reported:", host_lines)
    return new if new and world.browser_opened() else []


def shoot_page(world, url):
    """The page in headless Chromium, as the end-to-end suite draws it; true when it rendered."""
    png = os.path.join(world.base, "kitchen-page.png")
    shot = subprocess.run(["node", os.path.join(ROOT, "tests", "devservice", "shoot_view.mjs"),
                           url, png], capture_output=True, text=True, timeout=180)
    if shot.returncode != 0:
        show("the kitchen's 3D page could not be drawn:", shot.stderr.strip().splitlines()[-5:])
        return False
    state = json.loads(shot.stdout.strip().splitlines()[-1])["state"]
    show("the kitchen's 3D page in headless Chromium:", [
        png, "%s, %d triangles" % (state["state"], state.get("triangles", 0))])
    return state["state"] == "rendered"


def serve_again(world):
    print("\nthe received models stay in " + world.store + "; to look at them in a browser:")
    print("  python3 %s --port %d --store %s" % (
        os.path.join(ROOT, "devservice", "vimo_devservice.py"), PORT, world.store))
    print("then open http://localhost:%d/ (every model) or one of the pages above" % PORT)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join("build", "win")
    world = World(build, "demo", PORT)
    ok = True
    try:
        world.install_standins()
        world.start_service("--require-key", DEMO_KEY)
        world.make_host()
        print("VIMO end-to-end demo under Wine, service " + world.url)

        print("\n1) local bridge: installed with the default address and no API key")
        code, lines = world.run_installer(world.url, key="")
        show("installer:", lines)
        ok &= code == 0
        before, log_before = world.received(), len(world.log_messages())
        code, lines = world.click(PROJECT)
        ok &= code == 0 and bool(summary(world, before, log_before, lines))

        print("\n2) cloud: installed again with an API key")
        os.remove(world.browser_record) if os.path.exists(world.browser_record) else None
        code, lines = world.run_installer(world.url, key=DEMO_KEY)
        show("installer:", lines)
        ok &= code == 0
        before, log_before = world.received(), len(world.log_messages())
        code, lines = world.click(PROJECT)
        uploads = [item for item in summary(world, before, log_before, lines)
                   if item["kind"] == "upload"]
        ok &= code == 0 and bool(uploads) and shoot_page(world, uploads[-1]["editorUrl"])
    finally:
        world.close()
    serve_again(world)
    print("\ndemo " + ("succeeded" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
