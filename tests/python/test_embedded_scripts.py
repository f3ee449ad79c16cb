import subprocess
from pathlib import Path

import pytest

SCRIPTS = Path(__file__).resolve().parents[2] / "src" / "python" / "scripts"


def test_embedded_scripts_pass_lint():
    ruff = pytest.importorskip("ruff", reason="ruff is not installed for this interpreter")
    run = subprocess.run([ruff.find_ruff_bin(), "check", "--output-format", "concise", str(SCRIPTS)],
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
