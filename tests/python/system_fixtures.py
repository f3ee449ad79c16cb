"""Small systems for the tests of System, the module functions and the
bridges, written as MOL2 text or as OpenFF-like objects; the argument
that calls back into the toolkit, for the borrow tests; a NumPy g(r)
to check the toolkit's against; whether a segment crosses a triangle, for
the tests that look for bonds through rings; and the figures of a
relaxation report."""

import importlib
import itertools
import sys
from pathlib import Path
from types import SimpleNamespace

import numpy as np

import zorq

_names = itertools.count()

BOND_TYPES = {1.0: "1", 1.5: "ar", 2.0: "2", 3.0: "3"}


def mol2_text(atoms, bonds=(), name="TEST", crysin=None):
    """atoms: (element or type, x, y, z[, charge]); bonds: (i, j, order), 0-based;
    crysin: (a, b, c, alpha, beta, gamma)."""
    lines = ["@<TRIPOS>MOLECULE", name, f"{len(atoms)} {len(bonds)} 1 0 0", "SMALL", "USER_CHARGES", "", "@<TRIPOS>ATOM"]
    for k, (atom_type, x, y, z, *rest) in enumerate(atoms):
        charge = rest[0] if rest else 0.0
        lines.append(f"{k + 1} A{k} {x!r} {y!r} {z!r} {atom_type} 1 {name} {charge!r}")
    lines.append("@<TRIPOS>BOND")
    for k, (i, j, order) in enumerate(bonds):
        lines.append(f"{k + 1} {i + 1} {j + 1} {BOND_TYPES[order]}")
    if crysin is not None:
        lines += ["@<TRIPOS>CRYSIN", " ".join(repr(float(v)) for v in crysin) + " 1 1"]
    return "\n".join(lines) + "\n"


def system_of(tmp_path, atoms, bonds=(), name="TEST", box=20.0):
    """A System read from MOL2 text; `box` is a cube edge or CRYSIN numbers."""
    crysin = (box, box, box, 90.0, 90.0, 90.0) if np.isscalar(box) else box
    path = Path(tmp_path) / f"system-{next(_names)}.mol2"
    path.write_text(mol2_text(atoms, bonds, name, crysin))
    return zorq.System.from_file(str(path))


STANDIN = Path(__file__).parent / "openff_standin"


def use_openff():
    """Makes `openff` importable: the real toolkit when installed, else the
    test stand-in."""
    try:
        import openff.toolkit  # noqa: F401
    except ImportError:
        sys.path.insert(0, str(STANDIN))
        importlib.invalidate_caches()
        for name in [n for n in sys.modules if n == "openff" or n.startswith("openff.")]:
            del sys.modules[name]
        import openff.toolkit  # noqa: F401


def openff_like(molecules, bonds=(), box_nm=None):
    """An object shaped like an OpenFF interchange (it has a `topology`),
    built from plain records, for reading back arbitrary atom fields.

    molecules: list of (name, atoms); an atom is (symbol, formal_charge,
    partial_charge, (x, y, z) in Å); bonds: (i, j, order) over the whole
    topology; box_nm: 3 x 3 in nm or None."""
    from openff.units import unit

    mols = []
    for name, atoms in molecules:
        mols.append(
            SimpleNamespace(
                name=name,
                n_atoms=len(atoms),
                atoms=[SimpleNamespace(symbol=s, formal_charge=unit.Quantity(fc, unit.elementary_charge)) for s, fc, _, _ in atoms],
                conformers=[unit.Quantity(np.array([p for *_, p in atoms], dtype=float), unit.angstrom)],
                partial_charges=unit.Quantity(np.array([q for _, _, q, _ in atoms], dtype=float), unit.elementary_charge),
            )
        )
    topology = SimpleNamespace(
        molecules=mols,
        bonds=[SimpleNamespace(atom1_index=i, atom2_index=j, bond_order=o) for i, j, o in bonds],
        box_vectors=None if box_nm is None else unit.Quantity(np.array(box_nm, dtype=float), unit.nanometer),
    )
    return SimpleNamespace(topology=topology)


class CallsBack:
    """An integer whose conversion calls back into the toolkit."""

    def __init__(self, value, action):
        self.value, self.action = value, action

    def __index__(self):
        self.action()
        return self.value


def numpy_rdf(frames, cell, group_a, group_b, r_max, n_bins):
    """g(r) by a plain histogram of minimum-image distances (through
    fractional coordinates) over ordered pairs i != j."""
    cell = np.asarray(cell, dtype=float)
    inverse = np.linalg.inv(cell)
    a, b = np.array(group_a), np.array(group_b)
    counts = np.zeros(n_bins)
    for pos in frames:
        d = pos[b][None, :, :] - pos[a][:, None, :]
        s = d @ inverse
        d = (s - np.round(s)) @ cell
        r = np.linalg.norm(d, axis=-1)
        keep = (a[:, None] != b[None, :]) & (r < r_max)
        counts += np.histogram(r[keep], bins=n_bins, range=(0.0, r_max))[0]
    edges = np.linspace(0.0, r_max, n_bins + 1)
    shell = 4.0 / 3.0 * np.pi * (edges[1:] ** 3 - edges[:-1] ** 3)
    norm = len(b) / abs(np.linalg.det(cell)) * shell * len(a) * len(frames)
    return 0.5 * (edges[1:] + edges[:-1]), counts / norm


def relaxation_report(text):
    """The energy of the first iteration, the final energy and the stop
    reason, read from a relaxation report."""
    lines = text.splitlines()
    first_row = next(line for line in lines if line.startswith("     0 | "))
    final = next(line for line in lines if line.startswith("Final Energy:"))
    reason = next(line for line in lines if line.startswith("Reason:"))
    return float(first_row.split("|")[3]), float(final.split()[2]), reason.split()[1]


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
