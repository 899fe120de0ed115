#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# `make test-fresh`: the README's two commands on brand-new Debian systems, made with
# `debootstrap --variant=minbase SUITE` and the sources list of Debian's container
# image. Every combination of
#   SUITES   bookworm (Debian 12), trixie (Debian 13)
#   MODES    root: the current commit in /root (0700), `.ci/run` with CI=true, a clean
#                  environment and no standard input, then `make run` on an Xvfb;
#            user: a user with sudo, the commit in its home (0700): `make run` first
#                  (so it meets a machine without the test packages), then `.ci/run`
#   ENTRIES  root-fs:  the tree made the real root of a mount namespace (pivot_root)
#            chroot:   a plain chroot with /proc, /sys and /dev mounted, as Debian's
#                      package builders (sbuild, pbuilder) run a package's tests
#            no-admin: the tree as root-fs, but root without CAP_SYS_ADMIN, as a
#                      container engine starts it
# runs in a fresh copy of the bare tree, FRESH_PARALLEL (default 4) at a time while
# FRESH_MIN_FREE_GB (default 15) are free, and prints one line per combination. Needs root on the host. The bare trees are kept in
# build-fresh/ (FRESH_DIR); so are the packages once downloaded (FRESH_DEBS=0 makes
# every tree download its own). `make test-fresh SUITES=trixie MODES=root
# ENTRIES=chroot` runs fewer; FRESH_COMMIT=REV another commit than the checked-out one.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cache=${FRESH_DIR:-$source_dir/build-fresh}
suites=${SUITES:-bookworm trixie}
modes=${MODES:-root user}
entries=${ENTRIES:-root-fs chroot no-admin}
parallel=${FRESH_PARALLEL:-4}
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
commit=$(git -C "$source_dir" rev-parse "${FRESH_COMMIT:-HEAD}^{commit}")
if [ -z "${FRESH_COMMIT:-}" ] && ! git -C "$source_dir" diff --quiet HEAD; then
  echo "test-fresh: note: uncommitted changes are not tested, only the commit $commit" >&2
fi

# --- The bare trees, once per suite ---------------------------------------------------
bare_tree() {  # suite
  local suite=$1 base=$cache/$1-minbase.tar boot=$cache/bootstrap-$1
  [ -f "$base" ] && return 0
  echo "test-fresh: debootstrap --variant=minbase $suite (once; kept in $base)"
  rm -rf "$boot"
  debootstrap --variant=minbase "$suite" "$boot" "$mirror" > "$cache/debootstrap-$suite.log" 2>&1 || {
    tail -20 "$cache/debootstrap-$suite.log" >&2; return 1; }
  # What Debian's container image has: deb822 sources, no package lists.
  rm -f "$boot/etc/apt/sources.list"
  cat > "$boot/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: http://deb.debian.org/debian
Suites: $suite $suite-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: $suite-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  rm -rf "$boot/var/lib/apt/lists/"* "$boot/var/cache/apt/archives/"*.deb
  tar -C "$boot" --numeric-owner -cf "$base.part" .
  mv "$base.part" "$base"
  rm -rf "$boot"
}
for suite in $suites; do bare_tree "$suite"; done

# --- The host's way out: CA certificates and proxy settings, never stored -------------
host_env=()
for name in http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY; do
  [ -n "${!name:-}" ] && host_env+=("$name=${!name}")
done

prepare_tree() {  # tree suite
  local tree=$1 suite=$2
  # Never remove a tree something is still mounted in (that would reach the host's /dev).
  if grep -q " $tree/" /proc/self/mounts; then
    echo "test-fresh: something is still mounted under $tree; not touching it" >&2
    return 1
  fi
  rm -rf "$tree"
  mkdir -p "$tree"
  tar -C "$tree" -xf "$cache/$suite-minbase.tar"
  cp -L /etc/resolv.conf "$tree/etc/resolv.conf"
  cp -L /etc/hosts "$tree/etc/hosts"
  # Packages an earlier run downloaded: apt still resolves and installs everything,
  # it only finds the files already there.
  if [ "${FRESH_DEBS:-1}" != 0 ] && compgen -G "$cache/debs-$suite/*.deb" >/dev/null; then
    cp -l "$cache/debs-$suite/"*.deb "$tree/var/cache/apt/archives/" 2>/dev/null ||
      cp "$cache/debs-$suite/"*.deb "$tree/var/cache/apt/archives/"
  fi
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

# Keeps what the tree downloaded for the next runs of the suite.
keep_debs() {  # tree suite
  local tree=$1 suite=$2
  [ "${FRESH_DEBS:-1}" != 0 ] || return 0
  mkdir -p "$cache/debs-$suite"
  local deb kept
  for deb in "$tree"/var/cache/apt/archives/*.deb; do
    [ -e "$deb" ] || continue
    kept=$cache/debs-$suite/${deb##*/}
    [ -e "$kept" ] && continue
    cp "$deb" "$kept.$BASHPID" && mv -f "$kept.$BASHPID" "$kept"
  done
}

# The tree is mounted in a mount and PID namespace of its own: its mounts and every
# process it started end with it.
enter() {  # entry tree inside-arguments...
  local entry=$1 tree=$2
  shift 2
  unshare --mount --pid --fork --propagation private -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c '
      set -e
      entry=$1 tree=$2; shift 2
      # A mount point of its own to become the root (pivot_root needs one).
      [ "$entry" = chroot ] || mount --bind "$tree" "$tree"
      mount --rbind /dev "$tree/dev"
      mount -t proc proc "$tree/proc"
      mount --rbind /sys "$tree/sys"
      mount -t tmpfs -o mode=1777 tmpfs "$tree/dev/shm"
      mount -t tmpfs tmpfs "$tree/run"
      mkdir -p "$tree/run/lock"
      if [ "$entry" = chroot ]; then
        # A plain chroot: the mounts of the host stay its root, so no mount or user
        # namespace can be made inside.
        exec chroot "$tree" /usr/local/sbin/velmora-fresh-inside "$@"
      fi
      # The tree becomes the real root (pivot_root), as on a machine.
      mkdir -p "$tree/.host"
      cd "$tree"
      pivot_root . .host
      drop=""
      # Root without CAP_SYS_ADMIN, in the bounding set too, so nothing it starts
      # gets it back.
      [ "$entry" = no-admin ] && drop="setpriv --bounding-set -sys_admin --inh-caps -sys_admin --"
      exec chroot . /bin/sh -c "umount -l /.host && rmdir /.host && exec $drop /usr/local/sbin/velmora-fresh-inside \"\$@\"" inside "$@"
    ' fresh "$entry" "$tree" "$@"
}

run_one() {  # suite mode entry
  local suite=$1 mode=$2 entry=$3 name="$1 $2 $3"
  local tree=$cache/tree-$1-$2-$3 log=$cache/$1-$2-$3.log result=$cache/$1-$2-$3.result
  rm -f "$result"
  if ! prepare_tree "$tree" "$suite" > "$log" 2>&1; then
    echo "$name: FAILED to prepare the tree (see $log)" > "$result"
    return 1
  fi
  local start=$SECONDS code=0
  enter "$entry" "$tree" "$mode" "$entry" "${host_env[@]}" < /dev/null >> "$log" 2>&1 || code=$?
  local minutes=$(( (SECONDS - start) / 60 ))
  keep_debs "$tree" "$suite"
  local stages
  stages=$(grep -E '^\| test-' "$log" | awk -F'|' '{gsub(/ /,"",$2); gsub(/ /,"",$3); printf "%s %s, ", $2, $3}' | sed 's/, $//')
  local downloads
  downloads=$(sed -n 's/^fresh: [a-z]*: downloads: //p' "$log" | tail -1)
  if [ $code -eq 0 ]; then
    echo "$name: passed in $minutes min; $downloads; stages: ${stages:-none}" > "$result"
    # A passed tree is of no further use; a failed one stays for a look.
    rm -rf "$tree"
  else
    echo "$name: FAILED ($code) after $minutes min; stages: ${stages:-none}; log: $log" > "$result"
  fi
  return $code
}

combinations=()
for suite in $suites; do
  for mode in $modes; do
    for entry in $entries; do
      combinations+=("$suite $mode $entry")
    done
  done
done
echo "test-fresh: ${#combinations[@]} combinations, $parallel at a time; logs in $cache/SUITE-MODE-ENTRY.log"
pids=()
for combination in "${combinations[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  # A tree grows to about 7 GB: one more starts only with room for it.
  while [ "$(jobs -rp | wc -l)" -gt 0 ] &&
        [ "$(df --output=avail -B1G "$cache" | tail -1 | tr -d ' ')" -lt "${FRESH_MIN_FREE_GB:-15}" ]; do
    wait -n || true
  done
  # shellcheck disable=SC2086
  run_one $combination &
  pids+=($!)
done
wait || true

failed=0
for combination in "${combinations[@]}"; do
  set -- $combination
  file=$cache/$1-$2-$3.result
  if [ -f "$file" ]; then
    line=$(cat "$file")
  else
    line="$combination: FAILED (no result)"
  fi
  echo "test-fresh: $line"
  case $line in *": passed "*) ;; *) failed=$((failed + 1)) ;; esac
done
if [ $failed -ne 0 ]; then
  echo "test-fresh: $failed of ${#combinations[@]} combinations failed"
  exit 1
fi
echo "test-fresh: all ${#combinations[@]} combinations passed"
