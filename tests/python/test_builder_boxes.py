"""The builder's box on every road that gives one: boxes far larger than
their molecules build, a box too large to hold positions to 1e-4 Å is
refused naming it, and a box sized from the density follows the density
and the components from build to build while a box the caller gave stays."""

import re

import numpy as np
import pytest

import zorq
from peers import ase, needs_ase

AVOGADRO_SCALE = 0.602214076  # g/mol per Å³ at 1 g/cm³
TOO_LARGE = "Box edges must be at most 1000000000 Å to hold positions to 0.0001 Å (got [{}])"


def water_mass():
    return ase.data.atomic_masses[8] + 2 * ase.data.atomic_masses[1]


def methanol_mass():
    return ase.data.atomic_masses[6] + ase.data.atomic_masses[8] + 4 * ase.data.atomic_masses[1]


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


@needs_ase
def test_box_sized_from_the_density_follows_the_density_and_the_components():
    builder = zorq.Builder(density=1.0)
    builder.add_molecule_smiles("W", 50, "O")
    np.testing.assert_allclose(box_edges(builder.build()), [cube_edge(50 * water_mass(), 1.0)] * 3, rtol=1e-12)
    builder.set_density(0.5)
    np.testing.assert_allclose(box_edges(builder.build()), [cube_edge(50 * water_mass(), 0.5)] * 3, rtol=1e-12)
    builder.add_molecule_smiles("M", 20, "CO")
    mixed = cube_edge(50 * water_mass() + 20 * methanol_mass(), 0.5)
    np.testing.assert_allclose(box_edges(builder.build()), [mixed] * 3, rtol=1e-12)
    np.testing.assert_allclose(box_edges(builder.build()), [mixed] * 3, rtol=1e-12)
    # A density of 0 sizes nothing: the default cube.
    builder.set_density(0.0)
    np.testing.assert_array_equal(box_edges(builder.build()), [20.0] * 3)


def given_to_the_constructor(tmp_path, box):
    builder = zorq.Builder(box_size=box, density=1.0)
    builder.add_molecule_smiles("W", 10, "O")
    return builder


def set_after_a_build_from_the_density(tmp_path, box):
    builder = zorq.Builder(density=1.0)
    builder.add_molecule_smiles("W", 10, "O")
    sized = list(box_edges(builder.build()))
    # The caller's box, whether or not it is the one sized from the density.
    builder.set_cell(sized if box is None else box)
    return builder


def loaded_after_a_build_from_the_density(tmp_path, box):
    builder = zorq.Builder(density=1.0)
    builder.add_molecule_smiles("W", 10, "O")
    builder.build()
    path = tmp_path / "recipe.yaml"
    path.write_text(recipe_text(f"{{density: 1.0, cell_shape: {box}}}"))
    builder.load_recipe(str(path))
    return builder


@pytest.mark.parametrize("give, box", [
    (given_to_the_constructor, [30.0, 31.0, 32.0]),
    (set_after_a_build_from_the_density, [30.0, 31.0, 32.0]),
    (set_after_a_build_from_the_density, None),
    (loaded_after_a_build_from_the_density, [30.0, 31.0, 32.0]),
])
def test_box_the_caller_gave_stays(tmp_path, give, box):
    builder = give(tmp_path, box)
    first = box_edges(builder.build())
    if box is not None:
        np.testing.assert_array_equal(first, box)
    builder.set_density(0.5)
    builder.add_molecule_smiles("M", 5, "CO")
    np.testing.assert_array_equal(box_edges(builder.build()), first)
