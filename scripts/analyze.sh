#!/usr/bin/env bash
# Static analysis of the shipped programs' sources: clang-tidy (checks in
# .clang-tidy) for the MinGW-w64 target, and cppcheck with the Windows API
# library. Every .cpp under engine/, installer/, uninstaller/, common/ and
# cmake/ (the stack cookie's seeding) and checker/ (all its folders) is analysed, or only the
# files given as arguments. Exits 1 on any finding, 2 when a tool is missing
# or cannot parse a source.
#   ZEMBRA_ANALYZE_JOBS  parallel clang-tidy runs (default: nproc)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root" || exit 2

folders=(engine installer uninstaller common cmake checker)

for tool in clang-tidy cppcheck x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { echo "analyze: $tool not found (scripts/deps.sh)"; exit 2; }
done

if [ $# -gt 0 ]; then
  sources=("$@")
else
  mapfile -t sources < <(find "${folders[@]}" -name '*.cpp' -type f 2>/dev/null | LC_ALL=C sort)
fi
if [ ${#sources[@]} -eq 0 ]; then
  echo "analyze: no sources found"
  exit 2
fi

# Parse as the cross build does: MinGW-w64 headers and GCC's libstdc++ for
# the target, never the host's. clang's own builtin headers stay in front.
gcc_version=$(x86_64-w64-mingw32-g++-posix -dumpversion)
gcc_inc=/usr/lib/gcc/x86_64-w64-mingw32/$gcc_version/include
[ -d "$gcc_inc/c++" ] || gcc_inc=/usr/lib/gcc/x86_64-w64-mingw32/$gcc_version-posix/include
clang_inc=$(clang-tidy --version >/dev/null && clang -print-resource-dir 2>/dev/null)/include
[ -d "$clang_inc" ] || clang_inc=$(ls -d /usr/lib/llvm-*/lib/clang/*/include | tail -1)
includes=()
for f in "${folders[@]}" checker/analysis checker/formats checker/lsp checker/cli; do includes+=(-I"$root/$f"); done
# The build defines the product version for zbcheck.cpp; so must the analysis.
version=$(sed -n 's/^set(ZEMBRA_VERSION \(.*\))$/\1/p' "$root/cmake/version.cmake")
defines=(-DZEMBRA_VERSION="\"$version\"")
out=$(mktemp -d /tmp/zembra-analyze.XXXXXX)
trap 'rm -rf "$out"' EXIT
# The checker's JSON library (nlohmann-json, header-only, from the system),
# alone in a folder of its own: the host's other headers stay out of view.
mkdir -p "$out/json"
[ -d /usr/include/nlohmann ] && ln -s /usr/include/nlohmann "$out/json/nlohmann"
compile_flags=(
  --target=x86_64-w64-mingw32 -std=c++20 -fno-exceptions -fno-rtti
  # The compiler's own checks count as findings too (clang-diagnostic-*).
  -Wall -Wextra -Wformat=2 -Wshadow
  # MinGW marks its printf family "gnu_printf", which clang ignores: without
  # these, no format string would be checked.
  -Dgnu_printf=printf -Dgnu_scanf=scanf
  -nostdinc
  -isystem "$gcc_inc/c++" -isystem "$gcc_inc/c++/x86_64-w64-mingw32"
  -isystem "$gcc_inc/c++/backward"
  -isystem "$clang_inc"
  -isystem /usr/x86_64-w64-mingw32/include
  -isystem "$out/json"
  "${includes[@]}" "${defines[@]}"
)

# --- clang-tidy, one process per source -----------------------------------
jobs=${ZEMBRA_ANALYZE_JOBS:-$(nproc)}
export root out
printf '%s\0' "${sources[@]}" |
  xargs -0 -P "$jobs" -I{} bash -c '
    src=$1; shift
    log=$out/tidy.$(echo "$src" | tr / _).log
    clang-tidy --quiet --allow-enabling-analyzer-alpha-checkers \
      --config-file="$root/.clang-tidy" "$src" -- "$@" >"$log" 2>&1
    echo $? >"$log.rc"' _ {} "${compile_flags[@]}"

# The WebAssembly build's own branches (__wasi__), parsed for wasm32-wasi
# with wasi-libc and the pinned libc++ (cmake/wasm32-wasi.cmake), when they
# are installed: checker/wasm/ and each checker source that has such a
# branch.
wasi_cxx=/usr/lib/llvm-14/include/wasm32-wasi/c++/v1
if [ -d "$wasi_cxx" ] && [ -d /usr/include/wasm32-wasi ]; then
  wasi_sources=()
  for src in "${sources[@]}"; do
    case $src in
      checker/wasm/*) wasi_sources+=("$src") ;;
      checker/*) grep -q __wasi__ "$src" && wasi_sources+=("$src") ;;
    esac
  done
  wasi_flags=(
    --target=wasm32-wasi -std=c++20 -fno-exceptions -fno-rtti -Wall -Wextra -Wformat=2 -Wshadow
    -DJSON_HAS_FILESYSTEM=0 -DJSON_HAS_EXPERIMENTAL_FILESYSTEM=0
    -nostdinc -isystem "$wasi_cxx" -isystem "$clang_inc" -isystem /usr/include/wasm32-wasi
    -isystem "$out/json" "${includes[@]}" -I"$root/checker/wasm" "${defines[@]}"
  )
  [ ${#wasi_sources[@]} -gt 0 ] && printf '%s\0' "${wasi_sources[@]}" |
    xargs -0 -P "$jobs" -I{} bash -c '
      src=$1; shift
      log=$out/tidy.wasi.$(echo "$src" | tr / _).log
      clang-tidy --quiet --allow-enabling-analyzer-alpha-checkers \
        --config-file="$root/.clang-tidy" "$src" -- "$@" >"$log" 2>&1' _ {} "${wasi_flags[@]}"
fi

tidy_findings=$(cat "$out"/tidy.*.log | grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' | LC_ALL=C sort -u)
# A source that does not parse is a broken run, not a clean one.
tidy_broken=$(grep -l -E 'clang-diagnostic-error|Error while processing|error: unable to' "$out"/tidy.*.log 2>/dev/null || true)

# --- cppcheck ---------------------------------------------------------------
# Deliberately dropped results, the same as in .clang-tidy: the console is
# reopened on CONOUT$/CONIN$ without looking at the outcome.
cat >"$out/suppressions.xml" <<'EOF'
<?xml version="1.0"?>
<suppressions>
  <suppress><id>ignoredReturnValue</id><symbolName>freopen</symbolName></suppress>
</suppressions>
EOF
cppcheck --quiet --enable=warning,portability,performance --inconclusive \
  --platform=win64 --library=windows --std=c++20 --language=c++ \
  -D_WIN32 -D_WIN64 -D__MINGW32__ -D__MINGW64__ \
  "${includes[@]}" "${defines[@]}" --suppress=missingIncludeSystem \
  --suppress-xml="$out/suppressions.xml" --inline-suppr \
  --template='{file}:{line}:{column}: {severity}: {message} [{id}]' \
  "${sources[@]}" >"$out/cppcheck.log" 2>&1
cppcheck_rc=$?
cppcheck_findings=$(grep -E ':[0-9]+:[0-9]+: ' "$out/cppcheck.log" | LC_ALL=C sort -u)

# --- Summary ----------------------------------------------------------------
count() { [ -z "$1" ] && echo 0 || printf '%s\n' "$1" | wc -l; }
n_tidy=$(count "$tidy_findings")
n_cppcheck=$(count "$cppcheck_findings")

[ -n "$tidy_findings" ] && printf '%s\n' "$tidy_findings"
[ -n "$cppcheck_findings" ] && printf '%s\n' "$cppcheck_findings"

echo "analyze: ${#sources[@]} sources: ${sources[*]}"
echo "analyze: clang-tidy $n_tidy finding(s), cppcheck $n_cppcheck finding(s)"
if [ -n "$tidy_findings$cppcheck_findings" ]; then
  printf '%s\n%s\n' "$tidy_findings" "$cppcheck_findings" | grep -oE '\[[^]]+\]$' | sed 's/,-warnings-as-errors//' |
    LC_ALL=C sort | uniq -c | sort -rn | sed 's/^/analyze:   /'
fi

status=0
if [ -n "$tidy_broken" ]; then
  echo "analyze: clang-tidy could not process:"
  for log in $tidy_broken; do grep -m3 -E 'error' "$log" | sed 's/^/  /'; done
  status=2
fi
if [ "$cppcheck_rc" -ne 0 ] && [ -z "$cppcheck_findings" ]; then
  echo "analyze: cppcheck failed (exit $cppcheck_rc):"
  tail -5 "$out/cppcheck.log" | sed 's/^/  /'
  status=2
fi
[ "$status" -eq 0 ] && [ -n "$tidy_findings$cppcheck_findings" ] && status=1
[ "$status" -eq 0 ] && echo "analyze: clean"
exit "$status"
