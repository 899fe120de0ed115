# SPDX-License-Identifier: MIT
"""Fixtures for the hostile-environment tests: a Wayland compositor (weston) of its
own, and an X connection that is cut after a given number of bytes."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from support import STARTUP_SECONDS, _die_with_parent


def require(tool, package):
    """A missing tool fails the test and names the Debian package to install."""
    if not shutil.which(tool):
        raise AssertionError(f"{tool} is not installed: apt-get install {package} "
                             "(scripts/install-deps --test)")


class Weston:
    """weston on a socket of its own in a private XDG_RUNTIME_DIR: the headless
    backend (no input seat), or the x11 backend on `x_display`."""

    def __init__(self, backend="headless", x_display=None):
        require("weston", "weston")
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
            stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent)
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
    closes both sides once `limit` bytes have passed, in either direction."""

    def __init__(self, x_display, limit):
        self.limit = limit
        self.passed = 0
        self.lock = threading.Lock()
        self.target = f"/tmp/.X11-unix/X{x_display.lstrip(':')}"
        self.listener = None
        for number in range(200, 400):
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                sock.bind(("127.0.0.1", 6000 + number))
            except OSError:
                sock.close()
                continue
            self.listener, self.display = sock, f"127.0.0.1:{number}"
            break
        if not self.listener:
            raise AssertionError("no free X display number on TCP")
        self.listener.listen(8)
        self.sockets = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.connect(self.target)
            self.sockets += [client, server]
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                with self.lock:
                    allowed = max(0, self.limit - self.passed)
                    self.passed += len(data)
                if allowed < len(data):
                    if allowed:
                        sink.sendall(data[:allowed])
                    break
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def cut_now(self):
        with self.lock:
            self.limit = 0
        for s in self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def stop(self):
        self.listener.close()
        for s in self.sockets:
            try:
                s.close()
            except OSError:
                pass
