
import openff.toolkit
import numpy as np
import openff.units

unit = openff.units.unit
input_obj = obj
all_charges = None

if hasattr(input_obj, "topology"):
    topology = input_obj.topology
    if hasattr(input_obj, "collections") and "Electrostatics" in input_obj.collections:
        coll = input_obj.collections["Electrostatics"]
        charge_of_atom = {}
        for key, val in coll.key_map.items():
            charge = coll.potentials[val].parameters["charge"]
            charge_of_atom[key.atom_indices[0]] = float(charge.m)
        all_charges = []
        for k in range(len(charge_of_atom)):
            all_charges.append(charge_of_atom[k])
elif isinstance(input_obj, openff.toolkit.Molecule):
    topology = input_obj.to_topology()
elif isinstance(input_obj, openff.toolkit.Topology):
    topology = input_obj
else:
    raise TypeError("Unsupported type: " + str(type(input_obj)))

mols = list(topology.molecules)
atoms_data = []
ptr = 0
for m_idx, mol in enumerate(mols):
    if mol.conformers:
        pos = mol.conformers[0].m_as(unit.angstrom)
    else:
        pos = np.zeros((mol.n_atoms, 3))
    if all_charges is not None:
        charges = all_charges[ptr : ptr + mol.n_atoms]
    elif mol.partial_charges is not None:
        charges = mol.partial_charges.m_as(unit.elementary_charge)
    else:
        charges = np.zeros(mol.n_atoms)
    res_name = mol.name if mol.name else "UNL"
    for i, atom in enumerate(mol.atoms):
        atoms_data.append(
            {
                "id": ptr + i,
                "element": atom.symbol,
                "charge": float(charges[i]),
                "formal_charge": float(atom.formal_charge.m),
                "pos": list(pos[i]),
                "res_name": res_name,
                "res_id": m_idx + 1,
            }
        )
    ptr += mol.n_atoms

bonds_data = []
for b in topology.bonds:
    order = float(b.bond_order) if b.bond_order else 1.0
    bonds_data.append({"i": b.atom1_index, "j": b.atom2_index, "order": order})

box = None
if hasattr(input_obj, "box") and input_obj.box is not None:
    box = input_obj.box
elif topology.box_vectors is not None:
    box = topology.box_vectors
if box is not None:
    cell_ang = np.array(box.m_as(unit.angstrom)).reshape(3, 3).tolist()
else:
    cell_ang = [[100.0, 0.0, 0.0], [0.0, 100.0, 0.0], [0.0, 0.0, 100.0]]
