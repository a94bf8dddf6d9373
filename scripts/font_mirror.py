#!/usr/bin/env python3
"""A local font index mirror for trying the font store by hand.

Builds fonts-index.json and one archive per font from the DejaVu fonts of fonts-dejavu-core and
serves them on 127.0.0.1. Point a development build at it with
    TULM_FONT_INDEX_HOSTS=http://127.0.0.1:PORT build/bin/tulm-note
"""
import argparse
import hashlib
import http.server
import io
import json
import os
import tempfile
import zipfile

DEJAVU = "/usr/share/fonts/truetype/dejavu"
FONTS = [
    ("DejaVuTest", "DejaVu Test Sans", {"zh-CN": "DejaVu 测试黑体"},
     [("DejaVuSans.ttf", "DejaVuTest-Regular.ttf"), ("DejaVuSans-Bold.ttf", "DejaVuTest-Bold.ttf")]),
    ("DejaVuSerifTest", "DejaVu Test Serif", {},
     [("DejaVuSerif.ttf", "DejaVuSerifTest-Regular.ttf"), ("DejaVuSerif-Bold.ttf", "DejaVuSerifTest-Bold.ttf")]),
    ("DejaVuMonoTest", "DejaVu Test Mono", {},
     [("DejaVuSansMono.ttf", "DejaVuMonoTest-Regular.ttf")]),
]


def build(folder, base):
    items = []
    os.makedirs(os.path.join(folder, "fonts"), exist_ok=True)
    for font_id, name, names, files in FONTS:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for source, target in files:
                archive.write(os.path.join(DEJAVU, source), "fonts/" + target)
            archive.writestr("LICENSE.txt", "DejaVu fonts licence: see fonts-dejavu-core.\n")
        data = buffer.getvalue()
        with open(os.path.join(folder, font_id + ".zip"), "wb") as out:
            out.write(data)
        items.append({"name": name, "names": names, "id": font_id, "version": "1",
                      "download_urls": [base + "/" + font_id + ".zip"],
                      "sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})
    with open(os.path.join(folder, "fonts", "fonts-index.json"), "w") as out:
        json.dump({"items": items}, out, ensure_ascii=False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=8765)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="font-mirror-")
    build(folder, "http://127.0.0.1:%d" % args.port)
    os.chdir(folder)
    print("serving %s on http://127.0.0.1:%d" % (folder, args.port), flush=True)
    http.server.ThreadingHTTPServer(("127.0.0.1", args.port),
                                    http.server.SimpleHTTPRequestHandler).serve_forever()


if __name__ == "__main__":
    main()
