import collections
import os
import shutil

import numpy as np
import pytest

import zorq
from peers import AllChem, Chem, needs_rdkit
from system_fixtures import CallsBack, relaxation_report, use_openff

DATA = os.path.join(os.path.dirname(__file__), "..", "data")
WATER_MOL = os.path.join(DATA, "water_titled.mol")  # title WAT
METHANOL_MOL2 = os.path.join(DATA, "methanol_named.mol2")  # molecule name MEOH


def residue_names(mol):
    return {a.GetPDBResidueInfo().GetResidueName() for a in mol.to_rdkit().GetAtoms()}


def bond_lengths(mol):
    pos = mol.get_positions()
    return np.array([np.linalg.norm(pos[i] - pos[j]) for i, j, _ in mol.get_bonds()])


# ---- from_smiles ---------------------------------------------------------------

def test_from_smiles_default_name_and_charges_summing_to_formal_charge():
    ethanol = zorq.Molecule.from_smiles("CCO")
    assert ethanol.name == "MOL"
    assert ethanol.n_atoms == 9
    assert sum(ethanol.get_charges()) == pytest.approx(0.0, abs=1e-12)
    acetate = zorq.Molecule.from_smiles("CC(=O)[O-]", name="ACE")
    assert acetate.name == "ACE"
    assert sum(acetate.get_charges()) == pytest.approx(-1.0, abs=1e-12)


@pytest.mark.parametrize("smiles, reader_message", [
    ("C(", "expected an atom at position 2"),
    ("C1CC", "ring bond 1 opened at position 1 is never closed"),
])
def test_from_smiles_refused(smiles, reader_message):
    with pytest.raises(RuntimeError, match=r"^Failed to parse SMILES: Failed to") as info:
        zorq.Molecule.from_smiles(smiles)
    assert reader_message in str(info.value)


CROSS_CHECK_SMILES = [
    "CCO", "CC(=O)O", "c1ccccc1", "c1ccncc1", "c1ccoc1", "c1ccsc1", "Cc1ccccc1O", "C#N",
    "C=CC=C", "ClC(Cl)Cl", "FC(F)(F)C(=O)O", "CCN(CC)CC", "C1CCCCC1", "O=C=O", "CC(=O)[O-]",
    "C[N+](C)(C)C", "[NH4+]", "c1cc[nH]c1", "BrCCBr", "CS(=O)C",
]


@needs_rdkit
@pytest.mark.parametrize("smiles", CROSS_CHECK_SMILES)
def test_heavy_atom_graph_and_hydrogens_match_rdkit(smiles):
    mol = zorq.Molecule.from_smiles(smiles)
    ref = Chem.MolFromSmiles(smiles)
    elements = mol.get_elements()
    heavy = [k for k, e in enumerate(elements) if e != "H"]
    assert [elements[k] for k in heavy] == [a.GetSymbol() for a in ref.GetAtoms()]
    # Heavy atoms keep the SMILES order, so indices match RDKit's.
    ours = {(frozenset((i, j)), order) for i, j, order in mol.get_bonds() if i in heavy and j in heavy}
    theirs = {(frozenset((b.GetBeginAtomIdx(), b.GetEndAtomIdx())), b.GetBondTypeAsDouble()) for b in ref.GetBonds()}
    assert ours == theirs
    hydrogens = collections.Counter()
    for i, j, _ in mol.get_bonds():
        if elements[j] == "H":
            hydrogens[i] += 1
        if elements[i] == "H":
            hydrogens[j] += 1
    assert [hydrogens[k] for k in heavy] == [a.GetTotalNumHs() for a in ref.GetAtoms()]
    assert len(elements) == Chem.AddHs(ref).GetNumAtoms()


# ---- from_rdkit, to_rdkit ------------------------------------------------------------

@needs_rdkit
def test_from_rdkit_keeps_atoms_coordinates_and_names_residues():
    ref = Chem.AddHs(Chem.MolFromSmiles("CC(=O)O"))
    AllChem.EmbedMolecule(ref, randomSeed=7)
    mol = zorq.Molecule.from_rdkit(ref, name="ACE")
    assert mol.name == "ACE"
    assert mol.get_elements() == [a.GetSymbol() for a in ref.GetAtoms()]
    np.testing.assert_allclose(mol.get_positions(), ref.GetConformer().GetPositions())
    assert mol.get_charges() == [0.0] * ref.GetNumAtoms()
    assert residue_names(mol) == {"ACE"}
    assert zorq.Molecule.from_rdkit(ref).name == "MOL"


def test_from_rdkit_passes_the_packages_own_error():
    with pytest.raises(AttributeError):
        zorq.Molecule.from_rdkit(42)


@needs_rdkit
def test_to_rdkit_gives_the_same_molecule():
    mol = zorq.Molecule.from_smiles("Oc1ccccc1C(=O)O")
    rd = mol.to_rdkit()
    assert Chem.MolToSmiles(Chem.RemoveHs(rd)) == Chem.MolToSmiles(Chem.MolFromSmiles("Oc1ccccc1C(=O)O"))
    np.testing.assert_allclose(rd.GetConformer().GetPositions(), mol.get_positions())


@needs_rdkit
def test_openff_round_trip_without_cell():
    use_openff()
    mol = zorq.Molecule.from_smiles("CCO", name="ETH")
    topology = mol.to_openff()
    assert topology.box_vectors is None
    back = zorq.Molecule.from_openff(topology)
    assert back.name == "MOL"
    assert (back.get_elements(), back.get_bonds()) == (mol.get_elements(), mol.get_bonds())
    np.testing.assert_allclose(back.get_positions(), mol.get_positions(), atol=1e-12)
    np.testing.assert_allclose(back.get_charges(), mol.get_charges(), atol=1e-12)


# ---- from_file, to_file ----------------------------------------------------------------

@needs_rdkit
def test_from_file_reads_mol_and_mol2_with_the_default_name(tmp_path):
    water = zorq.Molecule.from_file(WATER_MOL)
    assert (water.name, water.get_elements()) == ("MOL", ["O", "H", "H"])
    np.testing.assert_allclose(water.get_positions()[1], [0.0, 0.7572, -0.4692])
    assert water.get_bonds() == [(0, 1, 1.0), (0, 2, 1.0)]
    assert residue_names(water) == {"WAT"}
    assert water.get_charges() == [0.0, 0.0, 0.0]

    upper = tmp_path / "METHANOL.MOL2"
    shutil.copy(METHANOL_MOL2, upper)
    methanol = zorq.Molecule.from_file(str(upper), name="MeOH")
    assert (methanol.name, methanol.n_atoms) == ("MeOH", 6)
    assert residue_names(methanol) == {"MEOH"}

    other = tmp_path / "water.txt"
    shutil.copy(WATER_MOL, other)
    assert zorq.Molecule.from_file(str(other), format="MOL").get_elements() == ["O", "H", "H"]


@pytest.mark.parametrize("name, content, fmt, error, message", [
    ("w.sdf", "x", None, ValueError, "Unsupported file format: sdf"),
    ("noext", "x", None, ValueError, "Unsupported file format: "),
    ("w.mol", "x", "PDB", ValueError, "Unsupported file format: pdb"),
    ("missing.xyz", None, None, OSError, "Failed to read file: No such file or directory (os error 2)"),
    ("bad.mol", "title\n\n\n  1\n", None, RuntimeError, "Failed to parse MOL: "),
    ("bad.mol2", "@<TRIPOS>ATOM\n 1 C 0.0 zero 0.0 C\n", None, RuntimeError, "Failed to parse MOL2: "),
])
def test_from_file_refused(tmp_path, name, content, fmt, error, message):
    path = tmp_path / name
    if content is not None:
        path.write_text(content)
    with pytest.raises(error) as info:
        zorq.Molecule.from_file(str(path), format=fmt)
    assert str(info.value).startswith(message)
    if message.endswith(": ") and error is ValueError:
        assert str(info.value) == message


@needs_rdkit
def test_to_file_mol_is_titled_and_reads_back(tmp_path):
    mol = zorq.Molecule.from_smiles("CC(=O)O", name="ACETIC")
    path = tmp_path / "out.MOL"
    mol.to_file(str(path))
    assert path.read_text().splitlines()[0] == "ACETIC"
    ref = Chem.MolFromMolFile(str(path), removeHs=False)
    assert [a.GetSymbol() for a in ref.GetAtoms()] == mol.get_elements()
    np.testing.assert_allclose(ref.GetConformer().GetPositions(), mol.get_positions(), atol=1e-4)


@needs_rdkit
def test_to_file_mol2_has_no_cell_and_reads_back(tmp_path):
    mol = zorq.Molecule.from_smiles("c1ccccc1", name="BENZENE")
    path = tmp_path / "benzene.mol2"
    mol.to_file(str(path))
    text = path.read_text()
    assert "@<TRIPOS>CRYSIN" not in text
    assert "BENZENE" not in text  # the name titles MOL files only
    ref = Chem.MolFromMol2File(str(path), removeHs=False)
    assert ref.GetNumAtoms() == 12
    np.testing.assert_allclose(ref.GetConformer().GetPositions(), mol.get_positions(), atol=1e-4)
    again = zorq.Molecule.from_file(str(path))
    assert again.get_bonds() == mol.get_bonds()


@pytest.mark.parametrize("name", ["out.pdb", "noext", ".mol"])
def test_to_file_refuses_other_extensions(tmp_path, name):
    with pytest.raises(ValueError, match=r"^Supported formats for Molecule.to_file: \.mol, \.mol2$"):
        zorq.Molecule.from_smiles("C").to_file(str(tmp_path / name))
    assert not (tmp_path / name).exists()


@pytest.mark.parametrize("ext, prefix", [("mol", "Failed to write MOL: "), ("mol2", "Failed to write MOL2: ")])
def test_to_file_write_failure(tmp_path, ext, prefix):
    with pytest.raises(OSError) as info:
        zorq.Molecule.from_smiles("C").to_file(str(tmp_path / "no_such_dir" / f"m.{ext}"))
    assert str(info.value) == prefix + "No such file or directory (os error 2)"


# ---- from_polymer ----------------------------------------------------------------

@needs_rdkit
def test_polyethylene_of_degree_ten():
    monomer = zorq.Molecule.from_smiles("*CC*", name="PE")
    chain = zorq.Molecule.from_polymer(monomer, 10)
    assert chain.name == "PE_10"
    assert chain.n_atoms == 62  # C20H42
    rd = chain.to_rdkit()
    assert Chem.MolToSmiles(Chem.RemoveHs(rd)) == "C" * 20
    residues = collections.Counter(a.GetPDBResidueInfo().GetResidueNumber() for a in rd.GetAtoms())
    # Each monomer keeps CH2CH2; the two ends also keep a capping hydrogen.
    assert residues == {1: 7, **{k: 6 for k in range(2, 10)}, 10: 7}
    carbons = collections.Counter(a.GetPDBResidueInfo().GetResidueNumber() for a in rd.GetAtoms() if a.GetSymbol() == "C")
    assert set(carbons.values()) == {2}
    assert sum(chain.get_charges()) == pytest.approx(0.0, abs=1e-9)
    assert bond_lengths(chain).max() < 1.7
    assert monomer.n_atoms == 8


def side_group_signs(chain):
    """Handedness of each inner CH of a polypropylene chain: the sign of the
    triple product of (previous backbone C, next backbone C, methyl C)."""
    rd = chain.to_rdkit()
    pos = chain.get_positions()
    residue = [a.GetPDBResidueInfo().GetResidueNumber() for a in rd.GetAtoms()]
    signs = {}
    for atom in rd.GetAtoms():
        carbons = [n.GetIdx() for n in atom.GetNeighbors() if n.GetSymbol() == "C"]
        if atom.GetSymbol() != "C" or len(carbons) != 3:
            continue
        res = residue[atom.GetIdx()]
        methyl = [c for c in carbons if residue[c] == res and rd.GetAtomWithIdx(c).GetDegree() == 4
                  and sum(n.GetSymbol() == "H" for n in rd.GetAtomWithIdx(c).GetNeighbors()) == 3]
        prev = [c for c in carbons if residue[c] == res and c not in methyl]
        nxt = [c for c in carbons if residue[c] == res + 1]
        if len(methyl) != 1 or len(prev) != 1 or len(nxt) != 1:
            continue
        c = pos[atom.GetIdx()]
        signs[res] = np.sign(np.linalg.det(np.array([pos[prev[0]] - c, pos[nxt[0]] - c, pos[methyl[0]] - c])))
    return [signs[k] for k in sorted(signs)]


@needs_rdkit
@pytest.mark.parametrize("tacticity, pattern", [
    ("isotactic", "constant"),
    (None, "constant"),
    ("Syndiotactic", "constant"),  # not a tacticity text: none
    ("syndiotactic", "alternating"),
])
def test_tacticity_of_polypropylene(tacticity, pattern):
    monomer = zorq.Molecule.from_smiles("*CC(C)*", name="PP")
    signs = side_group_signs(zorq.Molecule.from_polymer(monomer, 10, tacticity=tacticity))
    assert len(signs) == 8
    if pattern == "constant":
        assert len(set(signs)) == 1
    else:
        assert all(a == -b for a, b in zip(signs, signs[1:]))


@needs_rdkit
def test_atactic_polypropylene_is_random():
    monomer = zorq.Molecule.from_smiles("*CC(C)*", name="PP")
    first = side_group_signs(zorq.Molecule.from_polymer(monomer, 20, tacticity="atactic"))
    second = side_group_signs(zorq.Molecule.from_polymer(monomer, 20, tacticity="atactic"))
    assert len(first) == 18
    for signs in (first, second):
        assert len(set(signs)) == 2
        assert not all(a == -b for a, b in zip(signs, signs[1:]))
    assert first != second


@needs_rdkit
def test_from_polymer_ends():
    ethane = zorq.Molecule.from_smiles("CC", name="E")
    # Both ends given: no resolution, no leaving atoms, so nothing is removed.
    joined = zorq.Molecule.from_polymer(ethane, 3, head=0, tail=1, name="chain")
    assert (joined.name, joined.n_atoms) == ("chain", 24)
    # Only head given: tail and both leaving hydrogens come from the resolution.
    resolved = zorq.Molecule.from_polymer(ethane, 3, head=0)
    assert resolved.n_atoms == 20  # C6H14
    assert Chem.MolToSmiles(Chem.RemoveHs(resolved.to_rdkit())) == "CCCCCC"
    empty = zorq.Molecule.from_polymer(ethane, 0)
    assert (empty.name, empty.n_atoms, empty.get_positions().shape) == ("E_0", 0, (0, 3))
    assert empty.get_bonds() == [] and empty.get_charges() == []


@pytest.mark.parametrize("smiles, kwargs, message", [
    ("[H][H]", {}, "Failed to resolve polymer indices: No heavy atoms found in template"),
    ("CC", {"head": 5}, "Failed to resolve polymer indices: Head/Tail index out of bounds. Found 2 heavy atoms."),
    ("CC", {"head": 0, "tail": 8}, "Failed to generate polymer chain: "),
])
def test_from_polymer_refused(smiles, kwargs, message):
    with pytest.raises(RuntimeError) as info:
        zorq.Molecule.from_polymer(zorq.Molecule.from_smiles(smiles), 3, **kwargs)
    assert str(info.value).startswith(message)


def test_from_polymer_argument_kinds():
    with pytest.raises(TypeError, match=r"^argument 'monomer': 'str' object cannot be converted to 'Molecule'$"):
        zorq.Molecule.from_polymer("CC", 3)
    with pytest.raises(OverflowError):
        zorq.Molecule.from_polymer(zorq.Molecule.from_smiles("CC"), -1)


# ---- relax, charges, properties -----------------------------------------------------------

@needs_rdkit
def test_relax_restores_a_stretched_bond_and_keeps_the_molecule_whole(capfd):
    ref = Chem.AddHs(Chem.MolFromSmiles("CC"))
    AllChem.EmbedMolecule(ref, randomSeed=3)
    conf = ref.GetConformer()
    pos = conf.GetPositions()
    axis = (pos[1] - pos[0]) / np.linalg.norm(pos[1] - pos[0])
    # Move the second methyl group 0.6 Å outwards, and the whole molecule
    # across the corner of the relaxation box.
    for a in ref.GetAtoms():
        p = pos[a.GetIdx()] - 0.3
        if a.GetIdx() == 1 or (a.GetSymbol() == "H" and a.GetNeighbors()[0].GetIdx() == 1):
            p = p + 0.6 * axis
        conf.SetAtomPosition(a.GetIdx(), p.tolist())
    mol = zorq.Molecule.from_rdkit(ref)
    mol.assign_partial_charges()
    before = (mol.get_elements(), mol.get_bonds(), mol.get_charges())
    mol.relax(steps=3000, threshold=1e-3, verbose=False)
    assert capfd.readouterr().out == ""
    assert (mol.get_elements(), mol.get_bonds(), mol.get_charges()) == before
    # Back from 2.1 Å to near the natural UFF length of C_3-C_3, 0.757 +
    # 0.757 Å (the scaled 1-3 van der Waals pairs lengthen it a little).
    cc = np.linalg.norm(mol.get_positions()[0] - mol.get_positions()[1])
    assert 1.48 < cc < 1.58
    assert bond_lengths(mol).max() < 1.6


def mol2_atom_numbers(path):
    lines = path.read_text().splitlines()
    start = lines.index("@<TRIPOS>ATOM") + 1
    end = lines.index("@<TRIPOS>BOND")
    return [int(line.split()[0]) for line in lines[start:end]]


def test_relax_numbers_the_atoms_in_order(tmp_path):
    # Atom numbers out of order in the file; bonds name atoms by position.
    source = tmp_path / "water.mol2"
    source.write_text(
        "@<TRIPOS>MOLECULE\nWAT\n 3 2 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
        "      3 O     0.0000  0.0000  0.0000 O.3  1 WAT  0.0\n"
        "      1 H1    0.9572  0.0000  0.0000 H    1 WAT  0.0\n"
        "      2 H2   -0.2400  0.9266  0.0000 H    1 WAT  0.0\n"
        "@<TRIPOS>BOND\n     1     1     2    1\n     2     1     3    1\n")
    mol = zorq.Molecule.from_file(str(source))
    before, after = tmp_path / "before.mol2", tmp_path / "after.mol2"
    mol.to_file(str(before))
    mol.relax(steps=10, verbose=False)
    mol.to_file(str(after))
    assert mol2_atom_numbers(before) == [3, 1, 2]
    assert mol2_atom_numbers(after) == [1, 2, 3]
    assert mol.get_elements() == ["O", "H", "H"]


def carbon_bond_lengths(mol):
    elements, pos = mol.get_elements(), mol.get_positions()
    return np.array([np.linalg.norm(pos[i] - pos[j]) for i, j, _ in mol.get_bonds()
                     if elements[i] == elements[j] == "C"])


def test_a_grown_polypropylene_chain_relaxes_downhill(capfd):
    # Twenty propylene units once grew as a straight rod whose joints made
    # 180° angles: the relaxation stalled with large forces while its C-C
    # bonds lengthened (longest 1.75 Å; C_3-C_3 rests at 1.514 Å).
    chain = zorq.Molecule.from_polymer(zorq.Molecule.from_smiles("*CC(C)*"), 20)
    before = carbon_bond_lengths(chain)
    assert len(before) == 59
    capfd.readouterr()
    chain.relax(steps=2000)
    first, final, reason = relaxation_report(capfd.readouterr().out)
    after = carbon_bond_lengths(chain)
    assert final <= first
    assert reason in ("Fmax-Conv", "FRMS-Conv")
    assert after.mean() < before.mean() + 1e-3
    assert after.max() < 1.6


def test_a_long_alkane_relaxes_to_the_template_threshold(capfd):
    # C20H42 to 0.1 kcal/mol/Å, the threshold of the template preparation:
    # its stiffest bond vibrations once outran the growing time step, and the
    # forces swung between 1 and 35 without end.
    mol = zorq.Molecule.from_smiles("C" * 20)
    capfd.readouterr()
    mol.relax(steps=2000, threshold=0.1)
    first, final, reason = relaxation_report(capfd.readouterr().out)
    assert reason in ("Fmax-Conv", "FRMS-Conv")
    assert final <= first


def test_relax_prints_its_report_when_verbose(capfd):
    zorq.Molecule.from_smiles("CO").relax(steps=5)
    assert capfd.readouterr().out != ""


@pytest.mark.parametrize("kwargs, error", [
    ({"verbose": None}, TypeError),
    ({"steps": -1}, OverflowError),
    ({"steps": 2**32}, OverflowError),
    ({"threshold": "x"}, TypeError),
    ({"unknown": 1}, TypeError),
])
def test_relax_argument_kinds(kwargs, error):
    with pytest.raises(error):
        zorq.Molecule.from_smiles("C").relax(**kwargs)


def test_assign_partial_charges_overwrites_charges():
    mol = zorq.Molecule.from_file(WATER_MOL)
    mol.assign_partial_charges()
    q = mol.get_charges()
    assert q[0] < 0 < q[1] and q[1] == pytest.approx(q[2])
    assert sum(q) == pytest.approx(0.0, abs=1e-12)


def test_properties_are_read_only_and_results_are_copies():
    mol = zorq.Molecule.from_smiles("O", name="W")
    for attr in ("n_atoms", "name"):
        with pytest.raises(AttributeError):
            setattr(mol, attr, 1)
    pos = mol.get_positions()
    assert pos.dtype == np.float64 and pos.shape == (3, 3)
    pos[:] = 0.0
    assert np.abs(mol.get_positions()).sum() > 0.0
    assert all(isinstance(b, tuple) and isinstance(b[2], float) for b in mol.get_bonds())


def test_method_signatures():
    assert zorq.Molecule.relax.__text_signature__ == (
        "($self, steps=None, threshold=None, verbose=True, num_threads=0, cutoff=6.0, history_size=10)")
    assert zorq.Molecule.from_polymer.__text_signature__ == (
        "(monomer, degree, head=None, tail=None, h_leaving=None, t_leaving=None, tacticity=None, name=None)")
    assert zorq.Molecule.to_openff.__text_signature__ == "($self, forcefield=None)"


# ---- borrow flag ----------------------------------------------------------------------------

def test_borrow_conflicts():
    mol = zorq.Molecule.from_smiles("CC")
    # relax holds the molecule exclusively while it converts its arguments.
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        mol.relax(steps=CallsBack(1, mol.get_elements))
    # from_polymer holds its monomer shared for the whole call.
    with pytest.raises(RuntimeError, match="^Already borrowed$"):
        zorq.Molecule.from_polymer(mol, CallsBack(2, mol.assign_partial_charges))
    shared = zorq.Molecule.from_polymer(mol, CallsBack(2, mol.get_positions))
    assert shared.n_atoms == 14
    mol.relax(steps=1, verbose=False)  # every hold was released
