import collections
import math
import re

import numpy as np
import pytest

import zorq
from peers import AllChem, Chem, ase, needs_ase, needs_rdkit
from system_fixtures import CallsBack

AVOGADRO_SCALE = 0.602214076  # g/mol per Å³ at 1 g/cm³


def mass_of(elements):
    return sum(ase.data.atomic_masses[ase.data.atomic_numbers[e]] for e in elements)


def cube_edge(elements, density):
    return (mass_of(elements) / (density * AVOGADRO_SCALE)) ** (1.0 / 3.0)


def box_edges(system):
    cell = np.array(system.cell)
    assert np.count_nonzero(cell - np.diag(np.diag(cell))) == 0
    return np.diag(cell)


def water(n):
    return ["O", "H", "H"] * n


# A template whose hydrogens come before its heavy atoms: positions among
# the heavy atoms then differ from atom indices.
ETHANE_H_FIRST = dict(
    positions=np.array([
        [-0.4, 1.0, 0.0], [0.0, 0.0, 0.0], [1.5, 0.0, 0.0], [-0.4, -0.5, 0.9], [-0.4, -0.5, -0.9],
        [1.9, 1.0, 0.0], [1.9, -0.5, 0.9], [1.9, -0.5, -0.9],
    ]),
    elements=["H", "C", "C", "H", "H", "H", "H", "H"],
    bonds=[(1, 0, 1.0), (1, 2, 1.0), (1, 3, 1.0), (1, 4, 1.0), (2, 5, 1.0), (2, 6, 1.0), (2, 7, 1.0)],
)


# ---- box and default recipe ------------------------------------------------------------

@pytest.mark.parametrize("make, edges", [
    (lambda: zorq.Builder(), lambda: [20.0] * 3),
    pytest.param(lambda: zorq.Builder(density=1.0), lambda: [cube_edge(water(10), 1.0)] * 3, marks=needs_ase),
    (lambda: zorq.Builder(box_size=(30, 40, 50), density=1.0), lambda: [30.0, 40.0, 50.0]),
    (lambda: zorq.Builder([30.0, 40.0, 50.0]), lambda: [30.0, 40.0, 50.0]),
])
def test_box_of_a_water_builder(make, edges):
    builder = make()
    builder.add_molecule_smiles("W", 10, "O")
    system = builder.build()
    assert system.n_atoms == 30
    np.testing.assert_allclose(box_edges(system), edges(), rtol=1e-12)


@needs_ase
def test_density_and_cell_set_after_construction():
    builder = zorq.Builder()
    builder.add_molecule_smiles("W", 10, "O")
    builder.set_density(1.0)
    system = builder.build()
    np.testing.assert_allclose(box_edges(system), [cube_edge(water(10), 1.0)] * 3, rtol=1e-12)
    assert system.get_density() == pytest.approx(1.0, rel=1e-9)
    builder.set_cell([30, 40, 50])
    np.testing.assert_allclose(box_edges(builder.build()), [30.0, 40.0, 50.0])


@pytest.mark.parametrize("call", [
    lambda: zorq.Builder([1.0, 2.0]),
    lambda: zorq.Builder().set_cell([1.0, 2.0, 3.0, 4.0]),
])
def test_box_of_the_wrong_length(call):
    with pytest.raises(ValueError, match="^Box size must be a list of 3 floats$"):
        call()


def test_refused_box_creates_no_recipe():
    builder = zorq.Builder()
    with pytest.raises(ValueError):
        builder.set_cell([1.0])
    with pytest.raises(RuntimeError, match="^Build failed: No recipe$"):
        builder.build()


@pytest.mark.parametrize("box, shown", [
    ([math.inf, 10, 10], "[inf, 10, 10]"),
    ([0, 0, 0], "[0, 0, 0]"),
    ([10, -5.5, 10], "[10, -5.5, 10]"),
    ([10, 10, math.nan], "[10, 10, NaN]"),
])
def test_box_that_makes_no_cell(box, shown):
    message = "^" + re.escape(f"Box edges must be finite and above 0 (got {shown})") + "$"
    with pytest.raises(ValueError, match=message):
        zorq.Builder(box_size=box)
    builder = zorq.Builder()
    with pytest.raises(ValueError, match=message):
        builder.set_cell(box)
    with pytest.raises(RuntimeError, match="^Build failed: No recipe$"):
        builder.build()


@pytest.mark.parametrize("system, shown", [
    ("{density: 0, cell_shape: [30, 0, 30]}", "[30, 0, 30]"),
    ("{density: .inf}", "[0, 0, 0]"),  # the edge that the mass at an infinite density gives
])
def test_recipe_box_that_makes_no_cell(tmp_path, system, shown):
    path = tmp_path / "recipe.yaml"
    path.write_text(f"system: {system}\ncomponents:\n  - {{name: W, role: molecule, input: {{smiles: O}}}}\n")
    message = "^" + re.escape(f"Build failed: Box edges must be finite and above 0 (got {shown})") + "$"
    with pytest.raises(RuntimeError, match=message):
        zorq.build_system(str(path))


@pytest.mark.parametrize("kwargs, message", [
    ({"box_size": "abc"}, "argument 'box_size': Can't extract `str` to `Vec`"),
    ({"density": "1.0"}, "argument 'density': "),
    ({"box_size": [1.0, "x", 3.0]}, "argument 'box_size': "),
])
def test_constructor_argument_kinds(kwargs, message):
    with pytest.raises(TypeError) as info:
        zorq.Builder(**kwargs)
    assert str(info.value).startswith(message)


# ---- components ------------------------------------------------------------------------------

RECIPE = """
system:
  density: 0.8
components:
  - name: water
    role: molecule
    input: {smiles: "O"}
    count: 6
  - name: methane
    role: molecule
    input: {smiles: "C"}
    count: 4
  - name: PE
    role: polymer
    input: {smiles: "*CC*"}
    polymer_params: {degree: 3, n_chains: 2}
"""


@needs_ase
def test_calls_and_recipe_give_the_same_system(tmp_path):
    path = tmp_path / "recipe.yaml"
    path.write_text(RECIPE)
    from_recipe = zorq.build_system(str(path))

    builder = zorq.Builder(density=0.8)
    builder.add_molecule_smiles("water", 6, "O")
    builder.add_molecule_smiles("methane", 4, "C")
    builder.add_polymer("PE", 2, 3, "*CC*")
    from_calls = builder.build()

    expected = water(6) + ["C", "H", "H", "H", "H"] * 4 + (["C"] * 6 + ["H"] * 14) * 2
    for system in (from_recipe, from_calls):
        assert collections.Counter(system.get_elements()) == collections.Counter(expected)
        np.testing.assert_allclose(box_edges(system), [cube_edge(expected, 0.8)] * 3, rtol=1e-9)
    assert from_recipe.get_elements() == from_calls.get_elements()
    assert from_recipe.get_bonds() == from_calls.get_bonds()


def test_polymer_components_count_chains():
    builder = zorq.Builder([40, 40, 40])
    builder.add_polymer("PE", 3, 4, "*CC*")
    system = builder.build()
    assert system.n_atoms == 3 * 26  # C8H18 each
    assert collections.Counter(system.get_elements()) == {"C": 24, "H": 54}


@pytest.mark.parametrize("tacticity", ["isotactic", "syndiotactic", "atactic", "Atactic", None])
def test_tacticity_texts_are_accepted(tacticity):
    builder = zorq.Builder([40, 40, 40])
    builder.add_polymer("PP", 1, 3, "*CC(C)*", tacticity=tacticity)
    assert builder.build().n_atoms == 3 * 9 + 2


def test_two_molecules_of_one_name_share_the_later_template():
    builder = zorq.Builder([30, 30, 30])
    builder.add_molecule(zorq.Molecule.from_smiles("O", name="X"), 2)
    builder.add_molecule(zorq.Molecule.from_smiles("CC", name="X"), 1)
    assert builder.build().n_atoms == 3 * 8


@needs_rdkit
def test_add_rdkit_mol_registers_a_template_only():
    mol = Chem.AddHs(Chem.MolFromSmiles("CC(=O)O"))
    AllChem.EmbedMolecule(mol, randomSeed=1)
    builder = zorq.Builder()
    builder.add_rdkit_mol("ACE", mol)
    with pytest.raises(RuntimeError, match="^Build failed: No recipe$"):
        builder.build()
    builder.add_molecule_smiles("ACE", 2)
    assert collections.Counter(builder.build().get_elements()) == {"C": 4, "O": 4, "H": 8}
    with pytest.raises(AttributeError):
        builder.add_rdkit_mol("BAD", 42)


# ---- build steps ---------------------------------------------------------------------------

def test_build_failures():
    missing = zorq.Builder([20, 20, 20])
    missing.add_molecule_smiles("W", 2)
    with pytest.raises(RuntimeError, match="^Build failed: No template"):
        missing.build()

    bad = zorq.Builder([20, 20, 20])
    bad.add_molecule_smiles("W", 2, "C(")
    with pytest.raises(RuntimeError, match=r"^Failed to parse SMILES for W: Failed to parse SMILES 'C\('"):
        bad.build()

    hydrogen = zorq.Builder([20, 20, 20])
    hydrogen.add_polymer("P", 1, 2, "[H][H]")
    with pytest.raises(RuntimeError,
                       match="^Failed to resolve polymer indices for P: No heavy atoms found in template$"):
        hydrogen.build()


def test_smiles_of_a_name_with_a_template_is_not_parsed():
    builder = zorq.Builder([20, 20, 20])
    builder.add_template("E", **ETHANE_H_FIRST)
    builder.add_molecule_smiles("E", 2, "not SMILES at all")
    assert builder.build().n_atoms == 16


def test_polymer_ends_are_read_as_heavy_atom_positions_at_every_build():
    builder = zorq.Builder([30, 30, 30])
    builder.add_template("P", **ETHANE_H_FIRST)
    builder.add_polymer("P", 1, 2, "CC")
    # The first build resolves heavy positions 0 and 1 to atoms 1 and 2 and
    # writes those back; the next build reads 2 as a heavy position again.
    assert builder.build().n_atoms == 14
    with pytest.raises(RuntimeError, match="^Failed to resolve polymer indices for P: Head/Tail index out of bounds. "
                                           "Found 2 heavy atoms.$"):
        builder.build()


def test_load_recipe_replaces_the_recipe_and_keeps_templates(tmp_path):
    recipe = tmp_path / "r.yaml"
    recipe.write_text("system: {density: 0.0, cell_shape: [25, 25, 25]}\n"
                      "components:\n  - {name: E, role: molecule, input: {}, count: 3}\n")
    builder = zorq.Builder()
    builder.add_template("E", **ETHANE_H_FIRST)
    builder.add_molecule_smiles("W", 5, "O")
    builder.load_recipe(str(recipe))
    system = builder.build()
    assert system.n_atoms == 24
    np.testing.assert_allclose(box_edges(system), [25.0] * 3)

    with pytest.raises(RuntimeError, match="^Failed to load recipe: Failed to read recipe file: "):
        builder.load_recipe(str(tmp_path / "missing.yaml"))
    assert builder.build().n_atoms == 24


def test_build_system_refuses_a_missing_recipe(tmp_path):
    path = tmp_path / "missing.yaml"
    with pytest.raises(RuntimeError) as info:
        zorq.build_system(str(path))
    assert str(info.value) == f'Failed to load recipe: Failed to read recipe file: "{path}"'


def test_second_build_reuses_the_templates_parsed_by_the_first():
    # Parsing starts from random coordinates, so a template parsed again
    # would change the placed molecule's internal distances (by ~1e-4 Å).
    builder = zorq.Builder([30, 30, 30])
    builder.add_molecule_smiles("E", 1, "CCO")
    first = builder.build().get_all_distances(mic=True)
    second = builder.build().get_all_distances(mic=True)
    np.testing.assert_allclose(second, first, atol=1e-9)


# ---- add_template ---------------------------------------------------------------------------

def prepared_distances(positions):
    builder = zorq.Builder([40, 40, 40])
    builder.add_template("E", positions, ETHANE_H_FIRST["elements"] + ["C"], ETHANE_H_FIRST["bonds"])
    builder.add_molecule_smiles("E", 1)
    return builder.build().get_all_distances(mic=True)


def test_add_template_reads_arrays_through_their_strides():
    plain = ETHANE_H_FIRST["positions"]
    reference = prepared_distances(plain)
    wide = np.hstack([plain, np.full((8, 1), 99.0)])
    strided = np.zeros((8, 6))
    strided[:, ::2] = plain
    # Template preparation is deterministic, so the same positions give the
    # same internal geometry whatever the rotation of the placed copy.
    for positions in (wide, strided[:, ::2], np.asfortranarray(plain), plain[::-1][::-1]):
        np.testing.assert_allclose(prepared_distances(positions), reference, atol=1e-8)


def test_add_template_without_atoms():
    builder = zorq.Builder([20, 20, 20])
    builder.add_template("NONE", np.zeros((0, 3)), [], [])
    builder.add_molecule_smiles("NONE", 4)
    assert builder.build().n_atoms == 0


@pytest.mark.parametrize("positions, elements, bonds, error, message", [
    (np.zeros((2, 3), dtype=np.float32), ["H", "H"], [], TypeError, "argument 'positions': "),
    ([[0.0, 0.0, 0.0], [0.7, 0.0, 0.0]], ["H", "H"], [], TypeError,
     "argument 'positions': 'list' object cannot be converted to 'numpy.ndarray' (a two-dimensional array of float64)"),
    (np.zeros(3), ["H"], [], TypeError, "argument 'positions': "),
    (np.zeros((2, 3)), "HH", [], TypeError, "argument 'elements': Can't extract `str` to `Vec`"),
    (np.zeros((2, 3)), ["H", "H"], [[0, 1, 1.0]], TypeError, "argument 'bonds': "),
    (np.zeros((2, 3)), ["H", "H"], [(0, 1)], ValueError, ""),
    (np.zeros((2, 3)), ["H", "H"], [(0, -1, 1.0)], OverflowError, ""),
    (np.zeros((2, 2)), ["H", "H"], [], ValueError, ""),
    (np.zeros((2, 3)), ["H"], [], ValueError, ""),
    (np.zeros((2, 3)), ["H", "H"], [(0, 2, 1.0)], ValueError, ""),
    (np.array([[0.0, 0.0, 0.0], [0.7, np.nan, 0.0]]), ["H", "H"], [], ValueError, "positions[1, 1] must be a finite coordinate"),
    (np.array([[-np.inf, 0.0, 0.0], [0.7, 0.0, 0.0]]), ["H", "H"], [], ValueError, "positions[0, 0] must be a finite coordinate"),
    (np.array([[0.0, 0.0, 0.0], [0.7, 0.0, 1e300]]), ["H", "H"], [], ValueError, "positions[1, 2] must be a finite coordinate"),
    (np.zeros((2, 3)), ["H", "H"], [(0, 1, np.nan)], ValueError, "bonds[0] must have a bond order that is finite"),
    (np.zeros((2, 3)), ["H", "H"], [(0, 1, 1.0), (1, 0, 1e300)], ValueError, "bonds[1] must have a bond order"),
    (np.zeros((2, 3)), ["H", "H"], [(0, 1, -np.inf)], ValueError, "bonds[0] must have a bond order"),
])
def test_add_template_refusals_register_nothing(positions, elements, bonds, error, message):
    builder = zorq.Builder([20, 20, 20])
    with pytest.raises(error) as info:
        builder.add_template("X", positions, elements, bonds)
    assert str(info.value).startswith(message)
    builder.add_molecule_smiles("X", 1)
    with pytest.raises(RuntimeError, match="^Build failed: No template"):
        builder.build()


# ---- stored system and relaxation ------------------------------------------------------------

def test_get_system_and_relax_need_a_build():
    builder = zorq.Builder()
    for call in (builder.get_system, builder.relax):
        with pytest.raises(RuntimeError, match="^System not built yet$"):
            call()


def test_relax_changes_only_the_stored_system(capfd):
    builder = zorq.Builder(density=0.9)
    builder.add_molecule_smiles("W", 8, "O")
    built = builder.build()
    before = built.get_positions().copy()
    capfd.readouterr()
    builder.relax(steps=30, verbose=False)
    assert capfd.readouterr().out == ""
    np.testing.assert_array_equal(built.get_positions(), before)
    relaxed = builder.get_system()
    assert not np.array_equal(relaxed.get_positions(), before)
    pos = relaxed.get_positions()
    assert max(np.linalg.norm(pos[i] - pos[j]) for i, j, _ in relaxed.get_bonds()) < 1.3


# ---- interface ---------------------------------------------------------------------------------

def test_method_table():
    methods = [k for k in vars(zorq.Builder) if not k.startswith("_")]
    assert methods == ["add_molecule", "load_recipe", "set_density", "set_cell", "add_molecule_smiles",
                       "add_polymer", "add_rdkit_mol", "add_template", "build", "get_system", "relax"]
    assert zorq.Builder.add_polymer.__text_signature__ == (
        "($self, name, count, degree, smiles=None, head=None, tail=None, h_leaving=None, t_leaving=None, "
        "tacticity=None)")
    assert zorq.Builder.relax.__text_signature__ == zorq.Molecule.relax.__text_signature__


def test_argument_kinds():
    builder = zorq.Builder()
    with pytest.raises(TypeError, match="^argument 'molecule': 'str' object cannot be converted to 'Molecule'$"):
        builder.add_molecule("O", 1)
    with pytest.raises(OverflowError, match="^out of range integral type conversion attempted$"):
        builder.add_molecule_smiles("W", 2**32, "O")
    with pytest.raises(TypeError, match="^argument 'count': "):
        builder.add_polymer("P", 1.0, 2, "*CC*")


def test_borrow_conflicts():
    builder = zorq.Builder([20, 20, 20])
    mol = zorq.Molecule.from_smiles("O", name="W")
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        builder.add_molecule(mol, CallsBack(1, builder.get_system))
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        builder.add_molecule(mol, CallsBack(1, mol.assign_partial_charges))
    builder.add_molecule(mol, CallsBack(2, mol.get_charges))
    builder.build()
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        builder.relax(steps=CallsBack(1, builder.get_system))
    assert builder.get_system().n_atoms == 6
