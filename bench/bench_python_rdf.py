"""Speed of zorq.compute_rdf against freud and MDAnalysis on one random
box (10,000 atoms, 100 frames), and of System.get_neighbor_list against
the neighbour lists of ASE and vesin. Prints each peer's time over zorq's
(above 1: zorq is faster); a peer that is not importable is skipped with a
message.

    PYTHONPATH=build-py python3 bench/bench_python_rdf.py [n_atoms] [n_frames]
"""

import sys
import time

import ase
import numpy as np
from ase.neighborlist import neighbor_list

import zorq

N_ATOMS = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
N_FRAMES = int(sys.argv[2]) if len(sys.argv) > 2 else 100
DENSITY = 0.1  # atoms per cubic Ångström
R_MAX, N_BINS = 10.0, 200
BOX = (N_ATOMS / DENSITY) ** (1.0 / 3.0)


def best_of(repeats, fn):
    """The call alone: the previous result is let go before the clock starts."""
    times = []
    result = None
    for _ in range(repeats):
        result = None
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def main():
    rng = np.random.default_rng(2024)
    n_o = N_ATOMS // 3
    symbols = ["O"] * n_o + ["H"] * (N_ATOMS - n_o)
    coords = rng.random((N_FRAMES, N_ATOMS, 3)) * BOX
    frames = [ase.Atoms(symbols, positions=p, cell=[BOX] * 3, pbc=True) for p in coords]
    print(f"{N_ATOMS} atoms ({n_o} O, {N_ATOMS - n_o} H), {N_FRAMES} frames, box {BOX:.2f} Å, r_max {R_MAX}, {N_BINS} bins")

    t_zorq, (r, g) = best_of(3, lambda: zorq.compute_rdf(frames, "O with H", r_max=R_MAX, n_bins=N_BINS))
    print(f"zorq.compute_rdf (O-H, from ASE frames): {t_zorq:.3f} s")

    try:
        import freud
    except ImportError:
        print("freud is not importable; skipped (pip install freud-analysis)")
    else:
        box = freud.box.Box.cube(BOX)
        shift = BOX / 2.0  # freud boxes are centred on the origin

        def run_freud():
            rdf = freud.density.RDF(bins=N_BINS, r_max=R_MAX)
            for p in coords:
                rdf.compute(system=(box, p[n_o:] - shift), query_points=p[:n_o] - shift, reset=False)
            return rdf.rdf

        t_freud, g_freud = best_of(3, run_freud)
        print(f"freud RDF: {t_freud:.3f} s   freud / zorq = {t_freud / t_zorq:.2f}   max |g - g_freud| = {np.max(np.abs(g - g_freud)):.2e}")

    try:
        import MDAnalysis
        from MDAnalysis.analysis.rdf import InterRDF
        from MDAnalysis.coordinates.memory import MemoryReader
    except ImportError:
        print("MDAnalysis is not importable; skipped (pip install MDAnalysis)")
    else:
        universe = MDAnalysis.Universe.empty(N_ATOMS, trajectory=True)
        universe.load_new(coords, format=MemoryReader, dimensions=[BOX, BOX, BOX, 90.0, 90.0, 90.0])
        oxygens, hydrogens = universe.atoms[:n_o], universe.atoms[n_o:]

        def run_mda():
            rdf = InterRDF(oxygens, hydrogens, nbins=N_BINS, range=(0.0, R_MAX))
            rdf.run()
            return rdf.results.rdf

        t_mda, g_mda = best_of(1, run_mda)
        print(f"MDAnalysis InterRDF: {t_mda:.3f} s   MDAnalysis / zorq = {t_mda / t_zorq:.2f}   max |g - g_mda| = {np.max(np.abs(g - g_mda)):.2e}")

    system = zorq.from_ase(frames[0])
    cutoff = 3.0
    t_ours, pairs = best_of(3, lambda: system.get_neighbor_list(cutoff))
    t_ase, (i, j) = best_of(3, lambda: neighbor_list("ij", frames[0], cutoff))
    assert len(pairs) == int(np.count_nonzero(i < j))
    print(f"get_neighbor_list ({cutoff} Å, {len(pairs)} pairs): {t_ours:.3f} s   ASE neighbor_list: {t_ase:.3f} s   ASE / zorq = {t_ase / t_ours:.2f}")
    try:
        import vesin
    except ImportError:
        print("vesin is not importable; skipped (pip install vesin)")
    else:
        half_list = vesin.NeighborList(cutoff=cutoff, full_list=False)
        t_vesin, (vi, _, _) = best_of(3, lambda: half_list.compute(
            points=frames[0].positions, box=frames[0].cell[:], periodic=True, quantities="ijd"))
        assert len(vi) == len(pairs)
        print(f"vesin NeighborList: {t_vesin:.3f} s   vesin / zorq = {t_vesin / t_ours:.2f}")


if __name__ == "__main__":
    main()
