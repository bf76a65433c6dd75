#!/usr/bin/env bash
# Puts Debian's pthread build of OpenBLAS into bench/.openblas/ (git-ignored) without
# installing it. Installing libopenblas0-* through apt would switch the BLAS of every R on the
# machine through the alternatives system; unpacking the .deb into a scratch folder lets
# bench/run.R use it for its own process only (through R_LD_LIBRARY_PATH).
#
# Only the runtime package is needed: R loads libblas.so.3 by its soname, and the -dev package
# adds nothing but headers and link-time symlinks. The pthread flavour is used because its
# thread count can be chosen per process with OPENBLAS_NUM_THREADS (1 for the main grid, all
# cores for the extra multi-threaded rows).
#
# Prints the folder holding libblas.so.3 on its last line; exits non-zero if it cannot get it.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
dest="$here/.openblas"
packages="libopenblas0-pthread"

find_libdir() {
  # The multiarch folder name (x86_64-linux-gnu, aarch64-linux-gnu, ...) depends on the machine.
  local f
  for f in "$dest"/usr/lib/*/openblas-pthread/libblas.so.3; do
    [ -e "$f" ] && { dirname "$f"; return 0; }
  done
  return 1
}

if libdir=$(find_libdir); then
  echo "OpenBLAS already unpacked in:"
  echo "$libdir"
  exit 0
fi

command -v apt-get >/dev/null 2>&1 || { echo "openblas.sh: apt-get not found" >&2; exit 1; }
command -v dpkg >/dev/null 2>&1 || { echo "openblas.sh: dpkg not found" >&2; exit 1; }

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get download needs package lists that know the package; refresh them once if not.
if ! apt-cache show $packages >/dev/null 2>&1; then
  echo "Refreshing apt package lists"
  $sudo apt-get update -qq
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# As root, apt drops to the _apt user to download, which cannot write into a private mktemp
# folder; running the download as root (as it would fall back to anyway) avoids the warning.
sandbox=""
[ "$(id -u)" -eq 0 ] && sandbox="-o APT::Sandbox::User=root"
(cd "$tmp" && apt-get -q $sandbox download $packages)

mkdir -p "$dest"
for deb in "$tmp"/*.deb; do
  echo "Unpacking $(basename "$deb") into $dest"
  dpkg -x "$deb" "$dest"
done

libdir=$(find_libdir) || { echo "openblas.sh: libblas.so.3 missing after unpacking" >&2; exit 1; }

# The library needs libgfortran5, which Debian's R already pulls in; say so if it is missing.
if command -v ldd >/dev/null 2>&1 && ldd "$libdir/libblas.so.3" | grep -q "not found"; then
  echo "openblas.sh: unresolved dependencies of $libdir/libblas.so.3:" >&2
  ldd "$libdir/libblas.so.3" | grep "not found" >&2
  exit 1
fi

echo "OpenBLAS unpacked in:"
echo "$libdir"
