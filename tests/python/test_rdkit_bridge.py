import sys

import numpy as np
import pytest

import __main__
import zorq
from peers import AllChem, Chem
from system_fixtures import openff_like, system_of, use_openff

pytest.importorskip("rdkit", reason="RDKit is not installed for this interpreter")
use_openff()  # systems with formal charges and residue numbers are read from OpenFF-like records

RING = [(1.39 * np.cos(k * np.pi / 3), 1.39 * np.sin(k * np.pi / 3), 0.0) for k in range(6)]


def charged_system():
    """Three one-molecule residues: formal charges -1.7, 0.7 and 1 on the
    oxygen, nitrogen and sodium; residue names in lower case."""
    return zorq.System.from_openff(
        openff_like(
            [
                ("wat", [("O", -1.7, -0.8, (0.0, 0.0, 0.0)), ("H", 0.0, 0.4, (0.96, 0.0, 0.0))]),
                ("straße", [("N", 0.7, 0.1, (3.0, 0.0, 0.0))]),
                ("ion", [("Na", 1.0, 1.0, (6.0, 0.0, 0.0))]),
            ],
            bonds=[(0, 1, 1)],
        )
    )


def test_atoms_become_rdkit_atoms():
    mol = charged_system().to_rdkit()
    assert isinstance(mol, Chem.RWMol)
    assert [a.GetSymbol() for a in mol.GetAtoms()] == ["O", "H", "N", "Na"]
    assert [a.GetFormalCharge() for a in mol.GetAtoms()] == [-1, 0, 0, 1]
    assert all(a.GetNoImplicit() and a.GetNumExplicitHs() == 0 for a in mol.GetAtoms())
    info = [a.GetPDBResidueInfo() for a in mol.GetAtoms()]
    assert [i.GetResidueName() for i in info] == ["WAT", "WAT", "STRASSE", "ION"]
    assert [i.GetResidueNumber() for i in info] == [1, 1, 2, 3]
    assert [i.GetName() for i in info] == ["O", "H", "N", "Na"]
    assert mol.GetNumConformers() == 1
    assert np.allclose(mol.GetConformer().GetPositions(), [[0, 0, 0], [0.96, 0, 0], [3, 0, 0], [6, 0, 0]])


def test_empty_residue_name_and_number_zero(tmp_path):
    path = tmp_path / "nameless.mol2"
    path.write_text("@<TRIPOS>ATOM\n1 C1 0.0 0.0 0.0 C 1 X 0.0\n2 O1 1.2 0.0 0.0 O 1 X 0.0\n@<TRIPOS>BOND\n1 1 2 2\n")
    mol = zorq.System.from_file(str(path)).to_rdkit()
    info = mol.GetAtomWithIdx(0).GetPDBResidueInfo()
    assert (info.GetResidueName(), info.GetResidueNumber()) == ("RES", 1)
    assert mol.GetBondWithIdx(0).GetBondType() == Chem.BondType.DOUBLE


def test_bond_orders_become_rdkit_bond_types():
    ring = [("C", 0.0, 0.0, p) for p in RING] + [("H", 0.0, 0.0, (2.5 * x, 2.5 * y, 0.0)) for x, y, _ in RING]
    chain = [("C", 0.0, 0.0, (0.0, 5.0 + 1.3 * k, 0.0)) for k in range(4)] + [("N", 0.0, 0.0, (0.0, 10.5, 0.0))]
    orders = [1.5, 1.5, 1.45, 1.5, 1.5, 1.55]
    bonds = [(k, (k + 1) % 6, o) for k, o in enumerate(orders)] + [(k, k + 6, 1.0) for k in range(6)]
    bonds += [(12, 13, 2.0), (13, 14, 2.5), (14, 15, 1.0), (15, 16, 3.0)]
    system = zorq.System.from_openff(openff_like([("MOL", ring + chain)], bonds))
    mol = system.to_rdkit()
    types = [b.GetBondType() for b in mol.GetBonds()]
    assert types[:6] == [Chem.BondType.AROMATIC] * 6
    assert types[6:12] == [Chem.BondType.SINGLE] * 6
    assert types[12:] == [Chem.BondType.DOUBLE, Chem.BondType.SINGLE, Chem.BondType.SINGLE, Chem.BondType.TRIPLE]
    assert [(b.GetBeginAtomIdx(), b.GetEndAtomIdx()) for b in mol.GetBonds()] == [(i, j) for i, j, _ in bonds]


def test_round_trip_through_rdkit_keeps_the_molecule():
    mol = Chem.AddHs(Chem.MolFromSmiles("Oc1ccc(cc1)C#N"))
    AllChem.EmbedMolecule(mol, randomSeed=7)
    system = zorq.from_rdkit(mol)
    back = system.to_rdkit()
    assert Chem.MolToSmiles(Chem.RemoveHs(back)) == Chem.MolToSmiles(Chem.RemoveHs(mol))
    assert [a.GetSymbol() for a in back.GetAtoms()] == [a.GetSymbol() for a in mol.GetAtoms()]
    assert [b.GetBondTypeAsDouble() for b in back.GetBonds()] == [b.GetBondTypeAsDouble() for b in mol.GetBonds()]
    assert np.allclose(back.GetConformer().GetPositions(), mol.GetConformer().GetPositions())
    again = zorq.from_rdkit(back)
    assert again.get_bonds() == system.get_bonds()
    assert np.allclose(again.get_positions(), system.get_positions(), rtol=0, atol=1e-12)


def test_to_rdkit_joins_molecules_on_a_copy(tmp_path):
    system = system_of(tmp_path, [("C", 9.6, 5.0, 5.0), ("O", 0.8, 5.0, 5.0)], [(0, 1, 2.0)], box=10.0)
    before = system.get_positions()
    mol = system.to_rdkit()
    assert np.allclose(mol.GetConformer().GetPositions()[1], [10.8, 5.0, 5.0])
    assert np.array_equal(system.get_positions(), before)


def test_to_rdkit_leaves_main_namespace_alone(tmp_path):
    before = dict(vars(__main__))
    system_of(tmp_path, [("C", 0.0, 0.0, 0.0), ("O", 1.2, 0.0, 0.0)], [(0, 1, 2.0)]).to_rdkit()
    assert set(vars(__main__)) - set(before) <= {"__builtins__"}
    assert all(vars(__main__)[k] is v for k, v in before.items())


def test_errors_of_rdkit_pass_unchanged(tmp_path, monkeypatch):
    unknown = system_of(tmp_path, [("Xx", 0.0, 0.0, 0.0)])
    with pytest.raises(RuntimeError, match="Element 'Xx' not found"):
        unknown.to_rdkit()
    monkeypatch.setitem(sys.modules, "rdkit.Chem", None)
    with pytest.raises(ImportError, match="rdkit.Chem"):
        system_of(tmp_path, [("C", 0.0, 0.0, 0.0)]).to_rdkit()


class FakeMol:
    """Answers the calls made when reading a molecule, with chosen results."""

    def __init__(self, positions, symbols, bonds=(), atoms_error=None):
        self.positions, self.symbols, self.bonds, self.atoms_error = positions, symbols, bonds, atoms_error

    def GetConformer(self):
        return self

    def GetPositions(self):
        return self.positions

    def GetAtoms(self):
        if self.atoms_error:
            raise self.atoms_error
        return [type("A", (), {"GetSymbol": lambda _, s=s: s})() for s in self.symbols]

    def GetBonds(self):
        methods = lambda i, j, o: {"GetBeginAtomIdx": lambda _: i, "GetEndAtomIdx": lambda _: j, "GetBondTypeAsDouble": lambda _: o}
        return [type("B", (), methods(*b))() for b in self.bonds]


@pytest.mark.parametrize(
    "mol, error, message",
    [
        (FakeMol(np.zeros((2, 2)), ["C", "C"]), ValueError, "^Conformer positions have 2 columns; 3 are needed$"),
        (FakeMol(np.zeros((3, 3)), ["C", "C"]), ValueError, "^The conformer has 3 positions but the molecule only 2 atoms$"),
        (FakeMol([[0.0, 0.0, 0.0]], ["C"]), TypeError, "two-dimensional float64 array"),
        (FakeMol(np.zeros(3), ["C"]), TypeError, "two-dimensional float64 array"),
        (FakeMol(np.zeros((1, 3)), ["C"], atoms_error=KeyError("boom")), KeyError, "boom"),
        (FakeMol(np.zeros((1, 3)), [6]), TypeError, None),
        (FakeMol(np.zeros((2, 3)), ["C", "C"], [(0, -1, 1.0)]), OverflowError, None),
        (FakeMol(np.zeros((2, 3)), ["C", "C"], [(0, 1, "one")]), TypeError, None),
        (FakeMol(np.zeros((2, 3)), ["C", "C", "O"], [(0, 2, 1.0)]), ValueError, r"^Bond between atoms 0 and 2 names an atom that was not read \(2 atoms\)$"),
    ],
)
def test_reading_a_malformed_molecule_is_refused(mol, error, message):
    with pytest.raises(error, match=message):
        zorq.from_rdkit(mol)


def test_reading_uses_the_conformer_rows():
    positions = np.arange(12.0).reshape(3, 4)[:, ::-1]  # extra column, not contiguous
    system = zorq.from_rdkit(FakeMol(positions, ["C", "N", "O", "S"], [(0, 2, 1.5)]))
    assert system.get_elements() == ["C", "N", "O"]
    assert np.array_equal(system.get_positions(), positions[:, :3])
    assert system.get_bonds() == [(0, 2, 1.5)]
