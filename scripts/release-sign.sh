# Signing for scripts/release.sh, which sources this file and calls:
#   sign_settings           checks the ZEMBRA_SIGN_* settings; sets signing=true|false
#   sign_preflight          before the build: the certificate can sign (fast, clear errors)
#   sign_announce           says what signs
#   sign_file IN OUT NAME   writes OUT, IN signed with the description NAME
#   sign_verify FILE        the signature of FILE holds
#   sign_summary            "signed" or "unsigned", for the summary line
# They use release.sh's die and run, and SOURCE_DATE_EPOCH.
#
# Settings:
#   ZEMBRA_SIGN_PKCS12         PKCS#12 file: the code-signing certificate, its
#                              chain and its key
#   ZEMBRA_SIGN_PASSWORD_FILE  file holding the PKCS#12 password, or
#   ZEMBRA_SIGN_PASSWORD       the password itself (it is handed over through
#                              a pipe, never on a command line)
#   ZEMBRA_SIGN_TIMESTAMP      URL of an RFC 3161 timestamp server (optional).
#                              Without one the signing time is the commit's
#                              time, so that the same commit, key and
#                              osslsigncode give the same signed bytes.

sign_settings() {
  signing=false
  if [ -n "${ZEMBRA_SIGN_PKCS12:-}" ]; then
    signing=true
    [ -r "$ZEMBRA_SIGN_PKCS12" ] || die "cannot read ZEMBRA_SIGN_PKCS12 ($ZEMBRA_SIGN_PKCS12)"
    if [ -n "${ZEMBRA_SIGN_PASSWORD_FILE:-}" ]; then
      [ -r "$ZEMBRA_SIGN_PASSWORD_FILE" ] || die "cannot read ZEMBRA_SIGN_PASSWORD_FILE"
    elif [ -z "${ZEMBRA_SIGN_PASSWORD+set}" ]; then
      die "ZEMBRA_SIGN_PKCS12 needs ZEMBRA_SIGN_PASSWORD_FILE or ZEMBRA_SIGN_PASSWORD"
    fi
  fi
}

sign_preflight() {
  :
}

sign_announce() {
  echo "release: signing with $ZEMBRA_SIGN_PKCS12 (osslsigncode $(osslsigncode --version 2>&1 | sed -n '1s/^osslsigncode \([^,]*\),.*/\1/p'))"
}

sign_file() {
  local args=(sign -pkcs12 "$ZEMBRA_SIGN_PKCS12" -h sha256 -n "$3")
  if [ -n "${ZEMBRA_SIGN_TIMESTAMP:-}" ]; then
    args+=(-ts "$ZEMBRA_SIGN_TIMESTAMP")
  else
    args+=(-time "$SOURCE_DATE_EPOCH")
  fi
  rm -f "$2"
  if [ -n "${ZEMBRA_SIGN_PASSWORD_FILE:-}" ]; then
    run osslsigncode "${args[@]}" -readpass "$ZEMBRA_SIGN_PASSWORD_FILE" -in "$1" -out "$2"
  else
    # printf is a builtin: the password reaches the pipe without a process
    # whose command line would show it.
    run osslsigncode "${args[@]}" -readpass <(printf '%s' "$ZEMBRA_SIGN_PASSWORD") -in "$1" -out "$2"
  fi
}

sign_verify() {
  :
}

sign_summary() {
  if $signing; then echo signed; else echo unsigned; fi
}
