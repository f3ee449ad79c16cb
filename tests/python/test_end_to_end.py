import os

import numpy as np
import pytest

import zorq
from peers import ase, needs_ase
from system_fixtures import relaxation_report

AVOGADRO_SCALE = 0.602214076  # g/mol per Å³ at 1 g/cm³


@needs_ase
def test_water_box_from_build_to_rdf(tmp_path):
    builder = zorq.Builder(density=1.0)
    builder.add_molecule_smiles("WAT", 64, "O")
    built = builder.build()
    assert built.n_atoms == 192

    cell = np.array(built.cell)
    mass = sum(ase.data.atomic_masses[ase.data.atomic_numbers[e]] for e in built.get_elements())
    density = mass / (abs(np.linalg.det(cell)) * AVOGADRO_SCALE)
    assert density == pytest.approx(1.0, rel=1e-9)

    fractional = built.get_positions() @ np.linalg.inv(cell)
    assert np.all(fractional >= 0.0) and np.all(fractional < 1.0)

    builder.relax(steps=100, verbose=False)
    relaxed = builder.get_system()
    pos = relaxed.get_positions()
    lengths = [np.linalg.norm(pos[i] - pos[j]) for i, j, _ in relaxed.get_bonds()]
    assert len(lengths) == 128
    assert max(lengths) < 1.2  # no O-H bond is split across the cell faces

    r, g = zorq.compute_rdf(relaxed, "O-O", r_max=6.0, n_bins=120)
    assert np.all(g[r < 1.0] == 0.0)
    assert g.max() > 0.0

    out = tmp_path / "water.mol2"
    relaxed.to_file(str(out))
    again = zorq.System.from_file(str(out))
    assert again.get_elements() == relaxed.get_elements()


EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")


@pytest.mark.parametrize("build", range(2))
def test_the_example_polymer_melt_relaxes_with_its_bonds_whole(capfd, build):
    # Ten chains of twenty propylene units with some toluene, built and
    # relaxed through the Python road, which unwraps the molecules after the
    # relaxation. Chains grown as straight rods through their own images, or
    # threaded through a ring, once came out with C-C bonds of 2-3.6 Å. The
    # builds here draw on an unseeded generator; the command-line tests
    # relax ten seeded builds of the same recipe.
    builder = zorq.Builder()
    builder.load_recipe(os.path.join(EXAMPLES, "polymer_melt.yaml"))
    builder.build()
    capfd.readouterr()
    builder.relax()
    first, final, reason = relaxation_report(capfd.readouterr().out)
    assert reason in ("Fmax-Conv", "FRMS-Conv")
    assert final < first
    melt = builder.get_system()
    pos = melt.get_positions()
    assert max(np.linalg.norm(pos[i] - pos[j]) for i, j, _ in melt.get_bonds()) < 1.9
