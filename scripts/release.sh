#!/usr/bin/env bash
# Makes a release of the checked-out commit from a clean build:
#   DIST/zembra-<version>-windows-x64.zip       setup program, zbcheck.exe, a text
#                                                for the user, docs/checks.md, examples
#   DIST/zbcheck-<version>-linux-x86_64.tar.gz  the native checker, for CI
#   DIST/SHA256SUMS                              both, as sha256sum -c reads them
#
#   scripts/release.sh [DIST]                    (default: dist/)
#
# Two runs from the same commit give the same bytes: archive entries sorted,
# with fixed owners, modes and times (the commit's time).
#
# Signing (Authenticode, SHA-256, with osslsigncode) when a key is given:
# the ZEMBRA_SIGN_* settings, described in scripts/release-sign.sh. The engine
# and the removal program are signed before the setup program packs them,
# then the setup program and zbcheck.exe.
# Other:
#   ZEMBRA_RELEASE_BUILD       build folder (default: build-release/); emptied first
#   SOURCE_DATE_EPOCH          time of the archives' entries and of an
#                              untimestamped signature (default: the commit's)
set -euo pipefail
# The secrets stay in this shell, out of every started program's environment.
export -n ZEMBRA_SIGN_PASSWORD ZEMBRA_SIGN_PIN
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-$root/dist}
build=${ZEMBRA_RELEASE_BUILD:-$root/build-release}
toolchain=$root/cmake/mingw-w64-x86_64.cmake

die() { echo "release: $*" >&2; exit 1; }

# shellcheck source=scripts/release-sign.sh
source "$root/scripts/release-sign.sh"
sign_settings
tools=(cmake make git python3 tar gzip sha256sum x86_64-w64-mingw32-g++-posix)
$signing && tools+=(osslsigncode)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || die "$tool not found (scripts/deps.sh installs it)"
done
$signing && sign_preflight

# --- the commit ------------------------------------------------------------
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null) ||
    die "no git history to take the release time from; set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is not a number of seconds"
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "release: warning: the working tree has changes; this is not the commit's release" >&2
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

echo "release: building into $build"
run cmake -S "$root" -B "$build/windows" -G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DZEMBRA_TESTS=OFF
run cmake --build "$build/windows" -j"$(nproc)"
run cmake -S "$root/checker" -B "$build/native" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release
run cmake --build "$build/native" -j"$(nproc)"

# The version, from its one definition; the checker must show the same.
cat >"$build/version.cmake" <<EOF
include("$root/cmake/version.cmake")
message("\${ZEMBRA_VERSION}")
EOF
version=$(cmake -P "$build/version.cmake" 2>&1)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "no version in cmake/version.cmake: $version"
shown=$("$build/native/zbcheck" --version)
[ "$shown" = "zbcheck $version" ] || die "zbcheck --version shows \"$shown\", not version $version"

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
  run cmake -S "$root" -B "$programs" -DZEMBRA_PACKAGE_ENGINE="$signed/Zembra.exe" \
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
windows_name=zembra-$version-windows-x64
linux_name=zbcheck-$version-linux-x86_64
stage=$build/stage
mkdir -p "$stage/$windows_name/docs" "$stage/$windows_name/examples" "$stage/$linux_name"
w=$stage/$windows_name
install -m 644 "$setup" "$checker_exe" "$w/"
install -m 644 "$root/docs/checks.md" "$w/docs/"
install -m 644 "$root"/examples/*.zb "$w/examples/"
# The user's text, with Windows line ends.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' "$root/scripts/release-readme.txt" >"$w/README.txt"
chmod 644 "$w/README.txt"
install -m 755 "$build/native/zbcheck" "$stage/$linux_name/"
install -m 644 "$root/docs/checks.md" "$stage/$linux_name/"
find "$stage" -type d -exec chmod 755 {} +

zip_file=$windows_name.zip
tar_file=$linux_name.tar.gz
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
rm -f "$dist"/zembra-*-windows-x64.zip "$dist"/zbcheck-*-linux-x86_64.tar.gz "$dist/SHA256SUMS"

# Entries in name order, every one with the commit's time (zip keeps local
# time in two-second steps from 1980: the commit's UTC time is used), mode
# 644 and no extra fields.
python3 - "$stage" "$windows_name" "$dist/$zip_file" "$SOURCE_DATE_EPOCH" <<'PY'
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
tar --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --format=gnu -C "$stage" -cf - "$linux_name" | gzip -9 -n >"$dist/$tar_file"

(cd "$dist" && sha256sum "$tar_file" "$zip_file" >SHA256SUMS)

echo "release: Zembra $version, $(sign_summary), time $SOURCE_DATE_EPOCH, in $dist:"
(cd "$dist" && for f in "$zip_file" "$tar_file" SHA256SUMS; do printf '  %9d  %s\n' "$(stat -c %s "$f")" "$f"; done)
