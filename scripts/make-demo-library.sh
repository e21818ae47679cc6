#!/usr/bin/env bash
# Makes the demo working folder <build-dir>/demo-library once: a catalog of a dozen short audio
# files that ffmpeg synthesises here and now, with records shaped like the generator's output.
# A complete demo folder is left alone, so the second `make run` starts at once. The analysis
# values come from the generator (`--reuse-json --verbose`) once it can compute them; until then
# the records carry none, because invented values would mislead every feature built on them.
#
# Usage: scripts/make-demo-library.sh <build-dir>
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 <build-dir>" >&2
  exit 2
fi
mkdir -p "$1"
BUILD_DIR="$(cd "$1" && pwd)"
DEMO="$BUILD_DIR/demo-library"
CACHE="$DEMO/assets/music_cache"
CATALOG="$CACHE/music_library.json"
MARKER="$DEMO/.demo-complete"
GENERATOR_STAMP="$DEMO/.generator-tried"
GENERATOR="$BUILD_DIR/src/generator/build_music_library"
# Raise when the recipe below changes, so older demo folders are made again.
RECIPE_VERSION=1

for tool in ffmpeg ffprobe python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make-demo-library: $tool is missing (run scripts/install-deps.sh)" >&2
    exit 1
  fi
done

demo_complete() {
  [ -f "$MARKER" ] && [ -f "$CATALOG" ] && [ "$(cat "$MARKER")" = "$RECIPE_VERSION" ]
}

make_demo() {
  local partial="$BUILD_DIR/demo-library.partial"
  rm -rf "$partial"
  mkdir -p "$partial/assets/music_cache/tracks"
  python3 - "$partial" <<'PY'
import concurrent.futures
import json
import os
import subprocess
import sys

root = sys.argv[1]
tracks_dir = os.path.join(root, "assets", "music_cache", "tracks")

CC_BY_4 = "https://creativecommons.org/licenses/by/4.0/"
CC_BY_SA_3 = "https://creativecommons.org/licenses/by-sa/3.0/"
CC0 = "https://creativecommons.org/publicdomain/zero/1.0/"
PDM = "https://creativecommons.org/publicdomain/mark/1.0/"
GPL3 = "https://www.gnu.org/licenses/gpl-3.0.html"

# file, ffmpeg source (lavfi), encoder arguments, record fields
TRACKS = [
    ("morning_sine.ogg",
     "sine=frequency=440:sample_rate=44100:duration=20,afade=t=in:d=1,afade=t=out:st=18:d=2",
     ["-c:a", "libvorbis", "-q:a", "3"],
     dict(title="Morning Sine 440", creator="Demo Synth Ensemble", license="CC0 1.0",
          license_url=CC0, license_notice="", keywords=["tone", "sine", "calm"],
          music_direction="Ambient", added_at="2026-05-20 09:15:00", is_new=False)),
    ("pink_noise_bed.mp3",
     "anoisesrc=color=pink:amplitude=0.25:sample_rate=44100:duration=30,afade=t=in:d=2",
     ["-c:a", "libmp3lame", "-b:a", "128k"],
     dict(title="Pink Noise Bed", creator="Lärm & Söhne", license="Public Domain Mark 1.0",
          license_url=PDM, license_notice="", keywords=["noise", "background", "bed"],
          music_direction="Noise", added_at="2026-05-20 09:16:30", is_new=False)),
    ("seamless_loop_a.flac",
     # 220 Hz, 330 Hz and a 0.5 Hz swell all complete whole cycles in 8 s: the end meets the start.
     "aevalsrc=exprs='0.3*sin(2*PI*220*t)+0.2*sin(2*PI*330*t)*(0.5+0.5*sin(2*PI*0.5*t))':"
     "sample_rate=44100:duration=8",
     ["-c:a", "flac"],
     dict(title="Seamless Loop in A (8 s)", creator="Loopwerk Demo",
          license="CC BY 4.0", license_url=CC_BY_4,
          license_notice="\"Seamless Loop in A\" by Loopwerk Demo, licensed under CC BY 4.0.",
          keywords=["loop", "seamless", "game"], music_direction="Electronic",
          added_at="2026-05-22 18:40:00", is_new=True)),
    ("ruhige_abendstunde.opus",
     # A slow three-voice chord with drifting swells; synthesised at a low rate to stay cheap.
     "aevalsrc=exprs='0.18*sin(2*PI*220*t)*(0.6+0.4*sin(2*PI*0.05*t))"
     "+0.14*sin(2*PI*277.18*t)*(0.6+0.4*sin(2*PI*0.07*t+1))"
     "+0.12*sin(2*PI*329.63*t)*(0.5+0.5*sin(2*PI*0.03*t+2))"
     "+0.08*sin(2*PI*110*t)':sample_rate=16000:duration=150,"
     "afade=t=in:d=6,afade=t=out:st=142:d=8",
     ["-c:a", "libopus", "-b:a", "48k"],
     dict(title="Ruhige Abendstunde", creator="Klangraum Nord", license="CC BY-SA 3.0",
          license_url=CC_BY_SA_3,
          license_notice="\"Ruhige Abendstunde\" von Klangraum Nord, CC BY-SA 3.0.",
          keywords=["calm", "long", "video bed", "pad"], music_direction="Ambient",
          added_at="2026-05-23 21:05:00", is_new=False, curation_status="favorite")),
    ("stille.wav",
     "anullsrc=channel_layout=mono:sample_rate=22050,atrim=duration=10",
     ["-c:a", "pcm_s16le"],
     dict(title="Stille (10 s)", creator="Unbekannt", license="", license_url="",
          license_notice="", keywords=["silence"], music_direction="",
          added_at="2026-05-24 07:00:00", is_new=True)),
    ("brown_noise_rain.opus",
     "anoisesrc=color=brown:amplitude=0.3:sample_rate=48000:duration=25,lowpass=f=1200",
     ["-c:a", "libopus", "-b:a", "64k"],
     dict(title="Brown Noise Rain", creator="Field Demo", license="CC0 1.0", license_url=CC0,
          license_notice="", keywords=["noise", "rain", "sleep"], music_direction="Noise",
          added_at="2026-05-25 12:30:00", is_new=False)),
    ("chime_etude.ogg",
     "aevalsrc=exprs='0.4*sin(2*PI*880*t)*exp(-3*mod(t,1.5))"
     "+0.2*sin(2*PI*1320*t)*exp(-4*mod(t,1.5))':sample_rate=44100:duration=18",
     ["-c:a", "libvorbis", "-q:a", "4"],
     dict(title="Chime Étude", creator="Glöckner Kollektiv", license="GPL-3.0-or-later",
          license_url=GPL3, license_notice="", keywords=["chime", "bells"],
          music_direction="Experimental", added_at="2026-05-26 16:20:00", is_new=False)),
    ("cafe_drone.ogg",
     "aevalsrc=exprs='0.25*sin(2*PI*110*t)+0.2*sin(2*PI*165*t+0.3*sin(2*PI*0.2*t))':"
     "sample_rate=32000:duration=45,afade=t=in:d=3,afade=t=out:st=41:d=4",
     ["-c:a", "libvorbis", "-q:a", "2"],
     dict(title="Café Drone", creator="Demo Synth Ensemble", license="CC BY 4.0",
          license_url=CC_BY_4, license_notice="", keywords=["drone", "background"],
          music_direction="Drone", added_at="2026-05-27 10:10:00", is_new=False)),
    ("omega_sweep.flac",
     "aevalsrc=exprs='0.3*sin(2*PI*(100*t+47.5*t*t))':sample_rate=44100:duration=20",
     ["-c:a", "flac"],
     dict(title="Ωmega Sweep", creator="Λ Labs", license="CC BY 4.0", license_url=CC_BY_4,
          license_notice="\"Ωmega Sweep\" by Λ Labs (CC BY 4.0).",
          keywords=["sweep", "test"], music_direction="Electronic",
          added_at="2026-05-28 08:45:00", is_new=True)),
    ("kurzer_effekt.wav",
     "aevalsrc=exprs='0.5*sin(2*PI*1200*t)*exp(-4*t)':sample_rate=44100:duration=2.5",
     ["-c:a", "pcm_s16le"],
     dict(title="Kurzer Effekt", creator="Geräuschküche", license="CC0 1.0", license_url=CC0,
          license_notice="", keywords=["sfx", "short", "beep"], music_direction="Effekt",
          added_at="2026-05-29 13:00:00", is_new=False)),
    ("uebungston_1khz.mp3",
     "sine=frequency=1000:sample_rate=44100:duration=12",
     ["-c:a", "libmp3lame", "-b:a", "96k"],
     dict(title="Übungston 1 kHz", creator="Prüfstand", license="Public Domain Mark 1.0",
          license_url=PDM, license_notice="", keywords=["test tone"],
          music_direction="", added_at="2026-05-30 19:30:00", is_new=False)),
    ("sakura_pad.opus",
     "aevalsrc=exprs='0.2*sin(2*PI*261.63*t)*(0.5+0.5*sin(2*PI*0.1*t))"
     "+0.15*sin(2*PI*392*t)*(0.5+0.5*sin(2*PI*0.13*t+1))':sample_rate=24000:duration=40,"
     "afade=t=in:d=4,afade=t=out:st=35:d=5",
     ["-c:a", "libopus", "-b:a", "64k"],
     dict(title="Sakura 桜 Pad", creator="Hanami Sound", license="CC BY-SA 3.0",
          license_url=CC_BY_SA_3, license_notice="",
          keywords=["pad", "calm", "japan"], music_direction="Ambient",
          added_at="2026-06-01 22:15:00", is_new=True)),
]


def synthesise(entry):
    name, source, codec, _ = entry
    target = os.path.join(tracks_dir, name)
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                    "-f", "lavfi", "-i", source, "-ac", "1", *codec, target], check=True)
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                            "-of", "default=noprint_wrappers=1:nokey=1", target],
                           check=True, capture_output=True, text=True)
    return name, float(probe.stdout.strip())


with concurrent.futures.ThreadPoolExecutor(max_workers=min(6, os.cpu_count() or 2)) as pool:
    durations = dict(pool.map(synthesise, TRACKS))

records = []
for name, _, _, fields in TRACKS:
    stem = os.path.splitext(name)[0]
    slug = stem.replace("_", "-")
    size = os.path.getsize(os.path.join(tracks_dir, name))
    record = {
        "track_id": "demo-" + slug,
        "title": fields["title"],
        "creator": fields["creator"],
        "source": "Sonvale demo",
        "license": fields["license"],
        "license_url": fields["license_url"],
        "license_notice": fields["license_notice"],
        "page_url": "https://example.org/sonvale-demo/" + slug,
        "download_url": "https://example.org/sonvale-demo/files/" + name,
        "keywords": fields["keywords"],
        "music_direction": fields["music_direction"],
        # Measured from the file just written, as the generator does after a download.
        "duration": round(durations[name], 2),
        "size_mb": round(size / 1024 / 1024, 2),
        "local_path": os.path.join("assets", "music_cache", "tracks", name),
        "added_at": fields["added_at"],
        "is_new": fields["is_new"],
    }
    if not fields["license"]:
        # A record whose source gave no licence at all.
        for key in ("license", "license_url", "license_notice"):
            del record[key]
    if "curation_status" in fields:
        record["curation_status"] = fields["curation_status"]
    records.append(record)

catalog = {"tracks": len(records), "records": records}
with open(os.path.join(root, "assets", "music_cache", "music_library.json"), "w",
          encoding="utf-8") as out:
    json.dump(catalog, out, indent=2, ensure_ascii=False)
    out.write("\n")
PY
  echo "$RECIPE_VERSION" > "$partial/.demo-complete"
  rm -rf "$DEMO"
  mv "$partial" "$DEMO"
}

# True when no record carries a value that only the generator's analysis computes.
catalog_lacks_analysis() {
  python3 - "$CATALOG" <<'PY'
import json
import sys

ANALYSIS = ("quality_score", "repeatability_score", "spectral_flatness", "spectral_centroid_hz",
            "zero_crossing_rate", "energy_variation", "rms_db", "analysis_status",
            "audio_fingerprint")
with open(sys.argv[1], encoding="utf-8") as f:
    records = json.load(f).get("records") or []
has = any(isinstance(r, dict) and r.get(k) not in (None, "") for r in records for k in ANALYSIS)
sys.exit(1 if has else 0)
PY
}

# Runs the generator on the demo once per build of it; a generator that cannot do it yet
# leaves the catalog exactly as it was.
analyse_with_generator() {
  [ -x "$GENERATOR" ] || return 0
  catalog_lacks_analysis || return 0
  if [ -f "$GENERATOR_STAMP" ] && [ ! "$GENERATOR" -nt "$GENERATOR_STAMP" ]; then return 0; fi
  touch "$GENERATOR_STAMP"
  cp "$CATALOG" "$CATALOG.before-generator"
  echo "make-demo-library: running the generator on the demo catalog"
  if (cd "$DEMO" && SONVALE_ROOT="$DEMO" timeout 900 "$GENERATOR" --reuse-json --verbose) \
      && python3 -c 'import json,sys; json.load(open(sys.argv[1], encoding="utf-8"))' "$CATALOG"; then
    rm -f "$CATALOG.before-generator"
    if catalog_lacks_analysis; then
      echo "make-demo-library: the generator computed no analysis values yet"
    fi
  else
    mv -f "$CATALOG.before-generator" "$CATALOG"
    echo "make-demo-library: the generator cannot analyse yet; the demo has no analysis values"
  fi
}

if ! demo_complete; then
  echo "make-demo-library: synthesising the demo library in $DEMO"
  make_demo
fi
analyse_with_generator
