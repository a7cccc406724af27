# The product's version, defined here only: the main build's project version,
# the native checker's (configured on its own), zbcheck --version and the
# release's file names (scripts/release.sh) all take it from this line.
set(ZEMBRA_VERSION 1.0.0)
