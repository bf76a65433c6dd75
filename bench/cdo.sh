#!/usr/bin/env bash
# Puts Debian's CDO into a folder of the bench's own ($1, default
# ${ZELK_BENCH_DATA:-/tmp/zelk-bench-ncdf}/cdo) without installing it: `apt-get install cdo`
# would pull in libopenblas0 and, through the alternatives system, switch the BLAS of every R
# on the machine. Here each package that CDO needs and the machine lacks is fetched with
# `apt-get download` and unpacked with `dpkg -x`; CDO then runs with LD_LIBRARY_PATH pointing
# into the folder, for its own process only.
#
# Prints two lines at the end: the path of the cdo binary, then the LD_LIBRARY_PATH to run it
# with. Exits non-zero if it cannot get a CDO that starts.
set -eu

dest=${1:-${ZELK_BENCH_DATA:-/tmp/zelk-bench-ncdf}/cdo}
bin="$dest/usr/bin/cdo"

libpath() {
  # Every folder of the unpacked tree that holds a shared library, the plain multiarch folders
  # first (the BLAS flavour folders of OpenBLAS are found too, where a library wants one).
  find "$dest/lib" "$dest/usr/lib" -name 'lib*.so*' \( -type f -o -type l \) -printf '%h\n' \
    2>/dev/null | sort -u |
    awk '{ print length($0) "\t" $0 }' | sort -n | cut -f2 | paste -sd: -
}

report() {
  local lp
  lp=$(libpath)
  if ! LD_LIBRARY_PATH="$lp" "$bin" --version >/dev/null 2>&1; then
    echo "cdo.sh: $bin does not start; unresolved libraries:" >&2
    LD_LIBRARY_PATH="$lp" ldd "$bin" | grep "not found" >&2 || true
    exit 1
  fi
  echo "$bin"
  echo "$lp"
}

if [ -x "$bin" ]; then
  report
  exit 0
fi

command -v apt-get >/dev/null 2>&1 || { echo "cdo.sh: apt-get not found" >&2; exit 1; }
command -v dpkg >/dev/null 2>&1 || { echo "cdo.sh: dpkg not found" >&2; exit 1; }
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
if ! apt-cache show cdo >/dev/null 2>&1; then
  echo "Refreshing apt package lists" >&2
  $sudo apt-get update -qq
fi

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

# CDO and, transitively, every dependency the machine does not have (the first of each group of
# alternatives, as apt would choose).
queue="cdo"
seen=" "
wanted=""
while [ -n "$queue" ]; do
  set -- $queue
  p=$1
  shift
  queue="$*"
  case "$seen" in *" $p "*) continue ;; esac
  seen="$seen$p "
  installed "$p" && continue
  wanted="$wanted $p"
  deps=$(apt-cache depends --no-recommends --no-suggests --no-conflicts --no-breaks \
           --no-replaces --no-enhances "$p" | awk '
    /^  \|?(Pre)?Depends:/ { if (!alt && $2 !~ /^</) print $2; alt = ($1 ~ /^\|/); next }
    /^  / { alt = 0 }')
  queue="$queue $deps"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="-o APT::Sandbox::User=root"
echo "Downloading:$wanted" >&2
(cd "$tmp" && apt-get -q $sandbox download $wanted >&2)
mkdir -p "$dest"
for deb in "$tmp"/*.deb; do
  dpkg -x "$deb" "$dest"
done
report
