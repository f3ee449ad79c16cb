"""Every writer replaces a file only with a whole new one: a write cut short
by the file-size limit leaves the old file as it was and no other file."""
import os
import subprocess
import sys
from pathlib import Path

import pytest

DATA = Path(__file__).resolve().parent.parent / "data"
LIMIT = 1024  # bytes; every output below is larger

# Makes what it writes before the limit is set, so that only the write meets
# it; prints the exception's type and message.
WRITE_UNDER_LIMIT = """
import resource, signal, sys
import zorq
writer, path, recipe, dump, limit = sys.argv[1:]
builder = zorq.Builder(box_size=[20, 20, 20])
builder.add_molecule_smiles("W", 40, "O")
system = builder.build()
molecule = zorq.Molecule.from_smiles("CCCCCCCC")
write = {
    "System.to_file": lambda: system.to_file(path),
    "Molecule.to_file": lambda: molecule.to_file(path),
    "zorq-build": lambda: zorq.run_build_cli(["zorq-build", "-r", recipe, "-o", path]),
    "zorq-analyze": lambda: zorq.run_analyze_cli(
        ["zorq-analyze", "rdf", dump, "-q", "type 1 with type 2", "-o", path]),
}[writer]
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (int(limit), resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
try:
    write()
except (OSError, RuntimeError) as error:
    print(type(error).__name__, error, sep=": ")
"""

RECIPE = """system:
  density: 0.0
  cell_shape: [12, 12, 12]
components:
  - name: water
    role: molecule
    input: {smiles: O}
    count: 30
"""

TOO_LARGE = "File too large (os error 27)"


@pytest.mark.parametrize(
    "writer, name, error",
    [
        ("System.to_file", "out.mol2", "OSError: Failed to write file: " + TOO_LARGE),
        ("Molecule.to_file", "out.mol", "OSError: Failed to write MOL: " + TOO_LARGE),
        ("Molecule.to_file", "out.mol2", "OSError: Failed to write MOL2: " + TOO_LARGE),
        ("zorq-build", "out.mol2", 'RuntimeError: Failed to write "{target}": ' + TOO_LARGE),
        ("zorq-analyze", "out.dat", 'RuntimeError: Failed to write "{target}": ' + TOO_LARGE),
    ],
)
def test_failed_write_keeps_the_old_file(tmp_path, writer, name, error):
    recipe = tmp_path / "recipe.yaml"
    recipe.write_text(RECIPE)
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    target = out_dir / name
    target.write_text("old content\n")
    run = subprocess.run([sys.executable, "-c", WRITE_UNDER_LIMIT, writer, str(target), str(recipe),
                          str(DATA / "lammps_orthogonal.dump"), str(LIMIT)],
                         capture_output=True, text=True, check=True)
    assert run.stdout.splitlines()[-1] == error.format(target=target)
    assert "Saved to" not in run.stdout
    assert target.read_text() == "old content\n"
    assert os.listdir(out_dir) == [name]
