"""Stand-in for openff.toolkit (see openff/__init__.py): molecules made from
RDKit molecules, topologies of molecules, and a force-field handle."""

from rdkit import Chem

from openff.units import unit


class Atom:
    def __init__(self, symbol, formal_charge):
        self.symbol = symbol
        self.formal_charge = unit.Quantity(formal_charge, unit.elementary_charge)


class Bond:
    def __init__(self, atom1_index, atom2_index, bond_order):
        self.atom1_index = atom1_index
        self.atom2_index = atom2_index
        self.bond_order = bond_order


class Molecule:
    def __init__(self):
        self.name = ""
        self._atoms = []
        self._bonds = []
        self.partial_charges = None
        self._conformers = None

    @classmethod
    def from_rdkit(cls, rdmol, allow_undefined_stereo=False):
        mol = cls()
        for atom in rdmol.GetAtoms():
            mol._atoms.append(Atom(atom.GetSymbol(), atom.GetFormalCharge()))
        for bond in rdmol.GetBonds():
            order = bond.GetBondTypeAsDouble()
            mol._bonds.append(Bond(bond.GetBeginAtomIdx(), bond.GetEndAtomIdx(), int(order) if order.is_integer() else order))
        return mol

    @property
    def atoms(self):
        return list(self._atoms)

    @property
    def bonds(self):
        return list(self._bonds)

    @property
    def n_atoms(self):
        return len(self._atoms)

    @property
    def conformers(self):
        return self._conformers

    def to_topology(self):
        return Topology.from_molecules([self])

    def _canonical_smiles(self):
        rw = Chem.RWMol()
        for atom in self._atoms:
            a = Chem.Atom(atom.symbol)
            a.SetFormalCharge(int(atom.formal_charge.m))
            a.SetNoImplicit(True)
            rw.AddAtom(a)
        for bond in self._bonds:
            rw.AddBond(bond.atom1_index, bond.atom2_index, Chem.BondType.SINGLE)
        return Chem.MolToSmiles(rw)

    @staticmethod
    def are_isomorphic(mol1, mol2):
        """Like the toolkit's: a pair (isomorphic, atom map), the map left out."""
        return mol1._canonical_smiles() == mol2._canonical_smiles(), None


class Topology:
    def __init__(self):
        self._molecules = []
        self.box_vectors = None

    @classmethod
    def from_molecules(cls, molecules):
        top = cls()
        top._molecules = list(molecules)
        return top

    @property
    def molecules(self):
        return iter(self._molecules)

    @property
    def n_atoms(self):
        return sum(m.n_atoms for m in self._molecules)

    @property
    def bonds(self):
        """Bonds with atom indices counted over the whole topology."""
        offset = 0
        for mol in self._molecules:
            for b in mol.bonds:
                yield Bond(b.atom1_index + offset, b.atom2_index + offset, b.bond_order)
            offset += mol.n_atoms


class ForceField:
    def __init__(self, *sources, allow_cosmetic_attributes=False):
        self.sources = sources
        self.allow_cosmetic_attributes = allow_cosmetic_attributes
