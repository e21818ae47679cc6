#!/usr/bin/env python3
"""Writes the restore test's archives with Python's zipfile into the folder given."""
import io
import struct
import sys
import warnings
import zipfile
from pathlib import Path

out = Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
CATALOG = b'{"records": [{"title": "from archive", "track_id": "a1"}], "tracks": 1}'
CURATION = b'{"version": 1, "tracks": {}}'
SETTINGS = b'{"language": "en"}'


def write(name, members, method=zipfile.ZIP_DEFLATED):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are the point of one archive
        with zipfile.ZipFile(out / name, "w", method) as z:
            for member, data in members:
                z.writestr(member, data)


def patch_sizes(name, member, claimed):
    """Makes the local header and the central directory claim `claimed` uncompressed bytes."""
    data = bytearray((out / name).read_bytes())
    encoded = member.encode()
    # (signature, offset of the name length, offset of the name, offset of the size)
    for signature, name_len_at, name_at, size_at in ((b"PK\x03\x04", 26, 30, 22), (b"PK\x01\x02", 28, 46, 24)):
        pos = data.find(signature)
        while pos >= 0:
            name_len = struct.unpack_from("<H", data, pos + name_len_at)[0]
            if bytes(data[pos + name_at:pos + name_at + name_len]) == encoded:
                struct.pack_into("<I", data, pos + size_at, claimed)
            pos = data.find(signature, pos + 4)
    (out / name).write_bytes(bytes(data))


write("folders.zip", [("export/music_library.json", CATALOG),
                      ("export/deeper/sonvale_settings.json", SETTINGS),
                      ("export/song.mp3", b"not restored"),
                      ("notes.txt", b"not restored")])
write("duplicates.zip", [("a/music_library.json", b'{"which": "first"}'),
                         ("music_library.json", b'{"which": "second"}'),
                         ("b/music_library.json", b'{"which": "last"}')])
write("same_name_twice.zip", [("music_library.json", b'{"which": "first"}'),
                              ("music_library.json", b'{"which": "last"}')])
write("dotdot.zip", [("../music_library.json", CATALOG),
                     ("../../sonvale_settings.json", SETTINGS),
                     ("a/../../music_library_curation.json", CURATION),
                     ("..", b"a member named ..")])
write("stored.zip", [("music_library.json", CATALOG), ("music_library.html", b"<html></html>")],
      zipfile.ZIP_STORED)
write("bomb.zip", [("music_library.json", CATALOG), ("music_library.sqlite", bytes(64 << 20))])
write("lying_bomb.zip", [("music_library.json", CATALOG), ("music_library.sqlite", bytes(64 << 20))])
patch_sizes("lying_bomb.zip", "music_library.sqlite", 1000)
write("not_json.zip", [("music_library_curation.json", CURATION), ("music_library.json", b"not json {")])
write("json_list.zip", [("music_library.json", b"[1, 2, 3]")])
write("settings_not_object.zip", [("music_library.json", CATALOG), ("sonvale_settings.json", b'"text"')])
write("nothing_restorable.zip", [("readme.txt", b"hello"), ("tracks/song.ogg", b"music")])
full = io.BytesIO()
with zipfile.ZipFile(full, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("music_library.json", CATALOG * 200)
    z.writestr("music_library.html", b"<html>" * 5000)
raw = full.getvalue()
(out / "truncated.zip").write_bytes(raw[: len(raw) // 2])
damaged = bytearray(raw)
damaged[60] ^= 0xFF  # inside the first member's deflated data
(out / "damaged.zip").write_bytes(bytes(damaged))
