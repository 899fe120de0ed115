#!/bin/bash
# SPDX-License-Identifier: MIT
# One run of `make test-fresh` inside the fresh tree, as its root: MODE root or user,
# ENTRY (how the tree was entered, for the log), then the host's proxy settings as
# NAME=VALUE. Prints "fresh: ..." lines for the summary; any failure ends it with a
# non-zero code.
set -euo pipefail
mode=$1 entry=$2
shift 2
host_env=("$@")
[ -f /etc/velmora-fresh/host-ca-certificates.crt ] &&
  host_env+=(NODE_EXTRA_CA_CERTS=/etc/velmora-fresh/host-ca-certificates.crt)
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin

case $mode in
  root) user=root; home=/root ;;
  user) user=dev; home=/home/dev ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac

# As the person would be: a login's environment and nothing else, no standard input.
as_user() {  # command...
  local env=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$home" USER="$user" LOGNAME="$user"
             SHELL=/bin/bash "${host_env[@]}")
  [ "$user" = root ] && env[0]=PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  if [ "$user" = root ]; then
    (cd "$home/velmora" && env -i "${env[@]}" "$@") < /dev/null
  else
    (cd "$home/velmora" && runuser -u "$user" -- env -i "${env[@]}" "$@") < /dev/null
  fi
}

apt_install() {
  env DEBIAN_FRONTEND=noninteractive "${host_env[@]}" apt-get update -qq
  env DEBIAN_FRONTEND=noninteractive "${host_env[@]}" apt-get install -y -qq --no-install-recommends "$@"
}

# `make run` on an Xvfb started here: the window must appear, and ESC must end it
# with 0. The display tools come from the tree's own packages.
make_run() {
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null || apt_install xvfb xdotool
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
  local xvfb=$!
  local i
  for i in $(seq 100); do [ -s "$fdfile" ] && break; sleep 0.1; done
  local display=":$(head -1 "$fdfile")"
  echo "fresh: $mode: make run on the display $display"
  as_user env DISPLAY="$display" make run > /tmp/make-run.log 2>&1 &
  local run=$!
  local window=""
  for i in $(seq 1200); do  # it builds first: up to 20 minutes
    window=$(DISPLAY=$display xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    kill -0 $run 2>/dev/null || break
    sleep 1
  done
  if [ -z "$window" ]; then
    echo "fresh: $mode: FAILED: no Velmora window; make run said:"
    tail -40 /tmp/make-run.log
    kill $xvfb
    exit 1
  fi
  echo "fresh: $mode: the window appeared (id $window)"
  sleep 1  # its first frames
  # ESC may end the program before xdotool sends the release (BadWindow): the exit
  # code below is what counts.
  DISPLAY=$display xdotool key --window "$window" Escape || true
  local code=0
  for i in $(seq 100); do kill -0 $run 2>/dev/null || break; sleep 0.1; done
  if kill -0 $run 2>/dev/null; then
    echo "fresh: $mode: FAILED: ESC did not end the program within 10 s"
    kill $run $xvfb
    exit 1
  fi
  wait $run || code=$?
  kill $xvfb
  tail -5 /tmp/make-run.log
  if [ $code -ne 0 ]; then
    echo "fresh: $mode: FAILED: make run ended with $code after ESC"
    exit 1
  fi
  echo "fresh: $mode: make run: window shown, ESC ended it with 0"
  downloads="$downloads${downloads:+, }after make run $(megabytes_since_start) MB"
}

ci_run() {
  echo "fresh: $mode: bash .ci/run (CI=true, clean environment, no standard input)"
  local start=$SECONDS
  if as_user env CI=true bash .ci/run; then
    echo "fresh: $mode: .ci/run passed in $(( (SECONDS - start) / 60 )) min"
    downloads="$downloads${downloads:+, }after make test $(megabytes_since_start) MB"
  else
    local code=$?
    echo "fresh: $mode: FAILED: .ci/run ended with $code"
    exit 1
  fi
}

# The commit in the user's home, which Debian makes 0700.
if [ "$user" != root ]; then
  # The harness's own needs: sudo for the user, and (for `make run` before the
  # tests) an X server with xdotool.
  apt_install sudo xvfb xdotool
  useradd --create-home --shell /bin/bash --groups sudo "$user"
  echo "$user ALL=(ALL) NOPASSWD: ALL" > /etc/sudoers.d/velmora-fresh
  chmod 0440 /etc/sudoers.d/velmora-fresh
fi
chmod 0700 "$home"
mv /velmora-clone "$home/velmora"
chown -R "$user:" "$home/velmora"
echo "fresh: $mode: Debian $(cat /etc/debian_version), as $user in $home ($(stat -c %a "$home")), entered as $entry"
echo "fresh: $mode: capabilities: $(grep -E '^Cap(Eff|Bnd)' /proc/self/status | tr '\t\n' '  ')"

# What apt downloads for a step: the archive sizes of the packages it installed.
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" {print $2}' | sort; }
baseline=$(mktemp)
installed > "$baseline"
megabytes_since_start() {
  local new
  new=$(installed | comm -13 "$baseline" -)
  [ -n "$new" ] || { echo 0; return; }
  # shellcheck disable=SC2086
  apt-cache show --no-all-versions $new 2>/dev/null | awk '/^Size:/ {s += $2} END {printf "%d", s / 1e6 + 0.5}'
}
downloads=""

if [ "$mode" = root ]; then
  command -v make >/dev/null && { echo "fresh: the tree already has make"; exit 1; }
  ci_run
  make_run
else
  # What the README says to do first on a system without make.
  echo "fresh: $mode: sudo apt-get update && sudo apt-get install make, as the README says"
  as_user sudo apt-get update -qq
  as_user sudo apt-get install -y -qq make
  make_run
  ci_run
fi
npm=$(du -sm "$home/.npm/_cacache" 2>/dev/null | cut -f1)
echo "fresh: $mode: downloads: packages $downloads; npm ${npm:-0} MB"
echo "fresh: $mode: passed"
