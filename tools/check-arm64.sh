#!/usr/bin/env bash
# Builds and tests the package on arm64 Linux under user-mode emulation, and compares its corpus
# with this machine's build.
#
# An arm64 Debian root file system is made in a temporary folder (debootstrap --foreign, the
# machine's own mirror and release, read from its apt configuration); everything after debootstrap's
# first stage runs inside it through proot and qemu-aarch64-static, as an unprivileged user, so
# nothing the guest does can reach the host's mounts. Nothing is installed system-wide beyond the
# Debian packages below: proot is built from ../shared/tools (Debian's 5.1.0 lacks faccessat2, see
# that folder's README) and qemu-aarch64-static is unpacked from Debian's package, not installed
# (its install would restart the system's binfmt service); no binfmt handler is registered.
#
# In the guest: the package is installed from a tarball of the work tree, the suite runs (or only
# the files matching ZELK_ARM64_FILTER), and tools/corpus.R runs; its output is compared with the
# same corpus from an x86-64 build of the same tarball (identical bits, NaN compared by kind: NA
# or not, see tools/corpus.R). Besides: the path and popcount the library takes there by default
# and under ZELK_ISA=plain; the contraction canary (the test "corC is computed without fused
# multiply-add") run on its own, which must have run and passed; and the library's disassembly,
# in which no fused multiply-add instruction may appear, with the vector square roots and the
# popcounts of the kernels' entry functions counted.
#
#   bash tools/check-arm64.sh
# Knobs: ZELK_WORK=dir works in dir/arm64 (tools/lib.sh, work_dir) and keeps the root file
# system, the tools and the logs there, and reuses them on the next run (the root takes most of
# the time); ZELK_ARM64_FILTER=regex runs only those test files; ZELK_ARM64_JOBS=n compiles
# with n jobs in the guest (default 8: the machine is shared); ZELK_ARM64_WATCHDOG=s stops a
# suite that runs over s seconds (default 7200). Needs root, or sudo, for debootstrap's first
# stage and the missing Debian packages; as root, the guest runs as nobody (uid 65534).
# Exits 1 when the guest build, the suite or the corpus comparison fails.
set -uo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
say() { echo "[arm64] $*"; }
start=$(date +%s)
elapsed() { echo "$(( $(date +%s) - start ))s"; }

shared_tools=${ZELK_SHARED_TOOLS:-$(cd .. && pwd)/shared/tools}
jobs=${ZELK_ARM64_JOBS:-8}
# The suite's watchdog (tools/run-tests.R): under emulation the whole suite runs about 40 minutes.
watchdog=${ZELK_ARM64_WATCHDOG:-7200}
# The guest runs as an unprivileged user: nobody when this runs as root, else the caller.
sudo="" as_guest=() guest_owner="$(id -u):$(id -g)"
if [ "$(id -u)" -eq 0 ]; then
  as_guest=(setpriv --reuid=65534 --regid=65534 --clear-groups) guest_owner=65534:65534
else
  sudo="sudo"
fi

need_debs debootstrap libtalloc-dev uthash-dev gcc make r-base-dev || exit 1
[ -f "$shared_tools/proot-5.4.0.tar.gz" ] || { say "no proot source in $shared_tools"; exit 1; }

work_dir arm64 || exit 1
[ "$keep_work" -eq 1 ] || trap '$sudo rm -rf "$work"' EXIT
# The unprivileged user runs proot and qemu from here (mktemp -d makes the folder private).
chmod 755 "$work"
root=$work/root
say "work in $work"

# proot 5.4.0 with the ENOEXEC patch, built once per work folder.
proot=$work/tools/proot
if [ ! -x "$proot" ]; then
  rm -rf "$work/proot-src" && mkdir -p "$work/proot-src" "$work/tools"
  tar -xzf "$shared_tools/proot-5.4.0.tar.gz" -C "$work/proot-src" --strip-components=1 || exit 1
  ( cd "$work/proot-src" && patch -p1 -s < "$shared_tools/proot-5.4.0-enoexec.patch" ) || exit 1
  make -C "$work/proot-src/src" proot > "$work/proot-build.log" 2>&1 \
    || { tail -n 30 "$work/proot-build.log"; exit 1; }
  cp "$work/proot-src/src/proot" "$proot"
fi

# qemu-aarch64-static unpacked from Debian's package.
qemu=$work/tools/qemu-aarch64-static
if [ ! -x "$qemu" ]; then
  rm -rf "$work/qemu-deb" && mkdir -p "$work/qemu-deb"
  ( cd "$work/qemu-deb" && apt-get download qemu-user-static > download.log 2>&1 ) \
    || { cat "$work/qemu-deb/download.log"; exit 1; }
  dpkg-deb -x "$work"/qemu-deb/qemu-user-static_*.deb "$work/qemu-deb/x" || exit 1
  cp "$work/qemu-deb/x/usr/bin/qemu-aarch64-static" "$qemu"
fi
say "$("$qemu" --version | head -n 1)"

# guest CMD...: runs CMD in the arm64 root as the unprivileged user, who is root to the guest.
guest() {
  "${as_guest[@]}" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 TMPDIR=/tmp MAKEFLAGS="-j$jobs" ZELK_TEST_WATCHDOG="$watchdog" \
    ZELK_UNDER_EMULATION=1 \
    PROOT_NO_SECCOMP=1 "$proot" -0 -q "$qemu" -r "$root" -b /dev -b /proc -w / "$@"
}

# The arm64 root: the release and mirror this machine's apt uses for its own Debian packages.
if [ ! -f "$root/.zelk-ready" ]; then
  . /etc/os-release
  release=${VERSION_CODENAME:?no VERSION_CODENAME in /etc/os-release}
  mirror=$(apt-get indextargets --format '$(SITE) $(RELEASE)' 'Created-By: Packages' \
    | awk -v r="$release" '$2 == r { print $1; exit }')
  [ -n "$mirror" ] || { say "no apt source for $release found"; exit 1; }
  say "debootstrap $release from $mirror ($(elapsed))"
  $sudo rm -rf "$root"
  $sudo debootstrap --foreign --arch=arm64 --variant=minbase \
    --include=r-base-core,r-cran-rcpp,r-cran-testthat,g++,make \
    "$release" "$root" "$mirror" > "$work/debootstrap-1.log" 2>&1 \
    || { tail -n 30 "$work/debootstrap-1.log"; exit 1; }
  # The first stage leaves /proc as a symlink; proot binds the host's /proc onto a folder.
  $sudo rm -f "$root/proc" && $sudo mkdir -p "$root/proc"
  $sudo chown -R "$guest_owner" "$root"
  say "second stage ($(elapsed))"
  # Under emulation a guest tar now and then dies of a corrupted heap while dpkg unpacks, more
  # often on a busy machine, and debootstrap gives up after five tries of its whole batch. What it
  # left is finished the same way, by dpkg, a few more times, each try skipping what is in.
  if ! guest /debootstrap/debootstrap --second-stage > "$work/debootstrap-2.log" 2>&1; then
    say "second stage incomplete ($(grep -c 'corrupted' "$root/debootstrap/debootstrap.log" 2>/dev/null) crashed tar runs); finishing with dpkg"
    finished=""
    for try in 1 2 3 4 5; do
      if guest /bin/sh -c 'dpkg --force-depends --skip-same-version --install /var/cache/apt/archives/*.deb && dpkg --configure -a' \
          >> "$work/debootstrap-dpkg.log" 2>&1; then
        finished=1; break
      fi
    done
    [ -n "$finished" ] || { tail -n 30 "$work/debootstrap-dpkg.log"; say "the root could not be finished"; exit 1; }
  fi
  touch "$root/.zelk-ready"
fi
say "root ready: $(guest /usr/bin/R --version | head -n 1) ($(elapsed))"

# One tarball for both builds. The x86-64 build is installed here; the arm64 one in the guest.
make_tarball "$work" || exit 1
name=$(basename "$tarball")
empty=$work/Makevars-empty
: > "$empty"
install_build "$tarball" "$work/lib-x86_64" "$empty" "$work/install-x86_64.log" || exit 1
Rscript tools/corpus.R "$work/lib-x86_64" "$work/corpus-x86_64.bin" || exit 1

rm -rf "$root/zelk" && mkdir -p "$root/zelk/lib"
cp "$tarball" "$root/zelk/$name"
# The suite and the corpus script, from the copy the tarball was built from (tools/ is not in it).
mkdir -p "$root/zelk/Zelk/tools"
cp -R "$work/stage/Zelk/tests" "$root/zelk/Zelk/"
cp "$work/stage/Zelk/tools/run-tests.R" "$work/stage/Zelk/tools/corpus.R" "$root/zelk/Zelk/tools/"
chown -R "$guest_owner" "$root/zelk"

status=0
t0=$(date +%s)
if ! guest /bin/sh -c "cd /zelk && R CMD INSTALL -l lib $name" > "$work/install-arm64.log" 2>&1; then
  tail -n 40 "$work/install-arm64.log"; say "arm64 build FAILED"; exit 1
fi
say "arm64 build: $(( $(date +%s) - t0 ))s"

t0=$(date +%s)
filter=${ZELK_ARM64_FILTER:-}
# shellcheck disable=SC2016
guest /bin/sh -c 'cd /zelk/Zelk && Rscript tools/run-tests.R /zelk/lib ${1:+"$1"}' sh "$filter" \
  > "$work/tests-arm64.log" 2>&1 || status=1
say "arm64 suite${filter:+ ($filter)}: $(tail -n 1 "$work/tests-arm64.log") in $(( $(date +%s) - t0 ))s"
[ $status -eq 0 ] || grep -E '^(Failure|Error) \(' -A6 "$work/tests-arm64.log" | head -n 120

# The path and popcount the library takes, by default and on the plain path.
for isa in default plain; do
  # shellcheck disable=SC2016
  took=$(guest /usr/bin/env ZELK_ISA="$isa" /usr/bin/Rscript -e 'library(Zelk, lib.loc = "/zelk/lib")
    p <- .Call("Zelk_pathC", PACKAGE = "Zelk")
    cat("path", p$path, "popcount", p$popcount, "(the CPU runs", paste(p$cpu, collapse = ", "), ")\n")' 2>&1 | tail -n 1)
  say "ZELK_ISA=$isa: $took"
done

# The contraction canary, alone: a skip, an error or a missing test fails here too. With a = 1 +
# 2^-52 its result is exactly 0 only when every product is rounded before it is added; arm64,
# unlike x86-64's default target, has fused multiply-add instructions for the compiler to use.
canary="corC is computed without fused multiply-add"
cat > "$root/zelk/canary.R" <<EOF
suppressPackageStartupMessages(library(testthat))
library(Zelk, lib.loc = "/zelk/lib")
r <- as.data.frame(test_file("tests/testthat/test-series-cor.R", reporter = "silent",
                             load_package = "none"))
r <- r[r\$test == "$canary", ]
ok <- nrow(r) == 1 && r\$nb > 0 && r\$failed == 0 && !r\$skipped && !r\$error
cat(if (ok) "passed" else "FAILED", "with", sum(r\$nb), "expectations,", sum(r\$failed), "failed\n")
EOF
chown "$guest_owner" "$root/zelk/canary.R"
ran=$(guest /bin/sh -c "cd /zelk/Zelk && Rscript /zelk/canary.R" 2>&1 | tail -n 1)
say "contraction canary \"$canary\": $ran"
case $ran in passed*) ;; *) status=1 ;; esac

# The library's code: no fused multiply-add instruction anywhere in it; and in the entry
# functions of the explained-variance terms and of the counts, the square roots and popcounts
# each path runs.
guest /bin/sh -c "objdump -d --no-show-raw-insn -C /zelk/lib/Zelk/libs/Zelk.so > /zelk/Zelk.dis" \
  || { say "objdump of the arm64 library failed"; exit 1; }
dis=$work/Zelk-arm64.dis
cp "$root/zelk/Zelk.dis" "$dis"
fused_ops=$'\t(fmla|fmls|fmadd|fmsub|fnmadd|fnmsub|fnmla|fnmls)\t'
fused=$(grep -cE "$fused_ops" "$dis")
say "disassembly ($dis): $(grep -cE $'^ +[0-9a-f]+:\t' "$dis") instructions, $fused of them fused multiply-add (fmla, fmls, fmadd, fmsub, fnmadd, fnmsub, fnmla, fnmls)"
if [ "$fused" -ne 0 ]; then
  grep -nE "$fused_ops" "$dis" | head -n 20
  status=1
fi
awk '
  /^[0-9a-f]+ <.*>:$/ { fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/\(.*/, "", fn); sub(/.*::/, "", fn); next }
  fn ~ /^(values|count|shared)_(plain|baseline|popcnt)$/ {
    if ($0 ~ /\tfsqrt\tv[0-9]+\.2d/) vsqrt[fn]++
    else if ($0 ~ /\tfsqrt\td/) ssqrt[fn]++
    if ($0 ~ /\tcnt\t/) cnt[fn]++
    if ($0 ~ /<__popcountdi2/) call[fn]++
    seen[fn] = 1
  }
  END {
    for (f in seen) printf "[arm64]   %-14s fsqrt v.2d %d, fsqrt d %d, cnt %d, calls of __popcountdi2 %d\n", f, vsqrt[f], ssqrt[f], cnt[f], call[f]
  }' "$dis" | sort

guest /bin/sh -c "cd /zelk/Zelk && Rscript tools/corpus.R /zelk/lib /zelk/corpus-arm64.bin" \
  > "$work/corpus-arm64.log" 2>&1 || { cat "$work/corpus-arm64.log"; exit 1; }
cp "$root/zelk/corpus-arm64.bin" "$work/"
if Rscript tools/corpus.R --compare "$work/corpus-x86_64.bin" "$work/corpus-arm64.bin"; then
  say "corpus: identical bits to x86-64 (NaN by kind)"
else
  say "corpus DIFFERS from x86-64"; status=1
fi
say "done in $(elapsed)"
exit $status
