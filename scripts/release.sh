#!/usr/bin/env bash
# Makes a release of the checked-out commit, from the commit's files alone,
# in a clean build:
#   DIST/zembra-<v>-windows-x64.zip       setup program, zbcheck.exe, a text for
#                                         the user, LICENSE, THIRD-PARTY-NOTICES.txt,
#                                         CHANGELOG.md, docs/checks.md, examples
#   DIST/zbcheck-<v>-linux-x86_64.tar.gz  the native checker (static), for CI, with
#                                         LICENSE, the notices and LGPL-2.1.txt
#   DIST/zembra-<v>-source.tar.gz         the commit's files under zembra-<v>/
#   DIST/zembra-<v>-vscode-win32-x64.vsix the VS Code extension with zbcheck.exe,
#   DIST/zembra-<v>-vscode-linux-x64.vsix and with the Linux zbcheck
#                                         (scripts/release-vsix.sh)
#   DIST/zembra-<v>-build.txt             the build record: commit, time, tools
#   DIST/SHA256SUMS                       the six above, as sha256sum -c reads them
#   DIST/SHA256SUMS.asc                   with an OpenPGP key: its detached signature
#
#   scripts/release.sh [DIST]             (default: dist/)
#
# Two runs from the same commit give the same bytes: archive entries sorted,
# with fixed owners, modes and times (the commit's time). Everything is made
# in the build folder; DIST gets the new files only when all of it has
# succeeded, and keeps every other file (other versions' archives too).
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
#   ZEMBRA_RELEASE_BUILD       build folder (default: build-release/); emptied first
#   SOURCE_DATE_EPOCH          time of the archives' entries and of an
#                              untimestamped signature (default: the commit's)
set -euo pipefail
# The secrets stay in this shell, out of every started program's environment.
export -n ZEMBRA_SIGN_PASSWORD ZEMBRA_SIGN_PIN
root=$(cd "$(dirname "$0")/.." && pwd -P)
dist=${1:-$root/dist}
build=${ZEMBRA_RELEASE_BUILD:-$root/build-release}

die() { echo "release: $*" >&2; exit 1; }
warn() { echo "release: warning: $*" >&2; }

# shellcheck source=scripts/release-sign.sh
source "$root/scripts/release-sign.sh"
sign_settings
tools=(cmake make git python3 tar gzip sha256sum x86_64-w64-mingw32-g++-posix)
$signing && tools+=(osslsigncode)
[ -n "${ZEMBRA_SUMS_KEY:-}" ] && tools+=(gpg)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || die "$tool not found (scripts/deps.sh installs it)"
done
$signing && sign_preflight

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

# --- a clean build -----------------------------------------------------------
# Only a folder that a release made (or an empty one) is emptied.
if [ -e "$build" ] && [ -n "$(ls -A "$build" 2>/dev/null)" ] && [ ! -e "$build/.zembra-release" ]; then
  die "$build is not a release build folder; remove it or set ZEMBRA_RELEASE_BUILD"
fi
rm -rf "$build"
mkdir -p "$build"
: >"$build/.zembra-release"
build=$(cd "$build" && pwd)
log=$build/release.log
run() { "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; die "failed: $*"; }; }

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

# The version, from its one definition (SemVer, pre-releases included).
cat >"$build/version.cmake" <<EOF
include("$src/cmake/version.cmake")
message("\${ZEMBRA_VERSION}")
EOF
version=$(cmake -P "$build/version.cmake" 2>&1)
semver='^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(-[0-9A-Za-z-]+(\.[0-9A-Za-z-]+)*)?$'
[[ $version =~ $semver ]] || die "no SemVer version in cmake/version.cmake: $version"
grep -q "^## \[${version//./\\.}\]" "$src/CHANGELOG.md" 2>/dev/null ||
  die "CHANGELOG.md has no entry \"## [$version]\"; write what changed first"
if ! grep -qxF "v$version" <<<"$(git_root tag --points-at "$commit")"; then
  warn "commit $commit has no tag v$version; tag the release commit (git tag -a v$version)"
fi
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
install -m 644 "$src/docs/checks.md" "$src/LICENSE" "$src/THIRD-PARTY-NOTICES.txt" \
  "$src/docs/licenses/LGPL-2.1.txt" "$stage/$linux_name/"
find "$stage" -type d -exec chmod 755 {} +

zip_file=$windows_name.zip
tar_file=$linux_name.tar.gz
source_file=$source_name-source.tar.gz
record_file=zembra-$shown_version-build.txt

# Entries in name order, every one with the commit's time (zip keeps local
# time in two-second steps from 1980: the commit's UTC time is used), mode
# 644 and no extra fields.
python3 - "$stage" "$windows_name" "$out/$zip_file" "$SOURCE_DATE_EPOCH" <<'PY'
import os, sys, time, zipfile
stage, top, out, epoch = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
names = []
for folder, _, files in os.walk(os.path.join(stage, top)):
    names += [os.path.relpath(os.path.join(folder, f), stage) for f in files]
with zipfile.ZipFile(out, "w") as archive:
    for name in sorted(names):
        entry = zipfile.ZipInfo(name.replace(os.sep, "/"), stamp)
        entry.create_system = 3
        entry.external_attr = 0o100644 << 16
        entry.compress_type = zipfile.ZIP_DEFLATED
        with open(os.path.join(stage, name), "rb") as f:
            archive.writestr(entry, f.read(), compresslevel=9)
PY
# tar_gz OUT DIR NAME: DIR/NAME, entries in name order with the commit's time
# and owner 0/0; modes 755 for folders and programs, 644 for the rest.
tar_gz() {
  tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode=u=rwX,go=rX --format=gnu -C "$2" -cf - "$3" | gzip -9 -n >"$1"
}
tar_gz "$out/$tar_file" "$stage" "$linux_name"
mv "$src" "$build/$source_name"
tar_gz "$out/$source_file" "$build" "$source_name"
mv "$build/$source_name" "$src"
# The VS Code extension: a .vsix per platform, each with its zbcheck.
vsix_list=$("$src/scripts/release-vsix.sh" "$out" "$shown_version" "linux-x64=$build/native/zbcheck" \
  "win32-x64=$checker_exe" 2>>"$log") || { tail -n 20 "$log" >&2; die "the VS Code extension failed"; }
mapfile -t vsix_files <<<"$vsix_list"

# The build record: what made these bytes, for a rebuild to compare.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 g++-12 libstdc++-12-dev libc6-dev binutils cmake make python3 tar gzip)
$signing && packages+=(osslsigncode)
{
  echo "Zembra $shown_version, release build record"
  echo "commit:     $commit$($dirty && echo ' (with changes not in it)')"
  echo "tag:        $(git_root tag --points-at "$commit" | grep -xF "v$version" || echo none)"
  echo "time:       $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
  echo "signed:     $(sign_summary)"
  if $signing; then
    echo "osslsigncode: $(osslsigncode --version 2>&1 | sed -n '1s/^osslsigncode \([^,]*\),.*/\1/p')"
  else
    echo "osslsigncode: not used"
  fi
  echo "toolchain (Debian packages):"
  for p in "${packages[@]}"; do
    printf '  %-36s %s\n' "$p" "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null || echo unknown)"
  done
  echo "sha256:"
  (cd "$out" && sha256sum "$zip_file" "$tar_file" "$source_file" "${vsix_files[@]}" | sed 's/^/  /')
} >"$out/$record_file"

# In name order, as the files of DIST are listed.
(cd "$out" && sha256sum "$tar_file" "$record_file" "$source_file" "${vsix_files[@]}" "$zip_file" >SHA256SUMS)
made=("$zip_file" "$tar_file" "$source_file" "${vsix_files[@]}" "$record_file" SHA256SUMS)
if [ -n "${ZEMBRA_SUMS_KEY:-}" ]; then
  gpg --batch --yes --local-user "$ZEMBRA_SUMS_KEY" --armor --detach-sign \
    --output "$out/SHA256SUMS.asc" "$out/SHA256SUMS" >>"$log" 2>&1 ||
    { tail -n 10 "$log" >&2; die "gpg cannot sign SHA256SUMS with the key $ZEMBRA_SUMS_KEY"; }
  gpg --batch --verify "$out/SHA256SUMS.asc" "$out/SHA256SUMS" >>"$log" 2>&1 ||
    die "the signature SHA256SUMS.asc does not verify"
  made+=(SHA256SUMS.asc)
fi

# --- into DIST ---------------------------------------------------------------------
# All has succeeded: the new files go in, each by a rename within DIST (a
# copy first when the build folder is on another file system). A signature of
# an earlier SHA256SUMS must not stay beside the new one.
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
incoming=$(mktemp -d "$dist/.release.XXXXXX")
trap 'rm -rf "$incoming"' EXIT
for f in "${made[@]}"; do cp "$out/$f" "$incoming/"; done
chmod 644 "$incoming"/*
[ -n "${ZEMBRA_SUMS_KEY:-}" ] || rm -f "$dist/SHA256SUMS.asc"
for f in "${made[@]}"; do mv -f "$incoming/$f" "$dist/$f"; done

echo "release: Zembra $shown_version ($commit), $(sign_summary), time $SOURCE_DATE_EPOCH, in $dist:"
(cd "$dist" && for f in "${made[@]}"; do printf '  %9d  %s\n' "$(stat -c %s "$f")" "$f"; done)
