# shellcheck shell=bash
# Signing for scripts/release.sh (Authenticode, SHA-256), which sources this
# file and calls:
#   sign_settings           checks the ZEMBRA_SIGN_* settings; sets signing=true|false
#   sign_preflight          before the build: the key and its certificate can sign now
#   sign_announce           says what signs
#   sign_file IN OUT NAME   writes OUT, IN signed with the description NAME
#   sign_verify FILE        the signature of FILE holds, or the release stops
#   sign_summary            "signed by SUBJECT" or "unsigned", for the summary line
# They use release.sh's die and run, and SOURCE_DATE_EPOCH; osslsigncode's
# output goes to the file sign_log names, which release.sh sets to its log.
#
# The key, one of:
#   ZEMBRA_SIGN_PKCS12         PKCS#12 file: certificate, chain and key (test
#                              and internal keys), with
#   ZEMBRA_SIGN_PASSWORD_FILE  a file (or pipe) holding its password, or
#   ZEMBRA_SIGN_PASSWORD       the password itself
#   ZEMBRA_SIGN_KEY            a key in hardware: its pkcs11: URI, with
#   ZEMBRA_SIGN_PKCS11_MODULE  the token's PKCS#11 module (.so),
#   ZEMBRA_SIGN_CERTS          the certificate, then its chain (PEM), and
#   ZEMBRA_SIGN_PIN_FILE       a file (or pipe) holding the PIN, or
#   ZEMBRA_SIGN_PIN            the PIN itself;
#   ZEMBRA_SIGN_PKCS11_ENGINE  optional: OpenSSL's PKCS#11 engine, when not the
#                              one OpenSSL finds (Debian: libengine-pkcs11-openssl)
#   ZEMBRA_SIGN_COMMAND        another signer: a program run as COMMAND FILE
#                              that signs FILE in place, with ZEMBRA_SIGN_CERTS
#                              the certificate it signs with
# and for every key:
#   ZEMBRA_SIGN_TIMESTAMP      required: the URL of an RFC 3161 timestamp server,
#                              or "none" for a signature without one (test
#                              signing, rebuild checks): its signing time is
#                              then the commit's, or the certificate's start
#                              when the commit is older
#   ZEMBRA_SIGN_CAFILE         optional: the authorities (PEM) that the
#                              certificate and the timestamp must chain to
#                              (default: the system's); only its self-signed
#                              roots are trusted, so the chain up to a root
#                              must come with the signature, as a user who
#                              trusts the root alone meets it
# Every signed file is verified: the given certificate signed it, its chain
# leads to an authority, SHA-256, the code-signing purpose, valid dates and
# the timestamp. A setting without a key, two keys or an unknown ZEMBRA_SIGN_
# name is an error, not an unsigned release.
#
# The password and the PIN never stand on a command line or in the
# environment of a program the release starts, nor in bash -x output: they
# are read into an unexported variable and handed over through pipes, by the
# printf builtin with tracing off.

sign_known=(PKCS12 PASSWORD_FILE PASSWORD KEY PKCS11_MODULE PKCS11_ENGINE CERTS PIN_FILE PIN
  COMMAND TIMESTAMP CAFILE)
sign_cafile_default=/etc/ssl/certs/ca-certificates.crt
# The file that takes what osslsigncode says; release.sh sets it once its
# build folder is known, and signing refuses to run without it.
sign_log=
# Its programs in other languages, beside it.
sign_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# sign_given NAME: ZEMBRA_SIGN_NAME is set and not empty (without expanding
# it where bash -x would show it).
sign_given() {
  local name=ZEMBRA_SIGN_$1
  [ -n "${!name:+x}" ]
}

# sign_read_secret NAME: the secret from ZEMBRA_SIGN_NAME_FILE or
# ZEMBRA_SIGN_NAME into sign_secret, without its last line end.
sign_read_secret() {
  local file=ZEMBRA_SIGN_${1}_FILE value=ZEMBRA_SIGN_$1
  if sign_given "${1}_FILE"; then
    sign_given "$1" && die "give $file or $value, not both"
    [ -r "${!file}" ] || die "cannot read $file (${!file})"
    { set +x; } 2>/dev/null
    sign_secret=$(cat -- "${!file}"; printf x) || die "cannot read $file (${!file})"
    sign_secret=${sign_secret%x}
    sign_secret=${sign_secret%$'\n'}
  elif sign_given "$1"; then
    { set +x; } 2>/dev/null
    sign_secret=${!value}
  else
    die "$2 needs $file or $value"
  fi
  [ "$sign_xtrace" = on ] && set -x
  return 0
}

# sign_secret_pipe: a file name that reads the secret once (a pipe).
# Called in a process substitution: <(sign_secret_pipe).
sign_secret_pipe() {
  { set +x; } 2>/dev/null
  printf '%s' "$sign_secret"
}

sign_settings() {
  local name kind
  sign_xtrace=off
  [[ $- == *x* ]] && sign_xtrace=on
  # Out of the environment first, so that no program started from here on
  # inherits them.
  export -n ZEMBRA_SIGN_PASSWORD ZEMBRA_SIGN_PIN
  sign_secret=
  for name in $(compgen -v ZEMBRA_SIGN_); do
    [[ " ${sign_known[*]} " == *" ${name#ZEMBRA_SIGN_} "* ]] ||
      die "unknown signing setting $name (known: ${sign_known[*]/#/ZEMBRA_SIGN_})"
  done

  sign_kind=
  for kind in PKCS12 KEY COMMAND; do
    sign_given $kind || continue
    [ -z "$sign_kind" ] || die "give one key: ZEMBRA_SIGN_$sign_kind and ZEMBRA_SIGN_$kind are both set"
    sign_kind=$kind
  done
  signing=false
  if [ -z "$sign_kind" ]; then
    for name in "${sign_known[@]}"; do
      sign_given "$name" &&
        die "ZEMBRA_SIGN_$name is set but no key is (ZEMBRA_SIGN_PKCS12, ZEMBRA_SIGN_KEY or ZEMBRA_SIGN_COMMAND); unset it for an unsigned release"
    done
    return 0
  fi
  signing=true

  # Settings that this kind of key does not take are errors.
  local allowed=" TIMESTAMP CAFILE $sign_kind "
  case $sign_kind in
    PKCS12) allowed+=" PASSWORD PASSWORD_FILE " ;;
    KEY) allowed+=" PKCS11_MODULE PKCS11_ENGINE CERTS PIN PIN_FILE " ;;
    COMMAND) allowed+=" CERTS " ;;
  esac
  for name in "${sign_known[@]}"; do
    sign_given "$name" && [[ $allowed != *" $name "* ]] &&
      die "ZEMBRA_SIGN_$name does not go with ZEMBRA_SIGN_$sign_kind"
  done

  sign_given TIMESTAMP ||
    die "a signed release needs ZEMBRA_SIGN_TIMESTAMP: an RFC 3161 server's URL, or none for a signature without a timestamp"
  if [ "$ZEMBRA_SIGN_TIMESTAMP" = none ]; then
    sign_timestamp=
  elif [[ $ZEMBRA_SIGN_TIMESTAMP =~ ^https?://[^[:space:]]+$ ]]; then
    sign_timestamp=$ZEMBRA_SIGN_TIMESTAMP
  else
    die "ZEMBRA_SIGN_TIMESTAMP is an http:// or https:// URL, or none; not \"$ZEMBRA_SIGN_TIMESTAMP\""
  fi
  sign_cafile=${ZEMBRA_SIGN_CAFILE:-$sign_cafile_default}
  [ -r "$sign_cafile" ] || die "cannot read the authorities to verify against ($sign_cafile; ZEMBRA_SIGN_CAFILE)"
  # The trust anchors: the roots (subject = issuer) among them. An
  # intermediate there would complete a chain that the signature lacks.
  sign_roots=$(openssl crl2pkcs7 -nocrl -certfile "$sign_cafile" 2>/dev/null | openssl pkcs7 -print_certs 2>/dev/null | awk '
    /^subject=/ { subject = substr($0, 9) }
    /^issuer=/ { issuer = substr($0, 8) }
    /^-----BEGIN CERTIFICATE-----$/ { pem = ""; keep = (subject == issuer) }
    keep { pem = pem $0 "\n" }
    /^-----END CERTIFICATE-----$/ { if (keep) printf "%s", pem; keep = 0 }') || sign_roots=
  [ -n "$sign_roots" ] || die "$sign_cafile holds no self-signed root certificate to verify against (ZEMBRA_SIGN_CAFILE)"

  case $sign_kind in
    PKCS12)
      [ -r "$ZEMBRA_SIGN_PKCS12" ] || die "cannot read ZEMBRA_SIGN_PKCS12 ($ZEMBRA_SIGN_PKCS12)"
      sign_read_secret PASSWORD ZEMBRA_SIGN_PKCS12
      ;;
    KEY)
      [[ $ZEMBRA_SIGN_KEY == pkcs11:* ]] || die "ZEMBRA_SIGN_KEY is a pkcs11: URI, not \"$ZEMBRA_SIGN_KEY\""
      # A PIN in the URI would stand on osslsigncode's command line.
      [[ $ZEMBRA_SIGN_KEY == *pin-value=* || $ZEMBRA_SIGN_KEY == *pin-source=* ]] &&
        die "ZEMBRA_SIGN_KEY must not carry the PIN; give ZEMBRA_SIGN_PIN_FILE or ZEMBRA_SIGN_PIN"
      sign_given PKCS11_MODULE || die "ZEMBRA_SIGN_KEY needs ZEMBRA_SIGN_PKCS11_MODULE (the token's PKCS#11 module)"
      [ -r "$ZEMBRA_SIGN_PKCS11_MODULE" ] || die "cannot read ZEMBRA_SIGN_PKCS11_MODULE ($ZEMBRA_SIGN_PKCS11_MODULE)"
      if sign_given PKCS11_ENGINE; then
        [ -r "$ZEMBRA_SIGN_PKCS11_ENGINE" ] || die "cannot read ZEMBRA_SIGN_PKCS11_ENGINE ($ZEMBRA_SIGN_PKCS11_ENGINE)"
      fi
      sign_given CERTS || die "ZEMBRA_SIGN_KEY needs ZEMBRA_SIGN_CERTS (its certificate and chain, PEM)"
      [ -r "$ZEMBRA_SIGN_CERTS" ] || die "cannot read ZEMBRA_SIGN_CERTS ($ZEMBRA_SIGN_CERTS)"
      sign_read_secret PIN ZEMBRA_SIGN_KEY
      ;;
    COMMAND)
      local program
      program=$(command -v -- "$ZEMBRA_SIGN_COMMAND") && [ -x "$program" ] ||
        die "ZEMBRA_SIGN_COMMAND is not a program ($ZEMBRA_SIGN_COMMAND)"
      sign_given CERTS || die "ZEMBRA_SIGN_COMMAND needs ZEMBRA_SIGN_CERTS (the certificate it signs with, and its chain, PEM)"
      [ -r "$ZEMBRA_SIGN_CERTS" ] || die "cannot read ZEMBRA_SIGN_CERTS ($ZEMBRA_SIGN_CERTS)"
      ;;
  esac
  unset ZEMBRA_SIGN_PASSWORD ZEMBRA_SIGN_PIN
}

# sign_roots_pem: the trusted roots, for a process substitution.
sign_roots_pem() { printf '%s' "$sign_roots"; }

# sign_date DATE: seconds since 1970 of a date as openssl prints it.
sign_date() {
  LC_ALL=C date -u -d "$1" +%s 2>/dev/null || die "cannot read the date \"$1\""
}

# Before the build: the certificate, its purpose, its dates and its chain,
# so that a certificate that cannot sign stops the release at once.
sign_preflight() {
  local tool certs out
  for tool in openssl date; do
    command -v "$tool" >/dev/null || die "$tool not found (scripts/deps.sh installs it)"
  done
  if [ "$sign_kind" = PKCS12 ]; then
    # The password is checked here too. Older PKCS#12 files need OpenSSL's
    # legacy algorithms.
    certs=$(openssl pkcs12 -in "$ZEMBRA_SIGN_PKCS12" -nokeys -passin stdin 2>&1 < <(sign_secret_pipe)) ||
      certs=$(openssl pkcs12 -legacy -in "$ZEMBRA_SIGN_PKCS12" -nokeys -passin stdin 2>&1 < <(sign_secret_pipe)) ||
      { [[ $certs == *"invalid password"* ]] &&
          die "the password of ZEMBRA_SIGN_PKCS12 is wrong ($ZEMBRA_SIGN_PKCS12)"
        die "cannot read ZEMBRA_SIGN_PKCS12 ($ZEMBRA_SIGN_PKCS12): $(printf '%s\n' "$certs" | head -n 3)"; }
    sign_leaf=$(openssl pkcs12 -in "$ZEMBRA_SIGN_PKCS12" -nokeys -clcerts -passin stdin 2>/dev/null < <(sign_secret_pipe) ||
      openssl pkcs12 -legacy -in "$ZEMBRA_SIGN_PKCS12" -nokeys -clcerts -passin stdin 2>/dev/null < <(sign_secret_pipe)) ||
      die "ZEMBRA_SIGN_PKCS12 holds no certificate ($ZEMBRA_SIGN_PKCS12)"
    sign_leaf=$(openssl x509 <<<"$sign_leaf") || die "ZEMBRA_SIGN_PKCS12 holds no certificate ($ZEMBRA_SIGN_PKCS12)"
    sign_from="ZEMBRA_SIGN_PKCS12=$ZEMBRA_SIGN_PKCS12"
  else
    certs=$(cat -- "$ZEMBRA_SIGN_CERTS")
    # The first certificate is the one that signs.
    sign_leaf=$(openssl x509 <<<"$certs" 2>/dev/null) || die "ZEMBRA_SIGN_CERTS holds no PEM certificate ($ZEMBRA_SIGN_CERTS)"
    sign_from="ZEMBRA_SIGN_CERTS=$ZEMBRA_SIGN_CERTS"
  fi
  sign_subject=$(openssl x509 -noout -subject -nameopt RFC2253 <<<"$sign_leaf")
  sign_subject=${sign_subject#subject=}
  sign_leaf_hash=$(openssl x509 -outform DER <<<"$sign_leaf" | sha256sum)
  sign_leaf_hash=${sign_leaf_hash%% *}

  local start end now usage
  start=$(openssl x509 -noout -startdate <<<"$sign_leaf") || exit 1
  start=$(sign_date "${start#notBefore=}") || exit 1
  end=$(openssl x509 -noout -enddate <<<"$sign_leaf") || exit 1
  end=$(sign_date "${end#notAfter=}") || exit 1
  sign_not_before=$start
  now=$(date -u +%s)
  [ "$now" -ge "$start" ] ||
    die "the certificate \"$sign_subject\" is not valid yet: from $(date -u -d "@$start") ($sign_from)"
  [ "$now" -le "$end" ] ||
    die "the certificate \"$sign_subject\" has expired: on $(date -u -d "@$end") ($sign_from)"
  usage=$(openssl x509 -noout -ext extendedKeyUsage <<<"$sign_leaf" 2>/dev/null | sed -n '2,$s/^ *//p' | paste -sd, -)
  [[ $usage == *"Code Signing"* ]] ||
    die "the certificate \"$sign_subject\" lacks the code-signing purpose (extended key usage: ${usage:-none}) ($sign_from)"
  usage=$(openssl x509 -noout -ext keyUsage <<<"$sign_leaf" 2>/dev/null | sed -n '2,$s/^ *//p' | paste -sd, -)
  [ -z "$usage" ] || [[ $usage == *"Digital Signature"* ]] ||
    die "the certificate \"$sign_subject\" may not make digital signatures (key usage: $usage) ($sign_from)"
  out=$(openssl verify -CAfile <(sign_roots_pem) -untrusted <(printf '%s\n' "$certs") <(printf '%s\n' "$sign_leaf") 2>&1) ||
    die "the certificate \"$sign_subject\" does not chain to an authority in $sign_cafile: $(printf '%s\n' "$out" | grep -m1 'error' || printf '%s' "$out") (only its roots are trusted: the intermediate certificates must come with the certificate, $sign_from)"

  [ "$sign_kind" = KEY ] && sign_try_key
  return 0
}

# The token's key signs a test value that the certificate's public key
# verifies: the PIN opens the token and the key belongs to the certificate,
# before the build. One login, so a wrong PIN costs one try of the token's
# few.
sign_try_key() {
  local engine=pkcs11 out
  if sign_given PKCS11_ENGINE; then
    engine=$ZEMBRA_SIGN_PKCS11_ENGINE
  else
    openssl engine pkcs11 >/dev/null 2>&1 ||
      die "OpenSSL has no PKCS#11 engine (Debian: libengine-pkcs11-openssl), or set ZEMBRA_SIGN_PKCS11_ENGINE"
  fi
  local value="zembra release key check" tmp cause=
  tmp=$(mktemp -d) || die "cannot make a temporary folder"
  # (In a subshell: the engine may crash after a failed login, and bash's
  # word of that goes to the errors too.)
  if ! (PKCS11_MODULE_PATH=$ZEMBRA_SIGN_PKCS11_MODULE openssl pkeyutl -engine "$engine" -keyform engine \
    -inkey "$ZEMBRA_SIGN_KEY" -sign -passin stdin -in <(printf '%s' "$value") -out "$tmp/signature" \
    < <(sign_secret_pipe)) 2>"$tmp/errors"; then
    out=$(cat "$tmp/errors")
    case $out in
      *"PIN incorrect"* | *"PIN_INCORRECT"*) cause="the token refused the PIN (ZEMBRA_SIGN_PIN_FILE or ZEMBRA_SIGN_PIN)" ;;
      *"PIN locked"* | *"PIN_LOCKED"*) cause="the token's PIN is locked" ;;
      *) cause="cannot use the key ZEMBRA_SIGN_KEY ($ZEMBRA_SIGN_KEY) through $ZEMBRA_SIGN_PKCS11_MODULE: $(printf '%s\n' "$out" | grep -m1 -i 'error' || printf '%s' "$out")" ;;
    esac
  elif ! openssl pkeyutl -verify -certin -inkey <(printf '%s\n' "$sign_leaf") -in <(printf '%s' "$value") \
    -sigfile "$tmp/signature" >/dev/null 2>&1; then
    cause="the key ZEMBRA_SIGN_KEY ($ZEMBRA_SIGN_KEY) does not belong to the certificate \"$sign_subject\" ($sign_from)"
  fi
  rm -rf "$tmp"
  [ -z "$cause" ] || die "$cause"
}

sign_announce() {
  local key
  case $sign_kind in
    PKCS12) key="the PKCS#12 file $ZEMBRA_SIGN_PKCS12" ;;
    KEY) key="the token key $ZEMBRA_SIGN_KEY" ;;
    COMMAND) key="the command $ZEMBRA_SIGN_COMMAND" ;;
  esac
  echo "release: signing as \"$sign_subject\" with $key, ${sign_timestamp:+timestamps from }${sign_timestamp:-no timestamp} (osslsigncode $(osslsigncode --version 2>&1 | sed -n '1s/^osslsigncode \([^,]*\),.*/\1/p'))"
}

# sign_file IN OUT DESCRIPTION
sign_file() {
  local log=${sign_log:?release-sign.sh: sign_log names no log file}
  rm -f "$2"
  if [ "$sign_kind" = COMMAND ]; then
    cp -- "$1" "$2" || die "cannot copy $1 to $2"
    run "$ZEMBRA_SIGN_COMMAND" "$2"
    sign_same_program "$1" "$2"
    return 0
  fi
  local args=(sign -h sha256 -n "$3")
  if [ "$sign_kind" = PKCS12 ]; then
    args+=(-pkcs12 "$ZEMBRA_SIGN_PKCS12")
  else
    sign_given PKCS11_ENGINE && args+=(-pkcs11engine "$ZEMBRA_SIGN_PKCS11_ENGINE")
    args+=(-pkcs11module "$ZEMBRA_SIGN_PKCS11_MODULE" -certs "$ZEMBRA_SIGN_CERTS" -key "$ZEMBRA_SIGN_KEY")
  fi
  if [ -n "$sign_timestamp" ]; then
    args+=(-ts "$sign_timestamp")
  else
    # The commit's time, for the same signed bytes from the same commit;
    # never a time before the certificate existed.
    local time=$SOURCE_DATE_EPOCH
    [ "$time" -ge "$sign_not_before" ] || time=$sign_not_before
    args+=(-time "$time")
  fi
  local mark
  mark=$(wc -l <"$log")
  osslsigncode "${args[@]}" -readpass <(sign_secret_pipe) -in "$1" -out "$2" >>"$log" 2>&1 || {
    local said cause
    said=$(tail -n "+$((mark + 1))" "$log")
    printf '%s\n' "$said" | tail -n 20 >&2
    case $said in
      *"PIN incorrect"* | *"PIN_INCORRECT"*) cause="the token refused the PIN (ZEMBRA_SIGN_PIN_FILE or ZEMBRA_SIGN_PIN)" ;;
      *"PIN locked"* | *"PIN_LOCKED"*) cause="the token's PIN is locked" ;;
      *"invalid password"*) cause="the password of ZEMBRA_SIGN_PKCS12 is wrong" ;;
      *"timestamping failed"*) cause="no timestamp from $sign_timestamp" ;;
      *"Failed to load private key"* | *"failed loading private key"*) cause="cannot load the key $ZEMBRA_SIGN_KEY" ;;
      *) cause="osslsigncode failed" ;;
    esac
    die "cannot sign $1: $cause (more in $log)"
  }
}

# sign_same_program BUILT SIGNED: a signing command may add the signature
# only; without it SIGNED must be BUILT, but for the PE checksum, which a
# signer may set. (An unsigned SIGNED is left to sign_verify.)
sign_same_program() {
  local log=${sign_log:?release-sign.sh: sign_log names no log file}
  rm -f "$2.stripped"
  osslsigncode remove-signature -in "$2" -out "$2.stripped" >>"$log" 2>&1 || return 0
  python3 "$sign_scripts/release-same-program.py" "$1" "$2.stripped" ||
    die "$2: ZEMBRA_SIGN_COMMAND changed the program, not only signed it (without its signature it is not $1)"
  rm -f "$2.stripped"
}

# sign_verify FILE: the signature holds, or the release stops with the cause.
sign_verify() {
  local log=${sign_log:?release-sign.sh: sign_log names no log file}
  local out cause time
  out=$(osslsigncode verify -CAfile <(sign_roots_pem) -TSA-CAfile <(sign_roots_pem) \
    -require-leaf-hash "sha256:$sign_leaf_hash" -in "$1" 2>&1) || {
    printf '%s\n' "$out" >>"$log"
    if [[ $out == *"No signature found"* || $out == *"Unable to extract existing signature"* ]]; then
      cause="it is not signed"
    elif [[ $out == *"Leaf hash match: failed"* ]]; then
      cause="it is not signed by the certificate \"$sign_subject\""
    else
      cause=$(printf '%s\n' "$out" | grep -m1 -E 'Error: |Verify error: ' | sed 's/.*[Ee]rror: //')
      cause=${cause:-$(printf '%s\n' "$out" | grep -m1 -iE 'fail' || echo "osslsigncode verify failed")}
    fi
    die "$1: the signature does not verify: $cause (osslsigncode verify; more in $log)"
  }
  grep -qE 'Message digest algorithm *: SHA256' <<<"$out" ||
    die "$1: the signature's digest is not SHA-256"
  if [ -n "$sign_timestamp" ]; then
    grep -q 'Timestamp Server Signature verification: ok' <<<"$out" ||
      die "$1: the signature has no valid timestamp (ZEMBRA_SIGN_TIMESTAMP=$sign_timestamp)"
  else
    time=$(sed -n 's/^[[:space:]]*Signing time: //p' <<<"$out" | head -n 1)
    [ -n "$time" ] || die "$1: the signature has no signing time"
    time=$(sign_date "$time") || exit 1
    [ "$time" -ge "$sign_not_before" ] ||
      die "$1: the signing time ($(date -u -d "@$time")) lies before the certificate's start"
  fi
}

sign_summary() {
  if $signing; then echo "signed by \"$sign_subject\""; else echo unsigned; fi
}
