"""A first look at zorq: pack a box of water, relax it, look at its O-O
radial distribution function and save it as a MOL2 file.

    python3 examples/quick_tour.py [output.mol2]
"""
import sys

import numpy as np

import zorq


def main(out_path):
    # 100 water molecules at 1 g/cm³; the box edge follows from their mass.
    builder = zorq.Builder(density=1.0)
    builder.add_molecule_smiles("WAT", 100, "O")
    system = builder.build()
    print(f"Built {system.n_atoms} atoms in a {system.cell[0][0]:.3f} Å cube, "
          f"density {system.get_density():.4f} g/cm³")

    # A short UFF relaxation removes the worst contacts of the packing.
    builder.relax(steps=200, verbose=False)
    system = builder.get_system()

    r, g = zorq.compute_rdf(system, "O-O", r_max=6.0, n_bins=60)
    peak = int(np.argmax(g))
    print(f"O-O g(r) peaks at r = {r[peak]:.2f} Å (g = {g[peak]:.2f})")
    for r_k, g_k in zip(r[::6], g[::6]):
        print(f"  {r_k:5.2f} Å  {'#' * int(round(10 * g_k))}")

    system.to_file(out_path)
    print(f"Wrote {out_path}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "water_box.mol2")
