#!/usr/bin/env bash
# Signing as scripts/release.sh does it with each kind of key, and the ways
# it must stop. Keys from make-key.sh; each release from its own clean build.
#   check-signing.sh MODE SOURCE_DIR BUILD_DIR OUT VERSION KEY_DIR
# MODE:
#   refused    settings and certificates that stop the release before the
#              build: half settings, two keys, no code-signing purpose,
#              expired, not yet valid, a wrong password, an intermediate
#              that comes from ZEMBRA_SIGN_CAFILE only
#   token      a key in SoftHSM2 (made here) through PKCS#11: two releases,
#              the PIN from a file and from the environment, identical, every
#              program verified; then a wrong PIN and a key that is not the
#              certificate's stop the release before the build
#   timestamp  a timestamp from a local RFC 3161 server: verify shows it, and
#              each program without its signature is the built one
#   command    a signing command: one that signs; one that does nothing, one
#              that signs with another key and one that changes the program
#              stop the release's signing (on the engine that the first
#              release built)
#   secrets    the password from the environment and from a file; a commit
#              older than the certificate signs at the certificate's start,
#              with an intermediate's certificate, verified by the root alone
# A release that stops must say why, exit non-zero and leave the output
# folder as it was. The runs that sign go through a recorder: every program
# the release starts through PATH is logged with its command line and
# environment, a poller watches all command lines, and the release runs
# under bash -x; neither these, the output nor any file the release wrote
# may hold the password or the PIN.
set -uo pipefail
mode=$1 source_dir=$2 build_dir=$3 out=$4 version=$5 key=$6
unset "${!ZEMBRA_SIGN_@}"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
die() { echo "FAIL: $*"; exit 1; }

epoch=${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct)}
top=zembra-$version-windows-x64
# A tree without git (a packager's, from the source archive) has no commit
# to release: skipped, with the reason (CTest: SKIP_RETURN_CODE 77).
if [ "$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null)" != "$(cd "$source_dir" && pwd -P)" ]; then
  echo "skipped: $source_dir is not a git checkout of its own; a release is made from a commit"
  exit 77
fi
rm -rf "$out"
mkdir -p "$out"
export ZEMBRA_SIGN_CAFILE=$key/ca.pem

# --- the recorder ----------------------------------------------------------
# A folder first on PATH with every program name of PATH, each a script that
# logs its command line and environment, then runs the real program.
recorder=$out/recorder
mkdir -p "$recorder/bin" "$recorder/calls"
cat >"$recorder/record" <<'EOF'
#!/bin/bash
name=${0##*/}
call=$RECORD_CALLS/$name.$$.$RANDOM
printf '%s\0' "$name" "$@" >"$call.args"
/bin/cat /proc/$$/environ >"$call.env"
IFS=: read -ra dirs <<<"$RECORD_PATH"
for dir in "${dirs[@]}"; do
  [ -x "$dir/$name" ] && [ ! -d "$dir/$name" ] && exec "$dir/$name" "$@"
done
echo "record: $name not found" >&2
exit 127
EOF
chmod 755 "$recorder/record"
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
  for program in "$dir"/*; do
    name=${program##*/}
    [ -x "$program" ] && [ ! -d "$program" ] && [ ! -e "$recorder/bin/$name" ] &&
      ln -s ../record "$recorder/bin/$name"
  done
done

# A folder as a maintainer keeps it: an earlier release and other files.
earlier() {
  mkdir -p "$1"
  printf 'an earlier zip\n' >"$1/zembra-0.9.0-windows-x64.zip"
  printf 'an earlier tarball\n' >"$1/zbcheck-0.9.0-linux-x86_64.tar.gz"
  (cd "$1" && sha256sum zembra-0.9.0-windows-x64.zip zbcheck-0.9.0-linux-x86_64.tar.gz >SHA256SUMS)
  printf 'notes\n' >"$1/notes.txt"
}
snapshot() { (cd "$1" && find . -exec stat -c '%n %s %Y' {} + | sort && find . -type f -exec sha256sum {} + | sort); }

# export_settings NAME=VALUE...: each setting into the environment, by the
# shell itself (env would show them on its command line).
export_settings() {
  local setting
  for setting; do export "${setting?}"; done
}

# release NAME [SETTING=VALUE...]: a release into OUT/NAME/dist from
# OUT/NAME/build with the settings; its output in OUT/NAME.log.
release() {
  local name=$1
  shift
  (export_settings "$@"
    export ZEMBRA_RELEASE_BUILD="$out/$name/build"
    exec "$source_dir/scripts/release.sh" "$out/$name/dist") >"$out/$name.log" 2>&1
}

# recorded NAME SECRET [SETTING=VALUE...]: release NAME through the recorder
# and the poller (poll-cmdlines.py) under bash -x, which must succeed; none
# of what it started, printed or wrote holds SECRET.
recorded() {
  local name=$1 secret=$2 calls poller
  shift 2
  calls=$recorder/calls/$name
  mkdir -p "$calls"
  printf '%s\n' "$secret" >"$out/$name.secret"
  rm -f "$out/$name.done" "$out/$name.seen"
  # Beside the recorder, a poller of every process's command line: it sees
  # programs started by a full path too. (It cannot see osslsigncode's
  # -pass, which osslsigncode blanks as it starts; the recorder does.)
  python3 "$source_dir/tests/release/poll-cmdlines.py" "$out/$name.secret" "$out/$name.seen" "$out/$name.done" &
  poller=$!
  (export_settings "$@"
    export RECORD_CALLS="$calls" RECORD_PATH="$PATH" PATH="$recorder/bin:$PATH" \
      ZEMBRA_RELEASE_BUILD="$out/$name/build"
    exec "$BASH" -x "$source_dir/scripts/release.sh" "$out/$name/dist") >"$out/$name.log" 2>&1 ||
    { touch "$out/$name.done"; tail -n 30 "$out/$name.log"; die "release $name failed"; }
  touch "$out/$name.done"
  wait "$poller"
  [ ! -s "$out/$name.seen" ] || fail "$name: the secret stands on the command line of: $(head -n 3 "$out/$name.seen")"
  sed -n '/^release: Zembra/,$p' "$out/$name.log"
  [ "$(find "$calls" -name 'osslsigncode.*.args' | wc -l)" -ge 4 ] ||
    fail "$name: the recorder saw no osslsigncode signing (is it on PATH?)"
  [ "$(find "$calls" -name '*.args' | wc -l)" -ge 20 ] || fail "$name: the recorder saw too few programs"
  local found secret_file=$out/$name.secret
  found=$(grep -lFf "$secret_file" "$calls"/*.args | head -n 3)
  [ -z "$found" ] || fail "$name: the secret stands on the command line of: $(for f in $found; do tr '\0' ' ' <"$f"; echo; done)"
  found=$(grep -lFf "$secret_file" "$calls"/*.env | head -n 3)
  [ -z "$found" ] || fail "$name: the secret is in the environment of: $(for f in $found; do basename "$f" .env; done)"
  grep -qFf "$secret_file" "$out/$name.log" && fail "$name: the secret is in the release's output (bash -x)"
  found=$(grep -rlFf "$secret_file" "$out/$name/build" "$out/$name/dist" | head -n 3)
  [ -z "$found" ] || fail "$name: the secret is in the files: $found"
}

# refused NAME PATTERN [SETTING=VALUE...]: the release stops before it
# changes OUT/NAME/dist, with a message that matches PATTERN.
refused() {
  local name=$1 pattern=$2 before
  shift 2
  [ -d "$out/$name/dist" ] || earlier "$out/$name/dist"
  before=$(snapshot "$out/$name/dist")
  if release "$name" "$@"; then
    fail "$name: a release with $* succeeded"
  elif ! grep -qE -- "$pattern" "$out/$name.log"; then
    fail "$name: the release did not say /$pattern/: $(tail -n 3 "$out/$name.log")"
  else
    echo "refused ($name): $(grep -m1 -E -- "$pattern" "$out/$name.log")"
  fi
  [ "$(snapshot "$out/$name/dist")" = "$before" ] || fail "$name: the output folder changed"
}

# signed_alone NAME PATTERN [SETTING=VALUE...]: scripts/release-sign.sh as
# the release runs it (settings, preflight, sign_file, sign_verify) on the
# engine of the release "command", with the release's die and run; it must
# stop with a message that matches PATTERN.
signed_alone() {
  local name=$1 pattern=$2
  shift 2
  local dir=$out/alone-$name
  mkdir -p "$dir"
  (export_settings "$@"
    export SOURCE_DATE_EPOCH="$epoch"
    log=$dir/release.log
    : >"$log"
    die() { echo "release: $*" >&2; exit 1; }
    run() { "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2 || true; die "failed: $*"; }; }
    # shellcheck source=scripts/release-sign.sh
    source "$source_dir/scripts/release-sign.sh"
    sign_log=$log
    sign_settings
    sign_preflight
    sign_file "$out/command/build/windows/engine/Zembra.exe" "$dir/Zembra.exe" Zembra
    sign_verify "$dir/Zembra.exe") >"$dir.log" 2>&1
  local status=$?
  if [ "$status" -eq 0 ]; then
    fail "$name: signing with $* succeeded"
  elif ! grep -qE -- "$pattern" "$dir.log"; then
    fail "$name: the signing did not say /$pattern/: $(tail -n 3 "$dir.log")"
  else
    echo "refused ($name): $(grep -m1 -E -- "$pattern" "$dir.log")"
  fi
}

# check_signed SIGNED UNSIGNED [timestamp]: the signature verifies against the
# test authority, SHA-256, by the test publisher, with the timestamp or the
# commit's signing time; without it, the program is UNSIGNED.
signing_time=$(LC_ALL=C date -u -d "@$epoch" '+%b %e %H:%M:%S %Y GMT')
check_signed() {
  local log=$out/verify.${1//\//_}.log
  if ! osslsigncode verify -CAfile "$key/ca.pem" -TSA-CAfile "$key/ca.pem" -in "$1" >"$log" 2>&1; then
    cat "$log"
    fail "$1 does not verify against the test authority"
  fi
  grep -qE 'Message digest algorithm *: SHA256' "$log" || fail "$1: the file digest is not SHA-256"
  grep -q 'Subject: /CN=Zembra test publisher/O=Zembra tests' "$log" || fail "$1: not signed by the test publisher"
  if [ "${3:-}" = timestamp ]; then
    grep -q 'Timestamp Server Signature verification: ok' "$log" || fail "$1: no verified timestamp"
    grep -qE 'Timestamp time: |The signature is timestamped: ' "$log" || fail "$1: verify shows no timestamp time"
  else
    grep -qF "Signing time: $signing_time" "$log" || fail "$1: the signing time is not the commit's ($signing_time)"
  fi
  rm -f "$out/stripped.exe"
  osslsigncode remove-signature -in "$1" -out "$out/stripped.exe" >/dev/null 2>&1 ||
    fail "cannot remove the signature of $1"
  cmp -s "$out/stripped.exe" "$2" || fail "$1 without its signature is not $2"
}

# check_release NAME [timestamp]: all four programs of OUT/NAME's release,
# the two packed in the setup program too; OUT/unpacked gets them for the
# Windows-side checks.
check_release() {
  local dist=$out/$1/dist unpacked=$out/unpacked
  (cd "$dist" && sha256sum -c --strict SHA256SUMS >/dev/null) || fail "$1: sha256sum -c SHA256SUMS"
  rm -rf "$unpacked"
  mkdir -p "$unpacked/package"
  (cd "$unpacked" && unzip -q "$dist/$top.zip") || die "$1: cannot unpack the release"
  local setup=$unpacked/$top/installer.exe
  wrestool -x -R --type=10 --name=101 "$setup" >"$unpacked/package/Zembra.exe" &&
    wrestool -x -R --type=10 --name=103 "$setup" >"$unpacked/package/uninstaller.exe" ||
    die "$1: cannot take the engine and the removal program out of the setup program"
  check_signed "$unpacked/package/Zembra.exe" "$build_dir/engine/Zembra.exe" "${2:-}"
  check_signed "$unpacked/package/uninstaller.exe" "$build_dir/uninstaller/uninstaller.exe" "${2:-}"
  # zbcheck.exe names the commit: its unsigned form is the release build's.
  check_signed "$unpacked/$top/zbcheck.exe" "$out/$1/build/windows/checker/zbcheck.exe" "${2:-}"
  check_signed "$setup" "$out/$1/build/windows/installer/installer.exe" "${2:-}"
  grep -q '^release: Zembra .*, signed by "O=Zembra tests,CN=Zembra test publisher",' "$out/$1.log" ||
    fail "$1: the summary does not name the signer: $(grep '^release: Zembra' "$out/$1.log")"
}

same_dist() {
  local f
  [ "$(ls "$out/$1/dist")" = "$(ls "$out/$2/dist")" ] || fail "$1 and $2 hold other files"
  for f in "$out/$1/dist"/*; do
    cmp -s "$f" "$out/$2/dist/${f##*/}" || fail "${f##*/} differs between $1 and $2"
  done
}

p12=(ZEMBRA_SIGN_PKCS12="$key/sign.p12" ZEMBRA_SIGN_PASSWORD_FILE="$key/password")
case $mode in
refused)
  # Half settings: each names what is missing or wrong.
  refused half "ZEMBRA_SIGN_PASSWORD_FILE is set but no key is" ZEMBRA_SIGN_PASSWORD_FILE="$key/password"
  refused half "ZEMBRA_SIGN_PASSWORD is set but no key is" ZEMBRA_SIGN_PASSWORD=x
  refused half "ZEMBRA_SIGN_TIMESTAMP is set but no key is" ZEMBRA_SIGN_TIMESTAMP=http://127.0.0.1:1
  refused half "ZEMBRA_SIGN_CERTS is set but no key is" ZEMBRA_SIGN_CAFILE= ZEMBRA_SIGN_CERTS="$key/sign-chain.pem"
  refused half "ZEMBRA_SIGN_CAFILE is set but no key is"
  refused half "needs ZEMBRA_SIGN_TIMESTAMP" "${p12[@]}"
  refused half "ZEMBRA_SIGN_PKCS12 needs ZEMBRA_SIGN_PASSWORD_FILE or ZEMBRA_SIGN_PASSWORD" \
    ZEMBRA_SIGN_PKCS12="$key/sign.p12" ZEMBRA_SIGN_TIMESTAMP=none
  refused half "give ZEMBRA_SIGN_PASSWORD_FILE or ZEMBRA_SIGN_PASSWORD, not both" "${p12[@]}" \
    ZEMBRA_SIGN_PASSWORD=x ZEMBRA_SIGN_TIMESTAMP=none
  refused half "give one key: ZEMBRA_SIGN_PKCS12 and ZEMBRA_SIGN_KEY" "${p12[@]}" ZEMBRA_SIGN_TIMESTAMP=none \
    ZEMBRA_SIGN_KEY="pkcs11:object=x"
  refused half "ZEMBRA_SIGN_KEY needs ZEMBRA_SIGN_PKCS11_MODULE" ZEMBRA_SIGN_KEY="pkcs11:object=x" \
    ZEMBRA_SIGN_TIMESTAMP=none
  refused half "ZEMBRA_SIGN_KEY must not carry the PIN" ZEMBRA_SIGN_KEY="pkcs11:object=x;pin-value=1234" \
    ZEMBRA_SIGN_TIMESTAMP=none
  refused half "ZEMBRA_SIGN_PIN_FILE does not go with ZEMBRA_SIGN_PKCS12" "${p12[@]}" \
    ZEMBRA_SIGN_PIN_FILE="$key/password" ZEMBRA_SIGN_TIMESTAMP=none
  refused half "ZEMBRA_SIGN_COMMAND needs ZEMBRA_SIGN_CERTS" ZEMBRA_SIGN_COMMAND=/bin/true ZEMBRA_SIGN_TIMESTAMP=none
  refused half "unknown signing setting ZEMBRA_SIGN_PASSWORDFILE" ZEMBRA_SIGN_PKCS12="$key/sign.p12" \
    ZEMBRA_SIGN_PASSWORDFILE="$key/password" ZEMBRA_SIGN_TIMESTAMP=none
  refused half "ZEMBRA_SIGN_TIMESTAMP is an http:// or https:// URL, or none" "${p12[@]}" ZEMBRA_SIGN_TIMESTAMP=no
  # Certificates that cannot sign, and a wrong password, from a file and
  # from the environment.
  refused certificate "\"O=Zembra tests,CN=Zembra test server\" lacks the code-signing purpose" \
    ZEMBRA_SIGN_PKCS12="$key/nopurpose.p12" ZEMBRA_SIGN_PASSWORD_FILE="$key/password" ZEMBRA_SIGN_TIMESTAMP=none
  refused certificate "\"O=Zembra tests,CN=Zembra expired publisher\" has expired" \
    ZEMBRA_SIGN_PKCS12="$key/expired.p12" ZEMBRA_SIGN_PASSWORD_FILE="$key/password" ZEMBRA_SIGN_TIMESTAMP=none
  refused certificate "\"O=Zembra tests,CN=Zembra future publisher\" is not valid yet" \
    ZEMBRA_SIGN_COMMAND=/bin/true ZEMBRA_SIGN_CERTS="$key/future-chain.pem" ZEMBRA_SIGN_TIMESTAMP=none
  refused certificate "does not chain to an authority in $key/other-ca.pem" "${p12[@]}" \
    ZEMBRA_SIGN_TIMESTAMP=none ZEMBRA_SIGN_CAFILE="$key/other-ca.pem"
  # Only roots are trust anchors: the intermediate must come with the
  # certificate (and so with the signature), not from ZEMBRA_SIGN_CAFILE.
  refused certificate "\"O=Zembra tests,CN=Zembra chained publisher\" does not chain to an authority in $key/ca-and-intermediate.pem: .*unable to get local issuer certificate" \
    ZEMBRA_SIGN_PKCS12="$key/chained-leaf.p12" ZEMBRA_SIGN_PASSWORD_FILE="$key/password" ZEMBRA_SIGN_TIMESTAMP=none \
    ZEMBRA_SIGN_CAFILE="$key/ca-and-intermediate.pem"
  printf 'wrong\n' >"$out/wrong-password"
  refused password "the password of ZEMBRA_SIGN_PKCS12 is wrong" ZEMBRA_SIGN_PKCS12="$key/sign.p12" \
    ZEMBRA_SIGN_PASSWORD_FILE="$out/wrong-password" ZEMBRA_SIGN_TIMESTAMP=none
  refused password "the password of ZEMBRA_SIGN_PKCS12 is wrong" ZEMBRA_SIGN_PKCS12="$key/sign.p12" \
    ZEMBRA_SIGN_PASSWORD="$(cat "$key/password")x" ZEMBRA_SIGN_TIMESTAMP=none
  # None of these got as far as a build.
  for name in half certificate password; do
    [ ! -e "$out/$name/build" ] || fail "$name: a refused release started a build"
  done
  ;;

token)
  module=/usr/lib/softhsm/libsofthsm2.so
  [ -r "$module" ] || die "no SoftHSM2 module at $module (scripts/deps.sh installs softhsm2)"
  export SOFTHSM2_CONF=$out/softhsm/softhsm2.conf
  mkdir -p "$out/softhsm/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' \
    "$out/softhsm/tokens" >"$SOFTHSM2_CONF"
  pin=$(openssl rand -hex 8)
  printf '%s\n' "$pin" >"$out/pin"
  softhsm2-util --init-token --free --label zembra-test --so-pin "$(openssl rand -hex 8)" --pin "$pin" \
    >"$out/softhsm.log" 2>&1 || { cat "$out/softhsm.log"; die "cannot make a SoftHSM2 token"; }
  openssl pkcs8 -topk8 -nocrypt -in "$key/sign.key" -outform DER -out "$out/softhsm/key.der" &&
    pkcs11-tool --module "$module" --token-label zembra-test --login --pin "$pin" \
      --write-object "$out/softhsm/key.der" --type privkey --id 01 --label publisher >>"$out/softhsm.log" 2>&1 ||
    { cat "$out/softhsm.log"; die "cannot put the key into the token"; }
  # A key that the certificate does not name, beside it.
  openssl pkcs8 -topk8 -nocrypt -in "$key/nopurpose.key" -outform DER -out "$out/softhsm/key.der" &&
    pkcs11-tool --module "$module" --token-label zembra-test --login --pin "$pin" \
      --write-object "$out/softhsm/key.der" --type privkey --id 02 --label other >>"$out/softhsm.log" 2>&1 ||
    { cat "$out/softhsm.log"; die "cannot put the other key into the token"; }
  rm -f "$out/softhsm/key.der"
  token=(ZEMBRA_SIGN_KEY="pkcs11:token=zembra-test;object=publisher;type=private"
    ZEMBRA_SIGN_PKCS11_MODULE="$module" ZEMBRA_SIGN_CERTS="$key/sign-chain.pem" ZEMBRA_SIGN_TIMESTAMP=none)
  recorded token "$pin" "${token[@]}" ZEMBRA_SIGN_PIN_FILE="$out/pin"
  recorded token-env "$pin" "${token[@]}" ZEMBRA_SIGN_PIN="$pin"
  same_dist token token-env
  check_release token
  # A wrong PIN, and a key that is not the certificate's: both stop the
  # release before the build; the earlier release in the folder stays.
  rm -rf "$out/token/build"
  printf '%s\n' "$(openssl rand -hex 8)" >"$out/wrong-pin"
  refused token "release: the token refused the PIN" "${token[@]}" ZEMBRA_SIGN_PIN_FILE="$out/wrong-pin"
  refused token "release: the key ZEMBRA_SIGN_KEY \\(pkcs11:token=zembra-test;object=other;type=private\\) does not belong to the certificate \"O=Zembra tests,CN=Zembra test publisher\"" \
    "${token[@]/object=publisher/object=other}" ZEMBRA_SIGN_PIN_FILE="$out/pin"
  [ ! -e "$out/token/build" ] || fail "a release with a wrong PIN or key started a build"
  ;;

timestamp)
  server=$out/server
  mkdir -p "$server"
  python3 "$source_dir/tests/release/timestamp-server.py" "$key" "$server" 300 >"$server/log" 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$server/port" ] && break; sleep 0.1; done
  [ -s "$server/port" ] || die "the timestamp server did not start: $(cat "$server/log")"
  url=http://127.0.0.1:$(cat "$server/port")
  recorded timestamp "$(cat "$key/password")" ZEMBRA_SIGN_PKCS12="$key/sign.p12" \
    ZEMBRA_SIGN_PASSWORD="$(cat "$key/password")" ZEMBRA_SIGN_TIMESTAMP="$url"
  [ "$(cat "$server/replies" 2>/dev/null)" = 4 ] || fail "the server gave $(cat "$server/replies" 2>/dev/null) timestamps, not 4"
  check_release timestamp timestamp
  # Without the server the release stops, with the output folder as it was.
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null
  refused timestamp "cannot sign .*/Zembra.exe: no timestamp from $url" "${p12[@]}" ZEMBRA_SIGN_TIMESTAMP="$url"
  ;;

command)
  # A signer of the maintainer's choice: here osslsigncode with the test key,
  # in place.
  cat >"$out/sign-with" <<'EOF'
#!/bin/sh
# sign-with P12 FILE: signs FILE in place with P12 (password in P12's folder)
set -e
osslsigncode sign -pkcs12 "$1" -readpass "$(dirname "$1")/password" -h sha256 -time 1000000000 \
  -in "$2" -out "$2.signed" >/dev/null
mv "$2.signed" "$2"
EOF
  printf '#!/bin/sh\nexec "%s" "%s" "$1"\n' "$out/sign-with" "$key/sign.p12" >"$out/good"
  printf '#!/bin/sh\nexec "%s" "%s" "$1"\n' "$out/sign-with" "$key/nopurpose.p12" >"$out/other-key"
  printf '#!/bin/sh\nexit 0\n' >"$out/nothing"
  # One that changes a byte of the program's code, then signs it.
  printf '#!/bin/sh\nprintf x | dd of="$1" bs=1 seek=2000 conv=notrunc status=none\nexec "%s" "%s" "$1"\n' \
    "$out/sign-with" "$key/sign.p12" >"$out/changes"
  chmod 755 "$out/sign-with" "$out/good" "$out/other-key" "$out/nothing" "$out/changes"
  settings=(ZEMBRA_SIGN_CERTS="$key/sign-chain.pem" ZEMBRA_SIGN_TIMESTAMP=none)
  recorded command "$(cat "$key/password")" ZEMBRA_SIGN_COMMAND="$out/good" "${settings[@]}"
  signing_time=$(LC_ALL=C date -u -d "@1000000000" '+%b %e %H:%M:%S %Y GMT')
  check_release command
  # The commands that must stop the release, each on the engine that this
  # release built, through the release's own signing steps (a release each
  # would only build the same programs again before them).
  signed_alone nothing "Zembra.exe: the signature does not verify: it is not signed" \
    ZEMBRA_SIGN_COMMAND="$out/nothing" "${settings[@]}"
  signed_alone other-key "Zembra.exe: the signature does not verify: it is not signed by the certificate \"O=Zembra tests,CN=Zembra test publisher\"" \
    ZEMBRA_SIGN_COMMAND="$out/other-key" "${settings[@]}"
  signed_alone changes "Zembra.exe: ZEMBRA_SIGN_COMMAND changed the program, not only signed it" \
    ZEMBRA_SIGN_COMMAND="$out/changes" "${settings[@]}"
  ;;

secrets)
  password=$(cat "$key/password")
  recorded secrets-file "$password" "${p12[@]}" ZEMBRA_SIGN_TIMESTAMP=none
  recorded secrets-env "$password" ZEMBRA_SIGN_PKCS12="$key/sign.p12" ZEMBRA_SIGN_PASSWORD="$password" \
    ZEMBRA_SIGN_TIMESTAMP=none
  same_dist secrets-file secrets-env
  # A commit older than the certificate: the signing time is the
  # certificate's start, not a time before it existed. The certificate is
  # an intermediate's: the signature carries the intermediate, so that the
  # root alone verifies it.
  SOURCE_DATE_EPOCH=915148800 recorded secrets-old "$password" ZEMBRA_SIGN_PKCS12="$key/chained.p12" \
    ZEMBRA_SIGN_PASSWORD_FILE="$key/password" ZEMBRA_SIGN_TIMESTAMP=none ZEMBRA_SIGN_CAFILE="$key/ca-and-intermediate.pem"
  osslsigncode verify -CAfile "$key/ca.pem" -in "$out/secrets-old/build/signed/Zembra.exe" >"$out/verify.old.log" 2>&1 ||
    { cat "$out/verify.old.log"; fail "the engine signed for an old commit does not verify against the root alone"; }
  grep -q 'Signing time: Jan  1 00:00:00 2000 GMT' "$out/verify.old.log" ||
    fail "for a commit of 1999 the signing time is not the certificate's start: $(grep 'Signing time' "$out/verify.old.log")"
  ;;

*) die "no mode $mode" ;;
esac

[ "$failures" -eq 0 ] && echo "release: signing ($mode) checked"
exit "$failures"
