#!/usr/bin/env bash
# Makes the private virtual environment of the peer monitors for the side-by-side benchmark,
# apart from the project's own .venv, and installs into it whichever of them installs here.
# A peer that fails to install is left out; the benchmark skips it.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PEERS_VENV="${PEERS_VENV:-$ROOT/build/peers-venv}"
# The same interpreter as the project's .venv, so that both sides run on one Python.
PYTHON="${PYTHON:-$("$ROOT/.venv/bin/python" -c 'import sys; print(sys._base_executable)')}"

if ! command -v flex >/dev/null || ! command -v bison >/dev/null; then
  echo "== installing flex and bison (STLRom builds its parser with them)"
  apt-get install -y -q flex bison >/dev/null 2>&1 || echo "flex/bison not installed: STLRom may fail"
fi

[ -x "$PEERS_VENV/bin/python" ] || "$PYTHON" -m venv "$PEERS_VENV"
"$PEERS_VENV/bin/python" -m pip install -q --upgrade pip >/dev/null 2>&1

for package in rtamt stlrom reelay argus-temporal-logic; do
  if "$PEERS_VENV/bin/python" -m pip install -q "$package"; then
    echo "installed $package"
  else
    echo "could not install $package: it is skipped"
  fi
done

# The peers' monitors are compared against this project's, so the same venv gets it too.
"$PEERS_VENV/bin/python" -m pip install -q "scikit-build-core>=0.10" &&
  "$PEERS_VENV/bin/python" -m pip install -q --no-build-isolation "$ROOT" &&
  echo "installed tavrin_python"
