"""Templates from SMILES of cages and fused rings, over repeated tries:
no bond through a ring, no bond far beyond its UFF rest length, and an
RDKit UFF minimisation from the template's coordinates lands near RDKit's
own minimum of the same stereoisomer (a tangle stays hundreds of kcal/mol
above it). Also a large natural product, whose strained conformers pass
every other test, a large ring, and a dendrimer too crowded to shape
without tearing a bond."""

import re

import numpy as np
import pytest

import zorq
from peers import AllChem, Chem, needs_rdkit
from system_fixtures import crosses_triangle

pytestmark = needs_rdkit

CASES = {
    "adamantane": "C1C2CC3CC1CC(C2)C3",
    "cubane": "C12C3C4C1C5C2C3C45",
    "memantine": "CC12CC3CC(C)(C1)CC(N)(C3)C2",
    "testosterone": "C[C@]12CC[C@H]3[C@@H](CCC4=CC(=O)CC[C@]34C)[C@@H]1CC[C@@H]2O",
    "estradiol": "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O",
    "codeine": "COc1ccc2C[C@H]3N(C)CC[C@@]45[C@@H](Oc1c24)[C@@H](O)C=C[C@@H]35",
}
TRIES = 8
ENERGY_MARGIN = 50.0  # kcal/mol
# One in three of its templates sat 100-150 kcal/mol above RDKit's minimum
# when the first sound shaping was kept.
DOCETAXEL = (
    "CC1=C2[C@@H](C(=O)[C@@]3([C@H](C[C@@H]4[C@]([C@H]3[C@@H]([C@@](C2(C)C)(C[C@@H]1OC(=O)[C@@H]([C@H]"
    "(C5=CC=CC=C5)NC(=O)OC(C)(C)C)O)O)OC(=O)C6=CC=CC=C6)(CO4)OC(=O)C)O)C)O"
)
STRAIN_TRIES = 5


def threaded_bonds(mol, pos):
    count = 0
    for ring in Chem.GetSymmSSSR(mol):
        ring = list(ring)
        corners = pos[ring]
        centre = corners.mean(axis=0)
        for bond in mol.GetBonds():
            i, j = bond.GetBeginAtomIdx(), bond.GetEndAtomIdx()
            if i in ring or j in ring:
                continue
            if any(
                crosses_triangle(pos[i], pos[j], centre, corners[k], corners[(k + 1) % len(ring)])
                for k in range(len(ring))
            ):
                count += 1
    return count


def minimised_energy(mol, conf_id):
    ff = AllChem.UFFGetMoleculeForceField(mol, confId=conf_id)
    ff.Minimize(maxIts=5000)
    return ff.CalcEnergy()


_reference = {}


def reference_energy(isomeric_smiles):
    if isomeric_smiles not in _reference:
        mol = Chem.AddHs(Chem.MolFromSmiles(isomeric_smiles))
        ids = AllChem.EmbedMultipleConfs(mol, 3, randomSeed=7)
        # A stereoisomer that RDKit cannot embed at all is held by no sound
        # template: nothing lies below it.
        _reference[isomeric_smiles] = min((minimised_energy(mol, c) for c in ids), default=-np.inf)
    return _reference[isomeric_smiles]


def energy_gap(mol, pos):
    """How far RDKit's UFF minimum from these positions lies above RDKit's
    own minimum of the same stereoisomer, kcal/mol. The template's
    stereoisomer is the one to compare with: the builder does not read
    chirality from the text."""
    placed = Chem.Mol(mol)
    placed.RemoveAllConformers()
    conf = Chem.Conformer(mol.GetNumAtoms())
    for k, p in enumerate(pos):
        conf.SetAtomPosition(k, p.tolist())
    conf_id = placed.AddConformer(conf, assignId=True)
    Chem.AssignStereochemistryFrom3D(placed, confId=conf_id)
    isomer = Chem.MolToSmiles(Chem.RemoveHs(placed))
    return minimised_energy(placed, conf_id) - reference_energy(isomer)


def rest_lengths(mol):
    return np.array(
        [AllChem.GetUFFBondStretchParams(mol, b.GetBeginAtomIdx(), b.GetEndAtomIdx())[1] for b in mol.GetBonds()]
    )


def template_positions(smiles, mol):
    """The template's positions, after checking that it holds RDKit's atoms
    in RDKit's order and RDKit's bonds, so that RDKit's rings and force
    field apply to its coordinates as they are."""
    molecule = zorq.Molecule.from_smiles(smiles)
    assert molecule.get_elements() == [a.GetSymbol() for a in mol.GetAtoms()]
    rdkit_bonds = {frozenset((b.GetBeginAtomIdx(), b.GetEndAtomIdx())) for b in mol.GetBonds()}
    assert {frozenset((int(i), int(j))) for i, j, *_ in molecule.get_bonds()} == rdkit_bonds
    return np.asarray(molecule.get_positions())


def stretch(mol, pos, rest):
    """The largest ratio of a bond's length to its UFF rest length."""
    lengths = np.array([np.linalg.norm(pos[b.GetBeginAtomIdx()] - pos[b.GetEndAtomIdx()]) for b in mol.GetBonds()])
    return (lengths / rest).max()


def assert_sound(name, smiles, tries):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    rest = rest_lengths(mol)
    for attempt in range(tries):
        pos = template_positions(smiles, mol)
        assert stretch(mol, pos, rest) < 1.2, (name, attempt)
        assert threaded_bonds(mol, pos) == 0, (name, attempt)
        gap = energy_gap(mol, pos)
        assert gap < ENERGY_MARGIN, (name, attempt, gap)


@pytest.mark.parametrize("name", CASES)
def test_templates_of_cages_and_fused_rings_are_untangled(name):
    assert_sound(name, CASES[name], TRIES)


def test_large_natural_product_comes_out_unstrained():
    assert_sound("docetaxel", DOCETAXEL, STRAIN_TRIES)


def test_ring_of_a_thousand_carbons_comes_out_sound():
    # The straight-line start leaves the closing bond tens of Å long; laid
    # out by classical scaling alone, every fresh start kept every bond
    # beyond 1.2 times its rest length, and the 75 Å bond came back.
    smiles = "C1" + "C" * 998 + "C1"
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    assert stretch(mol, template_positions(smiles, mol), rest_lengths(mol)) < 1.2


TORN = re.compile(
    r"Cannot shape '(.*)' without tearing a bond: at best, atoms (\d+) \((\w+)\) and (\d+) \((\w+)\) stay "
    r"([\d.]+) Å apart, ([\d.]+) times their bond's rest length of ([\d.]+) Å$"
)


def check_torn_bond(message, prefix, name, mol):
    assert message.startswith(prefix)
    found = TORN.fullmatch(message[len(prefix):])
    assert found, message
    assert found[1] == name
    i, j = int(found[2]), int(found[4])
    bond = mol.GetBondBetweenAtoms(i, j)
    assert bond is not None
    assert (found[3], found[5]) == (mol.GetAtomWithIdx(i).GetSymbol(), mol.GetAtomWithIdx(j).GetSymbol())
    length, ratio, rest = (float(found[k]) for k in (6, 7, 8))
    assert rest == pytest.approx(AllChem.GetUFFBondStretchParams(mol, i, j)[1], abs=0.0006)
    assert ratio >= 1.5
    assert length == pytest.approx(ratio * rest, abs=0.003)


def test_dendrimer_too_crowded_for_its_bonds_is_refused():
    # 121 carbons, each branching in three: its best shapings hold C-C
    # bonds at 1.9 times their rest length. (The 255-carbon dendrimer that
    # branches in two, which RDKit cannot embed, is refused too, but only
    # just: its UFF minimum holds C-C bonds at 1.505 times their rest
    # length.) They used to come back with bonds of 3.8 and 48 Å.
    smiles = "C"
    for _ in range(4):
        smiles = f"C({smiles})({smiles})({smiles})"
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    with pytest.raises(RuntimeError) as raised:
        zorq.Molecule.from_smiles(smiles)
    check_torn_bond(str(raised.value), "Failed to parse SMILES: ", smiles, mol)

    # A template the builder is given, prepared at each build.
    builder = zorq.Builder([60, 60, 60])
    builder.add_template(
        "D",
        elements=[a.GetSymbol() for a in mol.GetAtoms()],
        positions=np.array([[1.5 * k, 0.1 * (k % 3), 0.1 * (k % 5)] for k in range(mol.GetNumAtoms())]),
        bonds=[(b.GetBeginAtomIdx(), b.GetEndAtomIdx(), 1.0) for b in mol.GetBonds()],
    )
    builder.add_molecule_smiles("D", 1)
    with pytest.raises(RuntimeError) as raised:
        builder.build()
    check_torn_bond(str(raised.value), "Build failed: ", "D", mol)
