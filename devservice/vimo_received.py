#!/usr/bin/env python3
"""Prints what a running development service has received, one block per model.
Usage: python3 devservice/vimo_received.py [http://127.0.0.1:8765] [--json]"""
import json
import sys
import urllib.request


def main(argv):
    as_json = "--json" in argv
    urls = [a for a in argv if not a.startswith("--")]
    base = (urls[0] if urls else "http://127.0.0.1:8765").rstrip("/")
    try:
        with urllib.request.urlopen(base + "/api/vimo/received", timeout=10) as resp:
            received = json.load(resp)["received"]
    except OSError as exc:
        print("no development service at %s: %s" % (base, exc), file=sys.stderr)
        return 1
    if as_json:
        print(json.dumps(received, ensure_ascii=False, indent=1))
        return 0
    if not received:
        print("the service has received nothing")
    for rec in received:
        origin = ("push of " + rec["folder"]) if rec["kind"] == "push" else \
                 ("upload of a %d-byte ZIP" % rec.get("zipBytes", 0))
        print("%s  %s: %s, %d file(s), %d bytes, at %s" % (
            rec["id"], rec["name"], origin, len(rec["files"]), rec["bytes"], rec["receivedAt"]))
        for f in rec["files"]:
            print("    %-40s %10d" % (f["name"], f["bytes"]))
        print("    page: " + rec["editorUrl"])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
