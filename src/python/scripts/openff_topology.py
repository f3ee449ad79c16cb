
import openff.toolkit
import openff.units
import numpy as np
from rdkit import Chem

all_pos = np.array(pos_nm).reshape(-1, 3)
all_charges = np.array(partial_charges)
unit = openff.units.unit

frag_indices = Chem.GetMolFrags(rd_mol, asMols=False)
frags = Chem.GetMolFrags(rd_mol, asMols=True, sanitizeFrags=False)
off_mols = []
for i, idx_list in enumerate(frag_indices):
    m = openff.toolkit.Molecule.from_rdkit(frags[i], allow_undefined_stereo=True)
    m.partial_charges = unit.Quantity(all_charges[list(idx_list)], unit.elementary_charge)
    m._conformers = [unit.Quantity(all_pos[list(idx_list)], unit.nanometer)]
    off_mols.append(m)

topology = openff.toolkit.Topology.from_molecules(off_mols)
if is_system:
    topology.box_vectors = unit.Quantity(np.array(cell_nm).reshape(3, 3), unit.nanometer)
result = topology

if ff is not None:
    from openff.interchange import Interchange
    if isinstance(ff, str):
        ff_obj = openff.toolkit.ForceField(ff, allow_cosmetic_attributes=True)
    else:
        ff_obj = ff
    unique_charge_mols = []
    for m in off_mols:
        is_new = True
        for seen in unique_charge_mols:
            same = openff.toolkit.Molecule.are_isomorphic(m, seen)
            if isinstance(same, tuple):
                same = same[0]
            if same:
                is_new = False
                break
        if is_new:
            unique_charge_mols.append(m)
    interchange = Interchange.from_smirnoff(
        topology=topology, force_field=ff_obj, charge_from_molecules=unique_charge_mols
    )
    if is_system:
        interchange.box = topology.box_vectors
    result = interchange
