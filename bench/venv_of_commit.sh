#!/usr/bin/env bash
# Makes a virtual environment with the module built from an earlier commit, apart from the
# project's .venv and on the same interpreter, so that window_cost.py can time that build
# beside the current one in one run:
#     bench/venv_of_commit.sh COMMIT       # prints the new venv's python, build/venv-COMMIT
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
COMMIT="$1"
SOURCE="$ROOT/build/source-$COMMIT"
VENV="$ROOT/build/venv-$COMMIT"
PYTHON="${PYTHON:-$("$ROOT/.venv/bin/python" -c 'import sys; print(sys._base_executable)')}"

rm -rf "$SOURCE"
mkdir -p "$SOURCE"
git -C "$ROOT" archive "$COMMIT" | tar -x -C "$SOURCE"
[ -x "$VENV/bin/python" ] || "$PYTHON" -m venv "$VENV"
"$VENV/bin/python" -m pip install -q "scikit-build-core>=0.10" >&2
# The files keep the commit's times, so a second run of the same commit rebuilds nothing.
(cd "$SOURCE" && CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-2}" \
  "$VENV/bin/python" -m pip install -q --no-build-isolation \
  --config-settings=build-dir="$ROOT/build/python-$COMMIT" . >&2)
echo "$VENV/bin/python"
