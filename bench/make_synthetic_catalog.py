#!/usr/bin/env python3
"""Writes synthetic catalogs shaped like the generator's output.

Usage: make_synthetic_catalog.py OUT_DIR [COUNT ...]   (default counts: 10000 50000 100000)
Each catalog lands in OUT_DIR/<count>/assets/music_cache/music_library.json, so the folder
<count> is a working folder.
"""
import json
import os
import random
import sys

WORDS = ["Morgen", "Straße", "Café", "Nocturne", "Lumière", "Ñandú", "Fjörd", "Sommer", "Drift",
         "Ambient", "Loop", "Wald", "Regen", "Kōan", "Øresund", "Ψυχή", "Миг", "夜", "Echo", "Pulse"]
LICENSES = [("CC0 1.0", "https://creativecommons.org/publicdomain/zero/1.0/"),
            ("Public Domain Mark 1.0", "https://creativecommons.org/publicdomain/mark/1.0/"),
            ("CC BY 4.0", "https://creativecommons.org/licenses/by/4.0/"),
            ("CC BY-SA 3.0", "https://creativecommons.org/licenses/by-sa/3.0/"),
            ("GPL", ""), ("", "")]
SOURCES = ["Internet Archive", "Wikimedia Commons", "Openverse"]
GENRES = ["Ambient", "Klassik", "Elektronik", "Jazz", "Folk", "Soundscape"]


def record(i, rng):
    lic, url = rng.choice(LICENSES)
    title = " ".join(rng.choice(WORDS) for _ in range(rng.randint(2, 5))) + f" {i}"
    creator = rng.choice(WORDS) + " " + rng.choice(WORDS)
    source = rng.choice(SOURCES)
    r = {
        "track_id": f"{source[:2].lower()}-{i:07d}",
        "title": title,
        "creator": creator,
        "source": source,
        "license": lic,
        "license_url": url,
        "license_notice": f'"{title}" by {creator}, {lic}' if "BY" in lic else "",
        "page_url": f"https://example.org/details/item{i}",
        "download_url": f"https://example.org/download/item{i}/track.ogg",
        "keywords": rng.sample(["ambient", "loop", "calm", "piano", "nature", "drone", "beat"], 3),
        "music_direction": rng.choice(GENRES),
        "music_direction_reason": "keyword match",
        "duration": round(rng.uniform(10, 600), 3),
        "size_mb": round(rng.uniform(0.2, 30), 2),
        "bit_rate": rng.choice([96000, 128000, 192000, 320000]),
        "rms_db": round(rng.uniform(-40, -6), 2),
        "spectral_centroid_hz": round(rng.uniform(200, 6000), 1),
        "spectral_flatness": round(rng.random(), 4),
        "zero_crossing_rate": round(rng.uniform(0, 0.3), 4),
        "energy_variation": round(rng.random(), 4),
        "repeatability_score": round(rng.uniform(0, 100), 1),
        "quality_score": round(rng.uniform(20, 100), 1),
        "quality_reason": "bitrate and loudness",
        "quality_explanation": "Synthetic explanation of the score with some words.",
        "playback_fit": rng.choice([True, False]),
        "playback_fit_reason": "long enough, calm",
        "analysis_status": "ok",
        "long_enough": True,
        "explicit_loop": False,
        "technical_loop_candidate": rng.random() > 0.8,
        "broadband_noise": False,
        "audio_fingerprint": "".join(rng.choice("0123456789abcdef") for _ in range(64)),
        "fingerprint_method": "chromaprint",
        "fingerprint_group": f"fp-{rng.randint(0, i // 3 + 1):06d}",
        "video_cli": f'ffmpeg -i video.mp4 -stream_loop -1 -i "tracks/item{i}.ogg" -shortest out.mp4',
        "local_path": f"assets/music_cache/tracks/item{i}.ogg",
        "added_at": "2026-05-01T10:20:30Z",
        "is_new": rng.random() > 0.9,
    }
    if rng.random() > 0.7:
        r["compression"] = {"status": "compressed", "method": "opus-96k", "source_signature": "abc",
                            "attempted_at": "2026-05-02 11:00:00", "original_bytes": 1234567,
                            "compressed_bytes": 234567, "ratio": 0.19}
    return r


def main():
    out = sys.argv[1]
    counts = [int(c) for c in sys.argv[2:]] or [10000, 50000, 100000]
    for count in counts:
        path = os.path.join(out, str(count), "assets", "music_cache", "music_library.json")
        if os.path.exists(path):
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rng = random.Random(count)
        data = {"generator": "synthetic", "records": [record(i, rng) for i in range(count)],
                "tracks": count, "last_output_refresh": "2026-05-01 10:20:30"}
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f, indent=2, ensure_ascii=False)
        print(f"wrote {path}")


if __name__ == "__main__":
    main()
