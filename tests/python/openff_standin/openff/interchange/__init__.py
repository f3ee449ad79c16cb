"""Stand-in for openff.interchange (see openff/__init__.py): an interchange
whose only parameters are the atoms' charges, taken from the molecules
given for that purpose."""

import numpy as np

from openff.toolkit import Molecule
from openff.units import unit


class TopologyKey:
    def __init__(self, atom_indices):
        self.atom_indices = tuple(atom_indices)

    def __hash__(self):
        return hash(self.atom_indices)

    def __eq__(self, other):
        return self.atom_indices == other.atom_indices


class PotentialKey:
    def __init__(self, id):
        self.id = id

    def __hash__(self):
        return hash(self.id)

    def __eq__(self, other):
        return self.id == other.id


class Potential:
    def __init__(self, parameters):
        self.parameters = parameters


class Collection:
    def __init__(self):
        self.key_map = {}
        self.potentials = {}


class Interchange:
    def __init__(self, topology):
        self.topology = topology
        self.box = None
        self.collections = {}

    @classmethod
    def from_smirnoff(cls, force_field, topology, charge_from_molecules=None):
        interchange = cls(topology)
        electrostatics = Collection()
        offset = 0
        for mol in topology.molecules:
            charges = np.zeros(mol.n_atoms)
            for template in charge_from_molecules or []:
                if Molecule.are_isomorphic(mol, template)[0]:
                    charges = template.partial_charges.m_as(unit.elementary_charge)
                    break
            for i in range(mol.n_atoms):
                pot_key = PotentialKey(f"charge-{offset + i}")
                electrostatics.key_map[TopologyKey((offset + i,))] = pot_key
                electrostatics.potentials[pot_key] = Potential(
                    {"charge": unit.Quantity(charges[i], unit.elementary_charge)}
                )
            offset += mol.n_atoms
        interchange.collections["Electrostatics"] = electrostatics
        return interchange
