"""The installed zorq-build and zorq-analyze: a failed run prints its message
alone on standard error and ends with status 1."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

DATA = Path(__file__).resolve().parent.parent / "data"

# What the generated console script does: program name, then the entry point.
SCRIPT = "import sys, zorq_cli; sys.argv[0] = {name!r}; sys.exit(zorq_cli.{entry}())"


def run_script(name, *args, cwd=None):
    entry = {"zorq-build": "build", "zorq-analyze": "analyze"}[name]
    env = dict(os.environ)
    env.pop("ZORQ_NUM_THREADS", None)
    return subprocess.run([sys.executable, "-c", SCRIPT.format(name=name, entry=entry), *map(str, args)], env=env,
                          capture_output=True, text=True, cwd=cwd)


@pytest.mark.parametrize(
    "args, message",
    [
        (["zorq-build", "-r", "nothere.yaml", "-o", "a.mol2"], 'Failed to read recipe file: "nothere.yaml"'),
        (["zorq-analyze", "rdf", "missing.lammpstrj", "-q", "type 1"], "No such file or directory (os error 2)"),
    ],
)
def test_failed_run_prints_its_message_alone(tmp_path, args, message):
    run = run_script(*args, cwd=tmp_path)
    assert (run.returncode, run.stderr) == (1, message + "\n")


@pytest.mark.parametrize(
    "args, status, stream, text",
    [
        (["zorq-build"], 2, "stderr", "--recipe"),
        (["zorq-analyze", "rdf"], 2, "stderr", "INPUT"),
        (["zorq-build", "--version"], 0, "stdout", "zorq-build 0.9.7"),
        (["zorq-analyze", "--help"], 0, "stdout", "rdf"),
        (["zorq-analyze", "msd", DATA / "lammps_orthogonal.dump", "-q", "type 1"], 0, "stdout", "Finished in"),
    ],
)
def test_usage_help_version_and_success_keep_their_status(args, status, stream, text):
    run = run_script(*args)
    assert run.returncode == status
    assert text in getattr(run, stream)
    assert "Traceback" not in run.stderr
