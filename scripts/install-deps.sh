#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking need.
# Safe to run again: apt-get skips what is already present.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (it calls apt-get)" >&2
  exit 1
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
  build-essential cmake ninja-build pkg-config git \
  clang clang-tidy clang-format libclang-rt-dev lld \
  clang-16 clang-tidy-16 libclang-rt-16-dev \
  libcli11-dev libsodium-dev zlib1g-dev libncurses-dev \
  libgtest-dev libgmock-dev googletest libbenchmark-dev libspdlog-dev \
  libssl-dev openssl util-linux procps systemd-container \
  lnav rsyslog \
  >/dev/null
