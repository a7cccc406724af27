#!/usr/bin/env bash
# What scripts/release.sh makes of its tree and its folders, each case from a
# clean clone of the source's commit:
#   check-release-folder.sh folder SOURCE_DIR OUT VERSION
#     a key gpg does not have stops the release before the build; a release
#     held by the tracer at the exchange that publishes it: DIST as it was
#     before, complete after (kill -9 there), a second run with its build
#     folder refused at once; the next run (a later pre-release, into the
#     same folders) removes what the crash left; DIST keeps other versions'
#     files and any other file, SHA256SUMS every version's lines, so that a
#     user of the earlier version still verifies its zip alone; the same
#     version again, after an old archive was deleted, waits for the lock of
#     DIST and keeps one line a file;
#     SHA256SUMS.asc verifies with a throwaway OpenPGP key, and goes with an
#     unsigned release
#   check-release-folder.sh tree SOURCE_DIR OUT VERSION
#     an untracked or a changed file is refused; ZEMBRA_RELEASE_DIRTY=1 gives
#     VERSION+dirty, without the untracked file; a failing build step whose
#     log is gone, and an unforeseen failing command, end with the cause
#   check-release-folder.sh version SOURCE_DIR OUT VERSION
#     a pre-release version needs its dated CHANGELOG.md entry, SemVer
#     without leading zeros, no tag of its version elsewhere and no other
#     version's tag (v1.2.3-rc.1 on 1.2.3 too), and is released under its
#     name; a tagged commit gives no warning
#   check-release-folder.sh place SOURCE_DIR OUT VERSION
#     a tree without git of its own, one inside another repository and one
#     that git refuses (another owner) stop with git's reason; in a tree
#     without git the tests of tree and version are skipped (exit 77)
set -uo pipefail
mode=$1 source_dir=$2 out=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
unset "${!ZEMBRA_SIGN_@}" ZEMBRA_SUMS_KEY ZEMBRA_RELEASE_DIRTY ZEMBRA_RELEASE_BUILD SOURCE_DATE_EPOCH
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }
finish() { [ "$failures" -eq 0 ] && echo "release: $mode checked"; exit "$failures"; }

# A tree without git (a packager's, from the source archive) has no commit
# to release: skipped, with the reason (CTest: SKIP_RETURN_CODE 77).
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" != "$(cd "$source_dir" && pwd -P)" ]; then
  echo "skipped: $source_dir is not a git checkout of its own; a release is made from a commit"
  exit 77
fi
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
  # The agent that gpg starts for this home and a release held by the
  # tracer end with the test, however it ends.
  traced=
  stop_all() {
    [ -z "$traced" ] || kill -9 -- "-$traced" 2>/dev/null
    gpgconf --kill all 2>/dev/null
  }
  trap stop_all EXIT
  trap 'exit 1' HUP INT TERM
  gpg --batch --pinentry-mode loopback --passphrase '' --quick-gen-key \
    'Zembra release test <release-test@example.invalid>' ed25519 sign never >/dev/null 2>&1 ||
    die "cannot make a throwaway OpenPGP key"
  key=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')

  # An earlier version, with its sums, and other files.
  dist=$out/dist
  mkdir -p "$dist/old"
  old_files=(zbcheck-0.9.0-linux-x86_64.tar.gz zembra-0.9.0-source.tar.gz zembra-0.9.0-windows-x64.zip)
  for f in "${old_files[@]}" notes.txt old/kept.txt; do
    head -c 1000 /dev/urandom >"$dist/$f"
  done
  (cd "$dist" && sha256sum "${old_files[@]}" >SHA256SUMS)
  cp "$dist/SHA256SUMS" "$out/sums-0.9.0"
  # The partial copies that an interrupted release of the earlier script left.
  mkdir "$dist/.release.Ab12Cd"
  head -c 1000 /dev/urandom >"$dist/.release.Ab12Cd/zembra-0.9.0-windows-x64.zip"
  snapshot "$dist" >"$out/before"
  grep -v -e ' \./SHA256SUMS$' -e ' \./\.release\.' "$out/before" >"$out/before-files"

  # A key that gpg does not have stops the release before the build.
  release nokey "$dist" ZEMBRA_SUMS_KEY=no-such-key@example.invalid &&
    fail "a release with an OpenPGP key that gpg does not have succeeded"
  logged nokey "gpg has no secret key no-such-key@example.invalid"
  [ -e "$out/nokey.build/windows" ] && fail "a release with an OpenPGP key that gpg does not have started a build"
  release nokey-fresh "$out/never" ZEMBRA_SUMS_KEY=no-such-key@example.invalid &&
    fail "a release with an OpenPGP key that gpg does not have succeeded"
  [ -e "$out/never" ] && fail "a failed release made the output folder"
  snapshot "$dist" | cmp -s - "$out/before" || fail "a failed release changed the output folder"

  # Release a, signed, held by the tracer at the exchange that publishes it:
  # first at its entry (15 s), then after it until killed.
  build=$out/build
  strace -f -qq -e trace=renameat2 -o /dev/null true 2>"$out/strace.log" ||
    die "strace cannot trace here (scripts/deps.sh installs it; ptrace must be allowed): $(cat "$out/strace.log")"
  setsid strace -f --seccomp-bpf -qq -o "$out/trace" -e trace=renameat2 -e signal=none -P "$dist" \
    -e inject=renameat2:delay_enter=15000000:delay_exit=900000000 \
    env ZEMBRA_RELEASE_BUILD="$build" ZEMBRA_SUMS_KEY="$key" "$clone/scripts/release.sh" "$dist" >"$out/a.log" 2>&1 &
  traced=$!
  swap=
  for _ in $(seq 2400); do
    swap=$(grep -m1 'renameat2(' "$out/trace" 2>/dev/null) && break
    kill -0 "$traced" 2>/dev/null || break
    sleep 0.25
  done
  [ -n "$swap" ] || { cat "$out/a.log"; die "release a ended or never got to the exchange of the folders"; }
  staged=$(sed -n 's/^[0-9]* *renameat2(AT_FDCWD, "\([^"]*\)", AT_FDCWD, "[^"]*", RENAME_EXCHANGE.*/\1/p' <<<"$swap")
  [ -n "$staged" ] && [[ $swap == *"\"$dist\", RENAME_EXCHANGE"* ]] ||
    die "the release publishes by another call than one exchange of folders: $swap"
  # At the exchange a crash leaves the folder as it was, and what it would
  # publish is whole: every version's files against the signed sums.
  snapshot "$dist" | cmp -s - "$out/before" || fail "before the exchange the output folder has changed"
  (cd "$staged" && sha256sum -c --strict --quiet SHA256SUMS) || fail "the folder to be published fails sha256sum -c"
  gpg --batch --verify "$staged/SHA256SUMS.asc" "$staged/SHA256SUMS" 2>/dev/null ||
    fail "the folder to be published has a SHA256SUMS.asc that does not verify"
  # A second run with the build folder of the first stops at once, naming it.
  timeout 10 env ZEMBRA_RELEASE_BUILD="$build" "$clone/scripts/release.sh" "$out/second/dist" >"$out/second.log" 2>&1
  status=$?
  [ "$status" -ne 124 ] || fail "a second release with the build folder of a running one did not stop at once"
  [ "$status" -ne 0 ] || fail "a second release with the build folder of a running one succeeded"
  logged second "$build is in use by another release (process "
  logged second "commit $commit"
  [ -e "$out/second" ] && fail "the refused second release made its output folder"
  snapshot "$dist" | cmp -s - "$out/before" ||
    die "the checks of the moment before the exchange took longer than the tracer held it"
  for _ in $(seq 240); do
    grep -q "zembra-$version-windows-x64.zip" "$dist/SHA256SUMS" 2>/dev/null && break
    sleep 0.25
  done
  # After it, before anything else: a crash now (kill -9 of everything the
  # release runs) leaves the folder complete.
  kill -9 -- "-$traced"
  wait "$traced" 2>/dev/null
  traced=
  made=("zbcheck-$version-linux-x86_64.tar.gz" "zembra-$version-build.txt" "zembra-$version-source.tar.gz"
    "zembra-$version-vscode-linux-x64.vsix" "zembra-$version-vscode-universal.vsix"
    "zembra-$version-vscode-win32-x64.vsix" "zembra-$version-web.zip" "zembra-$version-windows-x64.zip")
  mkdir "$out/a"
  for f in "${made[@]}" SHA256SUMS SHA256SUMS.asc; do cp "$dist/$f" "$out/a/" || fail "release a did not publish $f"; done
  (cd "$dist" && sha256sum -c --strict --quiet SHA256SUMS) || fail "after the exchange sha256sum -c fails in the output folder"
  snapshot "$dist" | grep -F -f "$out/before-files" | cmp -s - "$out/before-files" ||
    fail "release a changed or removed files of other versions or other files"
  grep -F -f "$out/sums-0.9.0" "$dist/SHA256SUMS" | cmp -s - "$out/sums-0.9.0" ||
    fail "SHA256SUMS lost the lines of version 0.9.0: $(cat "$dist/SHA256SUMS")"
  [ -d "$staged" ] || fail "the crash left nothing for the next run to clean; is the crash real?"
  logged a "removing $dist/.release.Ab12Cd, left by a release that was interrupted"
  [ -e "$dist/.release.Ab12Cd" ] && fail "the partial copies of an earlier release's script stay in the output folder"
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

  # The next run, a pre-release b of a later commit into the same folders,
  # unsigned: it removes what the crash left, keeps version a verifiable
  # and takes away the signature of sums it does not sign.
  pre=$(echo "$version" | awk -F. '{ printf "%d.%d.0-rc.1", $1, $2 + 1 }')
  sed -i "s/^set(ZEMBRA_VERSION .*)$/set(ZEMBRA_VERSION $pre)/" "$clone/cmake/version.cmake"
  sed -i "0,/^## \[[0-9]/s//## [$pre] - 2026-12-20\n\nA test of pre-releases.\n\n&/" "$clone/CHANGELOG.md"
  git_commit -am "version $pre"
  release b "$dist" ZEMBRA_RELEASE_BUILD="$build" || { cat "$out/b.log"; die "release b failed"; }
  logged b "removing $staged, left by a release that was interrupted"
  logged b "has no tag v$pre"
  [ -z "$(find "$out" -maxdepth 1 -name '.dist.release-*')" ] || fail "a release left its copy of the output folder"
  for f in "${made[@]}"; do
    cmp -s "$dist/$f" "$out/a/$f" || fail "release b changed $f of version $version"
  done
  snapshot "$dist" | grep -F -f "$out/before-files" | cmp -s - "$out/before-files" ||
    fail "release b changed or removed files of other versions or other files"
  [ -e "$dist/SHA256SUMS.asc" ] && fail "SHA256SUMS.asc of an earlier release stays beside new sums"
  (cd "$dist" && sha256sum -c --strict --quiet SHA256SUMS) || fail "sha256sum -c fails after release b"
  [ "$(cut -c67- "$dist/SHA256SUMS")" = "$(printf '%s\n' "${old_files[@]}" "${made[@]}" \
    "zbcheck-$pre-linux-x86_64.tar.gz" "zembra-$pre-build.txt" "zembra-$pre-source.tar.gz" \
    "zembra-$pre-vscode-linux-x64.vsix" "zembra-$pre-vscode-universal.vsix" "zembra-$pre-vscode-win32-x64.vsix" \
    "zembra-$pre-web.zip" \
    "zembra-$pre-windows-x64.zip" | LC_ALL=C sort)" ] || fail "SHA256SUMS does not list every version's files in name order: $(cat "$dist/SHA256SUMS")"
  # A user of version a who downloaded its zip only, with today's sums.
  mkdir "$out/user"
  cp "$dist/zembra-$version-windows-x64.zip" "$dist/SHA256SUMS" "$out/user/"
  (cd "$out/user" && sha256sum -c --ignore-missing --strict SHA256SUMS) >"$out/user.log" 2>&1 ||
    fail "sha256sum -c --ignore-missing fails for the zip of $version after a release of $pre: $(cat "$out/user.log")"

  # The same version again, while another release holds the folder (this
  # test holds its lock), after a user deleted an old version's archive: it
  # waits its turn, then the folder keeps one line a file, and none for the
  # deleted one.
  rm "$dist/zembra-0.9.0-source.tar.gz"
  snapshot "$dist" >"$out/before-again"
  exec {held}<"$(dirname "$dist")"
  flock "$held"
  # (The lock's descriptor stays with this test: the release's copy would
  # hold the lock itself.)
  env ZEMBRA_RELEASE_BUILD="$build" "$clone/scripts/release.sh" "$dist" >"$out/again.log" 2>&1 {held}<&- &
  again=$!
  for _ in $(seq 2400); do
    grep -q "waiting for another release" "$out/again.log" && break
    kill -0 "$again" 2>/dev/null || break
    sleep 0.25
  done
  logged again "release: waiting for another release into $(dirname "$dist") to finish"
  snapshot "$dist" | cmp -s - "$out/before-again" || fail "a release waiting its turn changed the output folder"
  exec {held}<&-
  wait "$again" || { cat "$out/again.log"; die "the release of $pre again failed"; }
  [ -z "$(cut -c67- "$dist/SHA256SUMS" | sort | uniq -d)" ] ||
    fail "the same version released twice: SHA256SUMS has a file twice: $(cat "$dist/SHA256SUMS")"
  grep -q "zembra-0.9.0-source.tar.gz" "$dist/SHA256SUMS" && fail "SHA256SUMS keeps the line of a deleted file"
  (cd "$dist" && sha256sum -c --strict --quiet SHA256SUMS) || fail "sha256sum -c fails after the same version again"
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
  printf '%s\ndirty\n' "$commit" | cmp -s - "$out/unpacked/zembra-$shown/COMMIT" ||
    fail "a dirty release's source archive does not name its commit and mark in COMMIT"

  # A failure ends with its cause: a build step that fails and takes its
  # log along, and a command that fails where none was expected to.
  shims=$out/shims
  mkdir -p "$shims/cmake" "$shims/tar"
  printf '#!/bin/sh\ncase " $* " in *" -S "*) rm -f "$ZEMBRA_RELEASE_BUILD/release.log"; exit 3 ;; esac\nexec %s "$@"\n' \
    "$(command -v cmake)" >"$shims/cmake/cmake"
  printf '#!/bin/sh\nexit 4\n' >"$shims/tar/tar"
  chmod 755 "$shims/cmake/cmake" "$shims/tar/tar"
  release no-log "$out/dist-no-log" ZEMBRA_RELEASE_DIRTY=1 PATH="$shims/cmake:$PATH" &&
    fail "a release whose build failed succeeded"
  tail -n 1 "$out/no-log.log" | grep -q '^release: failed (status 3): cmake -S ' ||
    fail "a release whose build failed without its log ends with: $(tail -n 2 "$out/no-log.log")"
  release no-tar "$out/dist-no-tar" ZEMBRA_RELEASE_DIRTY=1 PATH="$shims/tar:$PATH" &&
    fail "a release whose tar failed succeeded"
  tail -n 1 "$out/no-tar.log" | grep -q '^release: stopped with status 4 at line [0-9]*: tar ' ||
    fail "a release whose tar failed ends with: $(tail -n 2 "$out/no-tar.log")"
  finish
fi

if [ "$mode" = version ]; then
  # CHANGELOG.md in Keep a Changelog form: [Unreleased] first, then each
  # version dated, each with its link.
  changelog=$clone/CHANGELOG.md
  [ "$(grep -m1 '^## ' "$changelog")" = "## [Unreleased]" ] || fail "CHANGELOG.md does not start with ## [Unreleased]"
  grep -q '^\[Unreleased\]: ' "$changelog" || fail "CHANGELOG.md has no link for [Unreleased]"
  while IFS= read -r heading; do
    entry=${heading#\#\# \[}
    entry=${entry%%]*}
    [ "$entry" = Unreleased ] && continue
    [[ $heading =~ ^\#\#\ \[[^]]+\]\ -\ [0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] || fail "CHANGELOG.md: \"$heading\" has no date"
    grep -qF "[$entry]: " "$changelog" || fail "CHANGELOG.md has no link for [$entry]"
  done < <(grep '^## ' "$changelog")
  # A commit tagged as a pre-release of its version is not that version.
  git -C "$clone" tag "v$version-rc.1"
  release rc-tag "$out/dist" && fail "a release of $version from a commit tagged v$version-rc.1 succeeded"
  logged rc-tag "carries the tag v$version-rc.1, but cmake/version.cmake says $version"
  git -C "$clone" tag -d "v$version-rc.1" >/dev/null
  pre=$(echo "$version" | awk -F. '{ printf "%d.%d.0-rc.1", $1, $2 + 1 }')
  sed -i "s/^set(ZEMBRA_VERSION .*)$/set(ZEMBRA_VERSION $pre)/" "$clone/cmake/version.cmake"
  git_commit -am "version $pre"
  release unlisted "$out/dist" && fail "a release of a version without a CHANGELOG.md entry succeeded"
  logged unlisted "CHANGELOG.md has no entry \"## [$pre]\""
  # Versions and tags that stop the release before the build: a leading
  # zero in a numeric pre-release identifier, an entry without a date, the
  # version's tag on another commit, another version's tag on this one.
  sed -i "s/^set(ZEMBRA_VERSION .*)$/set(ZEMBRA_VERSION ${pre%.1}.01)/" "$clone/cmake/version.cmake"
  sed -i "0,/^## \[[0-9]/s//## [${pre%.1}.01] - 2026-12-20\n\n&/" "$clone/CHANGELOG.md"
  git_commit -am "version ${pre%.1}.01"
  release zero "$out/dist" && fail "a release of version ${pre%.1}.01 succeeded"
  logged zero "no SemVer version in cmake/version.cmake: ${pre%.1}.01"
  git -C "$clone" reset -q --hard HEAD~1
  sed -i "0,/^## \[[0-9]/s//## [$pre]\n\nA test of pre-releases.\n\n&/" "$clone/CHANGELOG.md"
  git_commit -am "changelog for $pre, undated"
  release undated "$out/dist" && fail "a release of a version whose CHANGELOG.md entry has no date succeeded"
  logged undated "CHANGELOG.md's entry for $pre has no date: \"## [$pre]\""
  git -C "$clone" tag "v$pre"
  sed -i "s/^## \[$pre\]$/## [$pre] - 2026-12-20/" "$clone/CHANGELOG.md"
  git_commit -am "changelog for $pre"
  release elsewhere "$out/dist" && fail "a release of a version tagged on another commit succeeded"
  logged elsewhere "the tag v$pre is on commit $(git -C "$clone" rev-parse HEAD~1), not on $(git -C "$clone" rev-parse HEAD)"
  git -C "$clone" tag -d "v$pre" >/dev/null
  git -C "$clone" tag v9.9.9
  release other-tag "$out/dist" && fail "a release of a commit tagged for another version succeeded"
  logged other-tag "carries the tag v9.9.9, but cmake/version.cmake says $pre"
  git -C "$clone" tag -d v9.9.9 >/dev/null
  for name in rc-tag zero undated elsewhere other-tag; do
    [ -e "$out/$name.build/windows" ] && fail "$name: a refused release started a build"
  done
  [ -e "$out/dist" ] && fail "a refused release made its output folder"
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

# The release tests in such a tree are skipped, saying why.
for case in tree version; do
  GIT_CEILING_DIRECTORIES=$out/plain bash "$here/check-release-folder.sh" "$case" "$out/plain/zembra" \
    "$out/no-git-$case" "$version" >"$out/no-git-$case.log" 2>&1
  status=$?
  [ "$status" -eq 77 ] && grep -q "^skipped: $out/plain/zembra is not a git checkout" "$out/no-git-$case.log" ||
    fail "release.$case in a tree without git exits with $status, not 77 (skipped): $(cat "$out/no-git-$case.log")"
done
finish
