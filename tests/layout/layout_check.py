#!/usr/bin/env python3
"""The console layer's layout holds: each folder includes only the folders it
builds on (the order of console/CMakeLists.txt), opens only its own
namespace, and is one library built from its own sources; the game sees
the console's public calls and nothing else; nothing is reached through
the linker's symbol wrapping.

Usage: layout_check.py ROOT          check the tree at ROOT
       layout_check.py --self-test ROOT
The second form plants one fault of each kind in a copy of the tree and
checks that each is named.
"""
import pathlib
import re
import shutil
import sys
import tempfile

# Each folder of console/ and what it may include, by the first part of the
# path ("core/state.h" is core's). Its own folder is always allowed.
BUILDS_ON = {
    "include": [],
    "script": ["console"],
    "modplayer": [],
    "io": ["console"],
    "png": ["console", "io"],
    "core": ["console", "script", "modplayer", "io"],
    # The overlay's text is set in the game's own font; the player's
    # settings are a file written whole, its bad lines quoted escaped.
    "front": ["console", "script", "io", "core", "fonts"],
    "headless": ["console", "script", "io", "core", "png"],
    "sdl": ["console", "script", "core", "front", "png"],
    "webrtc": [],
    # A host or a joiner by a code reads the rendezvous from the settings file.
    "online": ["console", "script", "io", "core", "front", "webrtc"],
    # The network module's code: the host's web server, ICE and the
    # rendezvous, behind the online library's own interfaces.
    "net": ["console", "script", "io", "core", "online"],
    # The page joins a host with the online session's own code.
    "web": ["console", "script", "core", "front", "modplayer", "online"],
    "program": ["console", "script", "io", "core", "headless", "sdl", "online"],
    # The Windows build's stand-ins for POSIX headers: system headers only.
    "windows": [],
}
# The library each folder is, and the namespace its code opens.
LIBRARY = {"include": "console_api", "modplayer": "modplayer"}
NAMESPACE = {"include": "console", "modplayer": "modplayer"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
OPENS = re.compile(r'^\s*namespace\s+([A-Za-z_][\w:]*)\s*\{', re.M)
SOURCES = (".h", ".cpp")


def folder_of(console, path):
    rel = path.relative_to(console)
    return rel.parts[0] if len(rel.parts) > 1 else None


def check(root):
    faults = []
    console = root / "console"
    for path in sorted(console.rglob("*")):
        if path.suffix not in SOURCES or not path.is_file():
            continue
        folder = folder_of(console, path)
        if folder not in BUILDS_ON:
            faults.append(f"{path.relative_to(root)}: a folder of console/ that the layout does not know")
            continue
        text = path.read_text(errors="replace")
        allowed = set(BUILDS_ON[folder]) | {folder, "console" if folder == "include" else folder}
        for name in INCLUDE.findall(text):
            top = name.split("/")[0] if "/" in name else None
            if top is None:
                faults.append(f"{path.relative_to(root)}: includes \"{name}\", which names no folder")
            elif top not in allowed:
                faults.append(f"{path.relative_to(root)}: includes \"{name}\", but {folder}/ does not build on {top}/")
        own = NAMESPACE.get(folder, "console::" + folder)
        for ns in OPENS.findall(text):
            # The console's public calls are defined where their service is,
            # in namespace console.
            if ns != own and not (ns == "console" and folder != "include"):
                faults.append(f"{path.relative_to(root)}: opens namespace {ns}, not {own}")

    for cmake in sorted(console.rglob("CMakeLists.txt")):
        folder = folder_of(console, cmake)
        text = cmake.read_text()
        if "../" in text:
            faults.append(f"{cmake.relative_to(root)}: names a file outside its folder")
        if folder is None:
            continue
        libraries = re.findall(r"add_library\(\s*(\w+)", text)
        want = LIBRARY.get(folder, "console_" + folder)
        if set(libraries) != {want}:
            faults.append(f"{cmake.relative_to(root)}: builds {sorted(set(libraries))}, not the one library {want}")

    for cmake in [root / "CMakeLists.txt", *sorted(root.rglob("CMakeLists.txt"))]:
        if cmake.is_file() and "--wrap" in cmake.read_text():
            faults.append(f"{cmake.relative_to(root)}: wraps a symbol at link time")

    game = root / "source"
    for path in sorted(game.glob("*")):
        if path.suffix not in SOURCES:
            continue
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            top = name.split("/")[0] if "/" in name else None
            if top is not None and top not in ("console", "fonts", "img", "num"):
                faults.append(f"{path.relative_to(root)}: the game includes \"{name}\"")
    return faults


def self_test(root):
    plants = [
        ("console/core/video.cpp", "#include \"sdl/sdl.h\"\n", "does not build on sdl/"),
        ("console/front/view.cpp", "namespace console::sdl {}\n", "opens namespace console::sdl"),
        ("console/web/CMakeLists.txt", "add_library(console_web_extra STATIC ../sdl/x.cpp)\n", "names a file outside"),
        ("CMakeLists.txt", "# -Wl,--wrap=exit\n", "wraps a symbol"),
        ("source/game.cpp", "#include \"core/state.h\"\n", "the game includes"),
    ]
    failed = 0
    for rel, line, expected in plants:
        with tempfile.TemporaryDirectory() as tmp:
            copy = pathlib.Path(tmp) / "tree"
            for part in ("console", "source", "CMakeLists.txt"):
                src = root / part
                (shutil.copytree if src.is_dir() else shutil.copy)(src, copy / part)
            target = copy / rel
            target.write_text(target.read_text() + line)
            faults = check(copy)
            if not any(expected in f for f in faults):
                print(f"self-test: planting in {rel} was not noticed (wanted '{expected}'): {faults}")
                failed += 1
    return failed


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--self-test":
        root = pathlib.Path(sys.argv[2]).resolve()
        if check(root):
            print("self-test needs a clean tree first")
            return 1
        failed = self_test(root)
        print(f"layout self-test: {5 - failed} of 5 plants named")
        return 1 if failed else 0
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = check(root)
    for f in faults:
        print(f)
    print(f"layout: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
