"""Templates from SMILES of cages and fused rings, over repeated tries:
no bond through a ring, no bond far beyond its UFF rest length, and an
RDKit UFF minimisation from the template's coordinates lands near RDKit's
own minimum of the same stereoisomer (a tangle stays hundreds of kcal/mol
above it)."""

import numpy as np
import pytest

import zorq
from peers import AllChem, Chem, needs_rdkit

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


def crosses_triangle(p, q, a, b, c):
    # Where the segment meets the triangle's plane, in barycentric terms.
    d, e1, e2 = q - p, b - a, c - a
    h = np.cross(d, e2)
    det = e1 @ h
    if abs(det) < 1e-12:
        return False
    s = p - a
    u = (s @ h) / det
    sq = np.cross(s, e1)
    v = (d @ sq) / det
    t = (e2 @ sq) / det
    return u >= 0 and v >= 0 and u + v <= 1 and 0 <= t <= 1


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


@pytest.mark.parametrize("name", CASES)
def test_templates_of_cages_and_fused_rings_are_untangled(name):
    smiles = CASES[name]
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    rdkit_bonds = {frozenset((b.GetBeginAtomIdx(), b.GetEndAtomIdx())) for b in mol.GetBonds()}
    rest = np.array(
        [
            AllChem.GetUFFBondStretchParams(mol, b.GetBeginAtomIdx(), b.GetEndAtomIdx())[1]
            for b in mol.GetBonds()
        ]
    )
    for attempt in range(TRIES):
        molecule = zorq.Molecule.from_smiles(smiles)
        # Same atoms in the same order as RDKit's, so RDKit's rings and
        # force field apply to the template's coordinates as they are.
        assert molecule.get_elements() == [a.GetSymbol() for a in mol.GetAtoms()]
        assert {frozenset((int(i), int(j))) for i, j, *_ in molecule.get_bonds()} == rdkit_bonds
        pos = np.asarray(molecule.get_positions())
        lengths = np.array(
            [np.linalg.norm(pos[b.GetBeginAtomIdx()] - pos[b.GetEndAtomIdx()]) for b in mol.GetBonds()]
        )
        assert lengths.max() / rest[lengths.argmax()] < 1.2, (name, attempt, lengths.max())
        assert threaded_bonds(mol, pos) == 0, (name, attempt)

        gap = energy_gap(mol, pos)
        assert gap < ENERGY_MARGIN, (name, attempt, gap)
