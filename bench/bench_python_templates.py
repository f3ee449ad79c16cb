"""Tangling of templates made from SMILES, over many tries per molecule:
the share of templates with a bond through a ring, with a bond beyond 1.2
times its UFF rest length, and whose RDKit UFF minimisation from the
template's coordinates stays more than 50 kcal/mol above RDKit's own
minimum of the same stereoisomer. Also the time of one template against
one RDKit embedding and minimisation of the same molecule (above 1: zorq
is faster). Then the same for large natural products, whose strained
conformers show only in that energy, with the largest and the median of
the energy gaps.

    python3 bench/bench_python_templates.py [tries]
"""

import os
import sys
import time

import numpy as np
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

import zorq

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "python"))
from test_template_shapes import energy_gap, threaded_bonds  # noqa: E402

RDLogger.DisableLog("rdApp.*")
TRIES = int(sys.argv[1]) if len(sys.argv) > 1 else 20
MOLECULES = {
    "adamantane": "C1C2CC3CC1CC(C2)C3",
    "cubane": "C12C3C4C1C5C2C3C45",
    "norbornane": "C1CC2CCC1C2",
    "memantine": "CC12CC3CC(C)(C1)CC(N)(C3)C2",
    "testosterone": "C[C@]12CC[C@H]3[C@@H](CCC4=CC(=O)CC[C@]34C)[C@@H]1CC[C@@H]2O",
    "estradiol": "C[C@]12CC[C@H]3[C@@H](CCc4cc(O)ccc34)[C@@H]1CC[C@@H]2O",
    "progesterone": "CC(=O)[C@H]1CC[C@H]2[C@@H]3CCC4=CC(=O)CC[C@]4(C)[C@H]3CC[C@]12C",
    "prednisolone": "C[C@]12C[C@H](O)[C@H]3[C@@H](CCC4=CC(=O)C=C[C@]34C)[C@@H]1CC[C@]2(O)C(=O)CO",
    "codeine": "COc1ccc2C[C@H]3N(C)CC[C@@]45[C@@H](Oc1c24)[C@@H](O)C=C[C@@H]35",
    "colchicine": "COc1cc2CC[C@H](NC(C)=O)C3=CC(=O)C(OC)=CC=C3c2c(OC)c1OC",
    "indomethacin": "COc1ccc2n(C(=O)c3ccc(Cl)cc3)c(C)c(CC(=O)O)c2c1",
    "sertraline": "CN[C@H]1CC[C@@H](c2ccc(Cl)c(Cl)c2)c2ccccc21",
    "haloperidol": "OC1(CCN(CCCC(=O)c2ccc(F)cc2)CC1)c1ccc(Cl)cc1",
    "amoxicillin": "CC1(C)S[C@@H]2[C@H](NC(=O)[C@@H](N)c3ccc(O)cc3)C(=O)N2[C@H]1C(=O)O",
    "oseltamivir": "CCOC(=O)C1=C[C@@H](OC(CC)CC)[C@H](NC(C)=O)[C@@H](N)C1",
    "nifedipine": "COC(=O)C1=C(C)NC(C)=C(C(=O)OC)C1c1ccccc1[N+](=O)[O-]",
    "verapamil": "COc1ccc(CCN(C)CCCC(C#N)(C(C)C)c2ccc(OC)c(OC)c2)cc1OC",
    "tamoxifen": "CCC(=C(c1ccccc1)c1ccc(OCCN(C)C)cc1)c1ccccc1",
    "naphthalene": "c1ccc2ccccc2c1",
    "toluene": "Cc1ccccc1",
    "cyclohexane": "C1CCCCC1",
    "hexane": "CCCCCC",
    "ibuprofen": "CC(C)Cc1ccc(C(C)C(=O)O)cc1",
}
NATURAL_PRODUCTS = {
    "paclitaxel": "CC1=C2[C@H](C(=O)[C@@]3([C@H](C[C@@H]4[C@]([C@H]3[C@@H]([C@@](C2(C)C)(C[C@@H]1OC(=O)[C@@H]([C@H]"
    "(C5=CC=CC=C5)NC(=O)C6=CC=CC=C6)O)O)OC(=O)C7=CC=CC=C7)(CO4)OC(=O)C)O)C)OC(=O)C",
    "docetaxel": "CC1=C2[C@@H](C(=O)[C@@]3([C@H](C[C@@H]4[C@]([C@H]3[C@@H]([C@@](C2(C)C)(C[C@@H]1OC(=O)[C@@H]([C@H]"
    "(C5=CC=CC=C5)NC(=O)OC(C)(C)C)O)O)OC(=O)C6=CC=CC=C6)(CO4)OC(=O)C)O)C)O",
    "erythromycin": "CC[C@@H]1[C@@]([C@@H]([C@H](C(=O)[C@@H](C[C@@]([C@@H]([C@H]([C@@H]([C@H](C(=O)O1)C)O[C@H]2C[C@@]"
    "([C@H]([C@@H](O2)C)O)(C)OC)C)O[C@H]3[C@@H]([C@H](C[C@H](O3)C)N(C)C)O)(C)O)C)C)O)(C)O",
    "vinblastine": "CC[C@@]1(C[C@@H]2C[C@@](C3=C(CCN(C2)C1)C4=CC=CC=C4N3)(C5=C(C=C6C(=C5)[C@]78CCN9[C@H]7[C@@](C=CC9)"
    "([C@H]([C@@]([C@@H]8N6C)(C(=O)OC)O)OC(=O)C)CC)OC)C(=O)OC)O",
    "cholesterol": "C[C@H](CCCC(C)C)[C@H]1CC[C@@H]2[C@@]1(CC[C@H]3[C@H]2CC=C4[C@@]3(CC[C@@H](C4)O)C)C",
}


def rdkit_time(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    start = time.perf_counter()
    AllChem.EmbedMolecule(mol, randomSeed=1)
    AllChem.UFFOptimizeMolecule(mol, maxIters=5000)
    return time.perf_counter() - start


def measure(name, smiles):
    """Templates with a threaded bond, with a long bond and far above RDKit's
    minimum; the energy gaps; the RDKit / zorq time ratio."""
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    rest = np.array(
        [AllChem.GetUFFBondStretchParams(mol, b.GetBeginAtomIdx(), b.GetEndAtomIdx())[1] for b in mol.GetBonds()]
    )
    counts = np.zeros(3, dtype=int)
    gaps = []
    spent = 0.0
    for _ in range(TRIES):
        start = time.perf_counter()
        molecule = zorq.Molecule.from_smiles(smiles)
        spent += time.perf_counter() - start
        if molecule.get_elements() != [a.GetSymbol() for a in mol.GetAtoms()]:
            raise SystemExit(f"{name}: the template's atoms are not RDKit's")
        pos = np.asarray(molecule.get_positions())
        lengths = np.array([np.linalg.norm(pos[b.GetBeginAtomIdx()] - pos[b.GetEndAtomIdx()]) for b in mol.GetBonds()])
        gaps.append(energy_gap(mol, pos))
        counts += [threaded_bonds(mol, pos) > 0, np.any(lengths > 1.2 * rest), gaps[-1] > 50.0]
    return counts, np.array(gaps), rdkit_time(smiles) / (spent / TRIES)


def main():
    header = f"{'molecule':14s} {'threaded':>9s} {'long':>9s} {'E > +50':>9s}  RDKit/zorq time"
    print(header)
    totals = np.zeros(3, dtype=int)
    for name, smiles in MOLECULES.items():
        counts, _, ratio = measure(name, smiles)
        totals += counts
        print(f"{name:14s} " + " ".join(f"{c:4d}/{TRIES:<4d}" for c in counts) + f"  {ratio:6.2f}", flush=True)
    n = TRIES * len(MOLECULES)
    print(f"{'all':14s} " + " ".join(f"{c:4d}/{n:<4d}" for c in totals))
    print()
    print(header + "   largest and median gap, kcal/mol")
    for name, smiles in NATURAL_PRODUCTS.items():
        counts, gaps, ratio = measure(name, smiles)
        print(
            f"{name:14s} " + " ".join(f"{c:4d}/{TRIES:<4d}" for c in counts)
            + f"  {ratio:6.2f}           {gaps.max():6.0f} {np.median(gaps):6.0f}",
            flush=True,
        )


if __name__ == "__main__":
    main()
