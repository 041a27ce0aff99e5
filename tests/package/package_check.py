#!/usr/bin/env python3
"""The Debian package, built by CPack from the build folder, and what it carries.

Usage: package_check.py build BUILD_DIR WORK     make the package into WORK
       package_check.py fields WORK VERSION      its control fields
       package_check.py files WORK SOURCE_DIR    its file list, modes and contents
       package_check.py lintian WORK             Debian's lintian finds no error or warning
       package_check.py run WORK VERSION         the unpacked program plays a game
       package_check.py manual PAGE              man formats the page without warnings
       package_check.py desktop-entry FILE       desktop-file-validate finds nothing
"""
import glob
import gzip
import os
import re
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import time


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


def the_package(work):
    found = glob.glob(os.path.join(work, "out", "*.deb"))
    if len(found) != 1:
        fail("want one .deb in %s/out, found %s" % (work, found or "none"))
    return found[0]


# The window module, which the program loads when a window is asked for.
MODULE = "usr/lib/games/tarv/tarv-sdl.so"
# The network module, which it loads to serve its page or meet by a code.
NET_MODULE = "usr/lib/games/tarv/tarv-net.so"


def unpack(deb, root):
    """Unpacks the package into root; returns the program's path in it."""
    run(["dpkg-deb", "-x", deb, root], check=True)
    program = os.path.join(root, "usr", "games", "tarv")
    if not os.path.isfile(program):
        fail("the package has no usr/games/tarv")
    for module in (MODULE, NET_MODULE):
        if not os.path.isfile(os.path.join(root, module)):
            fail("the package has no " + module)
    return program


def binaries(root):
    """The program and its modules in an unpacked package."""
    return [os.path.join(root, "usr", "games", "tarv"), os.path.join(root, MODULE), os.path.join(root, NET_MODULE)]


def build(build_dir, work):
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    made = run(["cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", out],
               env=dict(os.environ, TARV_PACKAGE_MAINTAINER=MAINTAINER))
    if made.returncode != 0:
        fail("cpack failed:\n" + made.stdout + made.stderr)
    print("made " + os.path.basename(the_package(work)))


def architecture():
    return run(["dpkg", "--print-architecture"], check=True).stdout.strip()


def owners_of(libraries):
    """The installed Debian package that holds each shared library, by soname."""
    cache = run(["ldconfig", "-p"], check=True).stdout
    names = {}
    for line in cache.splitlines():
        match = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)", line)
        if match and match.group(1) in libraries and "x86-64" in match.group(2):
            path = match.group(3)
            # /lib is a link to /usr/lib on merged systems; dpkg knows one of the names.
            for name in (path, os.path.realpath(path), path.replace("/usr/lib/", "/lib/", 1),
                         path.replace("/lib/", "/usr/lib/", 1)):
                names[name] = match.group(1)
    found = run(["dpkg", "-S"] + sorted(names)).stdout
    owners = {}
    for line in found.splitlines():
        package, _, name = line.partition(": ")
        if name in names:
            owners[names[name]] = package.split(":")[0]
    for library in libraries:
        if library not in owners:
            fail("no installed package holds %s" % library)
    return owners


# The maintainer the package is made with in the tests, as a release sets it.
MAINTAINER = "Package Test <package-test@tarv.example>"


def fields(work, version):
    deb = the_package(work)
    arch = architecture()
    want_name = "tarv_%s_%s.deb" % (version, arch)
    if os.path.basename(deb) != want_name:
        fail("the package is %s, want %s" % (os.path.basename(deb), want_name))
    info = run(["dpkg-deb", "-f", deb], check=True).stdout
    control = dict(re.findall(r"^([A-Za-z-]+): ?(.*)$", info, re.M))
    want = {"Package": "tarv", "Version": version, "Architecture": arch, "Section": "games"}
    for key, value in want.items():
        if control.get(key) != value:
            fail("field %s is %r, want %r" % (key, control.get(key), value))
    # --movie needs ffmpeg, which the program never links with.
    if "ffmpeg" not in [item.strip().split(" ")[0] for item in control.get("Suggests", "").split(",")]:
        fail("Suggests is %r: it must name ffmpeg, which --movie runs" % control.get("Suggests"))
    for key in ("Maintainer", "Description", "Installed-Size"):
        if not control.get(key):
            fail("field %s is missing" % key)
    if control["Maintainer"] != MAINTAINER:
        fail("Maintainer is %r, want %r, the TARV_PACKAGE_MAINTAINER it was made with"
             % (control["Maintainer"], MAINTAINER))

    # Every library the program or its window module asks for must be a
    # dependency, by the package that holds it here, and nothing else may be.
    # The C library's symbols always ask for a lowest version, so one there
    # shows the list was worked out from the program; a library whose every
    # symbol is old may have none.
    needed = []
    with tempfile.TemporaryDirectory() as root:
        unpack(deb, root)
        for binary in binaries(root):
            dynamic = run(["readelf", "-d", binary], check=True).stdout
            names = re.findall(r"\(NEEDED\)\s+Shared library: \[([^]]+)\]", dynamic)
            if not names:
                fail("the packaged %s names no shared libraries" % os.path.relpath(binary, root))
            needed += [name for name in names if name not in needed]
    depends = {}
    for item in control.get("Depends", "").split(","):
        match = re.match(r"\s*([a-z0-9.+-]+)\s*(\(.*\))?\s*$", item)
        if match:
            depends[match.group(1)] = match.group(2) or ""
    owners = {}
    for library, package in owners_of(needed).items():
        owners.setdefault(package, []).append(library)
    for package, libraries in sorted(owners.items()):
        if package not in depends:
            fail("Depends lacks %s, which holds %s" % (package, ", ".join(libraries)))
        if package == "libc6" and not depends[package].startswith("(>="):
            fail("Depends names %s without a lowest version" % package)
    for package in depends:
        if package not in owners:
            fail("Depends names %s, which holds none of the program's libraries %s"
                 % (package, needed))
    print("fields: %s, section games, Depends %s" % (want_name, ", ".join(sorted(depends))))


# Where Debian's game packages keep each file, and its mode.
WANT_FILES = {
    "usr/games/tarv": 0o755,
    MODULE: 0o644,
    NET_MODULE: 0o644,
    "usr/share/applications/tarv.desktop": 0o644,
    "usr/share/icons/hicolor/256x256/apps/tarv.png": 0o644,
    "usr/share/man/man6/tarv.6.gz": 0o644,
    "usr/share/doc/tarv/README.md.gz": 0o644,
    "usr/share/doc/tarv/copyright": 0o644,
    "usr/share/doc/tarv/changelog.gz": 0o644,
}


def files(work, source):
    deb = the_package(work)
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data.tar")
        with open(data, "wb") as f:
            subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=f, check=True)
        with tarfile.open(data) as tar:
            members = tar.getmembers()
            found = {}
            for m in members:
                name = os.path.normpath(m.name)
                if m.uname != "root" or m.gname != "root" or m.uid != 0 or m.gid != 0:
                    fail("%s is owned by %s:%s, want root:root" % (name, m.uname, m.gname))
                if m.isdir():
                    if not (name == "." or name == "usr" or name.startswith("usr/")):
                        fail("folder %s lies outside /usr" % name)
                    continue
                if not m.isfile():
                    fail("%s is neither a file nor a folder" % name)
                found[name] = (m.mode & 0o7777, tar.extractfile(m).read())
    for name in sorted(set(WANT_FILES) - set(found)):
        fail("the package lacks %s" % name)
    for name in sorted(set(found) - set(WANT_FILES)):
        fail("the package holds %s, which is none of its files" % name)
    for name, mode in WANT_FILES.items():
        if found[name][0] != mode:
            fail("%s has mode %o, want %o" % (name, found[name][0], mode))

    def source_file(name):
        with open(os.path.join(source, name), "rb") as f:
            return f.read()

    if gzip.decompress(found["usr/share/doc/tarv/README.md.gz"][1]) != source_file("README.md"):
        fail("doc/tarv/README.md.gz is not the README")
    copyright = found["usr/share/doc/tarv/copyright"][1]
    for name in ("LICENSE", "NOTICES"):
        if source_file(name) not in copyright:
            fail("doc/tarv/copyright does not hold the whole of %s" % name)
    if found["usr/share/applications/tarv.desktop"][1] != source_file("dist/tarv.desktop"):
        fail("the desktop entry is not dist/tarv.desktop")
    # The changelog's first entry is this version's, signed by the
    # package's maintainer.
    changelog = gzip.decompress(found["usr/share/doc/tarv/changelog.gz"][1]).decode()
    version = re.match(r"tarv \(([^)]+)\) ", changelog)
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        project = re.search(r"project\(tarv VERSION ([0-9.]+)", f.read()).group(1)
    if not version or version.group(1) != project:
        fail("the changelog's first entry is not version %s: %r" % (project, changelog[:60]))
    if "\n -- %s  " % MAINTAINER not in changelog:
        fail("the changelog is not signed by %s" % MAINTAINER)
    # Stripped as Debian's packages are: no symbols, no build notes.
    with tempfile.TemporaryDirectory() as root:
        unpack(deb, root)
        for binary in binaries(root):
            sections = run(["readelf", "-S", "-W", binary], check=True).stdout
            extra = sorted(set(re.findall(r"\] (\.symtab|\.comment|\.note|\.debug_\w+) ", sections)))
            if extra:
                fail("%s keeps the sections %s" % (os.path.relpath(binary, root), extra))
    page = gzip.decompress(found["usr/share/man/man6/tarv.6.gz"][1])
    if not page.startswith(b".\\\"") or b".TH TARV 6" not in page:
        fail("man6/tarv.6.gz is not the manual page")
    print("files: %d files, each in its place with its mode" % len(found))


def run_game(work, version):
    deb = the_package(work)
    root = os.path.join(work, "root")
    shutil.rmtree(root, ignore_errors=True)
    program = unpack(deb, root)
    env = {"PATH": "/usr/bin:/bin", "HOME": work}

    shown = run([program, "--version"], env=env)
    if shown.returncode != 0 or shown.stdout.strip() != "tarv " + version:
        fail("--version printed %r (status %d), want 'tarv %s'"
             % (shown.stdout, shown.returncode, version))

    # Down three times walks the title menu's cursor from "New game" to
    # "Exit", stopping the module player at each move though nothing plays;
    # A there ends the program with status 0, long before the 60 passes.
    script = os.path.join(work, "exit.txt")
    events = os.path.join(work, "events.log")
    with open(script, "w") as f:
        f.write("2 1 DOWN\n3 1 -\n4 1 DOWN\n5 1 -\n6 1 DOWN\n7 1 -\n9 1 A\n")
    if os.path.exists(events):
        os.remove(events)
    game = run([program, "--headless", "--passes", "60", "--input", script, "--events", events],
               env=env, cwd=work, timeout=60)
    if game.returncode != 0:
        fail("the headless game exited with status %d: %s" % (game.returncode, game.stderr))
    with open(events) as f:
        got = f.read().splitlines()
    want = ["2 mod-stop -1", "4 mod-stop -1", "6 mod-stop -1", "9 exit 0"]
    if got != want:
        fail("events log %s, want %s" % (got, want))
    print("run: the unpacked %s left the title menu by Exit at pass 9" % program)

    # The window's controls in --help come from the window module, which the
    # unpacked program must find in the package's own library folder.
    shown = run([program, "--help"], env=env)
    if shown.returncode != 0 or "\nControls:\n" not in shown.stdout or shown.stderr:
        fail("--help of the unpacked program lists no controls (status %d): %s"
             % (shown.returncode, shown.stderr.strip()))
    # Without it, a window is refused with a message naming the module.
    os.rename(os.path.join(root, MODULE), os.path.join(root, MODULE + ".away"))
    try:
        refused = run([program], env=env, timeout=60)
    finally:
        os.rename(os.path.join(root, MODULE + ".away"), os.path.join(root, MODULE))
    if refused.returncode != 1 or "tarv-sdl.so" not in refused.stderr:
        fail("without its window module the program gave status %d and said %r"
             % (refused.returncode, refused.stderr))
    print("run: the unpacked program finds its window module, and names it when it is missing")

    # A host of the unpacked program serves its page from the network
    # module in the package's library folder.
    site = os.path.join(work, "site")
    os.makedirs(site, exist_ok=True)
    with open(os.path.join(site, "index.html"), "w") as f:
        f.write("<!doctype html><title>TARV</title>\n")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    err_path = os.path.join(work, "host.err")
    with open(err_path, "w") as err:
        host = subprocess.Popen([program, "--headless", "--passes", "600", "--host", "127.0.0.1:%d" % port],
                                stdout=subprocess.DEVNULL, stderr=err, env=dict(env, TARV_SITE_DIR=site), cwd=work)
    said = ""
    deadline = time.monotonic() + 10
    while "tarv: link:" not in said and time.monotonic() < deadline and host.poll() is None:
        time.sleep(0.05)
        said = open(err_path).read()
    host.kill()
    host.wait(timeout=10)
    if "tarv: serving the page from %s on TCP port %d" % (os.path.realpath(site), port) not in said:
        fail("the unpacked program's host serves no page: %r" % said[-400:])
    print("run: the unpacked program's host serves its page from the network module")


def lintian(work):
    deb = the_package(work)
    checked = run(["lintian", "--fail-on", "error,warning", deb])
    said = [line for line in (checked.stdout + checked.stderr).splitlines()
            if re.match(r"[EW]: ", line)]
    if checked.returncode != 0 or said:
        fail("lintian %s: status %d\n%s" % (deb, checked.returncode, "\n".join(said) or checked.stderr))
    print("lintian: no error or warning in %s" % os.path.basename(deb))


def manual(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
    shown = run(["man", "--warnings", "-l", page], env=env)
    if shown.returncode != 0 or shown.stderr:
        fail("man -l %s: status %d, warnings:\n%s" % (page, shown.returncode, shown.stderr))
    # Every line must fit the 80 columns it was formatted for.
    for number, line in enumerate(shown.stdout.splitlines(), 1):
        if len(line) > 80:
            fail("line %d of the formatted page is %d columns wide: %r"
                 % (number, len(line), line))
    headings = re.findall(r"^([A-Z][A-Z ]+)$", shown.stdout, re.M)
    want = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "CONTROLS", "INPUT SCRIPT",
            "EVENTS LOG", "EXIT STATUS"]
    missing = [h for h in want if h not in headings]
    if missing:
        fail("the formatted page lacks the sections %s" % missing)
    print("manual: %s formats without warnings, sections %s" % (page, ", ".join(headings)))


def desktop_entry(path):
    checked = run(["desktop-file-validate", path])
    if checked.returncode != 0 or checked.stdout or checked.stderr:
        fail("desktop-file-validate %s: status %d\n%s%s"
             % (path, checked.returncode, checked.stdout, checked.stderr))
    print("desktop entry: %s is valid, with no hints" % path)


def main():
    commands = {"build": (build, 2), "fields": (fields, 2), "files": (files, 2), "lintian": (lintian, 1),
                "run": (run_game, 2), "manual": (manual, 1), "desktop-entry": (desktop_entry, 1)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands \
            or len(sys.argv) - 2 != commands[sys.argv[1]][1]:
        sys.exit(__doc__)
    commands[sys.argv[1]][0](*sys.argv[2:])


if __name__ == "__main__":
    main()
