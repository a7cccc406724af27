#!/usr/bin/env bash
# Makes a release of the checked-out commit, from the commit's files alone,
# in a clean build:
#   DIST/zembra-<v>-windows-x64.zip       setup program, zbcheck.exe, a text for
#                                         the user, LICENSE, THIRD-PARTY-NOTICES.txt,
#                                         CHANGELOG.md, docs/checks.md, examples
#   DIST/zbcheck-<v>-linux-x86_64.tar.gz  the native checker (static), for CI, with
#                                         its man page zbcheck.1, LICENSE, the
#                                         notices and LGPL-2.1.txt
#   DIST/zembra-<v>-source.tar.gz         the commit's files under zembra-<v>/, and
#                                         COMMIT naming the commit
#   DIST/zembra-<v>-vscode-win32-x64.vsix the VS Code extension with zbcheck.exe,
#   DIST/zembra-<v>-vscode-linux-x64.vsix and with the Linux zbcheck,
#   DIST/zembra-<v>-vscode-universal.vsix and with zbcheck as WebAssembly, for
#                                         every other platform and the web
#                                         (scripts/release-vsix.sh)
#   DIST/zembra-<v>-build.txt             the build record: commit, time, the tools
#                                         that ran, the libraries built in
#   DIST/SHA256SUMS                       the sums of every version's files in DIST,
#                                         as sha256sum -c reads them
#   DIST/SHA256SUMS.asc                   with an OpenPGP key: its detached signature
#
#   scripts/release.sh [DIST]             (default: dist/)
#
# Two runs from the same commit give the same bytes: archive entries sorted,
# with fixed owners, modes and times (the commit's time). Everything is made
# in the build folder, which one release at a time may use (a lock). DIST
# changes only when all has succeeded, and then in one step: a copy of it
# with the new files (hard links to the others) takes its place by an atomic
# exchange of the two folders, so that a crash at any moment leaves DIST as
# it was or complete. DIST keeps every other file (other versions' files too,
# and their lines in SHA256SUMS).
#
# Signing (Authenticode, SHA-256, with osslsigncode) when a key is given:
# the ZEMBRA_SIGN_* settings, described in scripts/release-sign.sh. The engine
# and the removal program are signed before the setup program packs them,
# then the setup program and zbcheck.exe.
# Other:
#   ZEMBRA_RELEASE_DIRTY=1     release a tree with changes or untracked files
#                              (its tracked files as they are), marked
#                              <version>+dirty; refused without it
#   ZEMBRA_SUMS_KEY            OpenPGP key (id or fingerprint, in gpg's
#                              keyring) that signs SHA256SUMS
#   ZEMBRA_RELEASE_BUILD       build folder (default: build-release/); emptied first,
#                              and locked while the release runs
#   SOURCE_DATE_EPOCH          time of the archives' entries and of an
#                              untimestamped signature (default: the commit's)
set -euo pipefail
# The secrets stay in this shell, out of every started program's environment.
export -n ZEMBRA_SIGN_PASSWORD ZEMBRA_SIGN_PIN
root=$(cd "$(dirname "$0")/.." && pwd -P)
dist=${1:-$root/dist}
build=${ZEMBRA_RELEASE_BUILD:-$root/build-release}

died=false
die() { died=true; echo "release: $*" >&2; exit 1; }
warn() { echo "release: warning: $*" >&2; }
# Every failure ends with its cause: one that set -e ends unforeseen names
# the command (the ERR trap only notes it, in subshells too; the EXIT trap
# says it once).
failed_at=
set -E
trap 'failed_at="line $LINENO: $BASH_COMMAND"' ERR
staged=
on_exit() {
  local status=$?
  [ -z "$staged" ] || rm -rf "$staged"
  if [ "$status" -ne 0 ] && ! $died; then
    echo "release: stopped with status $status${failed_at:+ at $failed_at}" >&2
  fi
}
trap on_exit EXIT

# shellcheck source=scripts/release-sign.sh
source "$root/scripts/release-sign.sh"
sign_settings
tools=(cmake make git python3 tar gzip sha256sum rsvg-convert npm x86_64-w64-mingw32-g++-posix clang++-14)
$signing && tools+=(osslsigncode)
[ -n "${ZEMBRA_SUMS_KEY:-}" ] && tools+=(gpg)
for tool in "${tools[@]}" flock; do
  command -v "$tool" >/dev/null || die "$tool not found (scripts/deps.sh installs it)"
done
$signing && sign_preflight
# The OpenPGP key too, before the build.
if [ -n "${ZEMBRA_SUMS_KEY:-}" ]; then
  gpg --batch --list-secret-keys -- "$ZEMBRA_SUMS_KEY" >/dev/null 2>&1 ||
    die "gpg has no secret key $ZEMBRA_SUMS_KEY to sign SHA256SUMS with (ZEMBRA_SUMS_KEY; gpg --list-secret-keys lists them)"
fi

# --- the commit ------------------------------------------------------------
# Git is asked about this tree only: not about a repository that the
# environment names, nor one that a tree extracted inside it would find.
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_COMMON_DIR GIT_NAMESPACE
git_root() { git --no-optional-locks -C "$root" "$@"; }
# (git itself, not git_root: under bash -x the function's trace would join
# the captured output.)
if ! top=$(git --no-optional-locks -C "$root" rev-parse --show-toplevel 2>&1); then
  # Git says why: no repository at all, or one it refuses (dubious ownership).
  more=$(printf '%s\n' "$top" | sed '1d; /^$/d; s/^/  /')
  die "git cannot read $root: $(printf '%s\n' "$top" | sed -n '1s/^fatal: //p')${more:+
$more}
A release is made from a commit of this tree."
fi
[ "$top" = "$root" ] ||
  die "$root is not a git checkout of its own but lies inside the repository at $top; a release is made from a commit of this tree"
commit=$(git_root rev-parse --verify --quiet 'HEAD^{commit}') || die "$root has no commit yet"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git_root log -1 --format=%ct HEAD)
fi
export SOURCE_DATE_EPOCH
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is not a number of seconds"

changes=$(git_root status --porcelain --untracked-files=normal)
dirty=false
if [ -n "$changes" ]; then
  [ "${ZEMBRA_RELEASE_DIRTY:-}" = 1 ] || die "the tree differs from commit $commit:
$(printf '%s\n' "$changes" | head -n 10 | sed 's/^/  /')
Commit or remove the changes, or set ZEMBRA_RELEASE_DIRTY=1 for a release marked +dirty."
  dirty=true
  warn "the tree differs from commit $commit; the release is marked +dirty"
fi

# --- a clean build, one release at a time ------------------------------------
# Only a folder that a release made (or an empty one) is emptied. The marker
# file is also the lock, held as long as this shell (and what it started)
# runs, and names its holder for a second run, which stops at once.
if [ -e "$build" ] && [ -n "$(ls -A "$build" 2>/dev/null)" ] && [ ! -e "$build/.zembra-release" ]; then
  die "$build is not a release build folder; remove it or set ZEMBRA_RELEASE_BUILD"
fi
mkdir -p "$build"
build=$(cd "$build" && pwd)
exec {build_lock}>>"$build/.zembra-release"
if ! flock -n "$build_lock"; then
  holder=$(cat "$build/.zembra-release" 2>/dev/null) || holder=
  die "$build is in use by another release (${holder:-one that is just starting}); wait for it to end, or set ZEMBRA_RELEASE_BUILD to another folder"
fi
printf 'process %s of %s on %s, started %s, commit %s\n' "$$" "$(id -un)" "$(uname -n)" \
  "$(date -u '+%Y-%m-%d %H:%M:%S UTC')" "$commit" >"$build/.zembra-release"
find "$build" -mindepth 1 -maxdepth 1 ! -name .zembra-release -exec rm -rf {} +
log=$build/release.log
: >"$log"
sign_log=$log
run() {
  "$@" >>"$log" 2>&1 || {
    local status=$?
    tail -n 40 "$log" >&2 || true
    die "failed (status $status): $*"
  }
}

# The files the release is made of: the commit's, or with ZEMBRA_RELEASE_DIRTY
# the tracked files as the tree has them. Untracked files never come in. Line
# ends as committed, whatever core.autocrlf says.
src=$build/source
mkdir -p "$src"
if $dirty; then
  # (A tracked file deleted in the tree is left out.)
  git_root ls-files -z --cached | (cd "$root" && while IFS= read -r -d '' f; do
    if [ -e "$f" ] || [ -L "$f" ]; then printf '%s\0' "$f"; fi; done) |
    tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -
else
  git_root -c core.autocrlf=false -c core.eol=lf archive --format=tar "$commit" | tar -C "$src" -xf -
fi

# The version, from its one definition (SemVer, pre-releases included: no
# leading zeros in numeric identifiers).
cat >"$build/version.cmake" <<EOF
include("$src/cmake/version.cmake")
message("\${ZEMBRA_VERSION}")
EOF
version=$(cmake -P "$build/version.cmake" 2>&1) || die "cannot read cmake/version.cmake: $version"
number='(0|[1-9][0-9]*)'
identifier="($number|[0-9]*[A-Za-z-][0-9A-Za-z-]*)"
semver="^$number\.$number\.$number(-$identifier(\.$identifier)*)?$"
[[ $version =~ $semver ]] || die "no SemVer version in cmake/version.cmake: $version"
# Its entry in CHANGELOG.md, dated.
entry=$(grep -m1 "^## \[${version//./\\.}\]" "$src/CHANGELOG.md" 2>/dev/null) ||
  die "CHANGELOG.md has no entry \"## [$version]\"; write what changed first"
date=$(sed -n 's/^## \[[^]]*\] - \([0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\)$/\1/p' <<<"$entry")
[ -n "$date" ] && [ "$(date -u -d "$date" +%F 2>/dev/null)" = "$date" ] ||
  die "CHANGELOG.md's entry for $version has no date: \"$entry\", not \"## [$version] - YYYY-MM-DD\""
# The tag: v<version> on this commit, or on none (a warning). A version
# tagged on another commit was released from that one; a commit tagged for
# another version is that version.
tag_commit=$(git_root rev-parse --verify --quiet "refs/tags/v$version^{commit}") || tag_commit=
[ -z "$tag_commit" ] || [ "$tag_commit" = "$commit" ] ||
  die "the tag v$version is on commit $tag_commit, not on $commit: version $version was released from that commit; bump the version in cmake/version.cmake"
other_tag=$(git_root tag --list 'v*' --points-at "$commit" | grep -vxF "v$version" | head -n 1) || other_tag=
[ -z "$other_tag" ] ||
  die "commit $commit carries the tag $other_tag, but cmake/version.cmake says $version"
[ -n "$tag_commit" ] ||
  warn "commit $commit has no tag v$version; tag the release commit (git tag -a v$version)"
build_mark=
$dirty && build_mark=dirty
shown_version=$version${build_mark:++$build_mark}

echo "release: building $shown_version ($commit) into $build"
run cmake -S "$src" -B "$build/windows" -G "Unix Makefiles" \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZEMBRA_TESTS=OFF -DZEMBRA_COMMIT="$commit" -DZEMBRA_VERSION_BUILD="$build_mark"
run cmake --build "$build/windows" -j"$(nproc)"
run cmake -S "$src/checker" -B "$build/native" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DZEMBRA_COMMIT="$commit" -DZEMBRA_VERSION_BUILD="$build_mark"
run cmake --build "$build/native" -j"$(nproc)"
run cmake -S "$src/checker" -B "$build/wasm" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$src/cmake/wasm32-wasi.cmake" -DZEMBRA_COMMIT="$commit" -DZEMBRA_VERSION_BUILD="$build_mark"
run cmake --build "$build/wasm" -j"$(nproc)"

# The checker must show what the release is.
shown=$("$build/native/zbcheck" --version)
[ "$shown" = "zbcheck $shown_version (commit $commit)" ] ||
  die "zbcheck --version shows \"$shown\", not version $shown_version of commit $commit"

programs=$build/windows
setup=$programs/installer/installer.exe
checker_exe=$programs/checker/zbcheck.exe

# --- signing -----------------------------------------------------------------
if $signing; then
  sign_announce
  signed=$build/signed
  mkdir -p "$signed"
  sign_file "$programs/engine/Zembra.exe" "$signed/Zembra.exe" "Zembra"
  sign_verify "$signed/Zembra.exe"
  sign_file "$programs/uninstaller/uninstaller.exe" "$signed/uninstaller.exe" "Zembra removal"
  sign_verify "$signed/uninstaller.exe"
  # The setup program again, packing the signed two.
  run cmake -S "$src" -B "$programs" -DZEMBRA_PACKAGE_ENGINE="$signed/Zembra.exe" \
    -DZEMBRA_PACKAGE_UNINSTALLER="$signed/uninstaller.exe"
  run cmake --build "$programs" --target installer -j"$(nproc)"
  sign_file "$setup" "$signed/installer.exe" "Zembra setup"
  sign_verify "$signed/installer.exe"
  sign_file "$checker_exe" "$signed/zbcheck.exe" "zbcheck"
  sign_verify "$signed/zbcheck.exe"
  setup=$signed/installer.exe
  checker_exe=$signed/zbcheck.exe
fi

# --- the archives ----------------------------------------------------------------
windows_name=zembra-$shown_version-windows-x64
linux_name=zbcheck-$shown_version-linux-x86_64
source_name=zembra-$shown_version
stage=$build/stage
out=$build/out
mkdir -p "$stage/$windows_name/docs" "$stage/$windows_name/examples" "$stage/$linux_name" "$out"
w=$stage/$windows_name
install -m 644 "$setup" "$checker_exe" "$w/"
install -m 644 "$src/LICENSE" "$src/THIRD-PARTY-NOTICES.txt" "$src/CHANGELOG.md" "$w/"
install -m 644 "$src/docs/checks.md" "$w/docs/"
install -m 644 "$src"/examples/*.zb "$w/examples/"
# The user's text, with Windows line ends.
if $dirty; then
  built_from="a changed tree based on commit $commit"
else
  built_from="commit $commit"
fi
sed -e "s/@VERSION@/$shown_version/g" -e "s/@BUILT_FROM@/$built_from/g" -e 's/$/\r/' \
  "$src/scripts/release-readme.txt" >"$w/README.txt"
chmod 644 "$w/README.txt"
install -m 755 "$build/native/zbcheck" "$stage/$linux_name/"
install -m 644 "$build/native/zbcheck.1" "$stage/$linux_name/"
install -m 644 "$src/docs/checks.md" "$src/LICENSE" "$src/THIRD-PARTY-NOTICES.txt" \
  "$src/docs/licenses/LGPL-2.1.txt" "$stage/$linux_name/"
find "$stage" -type d -exec chmod 755 {} +

zip_file=$windows_name.zip
tar_file=$linux_name.tar.gz
source_file=$source_name-source.tar.gz
record_file=zembra-$shown_version-build.txt

# Entries in name order, every one with the commit's time, mode 644 and no
# extra fields (scripts/release-zip.py, which release-vsix.sh shares).
python3 "$src/scripts/release-zip.py" "$out/$zip_file" "$SOURCE_DATE_EPOCH" --tree "$stage" "$windows_name" ||
  die "cannot write $zip_file"
# tar_gz OUT DIR NAME: DIR/NAME, entries in name order with the commit's time
# and owner 0/0; modes 755 for folders and programs, 644 for the rest.
tar_gz() {
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX --format=gnu -C "$2" -cf - "$3" | gzip -9 -n >"$1"
}
tar_gz "$out/$tar_file" "$stage" "$linux_name"
# The source archive names its commit in COMMIT (with the build mark of a
# changed tree on a second line), which the checker's build reads when not
# given ZEMBRA_COMMIT.
mv "$src" "$build/$source_name"
printf '%s\n' "$commit" $build_mark >"$build/$source_name/COMMIT"
tar_gz "$out/$source_file" "$build" "$source_name"
rm "$build/$source_name/COMMIT"
mv "$build/$source_name" "$src"
# The VS Code extension: a .vsix per platform, each with its zbcheck, and
# the universal one with the WebAssembly module.
vsix_list=$("$src/scripts/release-vsix.sh" "$out" "$shown_version" "linux-x64=$build/native/zbcheck" \
  "win32-x64=$checker_exe" "universal=$build/wasm/zbcheck-lsp.wasm" 2>>"$log") || { tail -n 20 "$log" >&2; die "the VS Code extension failed"; }
mapfile -t vsix_files <<<"$vsix_list"

# The build record: what made these bytes, for a rebuild to compare: each
# program that ran as PATH (or the build's cache) found it, with what its
# --version says, and the libraries built in.
# tool_version PROGRAM [OPTION]: "FIRST LINE OF --version (PATH)"
tool_version() {
  local path said
  path=$(command -v -- "$1") || { echo "not found"; return 0; }
  said=$("$path" "${2:---version}" 2>&1 | sed -n '/./{p;q}') || true
  echo "${said:-no version shown} ($path)"
}
# build_tool BUILD VARIABLE: the program that a CMake build folder found.
build_tool() { sed -n "s/^set($2 \"\(.*\)\")$/\1/p" "$1"/CMakeFiles/*/CMake*Compiler.cmake | head -n 1; }
ran=(cmake make git python3 tar gzip sha256sum rsvg-convert npm)
[ -n "${ZEMBRA_SUMS_KEY:-}" ] && ran+=(gpg)
json_version=$(sed -n 's/^#define NLOHMANN_JSON_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\).*/\2/p' \
  "$build/native/json-include/nlohmann/detail/abi_macros.hpp" "$build/native/json-include/nlohmann/json.hpp" 2>/dev/null |
  head -n 3 | paste -sd. -)
libraries=(libc6-dev libstdc++-12-dev libgcc-12-dev mingw-w64-x86-64-dev mingw-w64-common
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nlohmann-json3-dev
  wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32 libclang-rt-14-dev-wasm32)
{
  echo "Zembra $shown_version, release build record"
  echo "commit:     $commit$($dirty && echo ' (with changes not in it)')"
  echo "tag:        $(git_root tag --points-at "$commit" | grep -xF "v$version" || echo none)"
  echo "time:       $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
  echo "signed:     $(sign_summary)"
  echo "tools that ran:"
  for tool in "${ran[@]}"; do printf '  %-12s %s\n' "$tool:" "$(tool_version "$tool")"; done
  $signing && printf '  %-12s %s\n' "osslsigncode:" "$(tool_version osslsigncode)" "openssl:" "$(tool_version openssl version)"
  for variable in CMAKE_C_COMPILER CMAKE_CXX_COMPILER CMAKE_RC_COMPILER CMAKE_AR; do
    printf '  %-12s %s\n' "windows:" "$(tool_version "$(build_tool "$build/windows" "$variable")")"
  done
  for variable in CMAKE_CXX_COMPILER CMAKE_AR; do
    printf '  %-12s %s\n' "linux:" "$(tool_version "$(build_tool "$build/native" "$variable")")"
  done
  for variable in CMAKE_CXX_COMPILER CMAKE_AR; do
    printf '  %-12s %s\n' "wasm:" "$(tool_version "$(build_tool "$build/wasm" "$variable")")"
  done
  echo "built in:"
  echo "  nlohmann-json ${json_version:-unknown} (the headers compiled into zbcheck)"
  for p in "${libraries[@]}"; do
    printf '  %-36s %s\n' "$p" "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo unknown)"
  done
  echo "sha256:"
  (cd "$out" && sha256sum "$zip_file" "$tar_file" "$source_file" "${vsix_files[@]}" | sed 's/^/  /')
} >"$out/$record_file"
# The files of this release, in name order.
released=("$tar_file" "$record_file" "$source_file" "${vsix_files[@]}" "$zip_file")

# --- into DIST ---------------------------------------------------------------------
# All has succeeded. Under a lock of DIST's parent folder (releases into one
# DIST take turns): SHA256SUMS gets this release's lines and keeps the lines
# of every other file in DIST, checked first; it is signed; a copy of DIST
# is made beside it (.NAME.release-XXXXXX: hard links to its files, the new
# files, the sums), written to disk, and exchanged with DIST in one
# renameat2(RENAME_EXCHANGE). What a crashed run left beside DIST goes first.
mkdir -p "$(dirname "$dist")"
parent=$(cd "$(dirname "$dist")" && pwd -P)
dist_name=$(basename "$dist")
[ "$dist_name" != . ] && [ "$dist_name" != .. ] && [ "$dist_name" != / ] ||
  die "the output folder must be named: $dist"
dist=$parent/$dist_name
if [ -L "$dist" ] && [ -d "$dist" ]; then
  dist=$(cd "$dist" && pwd -P)
  parent=$(dirname "$dist")
  dist_name=$(basename "$dist")
fi
[ ! -e "$dist" ] && [ ! -L "$dist" ] || [ -d "$dist" ] || die "$dist is not a folder"
exec {dist_lock}<"$parent"
flock -n "$dist_lock" || {
  echo "release: waiting for another release into $parent to finish" >&2
  flock -w 600 "$dist_lock" || die "another release has been writing into $parent for 10 minutes; is it stuck?"
}
for left in "$parent/.$dist_name.release-"*; do
  [ -e "$left" ] || continue
  echo "release: removing $left, left by a release that was interrupted" >&2
  rm -rf "$left"
done

# The lines of the other files in DIST, checked against their files.
: >"$out/SHA256SUMS.kept"
if [ -f "$dist/SHA256SUMS" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    [[ $line =~ ^[0-9a-f]{64}\ [\ *](.+)$ ]] || die "$dist/SHA256SUMS has a line that sha256sum -c cannot read: $line"
    name=${BASH_REMATCH[1]}
    [[ " ${released[*]} " == *" $name "* ]] && continue
    [ -e "$dist/$name" ] || continue
    printf '%s\n' "$line" >>"$out/SHA256SUMS.kept"
  done <"$dist/SHA256SUMS"
  if [ -s "$out/SHA256SUMS.kept" ]; then
    wrong=$(cd "$dist" && sha256sum -c --strict --quiet "$out/SHA256SUMS.kept" 2>&1) ||
      die "$dist/SHA256SUMS does not match the files beside it, and a release would sign it again: $wrong"
  fi
fi
(cd "$out" && sha256sum "${released[@]}" && cat SHA256SUMS.kept) |
  while IFS= read -r line; do printf '%s\t%s\n' "${line:66}" "$line"; done | LC_ALL=C sort | cut -f2- >"$out/SHA256SUMS"
made=("${released[@]}" SHA256SUMS)
if [ -n "${ZEMBRA_SUMS_KEY:-}" ]; then
  gpg --batch --yes --local-user "$ZEMBRA_SUMS_KEY" --armor --detach-sign \
    --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS" >>"$log" 2>&1 ||
    { tail -n 10 "$log" >&2 || true; die "gpg cannot sign SHA256SUMS with the key $ZEMBRA_SUMS_KEY"; }
  gpg --batch --verify "$out/SHA256SUMS.asc" "$out/SHA256SUMS" >>"$log" 2>&1 ||
    die "the signature SHA256SUMS.asc does not verify"
  made+=(SHA256SUMS.asc)
fi

staged=$(mktemp -d "$parent/.$dist_name.release-XXXXXX")
[ ! -d "$dist" ] || cp -a --link "$dist/." "$staged/" ||
  die "cannot copy $dist into $staged (hard links)"
# The partial copies that releases before this way of publishing left in
# DIST (.release.XXXXXX) go with this step.
for left in "$staged"/.release.??????; do
  [ -d "$left" ] || continue
  echo "release: removing $dist/${left##*/}, left by a release that was interrupted" >&2
  rm -rf "$left"
done
# A new file never writes into a linked one: the link goes first. A
# signature of other sums must not stay beside the new ones.
rm -f "$staged/SHA256SUMS.asc"
for f in "${made[@]}"; do
  rm -f "$staged/$f"
  cp "$out/$f" "$staged/$f"
  chmod 644 "$staged/$f"
done
(cd "$staged" && sync -- "${made[@]}" .) || die "cannot write $staged to disk"
python3 "$src/scripts/release-exchange.py" "$staged" "$dist" ||
  die "the release is complete in $staged but cannot take the place of $dist"
# (staged now holds the old DIST, or nothing.)
rm -rf "$staged"
staged=
sync -- "$parent" || true

echo "release: Zembra $shown_version ($commit), $(sign_summary), time $SOURCE_DATE_EPOCH, in $dist:"
(cd "$dist" && for f in "${made[@]}"; do printf '  %9d  %s\n' "$(stat -c %s "$f")" "$f"; done)
