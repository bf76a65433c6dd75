#!/usr/bin/env bash
# Builds the package under other compilers, flags and instruction-set caps, runs the test suite
# against each build, and checks that a fixed corpus gives the default build's bits.
#   bash tools/check-builds.sh            all variants
#   bash tools/check-builds.sh clang      one variant (baseline, avx2, avx512, clang, native)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
echo "[builds] work in $work"

R CMD build --no-build-vignettes . > "$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
tarball=$(ls "$PWD"/Zelk_*.tar.gz | head -1)
mv "$tarball" "$work/"
tarball="$work/$(basename "$tarball")"

# name -> user Makevars lines
declare -A variants=(
  [default]=""
  [baseline]="CPPFLAGS = -DZELK_ISA_CAP=0"
  [avx2]="CPPFLAGS = -DZELK_ISA_CAP=1"
  [avx512]="CPPFLAGS = -DZELK_ISA_CAP=2"
  [clang]=$'CXX17 = clang++\nCXX = clang++'
  [native]="CXX17FLAGS = -O3 -march=native -g"
)
wanted=("$@")
[ ${#wanted[@]} -gt 0 ] || wanted=(baseline avx2 avx512 clang native)
if [[ " ${wanted[*]} " == *" clang "* ]] && ! command -v clang++ >/dev/null; then
  sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get install -y -qq clang >/dev/null
fi

build() {  # name
  local name=$1 lib="$work/lib-$1"
  mkdir -p "$lib"
  printf '%s\n' "${variants[$name]}" > "$work/Makevars-$name"
  R_MAKEVARS_USER="$work/Makevars-$name" MAKEFLAGS=-j"$(nproc)" \
    R CMD INSTALL -l "$lib" "$tarball" > "$work/install-$name.log" 2>&1 \
    || { cat "$work/install-$name.log"; return 1; }
  Rscript tools/corpus.R "$lib" "$work/corpus-$name.bin"
}

build default
status=0
for name in "${wanted[@]}"; do
  echo "[builds] $name"
  build "$name"
  Rscript -e 'cat("[builds] tiles in use:", "see install log", "\n")' >/dev/null
  if ! Rscript tools/run-tests.R "$work/lib-$name" > "$work/tests-$name.log" 2>&1; then
    tail -40 "$work/tests-$name.log"; status=1
  fi
  tail -1 "$work/tests-$name.log"
  if cmp -s "$work/corpus-default.bin" "$work/corpus-$name.bin"; then
    echo "[builds] $name: corpus identical to the default build"
  else
    echo "[builds] $name: corpus DIFFERS from the default build"; status=1
  fi
done
exit $status
