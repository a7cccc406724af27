#!/usr/bin/env bash
# What scripts/release.sh makes of its tree and its folders, each case from a
# clean clone of the source's commit:
#   check-release-folder.sh folder SOURCE_DIR OUT VERSION
#     DIST keeps other versions' files and any other file; a failed run
#     leaves it as it was; two runs into one build folder both succeed and
#     give the same bytes; SHA256SUMS.asc verifies with a throwaway OpenPGP
#     key; sha256sum -c --ignore-missing passes with the zip alone
#   check-release-folder.sh tree SOURCE_DIR OUT VERSION
#     an untracked or a changed file is refused; ZEMBRA_RELEASE_DIRTY=1 gives
#     VERSION+dirty, without the untracked file
#   check-release-folder.sh version SOURCE_DIR OUT VERSION
#     a pre-release version needs its CHANGELOG.md entry, and is released
#     under its name; a tagged commit gives no warning
#   check-release-folder.sh place SOURCE_DIR OUT VERSION
#     a tree without git of its own, one inside another repository and one
#     that git refuses (another owner) stop with git's reason
set -uo pipefail
mode=$1 source_dir=$2 out=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
unset "${!ZEMBRA_SIGN_@}" ZEMBRA_SUMS_KEY ZEMBRA_RELEASE_DIRTY ZEMBRA_RELEASE_BUILD SOURCE_DATE_EPOCH
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
finish() { [ "$failures" -eq 0 ] && echo "release: $mode checked"; exit "$failures"; }

rm -rf "$out"
mkdir -p "$out"
clone=$out/clone
git clone -q -c core.autocrlf=false "$source_dir" "$clone" || die "cannot clone $source_dir"
commit=$(git -C "$clone" rev-parse HEAD)
epoch=$(git -C "$clone" log -1 --format=%ct)
git_commit() { git -C "$clone" -c user.name=test -c user.email=test@example.invalid commit -q "$@"; }

# release NAME DIST [VAR=VALUE...]: a release of the clone from OUT/NAME.build
# (unless ZEMBRA_RELEASE_BUILD is among the settings); its output in OUT/NAME.log.
release() {
  local name=$1 dist=$2
  shift 2
  env ZEMBRA_RELEASE_BUILD="$out/$name.build" "$@" "$clone/scripts/release.sh" "$dist" >"$out/$name.log" 2>&1
}
# Every file under a folder, hidden ones included, with its sum.
snapshot() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum); }
logged() { grep -qF -- "$2" "$out/$1.log" || { fail "$1: the output lacks \"$2\":"; cat "$out/$1.log"; }; }

if [ "$mode" = folder ]; then
  export GNUPGHOME=$out/gnupg
  mkdir -m 700 "$GNUPGHOME"
  gpg --batch --pinentry-mode loopback --passphrase '' --quick-gen-key \
    'Zembra release test <release-test@example.invalid>' ed25519 sign never >/dev/null 2>&1 ||
    die "cannot make a throwaway OpenPGP key"
  key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')

  dist=$out/dist
  mkdir -p "$dist/old"
  for f in zembra-0.9.0-windows-x64.zip zbcheck-0.9.0-linux-x86_64.tar.gz zembra-0.9.0-source.tar.gz \
    notes.txt old/kept.txt; do
    head -c 1000 /dev/urandom >"$dist/$f"
  done
  snapshot "$dist" >"$out/before"

  # Fails at the last step, with everything built.
  release failed "$dist" ZEMBRA_SUMS_KEY=no-such-key@example.invalid &&
    fail "a release with an OpenPGP key that does not exist succeeded"
  logged failed "gpg cannot sign SHA256SUMS"
  snapshot "$dist" | cmp -s - "$out/before" || fail "a failed release changed the output folder"
  release failed-fresh "$out/never" ZEMBRA_SUMS_KEY=no-such-key@example.invalid &&
    fail "a release with an OpenPGP key that does not exist succeeded"
  [ -e "$out/never" ] && fail "a failed release made the output folder"

  build=ZEMBRA_RELEASE_BUILD=$out/build
  release a "$dist" "$build" ZEMBRA_SUMS_KEY="$key" || { cat "$out/a.log"; die "release a failed"; }
  if grep -qxF "v$version" <<<"$(git -C "$clone" tag --points-at HEAD)"; then
    grep -q 'has no tag' "$out/a.log" && fail "a release of a commit tagged v$version warns about its tag"
  else
    logged a "has no tag v$version"
  fi
  snapshot "$dist" | grep -F -f "$out/before" | cmp -s - "$out/before" ||
    fail "a release changed or removed files of other versions or other files"
  made=(zbcheck-$version-linux-x86_64.tar.gz zembra-$version-build.txt zembra-$version-source.tar.gz
    zembra-$version-vscode-linux-x64.vsix zembra-$version-vscode-win32-x64.vsix
    zembra-$version-windows-x64.zip SHA256SUMS SHA256SUMS.asc)
  mkdir "$out/a"
  for f in "${made[@]}"; do cp "$dist/$f" "$out/a/" || fail "release a did not make $f"; done
  [ "$(find "$dist" -mindepth 1 -maxdepth 1 | wc -l)" -eq $((${#made[@]} + 5)) ] ||
    fail "the output folder holds more than the old files and the release: $(ls -A "$dist")"
  python3 "$here/check-archives.py" "$out/a" "$clone" "$version" "$epoch" "$commit" SHA256SUMS.asc ||
    fail "the archives of release a"

  # The sums' signature, as a user checks it; and one changed byte.
  gpg --batch --verify "$out/a/SHA256SUMS.asc" "$out/a/SHA256SUMS" 2>"$out/verify.log" ||
    { cat "$out/verify.log"; fail "SHA256SUMS.asc does not verify"; }
  grep -q "Good signature from \"Zembra release test" "$out/verify.log" || fail "gpg --verify: $(cat "$out/verify.log")"
  sed '1s/^./0/' "$out/a/SHA256SUMS" >"$out/changed-sums"
  [ "$(head -c 1 "$out/a/SHA256SUMS")" = 0 ] && sed -i '1s/^./1/' "$out/changed-sums"
  gpg --batch --verify "$out/a/SHA256SUMS.asc" "$out/changed-sums" 2>/dev/null &&
    fail "SHA256SUMS.asc verifies a changed SHA256SUMS"
  # A user who downloaded the zip only.
  mkdir "$out/user"
  cp "$out/a/zembra-$version-windows-x64.zip" "$out/a/SHA256SUMS" "$out/user/"
  (cd "$out/user" && sha256sum -c --ignore-missing --strict SHA256SUMS >/dev/null) ||
    fail "sha256sum -c --ignore-missing fails for the zip alone"

  # The second run into the same build folder, now without the key: the same
  # bytes, and no signature of the earlier sums left beside them.
  release b "$dist" "$build" || { cat "$out/b.log"; fail "a second release into the same build folder failed"; }
  for f in "${made[@]:0:7}"; do
    cmp -s "$dist/$f" "$out/a/$f" || fail "$f differs between two releases of the same commit"
  done
  [ -e "$dist/SHA256SUMS.asc" ] && fail "SHA256SUMS.asc of an earlier release stays beside new sums"
  snapshot "$dist" | grep -F -f "$out/before" | cmp -s - "$out/before" ||
    fail "the second release changed files of other versions or other files"
  [ -n "$(find "$dist" -name '.release.*')" ] && fail "a release left its incoming folder in DIST"
  finish
fi

if [ "$mode" = tree ]; then
  echo 'func console' >"$clone/examples/untracked.zb"
  release untracked "$out/dist-untracked" && fail "a release of a tree with an untracked file succeeded"
  logged untracked "examples/untracked.zb"
  logged untracked "ZEMBRA_RELEASE_DIRTY=1"
  echo 'window.text = "changed"' >>"$clone/examples/hello.zb"
  release changed "$out/dist-changed" && fail "a release of a changed tree succeeded"
  logged changed "examples/hello.zb"
  [ -e "$out/dist-untracked" ] || [ -e "$out/dist-changed" ] && fail "a refused release made its output folder"

  release dirty "$out/dist" ZEMBRA_RELEASE_DIRTY=1 || { cat "$out/dirty.log"; die "a release marked +dirty failed"; }
  shown=$version+dirty
  top=zembra-$shown-windows-x64
  for f in "$top.zip" "zbcheck-$shown-linux-x86_64.tar.gz" "zembra-$shown-source.tar.gz" "zembra-$shown-build.txt"; do
    [ -f "$out/dist/$f" ] || fail "a dirty release did not make $f: $(ls "$out/dist")"
  done
  mkdir "$out/unpacked"
  (cd "$out/unpacked" && unzip -q "$out/dist/$top.zip" && tar -xzf "$out/dist/zbcheck-$shown-linux-x86_64.tar.gz" &&
    tar -xzf "$out/dist/zembra-$shown-source.tar.gz") || die "cannot unpack the dirty release"
  [ -e "$out/unpacked/$top/examples/untracked.zb" ] && fail "the zip ships an untracked file"
  [ -e "$out/unpacked/zembra-$shown/examples/untracked.zb" ] && fail "the source archive holds an untracked file"
  cmp -s "$out/unpacked/$top/examples/hello.zb" "$clone/examples/hello.zb" ||
    fail "the dirty zip does not ship the tree's changed examples/hello.zb"
  [ "$("$out/unpacked/zbcheck-$shown-linux-x86_64/zbcheck" --version)" = "zbcheck $shown (commit $commit)" ] ||
    fail "a dirty release's zbcheck --version: $("$out/unpacked/zbcheck-$shown-linux-x86_64/zbcheck" --version)"
  grep -q "changed tree based on commit $commit" "$out/unpacked/$top/README.txt" ||
    fail "a dirty release's README.txt does not say it comes from a changed tree"
  finish
fi

if [ "$mode" = version ]; then
  pre=$(echo "$version" | awk -F. '{ printf "%d.%d.0-rc.1", $1, $2 + 1 }')
  sed -i "s/^set(ZEMBRA_VERSION .*)$/set(ZEMBRA_VERSION $pre)/" "$clone/cmake/version.cmake"
  git_commit -am "version $pre"
  release unlisted "$out/dist" && fail "a release of a version without a CHANGELOG.md entry succeeded"
  logged unlisted "CHANGELOG.md has no entry \"## [$pre]\""
  sed -i "0,/^## \[/s//## [$pre] - 2026-12-20\n\nA test of pre-releases.\n\n&/" "$clone/CHANGELOG.md"
  git_commit -am "changelog for $pre"
  git -C "$clone" tag "v$pre"
  commit=$(git -C "$clone" rev-parse HEAD)
  epoch=$(git -C "$clone" log -1 --format=%ct)
  release pre "$out/dist" || { cat "$out/pre.log"; die "the release of $pre failed"; }
  grep -q 'has no tag' "$out/pre.log" && fail "a release of a commit tagged v$pre warns about its tag"
  python3 "$here/check-archives.py" "$out/dist" "$clone" "$pre" "$epoch" "$commit" ||
    fail "the archives of the pre-release $pre"
  mkdir "$out/unpacked"
  tar -C "$out/unpacked" -xzf "$out/dist/zbcheck-$pre-linux-x86_64.tar.gz" || die "cannot unpack $pre"
  [ "$("$out/unpacked/zbcheck-$pre-linux-x86_64/zbcheck" --version)" = "zbcheck $pre (commit $commit)" ] ||
    fail "the pre-release's zbcheck --version: $("$out/unpacked/zbcheck-$pre-linux-x86_64/zbcheck" --version)"
  finish
fi

[ "$mode" = place ] || die "mode is folder, tree, version or place, not $mode"
# The commit's files, without a repository of their own.
export_tree() { mkdir -p "$1" && git -C "$clone" archive HEAD | tar -C "$1" -xf -; }

export_tree "$out/plain/zembra"
# (The test's own folder lies inside the source's repository.)
clone=$out/plain/zembra GIT_CEILING_DIRECTORIES=$out/plain release plain "$out/dist" && fail "a release of a tree without git succeeded"
logged plain "git cannot read $out/plain/zembra: not a git repository"

git init -q "$out/outer"
echo outer >"$out/outer/file"
git -C "$out/outer" add file
git -C "$out/outer" -c user.name=test -c user.email=test@example.invalid commit -qm outer
export_tree "$out/outer/zembra"
clone=$out/outer/zembra release inside "$out/dist" && fail "a release of a tree inside another repository succeeded"
logged inside "lies inside the repository at $out/outer"

if [ "$(id -u)" -eq 0 ]; then
  # Another user's checkout: git refuses it unless safe.directory says so.
  cp -a "$clone" "$out/foreign"
  chown -R 65534:65534 "$out/foreign"
  mkdir "$out/home"
  clone=$out/foreign HOME=$out/home GIT_CONFIG_NOSYSTEM=1 release foreign "$out/dist" &&
    fail "a release of a checkout that git refuses succeeded"
  logged foreign "dubious ownership"
  logged foreign "safe.directory"
else
  echo "note: the checkout of another owner needs root; not checked"
fi
[ -e "$out/dist" ] && fail "a refused release made its output folder"
finish
