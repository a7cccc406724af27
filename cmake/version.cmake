# The product's version, defined here only: the main build's project version,
# the native checker's (configured on its own), zbcheck --version and the
# release's file names (scripts/release.sh) all take it from this line.
# SemVer: MAJOR.MINOR.PATCH, or a pre-release such as 1.1.0-rc.1.
set(ZEMBRA_VERSION 1.0.0)
# CMake's project() takes the numbers only.
string(REGEX MATCH "^[0-9]+\\.[0-9]+\\.[0-9]+" ZEMBRA_VERSION_CORE "${ZEMBRA_VERSION}")
