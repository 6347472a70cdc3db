"""The README's quick start and the demo run as they stand."""

import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]


def test_readme_quick_start_runs(capsys):
    readme = (ROOT / "README.md").read_text()
    [code] = re.findall(r"```python\n(.*?)```", readme, re.S)
    exec(compile(code, "README.md", "exec"), {})
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 16 and lines[-1].startswith("Rosi 3 ")


def test_demo_runs():
    shown = subprocess.run([sys.executable, str(ROOT / "examples" / "demo.py")], check=True,
                           capture_output=True, text=True)
    assert "DelayedQuantitative" in shown.stdout and shown.stderr == ""
