"""Boxes of macrocycles and of chains longer than their box come out with
no ring linked through another and no bond through any ring, between
molecules and between a molecule and its own periodic images, after
packing and after relaxing. The rings come from RDKit's ring perception
and the tests are worked out here with NumPy: the Gauss linking number of
every pair of rings (periodic images included) and a bond crossing the fan
of triangles that spans each ring from its centre."""

import itertools
import textwrap

import numpy as np

import zorq
from peers import Chem, needs_rdkit
from system_fixtures import crosses_triangle

pytestmark = needs_rdkit


def ring_atoms(system):
    """Every ring of RDKit's symmetrised smallest set, as atom indices."""
    mol = Chem.RWMol()
    for _ in range(len(system.get_positions())):
        mol.AddAtom(Chem.Atom(6))
    for i, j, _order in system.get_bonds():
        mol.AddBond(int(i), int(j), Chem.BondType.SINGLE)
    Chem.FastFindRings(mol)
    return [list(ring) for ring in Chem.GetSymmSSSR(mol)]


class Cell:
    def __init__(self, system):
        self.rows = np.asarray(system.cell, dtype=float)  # one cell vector per row
        self.inverse = np.linalg.inv(self.rows)

    def image(self, d):
        f = d @ self.inverse
        return (f - np.round(f)) @ self.rows


def whole(positions, ring, cell):
    first = positions[ring[0]]
    return first + cell.image(positions[ring] - first)


def linking_number(a, b):
    """Sum over edge pairs of the signed solid angle (Klenin and Langowski)."""
    a1, a2 = a, np.roll(a, -1, axis=0)
    b1, b2 = b, np.roll(b, -1, axis=0)
    p1, p2 = a1[:, None, :], a2[:, None, :]
    p3, p4 = b1[None, :, :], b2[None, :, :]
    r13, r14, r23, r24 = p3 - p1, p4 - p1, p3 - p2, p4 - p2
    faces = [np.cross(r13, r14), np.cross(r14, r24), np.cross(r24, r23), np.cross(r23, r13)]
    norms = [np.linalg.norm(n, axis=-1, keepdims=True) for n in faces]
    if min(n.min() for n in norms) < 1e-12:
        return 0
    n = [f / m for f, m in zip(faces, norms)]
    omega = sum(np.arcsin(np.clip(np.sum(n[k] * n[(k + 1) % 4], axis=-1), -1, 1)) for k in range(4))
    sign = np.sign(np.sum(np.cross(p4 - p3, p2 - p1) * r13, axis=-1))
    return int(round(float(np.sum(omega * sign) / (4 * np.pi))))


def linked_pairs(system, rings):
    positions = system.get_positions()
    cell = Cell(system)
    shapes = [whole(positions, ring, cell) for ring in rings]
    centres = [s.mean(axis=0) for s in shapes]
    radii = [np.linalg.norm(s - c, axis=1).max() for s, c in zip(shapes, centres)]
    shifts = [np.array(s) @ cell.rows for s in itertools.product((-1, 0, 1), repeat=3)]
    linked = 0
    for x, y in itertools.combinations_with_replacement(range(len(rings)), 2):
        nearest = cell.image(centres[y] - centres[x]) - (centres[y] - centres[x])
        for shift in shifts:
            offset = nearest + shift
            if x == y and not offset.any():
                continue
            if x != y and not offset.any() and set(rings[x]) & set(rings[y]):
                continue
            if np.linalg.norm(centres[y] + offset - centres[x]) > radii[x] + radii[y]:
                continue
            linked += linking_number(shapes[x], shapes[y] + offset) != 0
    # Each pair of one ring with its own image was met from both sides.
    return linked


def threaded_bonds(system, rings):
    positions = system.get_positions()
    cell = Cell(system)
    bonds = np.array([(int(i), int(j)) for i, j, _ in system.get_bonds()])
    along = cell.image(positions[bonds[:, 1]] - positions[bonds[:, 0]])
    threaded = 0
    for ring in rings:
        corners = whole(positions, ring, cell)
        centre = corners.mean(axis=0)
        radius = np.linalg.norm(corners - centre, axis=1).max()
        starts = centre + cell.image(positions[bonds[:, 0]] - centre)
        middles = starts + along / 2
        near = np.linalg.norm(middles - centre, axis=1) <= radius + np.linalg.norm(along, axis=1) / 2
        near &= ~np.isin(bonds, ring).any(axis=1)
        for p, d in zip(starts[near], along[near]):
            threaded += any(
                crosses_triangle(p, p + d, centre, corners[k], corners[(k + 1) % len(corners)])
                for k in range(len(corners))
            )
    return threaded


def tangles(system):
    rings = ring_atoms(system)
    return linked_pairs(system, rings), threaded_bonds(system, rings)


def test_crown_ethers_are_packed_and_relaxed_unlinked(capfd):
    for _ in range(3):
        builder = zorq.Builder(density=1.1)
        builder.add_molecule_smiles("CRW", 40, "C1COCCOCCOCCOCCOCCO1")
        system = builder.build()
        assert tangles(system) == (0, 0)
        system.relax(verbose=False)
        assert tangles(system) == (0, 0)
    capfd.readouterr()


PET_MELT = textwrap.dedent(
    """\
    system: {density: 1.38}
    components:
      - name: PET
        role: polymer
        input: {smiles: "*OC(=O)c1ccc(cc1)C(=O)OCC*"}
        polymer_params: {degree: 20, n_chains: 3, tacticity: atactic}
    """
)


def test_chains_longer_than_their_box_thread_no_ring_of_their_images(tmp_path, capfd):
    recipe = tmp_path / "pet.yaml"
    recipe.write_text(PET_MELT)
    for _ in range(4):
        builder = zorq.Builder()
        builder.load_recipe(str(recipe))
        builder.build()
        assert tangles(builder.get_system()) == (0, 0)
        builder.relax(verbose=False)
        assert tangles(builder.get_system()) == (0, 0)
    capfd.readouterr()
