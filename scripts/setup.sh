#!/usr/bin/env bash
# Installs the system packages that the build and the tests need. Idempotent and quiet.
#   scripts/setup.sh           build and tests
#   scripts/setup.sh --bench   also the benchmarks' reference solver (SuiteSparse) and perf
#   scripts/setup.sh --clang   also clang and its OpenMP runtime (the clang check, the fuzz build)
set -euo pipefail
# util-linux: setpriv, with which root runs the tests of read-only files as another user.
pkgs=(g++ cmake ninja-build ccache libopenblas-openmp-dev zlib1g-dev libmetis-dev
      libgtest-dev libbenchmark-dev util-linux)
for arg in "$@"; do
  case "$arg" in
    --bench) pkgs+=(libsuitesparse-dev linux-perf) ;;
    --clang) pkgs+=(clang libomp-dev) ;;
  esac
done
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
