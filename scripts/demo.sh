#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root), builds the release installer
# and shows what it offers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --workflow --preset release
build/release/zarn-setup --help
