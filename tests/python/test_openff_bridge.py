import sys
from collections import namedtuple
from types import SimpleNamespace

import numpy as np
import pytest

import zorq
from peers import Chem
from system_fixtures import STANDIN, openff_like, system_of, use_openff

# The embedded scripts build OpenFF molecules from RDKit ones.
pytest.importorskip("rdkit", reason="RDKit is not installed for this interpreter")
use_openff()

import openff.interchange  # noqa: E402
import openff.toolkit  # noqa: E402
from openff.units import unit  # noqa: E402

REAL_TOOLKIT = not openff.toolkit.__file__.startswith(str(STANDIN))

WATER = [("O", 0.0, 0.0, 0.0), ("H", 0.96, 0.0, 0.0), ("H", -0.24, 0.93, 0.0)]
METHANOL = [("C", 0.0, 0.0, 0.0), ("O", 1.43, 0.0, 0.0), ("H", -0.36, 1.03, 0.0), ("H", -0.36, -0.51, 0.89),
            ("H", -0.36, -0.51, -0.89), ("H", 1.75, 0.9, 0.0)]


def shifted(atoms, dx, charges):
    return [(e, x + dx, y + 4.0, z + 5.0, q) for (e, x, y, z), q in zip(atoms, charges)]


@pytest.fixture
def two_waters(tmp_path):
    atoms = shifted(WATER, 1.0, [-0.8, 0.4, 0.4]) + shifted(WATER, 5.0, [-0.7, 0.35, 0.35])
    bonds = [(0, 1, 1.0), (0, 2, 1.0), (3, 4, 1.0), (3, 5, 1.0)]
    return system_of(tmp_path, atoms, bonds, box=(10.0, 11.0, 12.0, 90.0, 90.0, 90.0))


@pytest.fixture
def water_and_methanol(tmp_path):
    atoms = shifted(WATER, 1.0, [-0.8, 0.4, 0.4]) + shifted(METHANOL, 5.0, [0.1, -0.6, 0.05, 0.05, 0.05, 0.35])
    bonds = [(0, 1, 1.0), (0, 2, 1.0), (3, 4, 1.0)] + [(3, k, 1.0) for k in (5, 6, 7)] + [(4, 8, 1.0)]
    return system_of(tmp_path, atoms, bonds, box=20.0)


def test_topology_of_two_waters(two_waters):
    before = two_waters.get_positions()
    topology = two_waters.to_openff()
    assert isinstance(topology, openff.toolkit.Topology)
    molecules = list(topology.molecules)
    assert [m.n_atoms for m in molecules] == [3, 3]
    charges = two_waters.get_charges()
    for k, mol in enumerate(molecules):
        rows = slice(3 * k, 3 * k + 3)
        assert np.allclose(mol.partial_charges.m_as(unit.elementary_charge), charges[rows])
        assert np.allclose(mol.conformers[0].m_as(unit.nanometer), 0.1 * before[rows])
        assert [a.symbol for a in mol.atoms] == ["O", "H", "H"]
    assert np.allclose(topology.box_vectors.m_as(unit.nanometer), 0.1 * np.array(two_waters.cell))
    assert np.array_equal(two_waters.get_positions(), before)


def test_topology_reads_back(two_waters):
    back = zorq.System.from_openff(two_waters.to_openff())
    assert back.n_atoms == 6
    assert np.allclose(back.get_positions(), two_waters.get_positions())
    assert np.allclose(back.get_charges(), two_waters.get_charges())
    assert np.allclose(back.cell, two_waters.cell)
    assert back.get_elements() == ["O", "H", "H", "O", "H", "H"]
    assert back.get_bonds() == [(0, 1, 1.0), (0, 2, 1.0), (3, 4, 1.0), (3, 5, 1.0)]
    info = [a.GetPDBResidueInfo() for a in back.to_rdkit().GetAtoms()]
    assert [i.GetResidueNumber() for i in info] == [1, 1, 1, 2, 2, 2]
    assert {i.GetResidueName() for i in info} == {"UNL"}


def test_molecule_reads_back_with_defaults():
    mol = openff.toolkit.Molecule.from_rdkit(Chem.AddHs(Chem.MolFromSmiles("[NH4+]")), allow_undefined_stereo=True)
    system = zorq.System.from_openff(mol)
    assert system.get_elements() == ["N", "H", "H", "H", "H"]
    assert np.array_equal(system.get_positions(), np.zeros((5, 3)))
    assert system.get_charges() == [0.0] * 5
    assert system.cell == [[100.0, 0.0, 0.0], [0.0, 100.0, 0.0], [0.0, 0.0, 100.0]]
    rd = system.to_rdkit()
    assert rd.GetAtomWithIdx(0).GetFormalCharge() == 1
    assert rd.GetAtomWithIdx(0).GetPDBResidueInfo().GetResidueName() == "UNL"


@pytest.fixture
def recorded(monkeypatch):
    """Records the force-field and interchange calls of the topology script."""
    calls = {}

    def force_field(*args, **kwargs):
        calls["force_field"] = (args, kwargs)
        return "force field object"

    def from_smirnoff(**kwargs):
        calls["from_smirnoff"] = kwargs
        return SimpleNamespace(box=None)

    monkeypatch.setattr(openff.toolkit, "ForceField", force_field)
    monkeypatch.setattr(openff.interchange.Interchange, "from_smirnoff", staticmethod(from_smirnoff))
    return calls


def kept_charges(calls):
    return [list(m.partial_charges.m_as(unit.elementary_charge)) for m in calls["from_smirnoff"]["charge_from_molecules"]]


def test_force_field_named_by_text(two_waters, recorded):
    interchange = two_waters.to_openff("my-field.offxml")
    assert recorded["force_field"] == (("my-field.offxml",), {"allow_cosmetic_attributes": True})
    call = recorded["from_smirnoff"]
    assert set(call) == {"topology", "force_field", "charge_from_molecules"}
    assert call["force_field"] == "force field object"
    assert [m.n_atoms for m in call["topology"].molecules] == [3, 3]
    assert kept_charges(recorded) == [pytest.approx([-0.8, 0.4, 0.4])]  # the second copy is not kept
    assert np.allclose(interchange.box.m_as(unit.nanometer), 0.1 * np.array(two_waters.cell))


def test_force_field_object_and_different_molecules(water_and_methanol, recorded):
    field = object()
    water_and_methanol.to_openff(forcefield=field)
    assert "force_field" not in recorded
    assert recorded["from_smirnoff"]["force_field"] is field
    assert kept_charges(recorded) == [pytest.approx([-0.8, 0.4, 0.4]), pytest.approx([0.1, -0.6, 0.05, 0.05, 0.05, 0.35])]


def test_without_force_field_a_topology_comes_back(two_waters, recorded):
    assert isinstance(two_waters.to_openff(None), openff.toolkit.Topology)
    assert recorded == {}


@pytest.mark.skipif(REAL_TOOLKIT, reason="the stand-in's force field assigns the given charges only")
def test_interchange_round_trip(two_waters):
    interchange = two_waters.to_openff("openff-2.0.0.offxml")
    back = zorq.System.from_openff(interchange)
    assert np.allclose(back.get_charges(), [-0.8, 0.4, 0.4] * 2)  # both copies charged like the first
    assert np.allclose(back.cell, two_waters.cell)


Key = namedtuple("Key", "atom_indices")


def test_interchange_like_objects():
    electrostatics = SimpleNamespace(
        key_map={Key((k,)): f"p{k}" for k in (1, 0)},
        potentials={f"p{k}": SimpleNamespace(parameters={"charge": unit.Quantity(q, unit.elementary_charge)}) for k, q in ((0, -0.5), (1, 0.5))},
    )
    obj = openff_like([("", [("Cl", -1, 9.0, (1.0, 2.0, 3.0)), ("H", 0, 9.0, (2.0, 2.0, 3.0))])], [(0, 1, None)], box_nm=np.eye(3))
    obj.collections = {"Electrostatics": electrostatics}
    obj.box = unit.Quantity(np.diag([2.0, 3.0, 4.0]), unit.nanometer)
    system = zorq.System.from_openff(obj)
    assert system.get_charges() == [-0.5, 0.5]
    assert system.cell == [[20.0, 0.0, 0.0], [0.0, 30.0, 0.0], [0.0, 0.0, 40.0]]
    assert system.get_bonds() == [(0, 1, 1.0)]
    assert np.allclose(system.get_positions(), [[1, 2, 3], [2, 2, 3]])

    del obj.box
    obj.topology.bonds[0].bond_order = 0
    electrostatics.key_map = {Key((1,)): "p1"}
    with pytest.raises(KeyError):
        zorq.System.from_openff(obj)
    del obj.collections
    system = zorq.System.from_openff(obj)
    assert system.get_charges() == [9.0, 9.0]
    assert system.cell == [[10.0, 0.0, 0.0], [0.0, 10.0, 0.0], [0.0, 0.0, 10.0]]
    assert system.get_bonds() == [(0, 1, 1.0)]


@pytest.mark.parametrize("obj", [5, "topology", SimpleNamespace(molecules=[])])
def test_unsupported_objects(obj):
    with pytest.raises(TypeError) as info:
        zorq.System.from_openff(obj)
    assert str(info.value) == "Unsupported type: " + str(type(obj))


@pytest.mark.parametrize(
    "change, error",
    [
        (lambda mol: setattr(mol.atoms[0], "symbol", 6), TypeError),
        (lambda mol: setattr(mol, "name", 5), TypeError),
        (lambda mol: setattr(mol, "conformers", [unit.Quantity(np.zeros((1, 2)), unit.angstrom)]), ValueError),
    ],
)
def test_read_back_values_of_the_wrong_kind(change, error):
    obj = openff_like([("X", [("C", 0, 0.0, (0.0, 0.0, 0.0))])])
    change(obj.topology.molecules[0])
    with pytest.raises(error):
        zorq.System.from_openff(obj)


@pytest.mark.parametrize(
    "bond, error, message",
    [
        ((0, -1, 1.0), OverflowError, None),
        ((0, 2, 1.0), ValueError, r"^Bond between atoms 0 and 2 names an atom that was not read \(2 atoms\)$"),
        ((5, 1, 1.0), ValueError, r"^Bond between atoms 5 and 1 names an atom that was not read \(2 atoms\)$"),
    ],
)
def test_bond_index_out_of_range_is_refused(bond, error, message):
    obj = openff_like([("X", [("C", 0, 0.0, (0.0, 0.0, 0.0)), ("H", 0, 0.0, (1.1, 0.0, 0.0))])], bonds=[(0, 1, 1.0), bond])
    with pytest.raises(error, match=message):
        zorq.System.from_openff(obj)


def test_missing_packages(two_waters, monkeypatch):
    monkeypatch.setitem(sys.modules, "openff.toolkit", None)
    with pytest.raises(ImportError, match="openff.toolkit"):
        two_waters.to_openff()
    with pytest.raises(ImportError, match="openff.toolkit"):
        zorq.System.from_openff(5)
    monkeypatch.setitem(sys.modules, "rdkit.Chem", None)
    with pytest.raises(ImportError, match="rdkit.Chem"):
        two_waters.to_openff()
