"""The end-to-end demo: the product on the address it ships with (http://localhost:8765), once
through the local bridge and once to the cloud stand-in with an API key, with a summary of what
happened. Usage: python3 tests/e2e/demo.py <windows build folder>
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_world import World  # noqa: E402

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
    return bool(new) and bool(world.browser_opened())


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
        ok &= code == 0 and summary(world, before, log_before, lines)

        print("\n2) cloud: installed again with an API key")
        os.remove(world.browser_record) if os.path.exists(world.browser_record) else None
        code, lines = world.run_installer(world.url, key=DEMO_KEY)
        show("installer:", lines)
        ok &= code == 0
        before, log_before = world.received(), len(world.log_messages())
        code, lines = world.click(PROJECT)
        ok &= code == 0 and summary(world, before, log_before, lines)
    finally:
        world.close()
    print("\ndemo " + ("succeeded" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
