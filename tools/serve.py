#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Serves the page's folder (`make serve`).

Usage: serve.py FOLDER [HOST [PORT]]

HOST is 127.0.0.1 unless told (0.0.0.0 or :: for the local network), PORT 8000 (0: one
the system picks). The address is announced only once the server listens; a port or
host it cannot have is one line on stderr and exit status 2.
"""
import errno
import fcntl
import http.server
import ipaddress
import shutil
import socket
import struct
import subprocess
import sys
from functools import partial
from pathlib import Path

# Every kind of file the page has: a host that serves the folder needs only these.
CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {"": "application/octet-stream", **CONTENT_TYPES}

    # The page's folder holds no folders: no listing of one either.
    def list_directory(self, path):
        self.send_error(404)
        return None


def fail(line):
    print(f"serve: {line}", file=sys.stderr)
    sys.exit(2)


def port_of(text):
    if not text.isdigit() or int(text) > 65535:
        fail(f"the port must be a number from 1 to 65535, not '{text}'")
    return int(text)


def reason(error):
    if error.errno == errno.EADDRINUSE:
        return "the port is in use (another server?)"
    if error.errno == errno.EACCES:
        return "permission denied (ports below 1024 need root)"
    if error.errno == errno.EADDRNOTAVAIL:
        return "that address is not one of this machine's"
    return error.strerror or str(error)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def open_server(host, port, folder):
    try:
        family = socket.getaddrinfo(host, port, type=socket.SOCK_STREAM)[0][0]
    except socket.gaierror:
        fail(f"no such address: {host}")
    Server.address_family = family
    try:
        return Server((host, port), partial(Handler, directory=str(folder)))
    except OSError as error:
        fail(f"cannot listen on {url_of(host, port)}: {reason(error)}")


def url_of(host, port):
    shown = f"[{host}]" if ":" in host else host
    return f"http://{shown}:{port}/"


def network_addresses():
    """This machine's IPv4 addresses on its networks (not loopback), by interface."""
    found = []
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        for _, name in socket.if_nameindex():
            try:
                request = struct.pack("256s", name.encode()[:15])
                address = socket.inet_ntoa(fcntl.ioctl(probe.fileno(), 0x8915, request)[20:24])  # SIOCGIFADDR
            except OSError:
                continue  # an interface without an IPv4 address
            if not ipaddress.ip_address(address).is_loopback:
                found.append(address)
    finally:
        probe.close()
    return found


def announce_network(port):
    addresses = network_addresses()
    if not addresses:
        print("No network address on this machine: a phone cannot reach it.")
        return
    for address in addresses:
        print(f"On a phone on the same network open {url_of(address, port)}")
    if shutil.which("qrencode"):
        subprocess.run(["qrencode", "-t", "UTF8", "-m", "2", url_of(addresses[0], port)], check=False)
    else:
        print("(with qrencode installed a QR code of it appears here)")
    print("Over http a phone plays the page; installing it and starting offline need https "
          "(see docs/web.md).")


def main(argv):
    if not 2 <= len(argv) <= 4:
        fail(__doc__.strip().splitlines()[2])
    folder = Path(argv[1])
    host = argv[2] if len(argv) > 2 and argv[2] else "127.0.0.1"
    port = port_of(argv[3]) if len(argv) > 3 else 8000
    if not folder.is_dir():
        fail(f"no folder {folder} (make web builds it)")
    server = open_server(host, port, folder)
    port = server.server_address[1]
    wide = ipaddress.ip_address(server.server_address[0]).is_unspecified
    print(f"Velmora on {url_of('127.0.0.1' if wide else host, port)} (Ctrl-C stops the server)")
    if wide:
        announce_network(port)
    sys.stdout.flush()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main(sys.argv)
