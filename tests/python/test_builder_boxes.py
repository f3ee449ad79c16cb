"""The builder's box on every road that gives one: boxes far larger than
their molecules build, and a box too large to hold positions to 1e-4 Å is
refused naming it."""

import re

import numpy as np
import pytest

import zorq
from peers import ase, needs_ase

AVOGADRO_SCALE = 0.602214076  # g/mol per Å³ at 1 g/cm³
TOO_LARGE = "Box edges must be at most 1000000000 Å to hold positions to 0.0001 Å (got [{}])"


def water_mass():
    return ase.data.atomic_masses[8] + 2 * ase.data.atomic_masses[1]


def cube_edge(mass, density):
    return (mass / (density * AVOGADRO_SCALE)) ** (1.0 / 3.0)


def box_edges(system):
    return np.diag(np.array(system.cell))


def recipe_text(system):
    return f"system: {system}\ncomponents:\n  - {{name: W, role: molecule, input: {{smiles: O}}, count: 10}}\n"


def from_constructor(tmp_path, edges):
    builder = zorq.Builder(box_size=edges)
    builder.add_molecule_smiles("W", 10, "O")
    return builder.build()


def from_set_cell(tmp_path, edges):
    builder = zorq.Builder()
    builder.add_molecule_smiles("W", 10, "O")
    builder.set_cell(edges)
    return builder.build()


def from_recipe(tmp_path, edges):
    path = tmp_path / "recipe.yaml"
    path.write_text(recipe_text(f"{{density: 1, cell_shape: [{', '.join(repr(float(e)) for e in edges)}]}}"))
    return zorq.build_system(str(path))


def from_loaded_recipe(tmp_path, edges):
    path = tmp_path / "recipe.yaml"
    path.write_text(recipe_text(f"{{density: 0, cell_shape: [{', '.join(repr(float(e)) for e in edges)}]}}"))
    builder = zorq.Builder()
    builder.load_recipe(str(path))
    return builder.build()


ROADS = [from_constructor, from_set_cell, from_recipe, from_loaded_recipe]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("edges", [[1e5, 1e5, 1e5], [1e7, 20, 1e7], [1e9, 1e9, 1e9]])
def test_sparse_boxes_build(tmp_path, road, edges):
    # Ten waters fill a 1e9 Å cube as they do a small one; every copy is the
    # same rigid template, so its bonds agree from copy to copy to 1e-4 Å
    # however far from the origin it lies.
    system = road(tmp_path, edges)
    np.testing.assert_array_equal(box_edges(system), edges)
    assert system.n_atoms == 30
    lengths = np.array([system.get_all_distances(mic=True)[i, j] for i, j, _ in system.get_bonds()]).reshape(10, 2)
    assert np.all((lengths > 0.9) & (lengths < 1.1))
    np.testing.assert_allclose(lengths, np.broadcast_to(lengths[0], lengths.shape), atol=1e-4)


@needs_ase
def test_sparse_box_from_the_density():
    edge = 1e7
    builder = zorq.Builder(density=10 * water_mass() / (edge ** 3 * AVOGADRO_SCALE))
    builder.add_molecule_smiles("W", 10, "O")
    np.testing.assert_allclose(box_edges(builder.build()), [edge] * 3, rtol=1e-12)


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("edges", [[1e20, 10, 10], [10, 10, 1000000000.5]])
def test_box_too_large_is_refused(tmp_path, road, edges):
    shown = ", ".join(f"{e:.1f}".removesuffix(".0") for e in edges)
    message = TOO_LARGE.format(shown)
    if road in (from_constructor, from_set_cell):
        with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
            road(tmp_path, edges)
    else:
        with pytest.raises(RuntimeError, match="^" + re.escape("Build failed: " + message) + "$"):
            road(tmp_path, edges)


@needs_ase
def test_density_that_gives_a_box_too_large_is_refused():
    builder = zorq.Builder(density=1e-30)
    builder.add_molecule_smiles("W", 10, "O")
    with pytest.raises(RuntimeError) as info:
        builder.build()
    found = re.fullmatch(re.escape("Build failed: " + TOO_LARGE.format("EDGE, EDGE, EDGE")).replace("EDGE", "([0-9.]+)"),
                         str(info.value))
    assert found, str(info.value)
    edge = cube_edge(10 * water_mass(), 1e-30)
    for shown in found.groups():
        assert float(shown) == pytest.approx(edge, rel=1e-12)
