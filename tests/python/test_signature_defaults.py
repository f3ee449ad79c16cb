"""Every function and method that has parameters with defaults behaves the
same whether those arguments are omitted or given as the defaults its
signature shows."""

import inspect

import numpy as np
import pytest

import zorq
from system_fixtures import mol2_text

WATER = [("O", 0.0, 0.0, 0.0), ("H", 0.96, 0.0, 0.0), ("H", -0.24, 0.93, 0.0)]
WATER_BONDS = [(0, 1, 1.0), (0, 2, 1.0)]


def water_file(tmp_path):
    path = tmp_path / "water.mol2"
    path.write_text(mol2_text(WATER, WATER_BONDS, "WAT", (8.0, 8.0, 8.0, 90.0, 90.0, 90.0)))
    return str(path)


def frames():
    rng = np.random.default_rng(7)
    cell = np.diag([9.0, 9.5, 10.0])

    class Frame:
        def __init__(self):
            self.positions = rng.random((6, 3)) @ cell

        def get_positions(self):
            return self.positions

        def get_cell(self):
            return cell

        def get_chemical_symbols(self):
            return ["O", "H", "H"] * 2

    return [Frame() for _ in range(4)]


def state(value):
    """What a call gave, or left behind, as plain comparable data."""
    if isinstance(value, (zorq.System, zorq.Molecule)):
        data = [value.get_elements(), value.get_positions().tolist(), value.get_bonds()]
        return data + ([value.cell] if isinstance(value, zorq.System) else [value.name])
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, (tuple, list)):
        return [state(v) for v in value]
    if isinstance(value, dict):
        return {k: state(v) for k, v in value.items()}
    if hasattr(value, "__dict__") and not callable(value):  # another library's record
        return type(value).__name__, state(vars(value))
    return value


def outcome(run):
    try:
        return "returned", state(run())
    except Exception as error:  # the failure itself is what is compared
        return "raised", type(error).__name__, str(error)


def built(builder):
    system = builder.build()
    return [system.n_atoms, len(system.get_bonds()), system.cell]


# qualname -> (receiver maker, required arguments maker, what to observe
# after the call: its result when None).
CASES = {
    "compute_rdf": (lambda p: zorq, lambda p: [frames(), "element O with element H"], None),
    "compute_msd": (lambda p: zorq, lambda p: [frames(), "element O"], None),
    "Builder": (lambda p: zorq, lambda p: [], lambda b, r: outcome(lambda: built(r))),
    "Builder.add_molecule_smiles": (
        lambda p: zorq.Builder(box_size=[20.0, 20.0, 20.0]),
        lambda p: ["W", 2],
        lambda b, r: outcome(lambda: built(b)),
    ),
    "Builder.add_polymer": (
        lambda p: zorq.Builder(box_size=[30.0, 30.0, 30.0]),
        lambda p: ["P", 1, 3],
        lambda b, r: outcome(lambda: built(b)),
    ),
    "Builder.relax": (lambda p: zorq.Builder(), lambda p: [], None),
    "System.from_file": (lambda p: zorq.System, lambda p: [water_file(p)], None),
    "System.get_all_distances": (lambda p: zorq.System.from_file(water_file(p)), lambda p: [], None),
    "System.get_angles": (lambda p: zorq.System.from_file(water_file(p)), lambda p: [[(1, 0, 2)]], None),
    "System.get_dihedrals": (lambda p: zorq.System.from_file(water_file(p)), lambda p: [[(1, 0, 2, 1)]], None),
    "System.relax": (lambda p: zorq.System.from_file(water_file(p)), lambda p: [], lambda b, r: state(b)),
    "System.to_openff": (lambda p: zorq.System.from_file(water_file(p)), lambda p: [], None),
    # SMILES geometry is drawn at random: what the name decides is compared.
    "Molecule.from_smiles": (lambda p: zorq.Molecule, lambda p: ["[Na+]"], lambda b, r: [r.get_elements(), r.name]),
    "Molecule.from_rdkit": (lambda p: zorq.Molecule, lambda p: [None], None),
    "Molecule.from_file": (lambda p: zorq.Molecule, lambda p: [water_file(p)], None),
    "Molecule.from_polymer": (
        lambda p: zorq.Molecule,
        lambda p: [zorq.Molecule.from_file(water_file(p)), 2],
        None,
    ),
    "Molecule.relax": (lambda p: zorq.Molecule.from_file(water_file(p)), lambda p: [], lambda b, r: state(b)),
    "Molecule.to_openff": (lambda p: zorq.Molecule.from_file(water_file(p)), lambda p: [], None),
}


def routines():
    """Every function, class and method of the module, by qualified name."""
    for name in dir(zorq):
        item = getattr(zorq, name)
        if callable(item) and not name.startswith("_"):
            yield name, item
            if isinstance(item, type):
                for attr in vars(item):
                    member = getattr(item, attr)
                    if callable(member) and not attr.startswith("_"):
                        yield f"{name}.{attr}", member


def defaults_of(routine):
    if routine.__text_signature__ is None:  # a class that cannot be called
        return {}
    params = inspect.signature(routine).parameters.values()
    return {p.name: p.default for p in params if p.default is not inspect.Parameter.empty}


def test_every_routine_with_defaults_is_covered():
    with_defaults = {name for name, routine in routines() if defaults_of(routine)}
    assert with_defaults == set(CASES)


@pytest.mark.parametrize("qualname", sorted(CASES))
def test_omitted_arguments_read_as_the_shown_defaults(qualname, tmp_path):
    make_receiver, make_args, observe = CASES[qualname]
    attr = qualname.split(".")[-1]

    def call(**explicit):
        receiver = make_receiver(tmp_path)
        routine = getattr(receiver, attr)
        result = routine(*make_args(tmp_path), **explicit)
        return observe(receiver, result) if observe else state(result)

    defaults = defaults_of(getattr(make_receiver(tmp_path), attr))
    omitted = outcome(lambda: call())
    assert omitted == outcome(lambda: call(**defaults))
