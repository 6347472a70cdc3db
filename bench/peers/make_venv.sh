#!/usr/bin/env bash
# Makes the private virtual environment of the peer monitors for the side-by-side benchmark,
# apart from the project's own .venv, and installs into it whichever of them installs here.
# A peer that fails to install is left out; the benchmark skips it.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
PEERS_VENV="${PEERS_VENV:-$ROOT/build/peers-venv}"
# Debian's flex and bison unpacked here when they cannot be installed into the system.
PEERS_TOOLS="${PEERS_TOOLS:-$ROOT/build/peers-tools}"
# The same interpreter as the project's .venv, so that both sides run on one Python.
PYTHON="${PYTHON:-$("$ROOT/.venv/bin/python" -c 'import sys; print(sys._base_executable)')}"

have_parser_tools() { command -v flex >/dev/null && command -v bison >/dev/null; }

# STLRom builds its parser with flex and bison and includes flex's C++ header. A package
# manager that reports success without unpacking anything is not unheard of in containers, so
# when the tools are still missing afterwards, the same Debian packages are unpacked into a
# folder of their own and put on the paths of the STLRom build alone.
stlrom_environment() {
  if ! have_parser_tools; then
    echo "== installing flex and bison (STLRom builds its parser with them)"
    apt-get install -y -q flex bison >/dev/null 2>&1
  fi
  have_parser_tools && return 0
  local tool="$PEERS_TOOLS/usr/bin/bison"
  if [ ! -x "$tool" ]; then
    echo "== flex and bison still missing: unpacking Debian's packages into $PEERS_TOOLS"
    local downloads
    downloads=$(mktemp -d)
    (cd "$downloads" && apt-get download flex bison m4 libfl-dev libfl2 >/dev/null 2>&1) || {
      echo "could not download flex and bison: STLRom may fail"
      rm -rf "$downloads"
      return 0
    }
    mkdir -p "$PEERS_TOOLS"
    local archive
    for archive in "$downloads"/*.deb; do dpkg-deb -x "$archive" "$PEERS_TOOLS"; done
    rm -rf "$downloads"
  fi
  export PATH="$PEERS_TOOLS/usr/bin:$PATH"
  export M4="$PEERS_TOOLS/usr/bin/m4"
  export BISON_PKGDATADIR="$PEERS_TOOLS/usr/share/bison"
  export CPLUS_INCLUDE_PATH="$PEERS_TOOLS/usr/include${CPLUS_INCLUDE_PATH:+:$CPLUS_INCLUDE_PATH}"
  local libraries
  libraries=$(echo "$PEERS_TOOLS"/usr/lib/*-linux-gnu)
  export LIBRARY_PATH="$libraries${LIBRARY_PATH:+:$LIBRARY_PATH}"
}

[ -x "$PEERS_VENV/bin/python" ] || "$PYTHON" -m venv "$PEERS_VENV"
"$PEERS_VENV/bin/python" -m pip install -q --upgrade pip >/dev/null 2>&1

for package in rtamt stlrom reelay argus-temporal-logic; do
  if [ "$package" = stlrom ]; then
    installed=$( (stlrom_environment >&2; "$PEERS_VENV/bin/python" -m pip install -q "$package" >&2) && echo yes)
  else
    installed=$("$PEERS_VENV/bin/python" -m pip install -q "$package" >&2 && echo yes)
  fi
  if [ "$installed" = yes ]; then
    echo "installed $package"
  else
    echo "could not install $package: it is skipped"
  fi
done

# The peers' monitors are compared against this project's, so the same venv gets it too.
"$PEERS_VENV/bin/python" -m pip install -q "scikit-build-core>=0.10" &&
  "$PEERS_VENV/bin/python" -m pip install -q --no-build-isolation "$ROOT" &&
  echo "installed tavrin_python"
