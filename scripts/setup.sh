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
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages ${missing[*]}; run as root, or install them first with:" \
      "sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
  echo "== installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# The interpreter must be 3.12 or later: the first that fits among those on PATH and, where
# pyenv is installed, the versions under its root (which need not be on PATH).
python_candidates() {
  echo python3.13 python3.12 python3
  if command -v pyenv >/dev/null 2>&1; then
    local root
    root=$(pyenv root 2>/dev/null) || return 0
    ls -d "$root"/versions/*/bin/python3 2>/dev/null | sort -V
  fi
}

find_python() {
  local c
  for c in $(python_candidates); do
    if "$c" -c 'import sys; sys.exit(sys.version_info < (3, 12))' >/dev/null 2>&1; then
      echo "$c"
      return 0
    fi
  done
  return 1
}

make_venv() {
  if [ ! -x "$VENV/bin/python" ]; then
    local python
    if ! python=$(find_python); then
      echo "setup: no Python 3.12 or later found on PATH or under \`pyenv root\`;" \
        "install one (for example apt-get install python3.12-venv) and run again" >&2
      exit 1
    fi
    echo "== creating $VENV with $python"
    "$python" -m venv "$VENV"
  fi
  local stamp="$VENV/.requirements-installed"
  if [ ! -f "$stamp" ] || [ "$ROOT/pyproject.toml" -nt "$stamp" ] ||
    [ "${BASH_SOURCE[0]}" -nt "$stamp" ]; then
    echo "== installing build and test requirements"
    "$VENV/bin/python" -m pip install -q --upgrade pip
    "$VENV/bin/python" -m pip install -q "scikit-build-core>=0.10" "pytest>=8" "mypy>=2.4"
    touch "$stamp"
  fi
}

# $1: build folder, further arguments: CMake options.
build_library() {
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -DTAVRIN_WERROR=ON "$@" >/dev/null
  cmake --build "$dir"
}

# A build folder of its own: with warnings as errors the flags differ from a plain
# `pip install .`, and a folder shared by the two would be rebuilt whole at each switch.
install_module() {
  echo "== building and installing tavrin_python"
  "$VENV/bin/python" -m pip install -q --no-build-isolation \
    --config-settings=cmake.define.TAVRIN_WERROR=ON \
    --config-settings=build-dir="build/python-{wheel_tag}-{build_type}-werror" "$ROOT"
}

install_apt_packages
make_venv
