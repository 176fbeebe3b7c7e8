#!/usr/bin/env python3
"""VIMO development service: the local bridge and a stand-in of the 3D service in one loopback program.

  python3 devservice/vimo_devservice.py --port 8765 --store <folder> [--wine-prefix <prefix>]
        [--allow-root <folder>]... [--require-key <key>] [--fail-uploads N] [--fail-status S]
        [--fail-pushes N] [--tls <cert> <key>]

Keeps every received model in <store>, one subfolder per model, and shows it at /view/<id>.
"""
import argparse
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from vimodev import zip_intake  # noqa: E402
from vimodev.service import Settings, make_server  # noqa: E402
from vimodev.store import Store  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def parse_args(argv):
    p = argparse.ArgumentParser(description="VIMO development service (loopback only)")
    p.add_argument("--port", type=int, default=8765,
                   help="TCP port on 127.0.0.1 and ::1 (0 picks a free one)")
    p.add_argument("--store", required=True, help="folder that keeps everything received")
    p.add_argument("--wine-prefix", default=os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine"),
                   help="Wine prefix whose drives the pushed Windows folders are on")
    p.add_argument("--allow-root", action="append", default=[],
                   help="folder a push may copy from (repeatable); without one every push is refused")
    p.add_argument("--require-key", default="", help="API key that uploads must carry as Bearer")
    p.add_argument("--fail-uploads", type=int, default=0, help="let the first N uploads fail")
    p.add_argument("--fail-status", type=int, default=503, help="HTTP status of those failures")
    p.add_argument("--fail-pushes", type=int, default=0, help="answer the first N pushes with 404")
    p.add_argument("--max-upload-mb", type=int, default=512)
    p.add_argument("--max-unpacked-mb", type=int, default=2048)
    p.add_argument("--max-files", type=int, default=10000)
    p.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"),
                   help="speak HTTPS with this certificate and key (PEM files); the model pages are "
                        "then given as https://localhost:<port>/view/<id>")
    p.add_argument("--web-dir", default=os.path.join(HERE, "web", "dist"),
                   help="built 3D page (devservice/build-web.sh)")
    return p.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    prefix = os.path.abspath(args.wine_prefix)
    # only what the user names: Wine's own links lead from the prefix into the whole home folder
    roots = [os.path.realpath(r) for r in args.allow_root]
    settings = Settings(
        store=Store(args.store), web_dir=os.path.abspath(args.web_dir), wine_prefix=prefix,
        allowed_roots=roots, require_key=args.require_key, fail_uploads=max(0, args.fail_uploads),
        fail_status=args.fail_status, fail_pushes=max(0, args.fail_pushes), max_upload_bytes=args.max_upload_mb << 20,
        limits=zip_intake.Limits(args.max_files, args.max_unpacked_mb << 20))
    server = make_server(settings, args.port, args.tls)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("VIMO dev service listening on %s://127.0.0.1:%d%s store=%s%s%s%s" % (
        "https" if args.tls else "http", settings.port, " and [::1]" if settings.ipv6 else "",
        settings.store.root,
        " key required" if args.require_key else "",
        " failing first %d upload(s)" % args.fail_uploads if args.fail_uploads > 0 else "",
        " failing first %d push(es)" % args.fail_pushes if args.fail_pushes > 0 else ""), flush=True)
    if not settings.ipv6:
        print("warning: no ::1 on this machine, listening on 127.0.0.1 only", flush=True)
    if not os.path.isfile(os.path.join(settings.web_dir, "view.html")):
        print("warning: 3D page not built (%s); run devservice/build-web.sh" % settings.web_dir, flush=True)
    try:
        server.serve_forever()
    except (KeyboardInterrupt, SystemExit):
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
