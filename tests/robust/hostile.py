# SPDX-License-Identifier: MIT
"""Fixtures for the hostile-environment tests: a Wayland compositor (weston) of its
own, and an X connection that is cut after a given number of bytes."""

import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from kit import require
from support import STARTUP_SECONDS, die_with_parent


class Weston:
    """weston on a socket of its own in a private XDG_RUNTIME_DIR: the headless
    backend (no input seat), or the x11 backend on `x_display`."""

    def __init__(self, backend="headless", x_display=None):
        require("weston")
        self.runtime = tempfile.mkdtemp(prefix="velmora-wayland-")
        os.chmod(self.runtime, 0o700)
        self.socket = "velmora-test"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        env.pop("WAYLAND_DISPLAY", None)
        if x_display:
            env["DISPLAY"] = x_display
        else:
            env.pop("DISPLAY", None)
        self.proc = subprocess.Popen(
            ["weston", f"--backend={backend}-backend.so", f"--socket={self.socket}",
             "--idle-time=0", "--no-config"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        deadline = time.monotonic() + STARTUP_SECONDS
        while not os.path.exists(os.path.join(self.runtime, self.socket)):
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise AssertionError(f"weston ({backend}) did not start")
            time.sleep(0.02)
        # The socket is bound before weston listens and has its outputs.
        time.sleep(0.3)

    def env(self, base):
        return dict(base, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def stop(self):
        self.kill()
        shutil.rmtree(self.runtime, True)


class CuttingProxy:
    """An X display on TCP (127.0.0.1:N) that forwards to `x_display`'s socket and
    closes both sides once `limit` bytes have passed, in either direction.

    It runs as a process of its own: a thread here would make every later fork of
    the test process (each program it starts) a fork of a multi-threaded process."""

    def __init__(self, x_display, limit):
        target = f"/tmp/.X11-unix/X{x_display.lstrip(':')}"
        self.proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "cutting-proxy", target, str(limit)],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, preexec_fn=die_with_parent)
        line = self.proc.stdout.readline().decode().strip()
        if not line:
            self.stop()
            raise AssertionError("the cutting proxy did not start (no free X display number on TCP?)")
        self.display = line

    def cut_now(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGUSR1)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdout.close()


def _cutting_proxy(target, limit):
    """The proxy's own loop, one thread: prints its display, then forwards."""
    listener = None
    for number in range(200, 400):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        # The cut connections of earlier runs wait out TIME_WAIT on these ports for a
        # minute; they must not make the port look taken.
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            # Another proxy may have bound the port too; only one can listen on it.
            sock.bind(("127.0.0.1", 6000 + number))
            sock.listen(8)
        except OSError:
            sock.close()
            continue
        listener, display = sock, f"127.0.0.1:{number}"
        break
    if not listener:
        return 1
    cut = False

    def cut_now(*_):
        nonlocal cut
        cut = True

    signal.signal(signal.SIGUSR1, cut_now)
    print(display, flush=True)
    peers = {}  # socket -> the socket its data goes to
    passed = 0
    while True:
        if cut:
            for s in peers:
                s.close()
            peers.clear()
            limit, cut = 0, False
        try:
            readable, _, _ = select.select([listener, *peers], [], [])
        except InterruptedError:
            continue
        for source in readable:
            if source is listener:
                client, _ = listener.accept()
                server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                server.connect(target)
                peers[client], peers[server] = server, client
                continue
            if source not in peers:
                continue
            sink = peers[source]
            try:
                data = source.recv(65536)
            except OSError:
                data = b""
            allowed = max(0, limit - passed)
            passed += len(data)
            try:
                if data:
                    sink.sendall(data[:allowed])
            except OSError:
                allowed = 0
            if not data or allowed < len(data):
                for s in (source, sink):
                    peers.pop(s, None)
                    s.close()


if __name__ == "__main__":
    if sys.argv[1:2] == ["cutting-proxy"]:
        sys.exit(_cutting_proxy(sys.argv[2], int(sys.argv[3])))
    sys.exit(2)
