#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Zandrovik needs.
# Idempotent: packages already present are left alone, and apt is only asked when one is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing (scripts/fuzz.sh): clang 14 with its sanitizer and libFuzzer runtimes
  clang-14 libclang-rt-14-dev
  # program libraries
  qt6-base-dev qt6-base-dev-tools libqt6svg6
  # Qt's German translations: the toolkit's own dialogs and buttons in German
  qt6-translations-l10n
  zlib1g-dev libpcre2-dev libssl-dev libcurl4-openssl-dev libboost-dev
  libhowardhinnant-date-dev tzdata libasound2-dev libmad0 libmad0-dev
  # fonts the windows ask for
  fonts-urw-base35 fonts-dejavu-core
  # test oracles and peers
  nettle-dev libgcrypt20-dev libgmp-dev openssl python3 python3-cryptography libxml2-utils tinyproxy
  # Java's TLS server as an SSL 3.0 peer of the TLS client's tests
  default-jdk-headless
  # window tests and screenshots
  xvfb xauth x11-utils imagemagick xdotool
  # what the real program does with its lock file, seen from outside in the kill and restart test
  strace
  # German locale: the grid's locale-aware sorting is tested against glibc's collation
  locales
  # a CPU hog: the thread-heavy suites also run on a machine that is busy
  stress-ng
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The German UTF-8 locale, generated once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
