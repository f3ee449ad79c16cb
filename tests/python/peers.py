"""The peer libraries the tests compare with, where this interpreter has
them. SciPy (which ASE needs) and RDKit publish no PyPy wheels, so under
PyPy both are missing: the tests that need one are marked and skipped."""

import importlib

import pytest


def _optional(name):
    try:
        return importlib.import_module(name)
    except ImportError:
        return None


ase = _optional("ase")
if ase is not None:
    import ase.data  # noqa: F401
    import ase.neighborlist  # noqa: F401
Chem = _optional("rdkit.Chem")
AllChem = _optional("rdkit.Chem.AllChem")

needs_ase = pytest.mark.skipif(ase is None, reason="ASE is not installed for this interpreter")
needs_rdkit = pytest.mark.skipif(Chem is None, reason="RDKit is not installed for this interpreter")
