# Sourced by scripts/demo and scripts/test: brings a machine to a built tree.
# Every step is skipped or incremental when its result is already there.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VENV="$ROOT/.venv"
APT_PACKAGES=(cmake ninja-build g++ libgtest-dev)

install_apt_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# The interpreter must be 3.12 or later; pyenv keeps it outside PATH on some machines.
find_python() {
  local c
  for c in python3.12 python3.13 /root/.pyenv/versions/3.1[2-9]*/bin/python3; do
    if "$c" -c 'import sys; sys.exit(sys.version_info < (3, 12))' >/dev/null 2>&1; then
      echo "$c"
      return
    fi
  done
  echo "no Python 3.12 or later found" >&2
  exit 1
}

make_venv() {
  if [ ! -x "$VENV/bin/python" ]; then
    echo "== creating $VENV"
    "$(find_python)" -m venv "$VENV"
  fi
  local stamp="$VENV/.requirements-installed"
  if [ ! -f "$stamp" ] || [ "$ROOT/pyproject.toml" -nt "$stamp" ]; then
    echo "== installing build and test requirements"
    "$VENV/bin/python" -m pip install -q --upgrade pip
    "$VENV/bin/python" -m pip install -q "scikit-build-core>=0.10" "pytest>=8"
    touch "$stamp"
  fi
}

# $1: build folder, further arguments: CMake options.
build_library() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DTAVRIN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir"
}

install_module() {
  echo "== building and installing tavrin_python"
  "$VENV/bin/python" -m pip install -q --no-build-isolation \
    --config-settings=cmake.define.TAVRIN_WERROR=ON "$ROOT"
}

install_apt_packages
make_venv
