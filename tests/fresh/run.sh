#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make test-fresh`: the README's two commands on brand-new Debian 12 systems, made
# with `debootstrap --variant=minbase bookworm` and the sources list of Debian's
# container image. Twice, each time in a fresh copy of the bare tree:
#   root: the current commit in /root (0700), `.ci/run` with CI=true, a clean
#         environment and no standard input, then `make run` on an Xvfb of its own;
#   user: a user with sudo, the commit in its home (0700): `make run` first (so it
#         meets a machine without the test packages), then `.ci/run`.
# Needs root on the host. The bare tree is kept in build-fresh/ (FRESH_DIR), so later
# runs download only the packages. `make test-fresh MODES=root` runs one of them;
# FRESH_COMMIT=REV another commit than the checked-out one.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cache=${FRESH_DIR:-$source_dir/build-fresh}
modes=${MODES:-root user}
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
here=$(cd "$(dirname "$0")" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "make test-fresh needs root on this machine (debootstrap, chroot and mounts)." >&2
  exit 1
fi
for tool in debootstrap git unshare tar; do
  command -v "$tool" >/dev/null || { echo "test-fresh: $tool is missing (scripts/install-deps --fresh)" >&2; exit 1; }
done
mkdir -p "$cache"
echo "test-fresh: commit $(git -C "$source_dir" log -1 --format='%h %s' "${FRESH_COMMIT:-HEAD}")"
# FRESH_COMMIT=REV tries another commit of this repository.
commit=$(git -C "$source_dir" rev-parse "${FRESH_COMMIT:-HEAD}^{commit}")
if [ -z "${FRESH_COMMIT:-}" ] && ! git -C "$source_dir" diff --quiet HEAD; then
  echo "test-fresh: note: uncommitted changes are not tested, only the commit $commit" >&2
fi

# --- The bare tree, once ------------------------------------------------------------
base=$cache/bookworm-minbase.tar
if [ ! -f "$base" ]; then
  echo "test-fresh: debootstrap --variant=minbase bookworm (once; kept in $base)"
  rm -rf "$cache/bootstrap"
  debootstrap --variant=minbase bookworm "$cache/bootstrap" "$mirror" > "$cache/debootstrap.log" 2>&1 || {
    tail -20 "$cache/debootstrap.log" >&2; exit 1; }
  # What Debian's container image has: deb822 sources, no package lists.
  rm -f "$cache/bootstrap/etc/apt/sources.list"
  cat > "$cache/bootstrap/etc/apt/sources.list.d/debian.sources" <<'SOURCES'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  rm -rf "$cache/bootstrap/var/lib/apt/lists/"* "$cache/bootstrap/var/cache/apt/archives/"*.deb
  tar -C "$cache/bootstrap" --numeric-owner -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$cache/bootstrap"
fi

# --- The host's way out: CA certificates and proxy settings, never stored -------------
host_env=()
for name in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  [ -n "${!name:-}" ] && host_env+=("$name=${!name}")
done

prepare_tree() {  # tree
  local tree=$1
  # Never remove a tree something is still mounted in (that would reach the host's /dev).
  if grep -q " $tree/" /proc/self/mounts; then
    echo "test-fresh: something is still mounted under $tree; not touching it" >&2
    exit 1
  fi
  rm -rf "$tree"
  mkdir -p "$tree"
  tar -C "$tree" -xf "$base"
  cp -L /etc/resolv.conf "$tree/etc/resolv.conf"
  cp -L /etc/hosts "$tree/etc/hosts"
  # Certificates the host adds to Debian's, picked up when ca-certificates is installed.
  if compgen -G "/usr/local/share/ca-certificates/*.crt" >/dev/null; then
    mkdir -p "$tree/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$tree/usr/local/share/ca-certificates/"
  fi
  # npm (Node.js) reads only its built-in list and NODE_EXTRA_CA_CERTS.
  local bundle=${NODE_EXTRA_CA_CERTS:-}
  [ -z "$bundle" ] && [ -f /etc/ssl/certs/ca-certificates.crt ] && bundle=/etc/ssl/certs/ca-certificates.crt
  if [ -n "$bundle" ] && [ -f "$bundle" ]; then
    mkdir -p "$tree/etc/velmora-fresh"
    cp -L "$bundle" "$tree/etc/velmora-fresh/host-ca-certificates.crt"
  fi
  # apt's proxy, when the host's apt has one.
  apt-config dump 2>/dev/null | grep -Ei '^Acquire::(http|https|ftp)::Proxy' > "$tree/etc/apt/apt.conf.d/90host-proxy" || true
  [ -s "$tree/etc/apt/apt.conf.d/90host-proxy" ] || rm -f "$tree/etc/apt/apt.conf.d/90host-proxy"
  install -m 0755 "$here/inside.sh" "$tree/usr/local/sbin/velmora-fresh-inside"
  # The commit as a fresh clone would have it, with its history.
  git clone --quiet --no-checkout "$source_dir" "$tree/velmora-clone"
  git -C "$tree/velmora-clone" checkout --quiet --detach "$commit"
}

run_mode() {  # mode
  local mode=$1 tree=$cache/tree-$1 log=$cache/$1.log
  echo "test-fresh: $mode: preparing a fresh tree in $tree"
  prepare_tree "$tree"
  echo "test-fresh: $mode: running (log: $log)"
  local start=$SECONDS
  # A mount and PID namespace of its own: its mounts and every process it started
  # end with it. The tree becomes the real root (pivot_root, not chroot), as on a
  # machine: a chrooted process may not make user or mount namespaces of its own.
  set +e
  unshare --mount --pid --fork --propagation private -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c '
      set -e
      tree=$1; shift
      mount --bind "$tree" "$tree"
      mount --rbind /dev "$tree/dev"
      mount -t proc proc "$tree/proc"
      mount --rbind /sys "$tree/sys"
      mount -t tmpfs -o mode=1777 tmpfs "$tree/dev/shm"
      mount -t tmpfs tmpfs "$tree/run"
      mkdir -p "$tree/run/lock" "$tree/.host"
      cd "$tree"
      pivot_root . .host
      exec chroot . /bin/sh -c "umount -l /.host && rmdir /.host && exec /usr/local/sbin/velmora-fresh-inside \"\$@\"" inside "$@"
    ' fresh "$tree" "$mode" "${host_env[@]}" < /dev/null > "$log" 2>&1
  local code=$?
  set -e
  local minutes=$(( (SECONDS - start) / 60 ))
  if [ $code -eq 0 ]; then
    echo "test-fresh: $mode: passed in $minutes min ($(grep -c '' "$log") lines of log)"
    grep -E '^fresh:' "$log" || true
  else
    echo "test-fresh: $mode: FAILED with $code after $minutes min; the end of $log:" >&2
    tail -60 "$log" >&2
  fi
  return $code
}

failed=""
for mode in $modes; do
  run_mode "$mode" || failed="$failed $mode"
done
if [ -n "$failed" ]; then
  echo "test-fresh: failed:$failed"
  exit 1
fi
echo "test-fresh: passed: $modes"
