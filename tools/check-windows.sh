#!/usr/bin/env bash
# Cross-builds the package's DLL for 64-bit Windows with Debian's mingw-w64 (posix threads) and
# checks what it needs and what it offers. Nothing here runs the DLL: there is no Windows here.
#
# 1. configure.win writes src/Makevars.win from src/Makevars.in, in a copy of the work tree, and
#    every .cpp under src/ must be in its SOURCES (a file left out would be missing from every
#    build, not only this one).
# 2. Every source is compiled as R for Windows compiles it (Rtools' x64 flags: -O2 -Wall
#    -mfpmath=sse -msse2 -mstackrealign, -std=gnu++17, -DNDEBUG, then PKG_CPPFLAGS and
#    PKG_CXXFLAGS from Makevars.win), against this machine's R and Rcpp headers with Windows' own
#    Rconfig.h settings. Debian's mingw-w64 runtime is msvcrt.dll's; R 4.2 and later use UCRT,
#    which Debian's libstdc++ for mingw is not built for, so a UCRT-only gap goes unseen here.
# 3. An import library for R.dll is made from the R API symbols that the objects reference: the
#    symbols that this machine's libR.so exports and R's headers declare, leaving out the headers
#    that only Unix front ends have (Rinterface.h, Rembedded.h, R_ext/eventloop.h,
#    R_ext/GetX11Image.h, R_ext/QuartzDevice.h). The DLL is linked as R links it (every global
#    symbol exported through a .def file made with nm; libgcc, libstdc++ and winpthreads linked in
#    statically, as Rtools does), so a symbol that is neither R API nor in the Windows runtime,
#    a Linux-only one such as sched_getaffinity, fails the link.
# 4. The DLL's export table holds exactly the entry points of the tests' table of entry points
#    (tests/testthat/helper-entries.R, every .Call entry point: no Zelk_ symbol more, none less),
#    and each kernel of the exact face under its C++ name; it imports from R.dll and Windows' own
#    DLLs only.
#
#   bash tools/check-windows.sh          ZELK_WORK=dir works in dir/windows and keeps it
#                                        (tools/lib.sh, work_dir)
set -uo pipefail
cd "$(dirname "$0")/.."
. tools/lib.sh
say() { echo "[windows] $*"; }

need_debs g++-mingw-w64-x86-64-posix r-base-dev r-cran-rcpp || exit 1
host=x86_64-w64-mingw32
cxx=$host-g++-posix
for tool in "$cxx" "$host-nm" "$host-dlltool" "$host-objdump"; do
  command -v "$tool" > /dev/null || { say "no $tool"; exit 1; }
done

work_dir windows || exit 1
trap '[ "$keep_work" -eq 1 ] || rm -rf "$work"' EXIT
say "work in $work; $($cxx --version | head -n 1)"
tree=$work/Zelk
rm -rf "$tree" && mkdir -p "$tree" || exit 1
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  git ls-files -co --exclude-standard -z | tar --null --ignore-failed-read -cf - -T - 2>/dev/null \
    | tar -xf - -C "$tree" || exit 1
else
  tar --exclude=.git --exclude='*.o' --exclude='*.so' -cf - . | tar -xf - -C "$tree" || exit 1
fi
rm -f "$tree"/src/Makevars "$tree"/src/Makevars.win

# 1. The source list, generated.
( cd "$tree" && R_HOME=$(R RHOME) sh ./configure.win ) > "$work/configure.log" 2>&1 \
  || { cat "$work/configure.log"; say "configure.win FAILED"; exit 1; }
makevars=$tree/src/Makevars.win
[ -f "$makevars" ] || { say "configure.win wrote no src/Makevars.win"; exit 1; }
cat > "$work/sources.mk" <<'EOF'
include Makevars.win
print-sources:
	@for f in $(SOURCES); do echo "$$f"; done
print-cxxflags:
	@echo $(PKG_CPPFLAGS) $(PKG_CXXFLAGS)
EOF
listed=$(make -s -C "$tree/src" -f "$work/sources.mk" print-sources | sort)
present=$(cd "$tree/src" && find . -name '*.cpp' | sed 's|^\./||' | sort)
missing=$(comm -13 <(printf '%s\n' "$listed") <(printf '%s\n' "$present"))
[ -z "$missing" ] || { say "sources under src/ missing from SOURCES in src/Makevars.in:"; echo "$missing"; exit 1; }
grep -q -- '-ffp-contract=off' "$makevars" || { say "Makevars.win lacks -ffp-contract=off"; exit 1; }
say "Makevars.win from configure.win: $(printf '%s\n' "$listed" | wc -l) sources," \
  "PKG flags: $(make -s -C "$tree/src" -f "$work/sources.mk" print-cxxflags)"

# 2. Compile. R's headers are the same on every platform but for Rconfig.h, which says what R's
# own build found; these are Windows R's answers (no visibility attribute, no alloca.h).
r_include=$(R RHOME)/include
[ -f "$r_include/Rinternals.h" ] || r_include=/usr/share/R/include
rcpp_include=$(Rscript -e 'cat(system.file("include", package = "Rcpp"))')
mkdir -p "$work/rwin"
cp -R "$r_include"/. "$work/rwin/"
cat > "$work/rwin/Rconfig.h" <<'EOF'
#ifndef R_RCONFIG_H
#define R_RCONFIG_H
#ifndef R_CONFIG_H
#define HAVE_F77_UNDERSCORE 1
#define IEEE_754 1
#define R_INLINE inline
#define SUPPORT_UTF8 1
#define SUPPORT_MBCS 1
#define ENABLE_NLS 1
#ifdef USE_FC_LEN_T
#define FC_LEN_T size_t
#endif
#define SIZEOF_SIZE_T 8
#define HAVE_UINTPTR_T 1
#endif
#endif
EOF
cat > "$work/compile.mk" <<EOF
include Makevars.win
CXX = $cxx
ALL_CXXFLAGS = -std=gnu++17 -DNDEBUG \$(PKG_CPPFLAGS) -I$work/rwin -I$rcpp_include \$(PKG_CXXFLAGS) -O2 -Wall -mfpmath=sse -msse2 -mstackrealign
.SUFFIXES:
.SUFFIXES: .cpp .o
.cpp.o:
	\$(CXX) \$(ALL_CXXFLAGS) -c \$< -o \$@
objects: \$(OBJECTS)
EOF
if ! make -C "$tree/src" -f "$work/compile.mk" -j"${ZELK_WINDOWS_JOBS:-8}" objects > "$work/compile.log" 2>&1; then
  grep -E 'error|Error' "$work/compile.log" | head -n 40; say "compile FAILED (log: $work/compile.log)"; exit 1
fi
objects=$(make -s -C "$tree/src" -f "$work/sources.mk" print-sources | sed 's|\.cpp$|.o|')
cd "$tree/src" || exit 1
# shellcheck disable=SC2086
warnings=$(grep -c 'warning:' "$work/compile.log")
say "compiled $(echo $objects | wc -w) objects ($warnings compiler warnings)"
[ "$warnings" -eq 0 ] || grep 'warning:' "$work/compile.log" | head -n 20

# 3. The import library: R API symbols the objects reference, data marked as such.
# shellcheck disable=SC2086
$host-nm -u $objects | awk 'NF == 2 { print $2 } NF == 1 && $1 !~ /:$/ { print $1 }' \
  | sed 's/^__imp_//' | sort -u > "$work/undefined.txt"
# shellcheck disable=SC2086
$host-nm --defined-only $objects | awk 'NF == 3 { print $3 }' | sort -u > "$work/defined.txt"
comm -23 "$work/undefined.txt" "$work/defined.txt" > "$work/external.txt"
find "$r_include" -name '*.h' ! -name Rinterface.h ! -name Rembedded.h ! -name eventloop.h \
  ! -name GetX11Image.h ! -name QuartzDevice.h -exec cat {} + \
  | grep -oE '[A-Za-z_][A-Za-z0-9_]*' | sort -u > "$work/header-words.txt"
libr=$(R RHOME)/lib/libR.so
nm -D --defined-only "$libr" | awk '{ print $3, $2 }' | sort > "$work/libR-exports.txt"
join "$work/external.txt" "$work/libR-exports.txt" | join - "$work/header-words.txt" \
  | awk '{ print "    " $1 ($2 ~ /^[BDR]$/ ? " DATA" : "") }' > "$work/r-api.txt"
{ echo "LIBRARY R.dll"; echo "EXPORTS"; cat "$work/r-api.txt"; } > "$work/R.def"
$host-dlltool -d "$work/R.def" -l "$work/libR.a" || exit 1
say "import library: $(wc -l < "$work/r-api.txt") R API symbols referenced"

# Linked as R links a package DLL: EXPORTS from nm's global text, data and bss symbols.
{ echo "LIBRARY Zelk.dll"; echo "EXPORTS"
  # shellcheck disable=SC2086
  $host-nm $objects | sed -n 's/^.* [BCDRT] / /p' | sort -u; } > "$work/tmp.def"
# shellcheck disable=SC2086
if ! $cxx -shared -s -static -static-libgcc -static-libstdc++ \
    -o "$work/Zelk.dll" "$work/tmp.def" $objects -L"$work" -lR > "$work/link.log" 2>&1; then
  grep -E 'undefined reference|error' "$work/link.log" | sed 's/^.*: //' | sort | uniq -c | head -n 30
  say "link FAILED (log: $work/link.log)"; exit 1
fi
say "linked Zelk.dll ($(wc -c < "$work/Zelk.dll") bytes)"

# 4. What the DLL offers and needs.
$host-objdump -p "$work/Zelk.dll" > "$work/pe.txt"
sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/pe.txt" \
  | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p' > "$work/exports.txt"
c++filt < "$work/exports.txt" > "$work/exports-demangled.txt"
status=0
table=$(cd "$tree" && Rscript -e 'e <- new.env(); sys.source("tests/testthat/helper-entries.R", envir = e)
  cat(vapply(e$zelk_entry_points, `[[`, "", "name"), "\n")
  cat(vapply(e$zelk_entries, `[[`, "", "kernel"), "\n")')
entries=$(sed -n 1p <<< "$table")
kernels=$(sed -n 2p <<< "$table")
[ -n "${entries// }" ] && [ -n "${kernels// }" ] \
  || { say "could not read the entry points from tests/testthat/helper-entries.R"; exit 1; }
for e in $entries; do
  grep -qx "$e" "$work/exports.txt" || { say "export table lacks $e"; status=1; }
done
# shellcheck disable=SC2086
extra=$(grep -E '^Zelk_' "$work/exports.txt" | grep -vxF -f <(printf '%s\n' $entries) | tr '\n' ' ')
if [ -n "$extra" ]; then
  say "exports entry points that the table lacks: $extra"; status=1
elif [ $status -eq 0 ]; then
  say "exports the table's $(echo $entries | wc -w) entry points and no other Zelk_ symbol"
fi
for e in $kernels; do
  kernel=$(paste -d ' ' "$work/exports.txt" "$work/exports-demangled.txt" | grep -E "^_Z[^ ]* $e\(" | head -n 1)
  if [ -n "$kernel" ]; then say "exports the kernel ${kernel%% *}"; else say "export table lacks the kernel $e(...)"; status=1; fi
done
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' "$work/pe.txt" | sort -u | tr '\n' ' ')
say "imports from: $imports"
for dll in $imports; do
  case $dll in
    R.dll | KERNEL32.dll | msvcrt.dll) ;;
    *) say "imports from $dll: not R or Windows' own"; status=1 ;;
  esac
done
sed -n '/DLL Name: KERNEL32.dll/,/^$/p' "$work/pe.txt" | grep -oE 'Get(Active)?Process(or)?[A-Za-z]*(Count|Mask|Info)[A-Za-z]*|GetSystemInfo|GetNativeSystemInfo' \
  | sort -u | tr '\n' ' ' | sed 's/^/[windows] processor queries imported: /'; echo
[ $status -eq 0 ] && say "passed" || say "FAILED"
exit $status
