#!/usr/bin/env python3
"""Keeps the include graph of src/ layered.

Every quoted include is resolved the way the compiler finds it (the including file's folder,
then src/ui for the window code, src/core, src) and the edge from the including file's layer
to the included file's layer is checked:

- core never reaches up into ui, generator or app, and platform never into core;
- within core, a subsystem includes only subsystems of a lower rank (and its own files), so
  no back edge and no cycle can appear; a new core subsystem must be given its rank here;
- ui and the generator never include each other, and neither includes app;
- every include of a header under src/ is written as its path from src/ (with its layer:
  "core/...", "ui/...", "generator/..."), so two headers of one name cannot be confused.

Prints every offending include and exits 1; exits 0 when the graph is clean.
"""

import pathlib
import re
import sys

# Lower ranks are used by higher ones; subsystems of the same rank do not include each other.
CORE_RANKS = {
    "foundation": 0,
    "catalog": 1,
    "scoring": 2,
    "safety": 2,
    "storage": 2,
    "playback": 2,
    "table": 3,
    "analysis": 3,
    "local_music": 3,
    "diagnostics": 3,
    "jobs": 3,
    "statistics": 4,
    "search": 4,
    "session": 5,
}

# Which top-level parts of src/ each part may include (besides itself).
ALLOWED_PARTS = {
    "platform": set(),
    "core": {"platform"},
    "generator": {"core", "platform"},
    "ui": {"core", "platform"},
    "app": {"ui", "core", "platform"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def part_of(src, path):
    rel = path.relative_to(src).parts
    return rel[0], (rel[1] if rel[0] == "core" and len(rel) > 2 else None)


def resolve(src, including, name):
    search = [including.parent]
    if part_of(src, including)[0] in ("ui", "app"):
        search.append(src / "ui")
    search += [src / "core", src]
    for folder in search:
        candidate = folder / name
        if candidate.is_file():
            return candidate.resolve()
    return None


def problems(src):
    src = src.resolve()
    found = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        part, subsystem = part_of(src, path)
        if part == "core" and subsystem is not None and subsystem not in CORE_RANKS:
            found.append(f"{path.relative_to(src)}: core subsystem '{subsystem}' has no rank in check_layers.py")
            continue
        for name in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = resolve(src, path, name)
            if target is None or src not in target.parents:
                continue  # generated files (moc, ui) and outside headers
            to_part, to_subsystem = part_of(src, target)
            where = f"{path.relative_to(src)} includes \"{name}\""
            written = target.relative_to(src).as_posix()
            if name != written:
                found.append(f"{where}: write it as \"{written}\"")
            if to_part != part and to_part not in ALLOWED_PARTS.get(part, set()):
                found.append(f"{where}: {part} may not use {to_part}")
            elif part == to_part == "core" and subsystem and to_subsystem and subsystem != to_subsystem:
                if to_subsystem not in CORE_RANKS:
                    continue  # reported for the file itself
                if CORE_RANKS[to_subsystem] >= CORE_RANKS[subsystem]:
                    found.append(f"{where}: core/{subsystem} may not use core/{to_subsystem}")
    return found


def self_test():
    """The checker itself: a small tree with one edge of each kind it must refuse."""
    import tempfile

    files = {
        "core/foundation/a.h": '#include "core/table/t.h"\n',          # back edge
        "core/table/t.h": '#include "core/foundation/a.h"\n',          # allowed
        "core/catalog/c.h": '#include "core/search/s.h"\n',            # same rank
        "core/search/s.h": '#include "core/foundation/a.h"\n',         # allowed
        "core/newpart/n.h": "",                                          # no rank
        "core/table/w.h": '#include "ui/ui_shell/window.h"\n',         # core -> ui
        "core/table/short.h": '#include "t.h"\n',                      # without its layer
        "ui/ui_shell/window.h": '#include "core/table/t.h"\n',         # allowed
        "ui/ui_shell/old.h": '#include "table/t.h"\n',                 # without its layer
        "generator/g.cpp": '#include "ui/ui_shell/window.h"\n',        # generator -> ui
    }
    expected = {
        "core/foundation/a.h includes \"core/table/t.h\": core/foundation may not use core/table",
        "core/catalog/c.h includes \"core/search/s.h\": core/catalog may not use core/search",
        "core/newpart/n.h: core subsystem 'newpart' has no rank in check_layers.py",
        "core/table/w.h includes \"ui/ui_shell/window.h\": core may not use ui",
        "core/table/short.h includes \"t.h\": write it as \"core/table/t.h\"",
        "ui/ui_shell/old.h includes \"table/t.h\": write it as \"core/table/t.h\"",
        "generator/g.cpp includes \"ui/ui_shell/window.h\": generator may not use ui",
    }
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder) / "src"
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        found = set(problems(root))
    if found != expected:
        print("self test failed")
        for line in sorted(found - expected):
            print("  unexpected:", line)
        for line in sorted(expected - found):
            print("  missed:", line)
        return 1
    print("self test passed")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parents[2] / "src")
    found = problems(src)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) break the layers")
        return 1
    print("layers clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
