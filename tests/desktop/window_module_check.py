#!/usr/bin/env python3
"""The window lives in a module (tarv-sdl.so) that the program loads only when
a window is asked for: a headless run loads no window or sound library, and a
module that is missing, broken or of another version is refused by name.

Usage: window_module_check.py TARV OTHER_VERSION_MODULE WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys

# Libraries that SDL2 brings (its sound servers, X, Wayland, codecs): none
# may be in the program's own closure.
WINDOW_LIBRARIES = ("libSDL2", "libX11", "libXext", "libasound", "libpulse", "libwayland-client",
                    "libxkbcommon", "libdrm", "libdbus-1", "libsndfile", "libdecor")

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, **kwargs)


def quiet_env():
    # No display: a module found by mistake fails at once instead of opening a window.
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["SDL_VIDEODRIVER"] = "x11"
    return env


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    tarv, other, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    module = os.path.join(os.path.dirname(tarv), "tarv-sdl.so")
    env = quiet_env()

    # The program's closure holds no window library; the module's does.
    closure = run(["ldd", tarv]).stdout
    brought = [lib for lib in WINDOW_LIBRARIES if lib + "." in closure or lib + "-" in closure]
    if brought:
        fail("the program itself loads %s" % ", ".join(brought))
    if "libSDL2" not in run(["ldd", module]).stdout:
        fail("the window module %s does not load SDL2" % module)

    # The program exports the console's symbols that the module takes and
    # nothing else of its own: another library's symbols exported by it
    # would interpose on every library SDL2 loads. Data of the C library
    # copied into the program keeps its version.
    # A sanitizer build links the shared C++ library, which refers to some
    # of the library's templates made in the program, and the sanitizers'
    # runtimes, which refer to their own data in it: the linker exports
    # those for them.
    exported = run(["nm", "-D", "--defined-only", tarv]).stdout.split()[2::3]
    shared_cxx = "libstdc++" in run(["readelf", "-d", tarv]).stdout
    foreign = [name for name in exported
               if "@" not in name and "7console" not in name
               and not re.match(r"(_Z[0-9]+)?(GRRLIB|WPAD|VIDEO|MODPlay)_", name)
               and not (shared_cxx and re.match(r"_Z(T[ISV])?N?K?St|__(asan|ubsan|tsan)_", name))]
    if not exported or foreign:
        fail("the program exports %d symbols, of which not the console's: %s"
             % (len(exported), ", ".join(foreign[:8]) or "none found at all"))

    # A headless run opens no module at all.
    traced = run([tarv, "--headless", "--passes", "3"], env=dict(env, LD_DEBUG="files"), cwd=work)
    if traced.returncode != 0:
        fail("a headless run gave status %d: %s" % (traced.returncode, traced.stderr[-400:]))
    opened = [line for line in traced.stderr.splitlines() if "file=" in line and "tarv-sdl" in line]
    if opened:
        fail("a headless run loaded the window module: %s" % opened[0].strip())

    # Beside the program in the build folder, the module loads whole (every
    # symbol bound at once): --help lists the window's controls from it.
    shown = run([tarv, "--help"], env=env)
    if shown.returncode != 0 or "\nControls:\n" not in shown.stdout or shown.stderr:
        fail("--help beside the module: status %d, controls %s, said %r"
             % (shown.returncode, "listed" if "Controls:" in shown.stdout else "missing", shown.stderr))

    # The program alone in a folder: headless still plays; a window and
    # --help name the missing module.
    alone = os.path.join(work, "alone")
    os.makedirs(alone)
    lone = os.path.join(alone, "tarv")
    shutil.copy2(tarv, lone)
    played = run([lone, "--headless", "--passes", "3"], env=env, cwd=alone)
    if played.returncode != 0:
        fail("without the module, a headless run gave status %d: %s" % (played.returncode, played.stderr))
    window = run([lone], env=env, cwd=alone)
    if (window.returncode != 1 or "tarv-sdl.so" not in window.stderr or alone not in window.stderr
            or "--headless" not in window.stderr):
        fail("without the module, a window: status %d, said %r" % (window.returncode, window.stderr))
    helped = run([lone, "--help"], env=env)
    if helped.returncode != 0 or "Controls:" in helped.stdout or "tarv-sdl.so" not in helped.stderr:
        fail("without the module, --help: status %d, said %r" % (helped.returncode, helped.stderr))

    # A file of that name that is no shared object, then a module of another
    # version: each refused, named, before any window.
    with open(os.path.join(alone, "tarv-sdl.so"), "w") as f:
        f.write("not a module\n")
    broken = run([lone], env=env, cwd=alone)
    if (broken.returncode != 1 or "cannot load the window module" not in broken.stderr
            or os.path.join(alone, "tarv-sdl.so") not in broken.stderr):
        fail("a module that is no shared object: status %d, said %r" % (broken.returncode, broken.stderr))
    shutil.copy2(other, os.path.join(alone, "tarv-sdl.so"))
    stale = run([lone], env=env, cwd=alone)
    if stale.returncode != 1 or "is of tarv 0.0.1, not of this tarv" not in stale.stderr:
        fail("a module of another version: status %d, said %r" % (stale.returncode, stale.stderr))

    # The install's private library folder, one up from bin/, is found too.
    lib = os.path.join(work, "prefix", "lib", "games", "tarv")
    os.makedirs(lib)
    os.makedirs(os.path.join(work, "prefix", "bin"))
    shutil.copy2(tarv, os.path.join(work, "prefix", "bin", "tarv"))
    shutil.copy2(module, lib)
    installed = run([os.path.join(work, "prefix", "bin", "tarv"), "--help"], env=env)
    if installed.returncode != 0 or "\nControls:\n" not in installed.stdout or installed.stderr:
        fail("from bin/ with the module in lib/games/tarv: status %d, said %r" % (installed.returncode, installed.stderr))

    if failures:
        sys.exit(1)
    print("window module: loaded only for a window or --help, found beside the program or in lib/games/tarv, "
          "and named when missing, broken or of another version")


if __name__ == "__main__":
    main()
