#!/usr/bin/env bash
# Checks the shipped programs as a user's machine would meet them: they
# import system DLLs only, the engine stays within its size budget, and a
# second clean build gives the same bytes.
#   check-programs.sh SOURCE_DIR BUILD_DIR PROGRAM[:SUBSYSTEM]...   (paths relative to BUILD_DIR)
set -uo pipefail
source_dir=$1 build_dir=$2
shift 2
programs=()
# A subsystem after the name is the hardening check's concern.
for entry in "$@"; do programs+=("${entry%:*}"); done
set -- "${programs[@]}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

system_dlls='^(KERNEL32|USER32|GDI32|ADVAPI32|SHELL32|OLE32|MSVCRT|COMCTL32)\.DLL$'
for program in "$@"; do
  file="$build_dir/$program"
  [ -f "$file" ] || { fail "$program was not built"; continue; }
  while read -r dll; do
    echo "$dll" | tr a-z A-Z | grep -Eq "$system_dlls" || fail "$program imports $dll, which is not a system DLL"
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

engine_size=$(stat -c %s "$build_dir/engine/Zembra.exe")
[ "$engine_size" -le 49152 ] || fail "Zembra.exe is $engine_size bytes, more than 48 KiB"

second=$(mktemp -d /tmp/zembra-rebuild.XXXXXX)
trap 'rm -rf "$second"' EXIT
cmake -S "$source_dir" -B "$second" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZEMBRA_TESTS=OFF >/dev/null &&
  cmake --build "$second" -j"$(nproc)" >/dev/null || fail "second build failed"
for program in "$@"; do
  cmp -s "$build_dir/$program" "$second/$program" || fail "$program differs between two clean builds"
done

[ "$failures" -eq 0 ] && echo "programs: system DLLs only, engine $engine_size bytes, byte-identical rebuild"
exit "$failures"
