# SPDX-License-Identifier: MIT
"""Debian's Wine for the Windows tests: one prefix (WINEPREFIX) per test run, made
fresh by the first test and shared by the rest.

    wine.py prefix          makes the prefix afresh (Wine's first start takes seconds)
    wine.py run EXE ARGS    runs a console program in it; its exit code is ours
    wine.py stop            ends every Wine process of the prefix
"""

import os
import shutil
import subprocess
import sys

WINE64_CANDIDATES = ("/usr/lib/wine/wine64", "wine64")
WINESERVER_CANDIDATES = ("/usr/lib/wine/wineserver", "wineserver")


def _find(candidates, package):
    for name in candidates:
        path = name if os.path.isabs(name) else shutil.which(name)
        if path and os.access(path, os.X_OK):
            return path
    raise SystemExit(f"{candidates[0]} is missing: install the Debian package {package}")


def wine64():
    return _find(WINE64_CANDIDATES, "wine64")


def wineserver():
    return _find(WINESERVER_CANDIDATES, "wine64")


def prefix():
    # VELMORA_WINE_PREFIX, when set, wins over the build's one prefix: copies of the
    # suite run side by side (tools/test_repeat.py) each in a prefix of their own.
    path = os.environ.get("VELMORA_WINE_PREFIX") or os.environ.get("WINEPREFIX")
    if not path:
        raise SystemExit("WINEPREFIX is not set: the tests make their own prefix")
    return path


# Nothing of the caller's desktop reaches Wine: no display but the one given, no
# Wayland, no session folder (Wayland's library complains when XDG_RUNTIME_DIR is
# unset, which it is for root, in CI and in containers).
DESKTOP = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
           "DBUS_SESSION_BUS_ADDRESS")


def env(display=None, **extra):
    """The environment of a Wine process: our prefix, Wine's own chatter off, and a
    display only when one is given."""
    result = {k: v for k, v in os.environ.items() if k not in DESKTOP}
    # No menu entries or file types for the desktop (Wine's menu builder writes them
    # into the home folder), and what else Wine's libraries keep in the home folder
    # (caches, settings) goes into the prefix: a test run leaves the home untouched.
    home = os.path.join(prefix(), "home")
    result.update(WINEPREFIX=prefix(), WINEDEBUG="-all",
                  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d",
                  XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                  XDG_CACHE_HOME=os.path.join(home, ".cache"))
    if display:
        result["DISPLAY"] = display
    result.update(extra)
    return result


def serve():
    """Starts the prefix's server, kept up until stop(), and Wine's own processes
    (services, devices) with no stream of the caller's: a program started next finds
    them running, so no stream it is given is shared with them (they write "wine
    client error" there when the server goes)."""
    subprocess.run([wineserver(), "-p"], env=env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    subprocess.run([wine64(), "cmd", "/c", "exit"], env=env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)


def server_folder():
    """The folder of the prefix's server socket (Debian's Wine makes it with mkdtemp
    under TMPDIR and names it in the prefix), or None."""
    try:
        with open(os.path.join(prefix(), "wineserver"), encoding="utf-8") as f:
            name = f.read().strip()
    except OSError:
        return None
    if not name.startswith("wine-") or "/" in name:
        return None
    return os.path.join(os.environ.get("TMPDIR") or "/tmp", name)


def stop():
    """Ends the prefix's Wine processes (its server among them), waits for that, and
    removes the server's folder, which Wine leaves behind (the next start makes it
    again)."""
    if os.path.isdir(prefix()):
        subprocess.run([wineserver(), "-k"], env=env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        subprocess.run([wineserver(), "-w"], env=env(), timeout=60)
        folder = server_folder()
        if folder:
            shutil.rmtree(folder, ignore_errors=True)


def make_prefix():
    stop()
    shutil.rmtree(prefix(), ignore_errors=True)
    # No display: the prefix is made without the window Wine shows meanwhile.
    done = subprocess.run([wine64(), "wineboot", "--init"], env=env(), capture_output=True,
                          text=True, timeout=240)
    if done.returncode != 0:
        raise SystemExit(f"wineboot failed ({done.returncode}): {done.stderr.strip()}")
    # X11 only: Wine 9 and later try Wayland when there is no DISPLAY, which would
    # make the no-display case depend on the caller's session.
    done = subprocess.run([wine64(), "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics",
                           "/d", "x11", "/f"], env=env(), capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise SystemExit(f"reg add failed ({done.returncode}): {done.stderr.strip()}")
    stop()
    if not os.path.isdir(os.path.join(prefix(), "drive_c", "windows")):
        raise SystemExit(f"wineboot made no Windows folder in {prefix()}")


def main(argv):
    if argv[:1] == ["prefix"]:
        make_prefix()
        return 0
    if argv[:1] == ["stop"]:
        stop()
        return 0
    if len(argv) >= 2 and argv[0] == "run":
        return subprocess.run([wine64(), *argv[1:]], env=env()).returncode
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
