"""Dense boxes of aromatic molecules and polymer chains, packed and relaxed
through each of the library's own relaxations with their default settings:
every bond stays under 1.9 Å (under the minimum image). Packing leaves
atoms of different molecules a tenth of an ångström apart and bonds through
rings; these builds draw on an unseeded generator, and seeded builds of the
same boxes are in the C++ tests."""

import os
import textwrap

import numpy as np
import pytest

import zorq

POLYSTYRENE_MELT = textwrap.dedent(
    """\
    system: {density: 1.0}
    components:
      - name: PS
        role: polymer
        input: {smiles: "*CC(c1ccccc1)*"}
        polymer_params: {degree: 20, n_chains: 10, tacticity: atactic}
    """
)
EXAMPLE_MELT = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "polymer_melt.yaml")


def longest_bond(system):
    positions = system.get_positions()
    bonds = np.array([(b[0], b[1]) for b in system.get_bonds()])
    cell = np.asarray(system.cell, dtype=float)  # one cell vector per row
    fractional = (positions[bonds[:, 0]] - positions[bonds[:, 1]]) @ np.linalg.inv(cell)
    return np.linalg.norm((fractional - np.round(fractional)) @ cell, axis=1).max()


@pytest.fixture
def melt_recipe(tmp_path):
    path = tmp_path / "ps.yaml"
    path.write_text(POLYSTYRENE_MELT)
    return str(path)


def test_polystyrene_melt_through_builder_relax(melt_recipe, capfd):
    for _ in range(3):
        builder = zorq.Builder()
        builder.load_recipe(melt_recipe)
        builder.build()
        builder.relax(verbose=False)
        assert longest_bond(builder.get_system()) < 1.9
    capfd.readouterr()


def test_polystyrene_melt_through_the_build_command(melt_recipe, tmp_path, capfd):
    out = str(tmp_path / "ps.mol2")
    for _ in range(2):
        zorq.run_build_cli(["zorq-build", "-r", melt_recipe, "-o", out, "--relax"])
        assert longest_bond(zorq.System.from_file(out)) < 1.9
    capfd.readouterr()


@pytest.mark.parametrize(
    "components, density",
    [
        ([("BNZ", 300, "c1ccccc1")], 0.876),
        ([("TOL", 300, "Cc1ccccc1")], 0.867),
        ([("ETH", 200, "CCO"), ("WAT", 200, "O")], 0.9),
    ],
    ids=["benzene", "toluene", "ethanol-water"],
)
def test_liquids_through_system_relax(components, density, capfd):
    for _ in range(3):
        builder = zorq.Builder(density=density)
        for name, count, smiles in components:
            builder.add_molecule_smiles(name, count, smiles)
        system = builder.build()
        system.relax(verbose=False)
        assert longest_bond(system) < 1.9
    capfd.readouterr()


def test_melts_through_system_relax(capfd):
    polyethylene = zorq.Builder(density=0.85)
    polyethylene.add_polymer("PE", 10, 20, "*CC*", tacticity="atactic")
    for build in [lambda: zorq.build_system(EXAMPLE_MELT), polyethylene.build] * 2:
        system = build()
        system.relax(verbose=False)
        assert longest_bond(system) < 1.9
    capfd.readouterr()
