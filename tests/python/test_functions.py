import json
import re
import subprocess
import sys

import numpy as np
import pytest

import zorq
from peers import AllChem, Chem, ase, needs_ase, needs_rdkit
from system_fixtures import numpy_rdf, system_of


class Frame:
    """Anything with the three methods of an Atoms object serves as a frame."""

    def __init__(self, positions, cell, symbols):
        self.positions, self.cell, self.symbols = positions, cell, symbols

    def get_positions(self):
        return self.positions

    def get_cell(self):
        return np.asarray(self.cell, dtype=float)

    def get_chemical_symbols(self):
        return self.symbols


def trajectory(cell, n_frames=6, n_mol=12, seed=5):
    rng = np.random.default_rng(seed)
    frames = []
    for _ in range(n_frames):
        atoms = ase.Atoms("OH2" * n_mol, scaled_positions=rng.random((3 * n_mol, 3)), cell=cell, pbc=True)
        frames.append(atoms)
    return frames


@needs_ase
@pytest.mark.parametrize(
    "cell",
    [
        [[12.0, 0.0, 0.0], [0.0, 12.5, 0.0], [0.0, 0.0, 13.0]],  # cell list: every edge >= r_max
        [[12.0, 0.0, 0.0], [1.5, 12.0, 0.0], [0.7, -1.0, 12.0]],  # skewed: pair loop
    ],
)
def test_rdf_of_an_ase_trajectory_matches_numpy(cell):
    frames = trajectory(cell)
    r, g = zorq.compute_rdf(frames, "element O with element H", r_max=5.0, n_bins=25)
    oxygens = [k for k in range(36) if k % 3 == 0]
    hydrogens = [k for k in range(36) if k % 3 != 0]
    r_ref, g_ref = numpy_rdf([f.positions for f in frames], cell, oxygens, hydrogens, 5.0, 25)
    assert r.dtype == g.dtype == np.float64 and r.shape == g.shape == (25,)
    assert np.allclose(r, r_ref)
    assert np.allclose(g, g_ref)
    _, g_same = zorq.compute_rdf(frames, "H", r_max=5.0, n_bins=25)
    assert np.allclose(g_same, numpy_rdf([f.positions for f in frames], cell, hydrogens, hydrogens, 5.0, 25)[1])


@needs_ase
def test_rdf_of_one_atoms_object_and_of_a_system():
    frame = trajectory([[11.0, 0, 0], [0, 11.0, 0], [0, 0, 11.0]], n_frames=1)[0]
    _, g_atoms = zorq.compute_rdf(frame, "O-H", r_max=4.0, n_bins=8)
    _, g_system = zorq.compute_rdf(zorq.from_ase(frame), "element O with element H", 4.0, 8)
    expected = numpy_rdf([frame.positions], frame.cell[:], range(0, 36, 3), [k for k in range(36) if k % 3], 4.0, 8)[1]
    assert np.allclose(g_atoms, expected)
    assert np.allclose(g_system, expected)


@needs_ase
@pytest.mark.parametrize(
    "flat, volume",
    [
        ([0.0] * 9, "0"),
        ([1.0, 2.0], "0"),  # a cell of no known form: all zeros
        ([np.inf, 0, 0, 0, np.inf, 0, 0, 0, np.inf], "NaN"),
        ([np.nan] * 3, "NaN"),
        ([10, 0, 0, np.inf, 10, 0, 0, 0, 10], "NaN"),  # a tilt that is not a number
        ([10, 0, 0, 0, 10, 0, 10, 0, 0], "0"),  # flat
    ],
)
def test_rdf_over_a_cell_without_volume_is_refused(flat, volume):
    positions = np.array([[0.0, 0, 0], [1.0, 0, 0], [0, 2.0, 0]])
    frames = [Frame(positions, [10.0] * 3, ["O", "H", "H"]), Frame(positions, flat, ["O", "H", "H"])]
    message = f"^Frame 1 has a cell of volume {volume}: an RDF needs a cell of finite, non-zero volume$"
    with pytest.raises(ValueError, match=message):
        zorq.compute_rdf(frames, "O-H", r_max=3.0, n_bins=3)
    with pytest.raises(ValueError, match=message.replace("Frame 1", "Frame 0")):
        zorq.compute_rdf(zorq.from_ase(frames[1:]), "element O with element H", r_max=3.0, n_bins=3)
    # The MSD needs no volume.
    assert np.array_equal(zorq.compute_msd(frames, "O")["msd"], [0.0, 0.0])


@needs_ase
def test_three_number_cell_is_an_orthorhombic_box():
    positions = np.array([[0.5, 0, 0], [9.7, 0, 0]])
    frame = Frame(positions, [10.0, 10.0, 10.0], ["O", "H"])
    _, g = zorq.compute_rdf([frame], "O-H", r_max=2.0, n_bins=2)
    assert g[0] > 0.0 and g[1] == 0.0  # the pair is 0.8 Å apart through the face
    system = zorq.from_ase([frame])
    assert system.cell == [[10.0, 0.0, 0.0], [0.0, 10.0, 0.0], [0.0, 0.0, 10.0]]


@needs_ase
def test_msd_of_an_unwrapped_random_walk_matches_numpy():
    rng = np.random.default_rng(11)
    box = 10.0
    truth = np.cumsum(np.concatenate([rng.random((1, 8, 3)) * box, rng.uniform(-0.6, 0.6, (14, 8, 3))]), axis=0)
    frames = [ase.Atoms("C4O4", positions=p % box, cell=[box] * 3, pbc=True) for p in truth]
    result = zorq.compute_msd(frames, "element C", max_lag=0, dt=2.5)
    assert list(result) == ["time", "msd"]
    carbons = truth[:, :4, :]
    expected = [0.0] + [np.mean(np.sum((carbons[lag:] - carbons[:-lag]) ** 2, axis=-1)) for lag in range(1, 15)]
    assert result["time"].dtype == np.float64 and np.allclose(result["time"], 2.5 * np.arange(15))
    assert np.allclose(result["msd"], expected)
    short = zorq.compute_msd(frames, "C", max_lag=3)
    assert np.allclose(short["msd"], expected[:4]) and np.allclose(short["time"], [0, 1, 2, 3])


@needs_ase
def test_msd_in_a_box_that_changes_size_counts_each_step_in_the_box_it_ends_in():
    # Wrapped positions as a constant-pressure run writes them: each frame
    # is the last plus a known step, put into that frame's box. The atoms
    # drift several boxes away, where counting the box's changes of size as
    # motion would add to every step.
    rng = np.random.default_rng(17)
    lengths = 10.0 + 0.5 * np.sin(np.arange(31))
    steps = rng.uniform(-1.0, 1.0, (30, 6, 3)) + [2.5, 0.0, -1.5]
    wrapped = [rng.random((6, 3)) * lengths[0]]
    for t, step in enumerate(steps, start=1):
        wrapped.append(np.mod(wrapped[-1] + step, lengths[t]))
    frames = [Frame(w, [length] * 3, ["Ar"] * 6) for w, length in zip(wrapped, lengths)]
    walk = np.concatenate([wrapped[:1], wrapped[0] + np.cumsum(steps, axis=0)])
    expected = [0.0] + [np.mean(np.sum((walk[lag:] - walk[:-lag]) ** 2, axis=-1)) for lag in range(1, 31)]
    np.testing.assert_allclose(zorq.compute_msd(frames, "Ar")["msd"], expected, rtol=1e-10, atol=1e-10)


@needs_ase
def test_msd_of_a_drifting_atom():
    frames = [Frame(np.array([[1.0 + k, 50.0, 50.0]]), [100.0, 100.0, 100.0], ["Ar"]) for k in range(6)]
    result = zorq.compute_msd(frames, "Ar")
    assert np.allclose(result["msd"], np.arange(6) ** 2)


@needs_ase
def test_later_frames_with_more_atoms_use_the_first_rows():
    first = Frame(np.array([[0.0, 0, 0], [1.0, 0, 0]]), [10.0] * 3, ["O", "H"])
    longer = Frame(np.array([[0.0, 0, 0], [1.0, 0, 0], [0.1, 0, 0]]), [10.0] * 3, ["X", "X", "X"])
    _, g = zorq.compute_rdf([first, longer], "O-H", r_max=2.0, n_bins=2)
    _, g_ref = zorq.compute_rdf([first, first], "O-H", r_max=2.0, n_bins=2)
    assert np.array_equal(g, g_ref)


SMALL = Frame(np.array([[0.0, 0, 0], [1.0, 0, 0], [0, 1.0, 0]]), [10.0] * 3, ["O", "H", "H"])


@needs_ase
@pytest.mark.parametrize(
    "input, query, error, message",
    [
        ([], "element Zz", ValueError, "^Empty ASE object$"),
        ([], "type x", ValueError, "^invalid digit found in string$"),
        ([SMALL], "index 5", ValueError, "^Index 5 is out of bounds for system with 3 atoms$"),
        ((SMALL,), "O", TypeError, r"^Input must be a System, ASE Atoms, or List\[Atoms\]$"),
        (SMALL, "O", TypeError, r"^Input must be a System, ASE Atoms, or List\[Atoms\]$"),
        ([SMALL, 7], "O", AttributeError, "get_positions"),
        ([Frame("abc", [10.0] * 3, ["O"])], "O", TypeError, "^Can't extract `str` to `Vec`$"),
        ([Frame(np.zeros((1, 3)), [10.0] * 3, "O")], "O", TypeError, "^Can't extract `str` to `Vec`$"),
        ([Frame([[0.0, "x", 0.0]], [10.0] * 3, ["O"])], "O", TypeError, None),
        ([SMALL, Frame(np.zeros((2, 3)), [10.0] * 3, ["O", "H"])], "O", ValueError, "^Frame 1 has 2 atoms, fewer than the 3 of the first frame$"),
        ([Frame([[0.0, 0.0]], [10.0] * 3, ["O"])], "O", ValueError, "^Atom 0 of frame 0 has 2 coordinates; 3 are needed$"),
    ],
)
@pytest.mark.parametrize("function", [zorq.compute_rdf, zorq.compute_msd])
def test_analysis_input_errors(function, input, query, error, message):
    with pytest.raises(error, match=message):
        function(input, query)


@needs_ase
def test_rdf_checks_both_groups_and_selection_errors_come_first():
    with pytest.raises(ValueError, match="^Index 3 is out of bounds for system with 3 atoms$"):
        zorq.compute_rdf([SMALL], "O with index 1 3")
    with pytest.raises(ValueError, match="^Missing type ID$"):
        zorq.compute_rdf([SMALL], "type with index 9")
    with pytest.raises(ValueError, match="^Index 5 is out of bounds for system with 3 atoms$"):
        zorq.compute_msd(zorq.from_ase([SMALL]), "index 5")


@pytest.mark.parametrize(
    "kwargs, error, start",
    [
        ({"n_bins": -1}, OverflowError, None),
        ({"n_bins": 2.0}, TypeError, "argument 'n_bins': "),
        ({"r_max": "5"}, TypeError, "argument 'r_max': "),
        ({"query": 5}, TypeError, "argument 'query': "),
    ],
)
def test_rdf_argument_errors(kwargs, error, start):
    args = {"input": [SMALL], "query": "O-H", **kwargs}
    with pytest.raises(error) as info:
        zorq.compute_rdf(**args)
    if start:
        assert str(info.value).startswith(start)


@pytest.mark.parametrize(
    "function, name, value, rule",
    [
        (zorq.compute_rdf, "r_max", float("nan"), "a finite number above 0"),
        (zorq.compute_rdf, "r_max", float("inf"), "a finite number above 0"),
        (zorq.compute_rdf, "r_max", -2.0, "a finite number above 0"),
        (zorq.compute_rdf, "r_max", 0.0, "a finite number above 0"),
        (zorq.compute_msd, "dt", float("nan"), "a finite number"),
        (zorq.compute_msd, "dt", float("-inf"), "a finite number"),
    ],
)
def test_a_range_or_step_that_gives_no_result_is_refused(function, name, value, rule):
    with pytest.raises(ValueError, match=f"^argument '{name}': must be {rule}, not {re.escape(repr(value))}$"):
        function([SMALL], "O", **{name: value})


@needs_ase
def test_rdf_with_no_bins_and_msd_lag_none():
    r, g = zorq.compute_rdf([SMALL], "O-H", n_bins=0)
    assert r.shape == g.shape == (0,)
    with pytest.raises(TypeError, match="^argument 'max_lag': "):
        zorq.compute_msd([SMALL], "H", max_lag=None)
    result = zorq.compute_msd([SMALL] * 4, "H")
    assert result["msd"].shape == (4,)


@needs_ase
def test_every_input_but_a_system_needs_ase(tmp_path, monkeypatch):
    system = zorq.from_ase([SMALL])
    monkeypatch.setitem(sys.modules, "ase", None)
    for function in (zorq.compute_rdf, zorq.compute_msd):
        with pytest.raises(ImportError):
            function([SMALL], "O")
        function(system, "O")
    with pytest.raises(ImportError):
        zorq.from_ase([SMALL])


@needs_ase
def test_from_ase():
    atoms = ase.Atoms("NaCl2", positions=[[0, 0, 0], [1.5, 0, 0], [0, 2.5, 1]], cell=[[8, 0, 0], [1, 9, 0], [0, 0, 7]], pbc=True)
    system = zorq.from_ase(atoms)
    assert system.n_atoms == 3
    assert system.get_elements() == ["Na", "Cl", "Cl"]
    assert np.array_equal(system.get_positions(), atoms.positions)
    assert system.cell == atoms.cell[:].tolist()
    assert system.get_bonds() == [] and system.get_charges() == [0.0, 0.0, 0.0]
    back = system.to_ase()
    assert back.get_chemical_symbols() == atoms.get_chemical_symbols()
    assert np.array_equal(back.positions, atoms.positions) and np.array_equal(back.cell[:], atoms.cell[:])


@needs_ase
def test_from_ase_of_a_list_and_of_a_system(tmp_path):
    first = ase.Atoms("O", positions=[[1, 2, 3]], cell=[5, 5, 5])
    second = ase.Atoms("H2", positions=[[0, 0, 0], [1, 1, 1]], cell=[6, 6, 6])
    from_list = zorq.from_ase([first, second])
    assert from_list.get_elements() == ["O"] and from_list.cell[0][0] == 5.0

    water = system_of(tmp_path, [("O", 0.0, 0.0, 0.0, -0.8), ("H", 0.96, 0.0, 0.0, 0.4)], [(0, 1, 1.0)], name="wat", box=9.0)
    copy = zorq.from_ase(water)
    assert copy is not water
    assert copy.cell == water.cell and np.array_equal(copy.get_positions(), water.get_positions())
    assert copy.get_elements() == ["O", "H"]
    assert copy.get_charges() == [0.0, 0.0] and copy.get_bonds() == []
    out = tmp_path / "copy.mol2"
    copy.to_file(str(out))
    lines = out.read_text().splitlines()
    atom_lines = lines[lines.index("@<TRIPOS>ATOM") + 1 : lines.index("@<TRIPOS>BOND")]
    assert [line.split()[7] for line in atom_lines] == ["WAT", "WAT"]  # the residue name survives


@needs_ase
def test_from_ase_refusals():
    with pytest.raises(ValueError, match="^Empty ASE object$"):
        zorq.from_ase([])
    with pytest.raises(ValueError, match="^The first frame has 1 atoms but 2 chemical symbols$"):
        zorq.from_ase([Frame(np.zeros((1, 3)), [5.0] * 3, ["O", "H"])])
    with pytest.raises(TypeError, match=r"^Input must be a System, ASE Atoms, or List\[Atoms\]$"):
        zorq.from_ase("H2O")
    fewer = zorq.from_ase([Frame(np.arange(9.0).reshape(3, 3), [5.0] * 3, ["O", "H"])])
    assert fewer.n_atoms == 2


@needs_rdkit
def test_from_rdkit():
    mol = Chem.AddHs(Chem.MolFromSmiles("c1ccccc1O"))
    AllChem.EmbedMolecule(mol, randomSeed=42)
    system = zorq.from_rdkit(mol)
    assert system.cell == [[20.0, 0.0, 0.0], [0.0, 20.0, 0.0], [0.0, 0.0, 20.0]]
    assert system.get_elements() == [a.GetSymbol() for a in mol.GetAtoms()]
    assert np.array_equal(system.get_positions(), mol.GetConformer().GetPositions())
    assert system.get_bonds() == [(b.GetBeginAtomIdx(), b.GetEndAtomIdx(), b.GetBondTypeAsDouble()) for b in mol.GetBonds()]
    assert system.get_charges() == [0.0] * mol.GetNumAtoms()
    with pytest.raises(ValueError, match="Bad Conformer Id"):
        zorq.from_rdkit(Chem.MolFromSmiles("CCO"))


@needs_rdkit
def test_from_rdkit_reads_no_charges_or_residues():
    mol = Chem.AddHs(Chem.MolFromSmiles("CC(=O)[O-]"))
    AllChem.EmbedMolecule(mol, randomSeed=3)
    for atom in mol.GetAtoms():
        info = Chem.AtomPDBResidueInfo(atom.GetSymbol())
        info.SetResidueName("ACE")
        info.SetResidueNumber(7)
        atom.SetMonomerInfo(info)
    system = zorq.from_rdkit(mol)
    assert system.get_charges() == [0.0] * mol.GetNumAtoms()
    back = system.to_rdkit()
    assert [a.GetFormalCharge() for a in back.GetAtoms()] == [0] * mol.GetNumAtoms()
    info = [a.GetPDBResidueInfo() for a in back.GetAtoms()]
    assert {(i.GetResidueName(), i.GetResidueNumber()) for i in info} == {("MOL", 1)}


HOSTILE_QUERIES = """
import json, os, resource, sys
import numpy
import zorq

system = zorq.System.from_file(sys.argv[1])
# Room for the queries beyond what the interpreter and the module hold.
held = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
resource.setrlimit(resource.RLIMIT_AS, (held + (256 << 20),) * 2)
out = {}
for nots in (20000, 20001):
    out[nots] = zorq.compute_rdf(system, "not " * nots + "element O", r_max=4.0, n_bins=8)[1].tolist()
try:
    zorq.compute_rdf(system, "index 0 to 200000000")
except ValueError as error:
    out["range"] = str(error)
print(json.dumps(out))
"""


def test_hostile_queries_stay_within_a_memory_bound(tmp_path):
    rng = np.random.default_rng(3)
    positions = rng.random((12, 3)) * 9.0
    elements = ["O", "H", "H"] * 4
    path = tmp_path / "water.mol2"
    system_of(tmp_path, [(e, *map(float, p)) for e, p in zip(elements, positions)], box=9.0).to_file(str(path))
    run = subprocess.run([sys.executable, "-c", HOSTILE_QUERIES, str(path)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    out = json.loads(run.stdout)
    cell = np.eye(3) * 9.0
    oxygens, hydrogens = [k for k in range(12) if k % 3 == 0], [k for k in range(12) if k % 3]
    # An even chain of nots keeps the oxygens, an odd one the rest.
    assert np.allclose(out["20000"], numpy_rdf([positions], cell, oxygens, oxygens, 4.0, 8)[1])
    assert np.allclose(out["20001"], numpy_rdf([positions], cell, hydrogens, hydrogens, 4.0, 8)[1])
    assert out["range"] == "Index 12 is out of bounds for system with 12 atoms"


def test_rdf_bins_beyond_memory_are_refused_before_anything_is_read():
    # Not even an input is looked at: the bins alone ask too much.
    with pytest.raises(ValueError, match="^n_bins 4294967295 needs 171.8 GB of memory for its histogram, more than"):
        zorq.compute_rdf(None, "O", n_bins=4294967295)
