#!/usr/bin/env python3
"""Makes the user's guide a page that a user opens with a double click: one HTML file with its
pictures and its style inside, made from docs/guide.md by pandoc.

The guide gives the cloud service's address as the build's default (VIMO_SERVICE_PUBLIC_URL in
cmake/VimoSettings.cmake); a build for another address gets that one on the page, since the
installer and the settings dialog show that one too. Nothing is written, and the exit code is 1,
when the guide does not give the default address, a picture it shows is missing, or a link
inside the guide leads to no heading (a heading renamed without its links).

Usage: python3 docs/make-guide-html.py --out dist/guide.html [--service-url URL] [--pandoc PATH]
       [--guide docs/guide.md]
"""
import argparse
import html.parser
import os
import re
import subprocess
import sys
import urllib.parse

DOCS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(DOCS)
TITLE = "VIMO для PRO100 7: руководство пользователя"


class GuideError(Exception):
    pass


def default_service_url():
    with open(os.path.join(ROOT, "cmake", "VimoSettings.cmake"), encoding="utf-8") as f:
        found = re.search(r'set\(VIMO_SERVICE_PUBLIC_URL\s+"([^"]+)"', f.read())
    if not found:
        raise GuideError("cmake/VimoSettings.cmake sets no VIMO_SERVICE_PUBLIC_URL")
    return found.group(1)


def with_service_url(guide, url):
    default = default_service_url()
    if default not in guide:
        raise GuideError("the guide does not give the cloud service's address " + default)
    return guide if not url or url == default else guide.replace(default, url)


def missing_pictures(guide, folder):
    # the guide's pictures are written ![text](path); paths are relative to the guide
    pictures = re.findall(r"!\[[^\]]*\]\(([^)\s]+)\)", guide)
    return [p for p in pictures if not os.path.isfile(os.path.join(folder, p))]


class Anchors(html.parser.HTMLParser):
    """The ids of the page and the targets of its links inside the page."""

    def __init__(self):
        super().__init__()
        self.ids, self.links = set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if attrs.get("id"):
            self.ids.add(attrs["id"])
        href = attrs.get("href") or ""
        if tag == "a" and href.startswith("#"):
            self.links.append(urllib.parse.unquote(href[1:]))


def broken_links(page):
    anchors = Anchors()
    anchors.feed(page)
    return sorted({link for link in anchors.links if link not in anchors.ids})


def make_page(guide_path, url, pandoc):
    with open(guide_path, encoding="utf-8") as f:
        guide = with_service_url(f.read(), url)
    folder = os.path.dirname(os.path.abspath(guide_path))
    missing = missing_pictures(guide, folder)
    if missing:
        raise GuideError("pictures missing: " + ", ".join(missing))
    # --self-contained puts the pictures and the style into the page as data
    done = subprocess.run(
        [pandoc, "--from=gfm", "--to=html5", "--standalone", "--self-contained",
         "--resource-path=" + folder, "--css=" + os.path.join(DOCS, "guide.css"),
         "--metadata=pagetitle:" + TITLE, "--metadata=lang:ru"],
        input=guide, capture_output=True, text=True, encoding="utf-8")
    if done.returncode != 0:
        raise GuideError("pandoc failed:\n" + done.stderr)
    broken = broken_links(done.stdout)
    if broken:
        raise GuideError("links to no heading: " + ", ".join("#" + b for b in broken))
    return done.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True)
    parser.add_argument("--service-url", default="")
    parser.add_argument("--pandoc", default="pandoc")
    parser.add_argument("--guide", default=os.path.join(DOCS, "guide.md"))
    args = parser.parse_args()
    try:
        page = make_page(args.guide, args.service_url, args.pandoc)
    except (GuideError, OSError) as exc:
        print("guide page not made: %s" % exc, file=sys.stderr)
        return 1
    # written whole or not at all: a half page must not stand beside the deliverables
    part = args.out + ".part"
    with open(part, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(part, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
