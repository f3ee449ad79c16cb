"""Speed of zorq's UFF relaxation on one thread: the time of one FIRE step
(one force evaluation and the step) against one RDKit UFF gradient
(CalcGrad) on the same molecule, and the throughput on a 30,000-atom water
box with and without the closing report, built in memory or read back from
MOL2. Prints RDKit's time over zorq's (above 1: zorq is faster) and atom
steps per second per core.

    python3 bench/bench_python_uff.py [n_waters_large]
"""

import contextlib
import os
import sys
import tempfile
import time

from rdkit import Chem
from rdkit.Chem import AllChem

import zorq

N_WATERS_LARGE = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
POLYSTYRENE_20 = "C" + "C(c1ccccc1)C" * 19 + "C(c1ccccc1)"


@contextlib.contextmanager
def quiet_stdout():
    """The report and the builder write to the process's standard output."""
    sys.stdout.flush()
    saved = os.dup(1)
    with open(os.devnull, "w") as null:
        os.dup2(null.fileno(), 1)
        try:
            yield
        finally:
            os.dup2(saved, 1)
            os.close(saved)


def water_box(n_waters):
    builder = zorq.Builder(density=1.0)
    builder.add_molecule_smiles("WAT", n_waters, "O")
    with quiet_stdout():
        builder.build()
    return builder


def zorq_step_time(target, steps, threads=1, verbose=False):
    """Seconds per FIRE step. A history longer than the run keeps the
    convergence test from ending it early, so every step is taken."""
    start = time.perf_counter()
    with quiet_stdout():
        target.relax(steps=steps, threshold=0.0, history_size=steps + 1, verbose=verbose, num_threads=threads)
    return (time.perf_counter() - start) / steps


def rdkit_gradient_time(rd_mol, calls):
    mol = Chem.Mol(rd_mol)
    Chem.SanitizeMol(mol)
    # The molecules of a box feel each other in zorq; so they do here.
    field = AllChem.UFFGetMoleculeForceField(mol, ignoreInterfragInteractions=False)
    field.CalcGrad()
    start = time.perf_counter()
    for _ in range(calls):
        field.CalcGrad()
    return (time.perf_counter() - start) / calls


def compare_with_rdkit(name, n_atoms, zorq_target, rd_mol, steps, calls, rounds=5):
    """Best times of rounds that each time both, so that a change in the
    machine's load affects both alike."""
    t_zorq = t_rdkit = float("inf")
    for _ in range(rounds):
        t_zorq = min(t_zorq, zorq_step_time(zorq_target, steps))
        t_rdkit = min(t_rdkit, rdkit_gradient_time(rd_mol, calls))
    print(f"{name} ({n_atoms} atoms): zorq {t_zorq * 1e3:.3f} ms/step, RDKit CalcGrad {t_rdkit * 1e3:.3f} ms"
          f"   RDKit / zorq = {t_rdkit / t_zorq:.2f}")


def large_box():
    """Every row starts from the same packed atoms: the builder's own, or
    a fresh copy read back from MOL2."""
    builder = water_box(N_WATERS_LARGE)
    n = builder.get_system().n_atoms
    threads = os.cpu_count() or 1
    steps = 10
    path = os.path.join(tempfile.mkdtemp(), "water.mol2")
    builder.get_system().to_file(path)
    rows = [
        ("Builder.relax, no report, 1 thread", builder, 1, False),
        ("System.relax (read back from MOL2), no report, 1 thread", None, 1, False),
        ("System.relax (read back from MOL2), report, 1 thread", None, 1, True),
        (f"System.relax (read back from MOL2), no report, {threads} threads", None, threads, False),
    ]
    print(f"water box, {n} atoms, {steps} steps (rows read back from MOL2: best of 3):")
    for label, target, n_threads, verbose in rows:
        # The builder relaxes its own atoms, so it runs once; every read starts afresh.
        repeats = 1 if target else 3
        t = min(zorq_step_time(target or zorq.System.from_file(path), steps, n_threads, verbose) for _ in range(repeats))
        print(f"  {label}: {t * 1e3:.1f} ms/step, {n / t / n_threads / 1e6:.2f} M atom-steps/s per core")


def main():
    polymer = zorq.Molecule.from_smiles(POLYSTYRENE_20, "PS20")
    compare_with_rdkit("polystyrene 20-mer", len(polymer.get_elements()), polymer, polymer.to_rdkit(), 200, 20)
    box = water_box(1000)
    system = box.get_system()
    compare_with_rdkit("water box", system.n_atoms, box, system.to_rdkit(), 50, 3)
    large_box()


if __name__ == "__main__":
    main()
