#!/usr/bin/env python3
"""Writes export files beside a synthetic catalog, shaped like the generator's, so that a
snapshot packs what it packs in a real working folder.

Usage: make_catalog_exports.py CACHE_DIR   (reads CACHE_DIR/music_library.json)
"""
import csv
import html
import json
import os
import sys

cache = sys.argv[1]
if os.path.exists(os.path.join(cache, "music_library.xml")):
    sys.exit(0)
with open(os.path.join(cache, "music_library.json"), encoding="utf-8") as f:
    records = json.load(f)["records"]
fields = ["track_id", "title", "creator", "source", "license", "license_url", "page_url",
          "download_url", "duration", "local_path"]
with open(os.path.join(cache, "music_library.csv"), "w", encoding="utf-8", newline="") as f:
    w = csv.writer(f)
    w.writerow(fields)
    for r in records:
        w.writerow([r.get(k, "") for k in fields])
with open(os.path.join(cache, "music_library.txt"), "w", encoding="utf-8") as f:
    for r in records:
        f.write(" | ".join(str(r.get(k, "")) for k in fields) + "\n")
with open(os.path.join(cache, "music_library.xml"), "w", encoding="utf-8") as f:
    f.write("<library>\n")
    for r in records:
        f.write("  <track>" + "".join(f"<{k}>{html.escape(str(r.get(k, '')))}</{k}>" for k in fields) + "</track>\n")
    f.write("</library>\n")
with open(os.path.join(cache, "music_library.html"), "w", encoding="utf-8") as f:
    f.write("<html><body><script type=\"application/json\">")
    f.write(json.dumps(records, ensure_ascii=False).replace("</", "<\\/"))
    f.write("</script></body></html>\n")
