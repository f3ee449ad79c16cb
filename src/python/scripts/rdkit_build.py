
from rdkit import Chem
from rdkit.Geometry import Point3D

mol = Chem.RWMol()
for element, charge, res_name, res_id in atoms_data:
    atom = Chem.Atom(element)
    atom.SetFormalCharge(int(charge))
    atom.SetNoImplicit(True)
    atom.SetNumExplicitHs(0)
    idx = mol.AddAtom(atom)
    info = Chem.AtomPDBResidueInfo(element)
    info.SetResidueName(res_name)
    info.SetResidueNumber(int(res_id) if res_id > 0 else 1)
    mol.GetAtomWithIdx(idx).SetMonomerInfo(info)

for i, j, order in bonds_data:
    if abs(order - 1.5) < 0.1:
        bond_type = Chem.BondType.AROMATIC
    elif abs(order - 2.0) < 0.1:
        bond_type = Chem.BondType.DOUBLE
    elif abs(order - 3.0) < 0.1:
        bond_type = Chem.BondType.TRIPLE
    else:
        bond_type = Chem.BondType.SINGLE
    mol.AddBond(i, j, bond_type)

conf = Chem.Conformer(len(atoms_data))
for k, p in enumerate(pos):
    conf.SetAtomPosition(k, Point3D(p[0], p[1], p[2]))
mol.AddConformer(conf, assignId=True)

mol.UpdatePropertyCache(strict=False)
Chem.SanitizeMol(mol, sanitizeOps=Chem.SanitizeFlags.SANITIZE_ALL ^ Chem.SanitizeFlags.SANITIZE_PROPERTIES)
result_mol = mol
