import math
import re
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import zorq
from peers import ase, needs_ase
from system_fixtures import mol2_text, system_of

WATER = [("O", 0.0, 0.0, 0.0, -0.8), ("H", 0.9572, 0.0, 0.0, 0.4), ("H", -0.2399872, 0.92662721, 0.0, 0.4)]
WATER_BONDS = [(0, 1, 1.0), (0, 2, 1.0)]


@pytest.fixture
def water(tmp_path):
    return system_of(tmp_path, WATER, WATER_BONDS, box=10.0)


def empty_system():
    with tempfile.TemporaryDirectory() as folder:
        return system_of(folder, [], box=5.0)


# ---- files --------------------------------------------------------------------


@pytest.mark.parametrize(
    "name, fmt, exists, error, message",
    [
        ("missing.xyz", None, False, OSError, "Failed to read file: No such file or directory (os error 2)"),
        ("there.xyz", None, True, ValueError, "Only .mol2 is supported for System.from_file currently"),
        ("there.txt", "MOL2", True, None, None),
        ("there.MOL2", None, True, None, None),
        ("there.mol2", ".mol2", True, ValueError, "Only .mol2 is supported for System.from_file currently"),
        ("noext", None, True, ValueError, "Only .mol2 is supported for System.from_file currently"),
    ],
)
def test_from_file_picks_the_format(tmp_path, name, fmt, exists, error, message):
    path = tmp_path / name
    if exists:
        path.write_text(mol2_text(WATER, WATER_BONDS))
    if error is None:
        system = zorq.System.from_file(str(path), format=fmt)
        assert system.get_elements() == ["O", "H", "H"]
        assert system.cell == [[20.0, 0.0, 0.0], [0.0, 20.0, 0.0], [0.0, 0.0, 20.0]]
    else:
        with pytest.raises(error) as info:
            zorq.System.from_file(str(path), fmt)
        assert str(info.value) == message


def test_from_file_refuses_bad_text(tmp_path):
    latin1 = tmp_path / "latin1.mol2"
    latin1.write_bytes(b"@<TRIPOS>MOLECULE\ncaf\xe9\n")
    with pytest.raises(OSError, match="^Failed to read file: stream did not contain valid UTF-8$"):
        zorq.System.from_file(str(latin1))
    bad = tmp_path / "bad.mol2"
    bad.write_text("@<TRIPOS>ATOM\n1 C1 0.0 zero 0.0 C 1 RES 0.0\n")
    with pytest.raises(RuntimeError, match="^Failed to parse MOL2 as system: invalid float literal$"):
        zorq.System.from_file(str(bad))
    with pytest.raises(OSError, match="^Failed to read file: Is a directory"):
        zorq.System.from_file(str(tmp_path))


def test_triclinic_cell_from_crysin_and_back(tmp_path):
    lengths, angles = (10.0, 11.0, 12.0), (80.0, 85.0, 75.0)
    system = system_of(tmp_path, WATER, WATER_BONDS, box=lengths + angles)
    a, b, c = (np.array(row) for row in system.cell)
    assert a[1] == a[2] == 0.0 and b[2] == 0.0 and a[0] > 0 and b[1] > 0
    assert np.allclose([np.linalg.norm(v) for v in (a, b, c)], lengths)

    def angle(u, v):
        return math.degrees(math.acos(u @ v / np.linalg.norm(u) / np.linalg.norm(v)))

    assert np.allclose([angle(b, c), angle(a, c), angle(a, b)], angles)

    out = tmp_path / "out.mol2"
    system.to_file(str(out))
    lines = out.read_text().splitlines()
    crysin = lines[lines.index("@<TRIPOS>CRYSIN") + 1]
    assert crysin.split() == ["10.0000", "11.0000", "12.0000", "80.0000", "85.0000", "75.0000", "1", "1"]


def test_mol2_round_trip_keeps_cell_atoms_and_bonds(tmp_path):
    atoms = [("C", 1.0, 1.0, 1.0, 0.1), ("N.ar", 2.25, 1.5, 1.0, -0.2), ("O", 3.5, 1.0, 1.25, 0.05), ("Cl", 4.0, 2.0, 1.0, 0.05)]
    bonds = [(0, 1, 1.5), (1, 2, 2.0), (2, 3, 3.0), (0, 3, 1.0)]
    original = system_of(tmp_path, atoms, bonds, box=(9.0, 10.0, 11.0, 90.0, 90.0, 90.0))
    path = tmp_path / "copy.mol2"
    original.to_file(str(path))
    copy = zorq.System.from_file(str(path))
    assert np.allclose(copy.cell, original.cell, atol=1e-4)
    assert copy.get_elements() == ["C", "N", "O", "Cl"]
    assert np.allclose(copy.get_positions(), [a[1:4] for a in atoms], atol=1e-6)
    assert np.allclose(copy.get_charges(), [a[4] for a in atoms], atol=1e-6)
    assert copy.get_bonds() == bonds


@pytest.mark.parametrize("name", ["noext", "system.pdb", ".mol2"])
def test_to_file_refuses_other_extensions(tmp_path, water, name):
    with pytest.raises(ValueError, match="^Only .mol2 is supported for to_file currently$"):
        water.to_file(str(tmp_path / name))
    assert not (tmp_path / name).exists()


def test_to_file_upper_case_extension_and_missing_directory(tmp_path, water):
    water.to_file(str(tmp_path / "upper.MOL2"))
    assert "@<TRIPOS>CRYSIN" in (tmp_path / "upper.MOL2").read_text()
    with pytest.raises(OSError, match=r"^Failed to write file: No such file or directory \(os error 2\)$"):
        water.to_file(str(tmp_path / "nowhere" / "x.mol2"))


# ---- getters and properties -----------------------------------------------------


def test_getters_return_new_values(water):
    positions = water.get_positions()
    assert positions.dtype == np.float64 and positions.shape == (3, 3)
    assert np.allclose(positions, [w[1:4] for w in WATER])
    positions[0, 0] = 99.0
    assert water.get_positions()[0, 0] == 0.0
    assert water.get_bonds() == WATER_BONDS
    assert water.get_charges() == pytest.approx([-0.8, 0.4, 0.4])
    assert water.get_elements() == ["O", "H", "H"]
    assert water.n_atoms == 3
    cell = water.cell
    cell[0][0] = 1.0
    assert water.cell[0][0] == 10.0


@pytest.mark.parametrize("name", ["cell", "n_atoms"])
def test_properties_are_read_only(water, name):
    with pytest.raises(AttributeError):
        setattr(water, name, 1)


def test_system_without_atoms():
    system = empty_system()
    assert system.n_atoms == 0
    assert system.get_all_distances().shape == (0, 0)
    assert system.get_positions().shape == (0, 3)
    assert system.get_center_of_mass() == [0.0, 0.0, 0.0]
    assert system.get_neighbor_list(3.0) == []
    assert system.get_angles([]) == []


def test_relax_without_atoms_prints_nothing(capfd):
    assert empty_system().relax() is None
    assert capfd.readouterr().out == ""


def test_mass_density_volume_and_centre(water):
    mass = 15.999 + 2 * 1.008
    assert water.get_total_mass() == pytest.approx(mass)
    assert water.get_volume() == pytest.approx(1000.0)
    assert water.get_density() == pytest.approx(mass / (1000.0 * 0.602214076))
    expected = (1.008 * (np.array(WATER[1][1:4]) + np.array(WATER[2][1:4]))) / mass
    assert water.get_center_of_mass() == pytest.approx(list(expected))


# ---- geometry against ASE ---------------------------------------------------------

CELLS = {
    "orthogonal": [[9.0, 0.0, 0.0], [0.0, 10.0, 0.0], [0.0, 0.0, 11.0]],
    "triclinic": [[10.0, 0.0, 0.0], [1.0, 10.0, 0.0], [0.5, 0.8, 10.0]],
}


def random_atoms(cell, n=24, seed=3):
    rng = np.random.default_rng(seed)
    frac = rng.random((n, 3))
    return ase.Atoms("CH3O2" * (n // 6), scaled_positions=frac, cell=cell, pbc=True)


@needs_ase
@pytest.mark.parametrize("shape", CELLS)
def test_distances_and_neighbours_match_ase(shape):
    atoms = random_atoms(CELLS[shape])
    system = zorq.from_ase(atoms)
    theirs = atoms.get_all_distances(mic=True)
    ours = system.get_all_distances(mic=True)
    assert ours.shape == (24, 24)
    near = theirs < 4.0  # the reduced image is the nearest one for short distances
    assert np.allclose(ours[near], theirs[near])
    assert np.all(ours >= theirs - 1e-9)
    assert np.allclose(system.get_all_distances(), atoms.get_all_distances(mic=False))

    cutoff = 3.0
    i, j, d = ase.neighborlist.neighbor_list("ijd", atoms, cutoff)
    expected = sorted((a, b, x) for a, b, x in zip(i.tolist(), j.tolist(), d.tolist()) if a < b)
    found = system.get_neighbor_list(cutoff)
    assert [(a, b) for a, b, _ in found] == [(a, b) for a, b, _ in expected]
    assert np.allclose([x for *_, x in found], [x for *_, x in expected])


def test_neighbour_list_holds_the_pairs_of_the_distance_matrix(tmp_path):
    # Without ASE too, so that the list is checked on every interpreter.
    n, box, cutoff = 300, 14.0, 3.0
    rng = np.random.default_rng(5)
    system = system_of(tmp_path, [("C", *xyz, 0.0) for xyz in (rng.random((n, 3)) * box).tolist()], box=box)
    d = system.get_all_distances(mic=True)
    expected = [(i, j, float(d[i, j])) for i in range(n) for j in range(i + 1, n) if d[i, j] < cutoff]
    found = system.get_neighbor_list(cutoff)
    assert len(expected) > n
    assert found == expected
    assert all(type(p) is tuple and [type(x) for x in p] == [int, int, float] for p in found)


@needs_ase
@pytest.mark.parametrize("shape", CELLS)
def test_angles_and_dihedrals_match_ase(shape):
    # A small cluster lying across the cell's corner, so that mic matters.
    cluster = np.array([[0.4, 0.3, 0.2], [-0.8, 0.5, 0.1], [-1.1, 1.8, -0.6], [-2.3, 2.0, 0.4], [0.9, -1.0, 0.7]])
    atoms = ase.Atoms("C5", positions=cluster, cell=CELLS[shape], pbc=True)
    atoms.wrap()
    system = zorq.from_ase(atoms)
    triples = [[0, 1, 2], [1, 2, 3], [4, 0, 1], [2, 0, 4]]
    quads = [[0, 1, 2, 3], [4, 0, 1, 2], [3, 2, 1, 0], [1, 0, 4, 2]]
    assert system.get_angles(triples, mic=True) == pytest.approx([atoms.get_angle(*t, mic=True) for t in triples])
    ours = np.array(system.get_dihedrals(quads, mic=True))
    theirs = np.array([atoms.get_dihedral(*q, mic=True) for q in quads])
    assert np.allclose(np.mod(-theirs, 360.0), np.mod(ours, 360.0))
    assert np.all((ours >= -180.0) & (ours <= 180.0))


def test_dihedral_sign_convention(tmp_path):
    base = [("C", 1.0, 0.0, 0.0), ("C", 0.0, 0.0, 0.0), ("C", 0.0, 0.0, 1.0)]
    ends = [(1.0, 0.0, 1.0), (-1.0, 0.0, 1.0), (0.0, 1.0, 1.0), (0.0, -1.0, 1.0)]
    system = system_of(tmp_path, base + [("C", *p) for p in ends], box=50.0)
    assert system.get_dihedrals([[0, 1, 2, 3 + k] for k in range(4)]) == pytest.approx([0.0, 180.0, -90.0, 90.0])


def test_angle_and_dihedral_index_errors(water):
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 4\)$"):
        water.get_angles([[0, 1, 2, 0]])
    with pytest.raises(ValueError, match=r"^expected a sequence of length 4 \(got 3\)$"):
        water.get_dihedrals([[0, 1, 2]])
    with pytest.raises(ValueError, match="^Index 7 is out of bounds for system with 3 atoms$"):
        water.get_angles([[0, 1, 2], [0, 1, 7]])
    with pytest.raises(ValueError, match="^Index 3 is out of bounds for system with 3 atoms$"):
        water.get_dihedrals([[0, 1, 2, 3]])
    assert water.get_angles([[1, 0, 2]]) == pytest.approx([104.52], abs=1e-4)


# ---- argument rules -------------------------------------------------------------


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda s: s.stack(s.__class__, -1), TypeError, "argument 'other': "),
        (lambda s: s.stack(empty_system(), -1), OverflowError, None),
        (lambda s: s.stack(empty_system(), 2**32), OverflowError, "out of range integral type conversion attempted"),
        (lambda s: s.stack(empty_system(), 2**64), OverflowError, None),
        (lambda s: s.stack(empty_system(), 3.0), TypeError, "argument 'axis': "),
        (lambda s: s.stack(empty_system(), "1"), TypeError, "argument 'axis': "),
        (lambda s: s.relax(steps=-1), OverflowError, None),
        (lambda s: s.relax(verbose=None), TypeError, "argument 'verbose': "),
        (lambda s: s.relax(history_size=1.5), TypeError, "argument 'history_size': "),
        (lambda s: s.get_all_distances(mic=None), TypeError, "argument 'mic': "),
        (lambda s: s.get_neighbor_list("3"), TypeError, "argument 'cutoff': "),
        (lambda s: s.get_angles("012"), TypeError, "argument 'indices': Can't extract `str` to `Vec`"),
        (lambda s: s.get_angles(12), TypeError, "argument 'indices': "),
        (lambda s: s.get_angles([[0, 1, -2]]), OverflowError, None),
        (lambda s: s.get_positions(1), TypeError, "System.get_positions() takes 0 positional arguments but 1 was given"),
        (lambda s: s.get_neighbor_list(radius=3.0), TypeError, "System.get_neighbor_list() got an unexpected keyword argument 'radius'"),
        (lambda s: s.get_angles(), TypeError, "System.get_angles() missing 1 required positional argument: 'indices'"),
        (lambda s: zorq.System.from_file(5), TypeError, "argument 'path': "),
    ],
)
def test_argument_conversion_rules(water, call, error, message):
    before = water.get_positions()
    with pytest.raises(error) as info:
        call(water)
    if message is not None:
        assert str(info.value).startswith(message)
    assert np.array_equal(water.get_positions(), before)
    assert water.n_atoms == 3


def test_argument_type_errors_keep_their_cause(water):
    with pytest.raises(TypeError) as info:
        water.get_neighbor_list(None)
    assert isinstance(info.value.__cause__, TypeError)


def test_accepted_argument_kinds(water):
    assert water.get_all_distances(np.bool_(True)).shape == (3, 3)
    assert water.get_neighbor_list(2) == water.get_neighbor_list(2.0)
    assert water.get_angles(((1, 0, 2),), mic=False) == water.get_angles([np.array([1, 0, 2])])


# ---- changing methods and borrows -----------------------------------------------


def test_stack_appends_along_an_axis(tmp_path, water):
    ten = system_of(tmp_path, [("C", float(k), 1.0, 2.0) for k in range(10)], [(0, 1, 1.0)], box=10.0)
    five = system_of(tmp_path, [("N", 0.5 * k, 0.0, 0.0) for k in range(5)], [(3, 4, 2.0)], box=5.0)
    ten.stack(five, 0)
    assert ten.n_atoms == 15
    assert np.allclose(ten.cell, [[15.0, 0.0, 0.0], [0.0, 10.0, 0.0], [0.0, 0.0, 10.0]], atol=1e-12)
    assert np.allclose(ten.get_positions()[10:, 0], [10.0, 10.5, 11.0, 11.5, 12.0])
    assert ten.get_bonds() == [(0, 1, 1.0), (13, 14, 2.0)]
    assert five.n_atoms == 5 and five.cell[0][0] == 5.0
    with pytest.raises(RuntimeError, match="^Invalid axis$"):
        ten.stack(five, 3)
    assert ten.n_atoms == 15 and ten.cell[0][0] == 15.0


def test_stack_with_itself_is_refused(water, tmp_path):
    with pytest.raises(RuntimeError, match="^Already mutably borrowed$"):
        water.stack(water, 1)
    assert water.n_atoms == 3
    water.stack(system_of(tmp_path, WATER, WATER_BONDS, box=10.0), 1)  # the flag was released
    assert water.n_atoms == 6


@needs_ase
def test_borrows_during_outside_calls(water, monkeypatch):
    seen = {}

    def fake_atoms(**kwargs):
        seen["positions"] = water.get_positions()  # shared use alongside
        with pytest.raises(RuntimeError, match="^Already borrowed$"):
            water.wrap()
        return "atoms"

    monkeypatch.setattr(ase, "Atoms", fake_atoms)
    assert water.to_ase() == "atoms"
    assert seen["positions"].shape == (3, 3)
    water.wrap()


def test_wrap_and_unwrap(tmp_path):
    system = system_of(tmp_path, [("C", -0.5, 5.0, 5.0), ("C", 0.7, 5.0, 5.0), ("O", 12.0, 5.0, 5.0)], [(0, 1, 1.0)], box=10.0)
    system.wrap()
    assert np.allclose(system.get_positions()[:, 0], [9.5, 0.7, 2.0])
    system.unwrap()
    assert np.allclose(system.get_positions()[:, 0], [9.5, 10.7, 2.0])


def report_settings(cutoff, threshold, max_iter, threads):
    return [
        f"{'Cutoff:':<10} {cutoff:<10.1f} | {'Threshold:':<10} {threshold:<10.4f} kcal/mol/Å",
        f"{'Max Iter:':<10} {max_iter:<10} | {'Threads:':<10} {threads:<10}",
    ]


@pytest.mark.parametrize(
    "kwargs, settings",
    [
        ({}, report_settings(6.0, 1.0, 1000, "Auto")),
        ({"steps": None, "threshold": None}, report_settings(6.0, 1.0, 1000, "Auto")),
        ({"steps": 3, "threshold": 0.25, "num_threads": 2, "cutoff": 4.5}, report_settings(4.5, 0.25, 3, 2)),
    ],
)
def test_relax_settings_reach_the_report(water, capfd, kwargs, settings):
    water.relax(**kwargs)
    lines = capfd.readouterr().out.splitlines()
    assert lines[3:5] == settings


def test_relax_makes_molecules_whole(tmp_path, capfd):
    system = system_of(tmp_path, [("O", 0.2, 5.0, 5.0), ("H", 9.5, 5.0, 5.0), ("H", 0.5, 5.9, 5.0)], WATER_BONDS, box=10.0)
    assert system.relax(steps=200, verbose=False) is None
    assert capfd.readouterr().out == ""
    d = system.get_all_distances(mic=False)
    assert d[0, 1] < 1.3 and d[0, 2] < 1.3
    system.relax(steps=1)
    assert capfd.readouterr().out != ""


# The address space is held to 1 GiB above what the process has, room for
# a few hundred thread stacks but not for 4096; each relax method is asked
# for 4096 force-evaluation threads, then for 2.
RELAX_WITH_REFUSED_THREADS = """
import resource, sys
import zorq
system = zorq.System.from_file(sys.argv[1])
molecule = zorq.Molecule.from_smiles("C")
builder = zorq.Builder(box_size=[10, 10, 10])
builder.add_molecule_smiles("W", 2, "O")
builder.build()
with open("/proc/self/status") as status:
    size = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (size + 2**30, resource.getrlimit(resource.RLIMIT_AS)[1]))
print("--- relaxing")
for target, positions in [(system, system.get_positions), (molecule, molecule.get_positions),
                          (builder, lambda: builder.get_system().get_positions())]:
    before = positions().tolist()
    try:
        target.relax(steps=5, verbose=False, num_threads=4096)
    except RuntimeError as error:
        print(error)
    print(before == positions().tolist())
    target.relax(steps=5, verbose=False, num_threads=2)
"""


def test_relax_on_more_threads_than_can_start(tmp_path):
    hydrogen = tmp_path / "h2.mol2"
    hydrogen.write_text(mol2_text([("H", 0, 0, 0), ("H", 0.9, 0, 0)], crysin=(10, 10, 10, 90, 90, 90)))
    out = subprocess.run([sys.executable, "-c", RELAX_WITH_REFUSED_THREADS, str(hydrogen)], capture_output=True, text=True,
                         check=True).stdout
    refused = "cannot start 4096 worker threads: Resource temporarily unavailable (os error 11)"
    # Each refusal moves nothing, and the run on two threads still works.
    assert out.split("--- relaxing\n")[1].splitlines() == [refused, "True"] * 3


def relax_road(road, tmp_path):
    """An object of the class whose relax method is `road`, and how to read its positions."""
    if road == "System":
        system = system_of(tmp_path, WATER, WATER_BONDS, box=10.0)
        return system, system.get_positions
    if road == "Molecule":
        molecule = zorq.Molecule.from_smiles("CCO")
        return molecule, molecule.get_positions
    builder = zorq.Builder(box_size=[10, 10, 10])
    builder.add_molecule_smiles("W", 2, "O")
    builder.build()
    return builder, lambda: builder.get_system().get_positions()


ROADS = ["System", "Molecule", "Builder"]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize(
    "kwargs, rule",
    [
        ({"cutoff": math.inf}, "a finite number above 0"),
        ({"cutoff": math.nan}, "a finite number above 0"),
        ({"cutoff": -6.0}, "a finite number above 0"),
        ({"cutoff": 0.0}, "a finite number above 0"),
        ({"threshold": math.nan}, "a finite number above 0"),
        ({"threshold": -1.0}, "a finite number above 0"),
        ({"threshold": 0.0}, "a finite number above 0"),
        ({"threshold": math.inf}, "a finite number above 0"),
        ({"history_size": 0}, "at least 1"),
    ],
)
def test_relax_settings_that_cannot_relax_are_refused(tmp_path, capfd, road, kwargs, rule):
    target, positions = relax_road(road, tmp_path)
    before = positions()
    capfd.readouterr()
    [(name, value)] = kwargs.items()
    with pytest.raises(ValueError, match=rf"^argument '{name}': must be {rule}, not {re.escape(repr(value))}$"):
        target.relax(**kwargs)
    assert np.array_equal(positions(), before)
    assert capfd.readouterr().out == ""  # no report: nothing ran


@pytest.mark.parametrize("road", ROADS)
def test_a_relaxation_that_reaches_non_finite_forces_raises(tmp_path, capfd, road):
    # A cutoff whose square is beyond the largest double: the first
    # evaluation is not finite, so no step is taken.
    target, positions = relax_road(road, tmp_path)
    before = positions()
    with pytest.raises(RuntimeError, match=r"^Relaxation stopped \(Non-Finite\): a step reached energies or forces "
                                           "that are not finite; the positions are those from before that step$"):
        target.relax(cutoff=1e300, verbose=False)
    after = positions()
    if road == "Molecule":
        # Relaxed in a 50 Å cube and made whole again, perhaps about another image.
        after, before = after - after[0], before - before[0]
    np.testing.assert_allclose(after, before, atol=1e-12)


def test_assign_partial_charges(tmp_path):
    hf = system_of(tmp_path, [("H", 0.0, 0.0, 0.0), ("F", 0.92, 0.0, 0.0)], [(0, 1, 1.0)])
    hf.assign_partial_charges()
    q_h, q_f = hf.get_charges()
    assert q_h > 0.0 > q_f
    assert q_h + q_f == pytest.approx(0.0, abs=1e-12)


# ---- ASE --------------------------------------------------------------------------


@needs_ase
def test_to_ase(tmp_path):
    system = system_of(tmp_path, [("CL", 1.0, 2.0, 3.0), ("cl", 4.0, 5.0, 6.0), ("c", -1.0, 0.0, 0.0)], box=(9.0, 10.0, 11.0, 90.0, 90.0, 90.0))
    atoms = system.to_ase()
    assert atoms.get_chemical_symbols() == ["Cl", "Cl", "C"]
    assert np.allclose(atoms.positions, [[1, 2, 3], [4, 5, 6], [-1, 0, 0]])
    assert np.allclose(atoms.cell[:], system.cell)
    assert list(atoms.pbc) == [True, True, True]


def test_to_ase_without_ase(water, monkeypatch):
    monkeypatch.setitem(sys.modules, "ase", None)
    with pytest.raises(ImportError) as info:
        water.to_ase()
    assert str(info.value) == "The 'ase' library is required for to_ase(). Please install it via 'pip install ase'."


@needs_ase
def test_a_cell_without_inverse_is_open_space(capfd):
    # ASE's molecules come with an all-zero cell.
    from ase.build import molecule
    atoms = molecule("CH3CH2OH")
    system = zorq.from_ase(atoms)
    plain = np.linalg.norm(atoms.positions[:, None, :] - atoms.positions[None, :, :], axis=-1)
    np.testing.assert_allclose(system.get_all_distances(mic=True), plain, rtol=0, atol=1e-12)
    pairs = system.get_neighbor_list(1.2)
    expected = [(i, j) for i in range(len(atoms)) for j in range(i + 1, len(atoms)) if plain[i, j] < 1.2]
    assert [(i, j) for i, j, _ in pairs] == expected and expected
    before = system.get_positions()
    system.wrap()
    np.testing.assert_array_equal(system.get_positions(), before)

    system.relax(steps=50, verbose=True)
    report = capfd.readouterr().out
    assert np.isfinite(system.get_positions()).all()
    closest = float(report.split("Min Distance: ")[1].split()[0])
    d = system.get_all_distances()
    assert closest == pytest.approx(d[np.triu_indices(len(atoms), 1)].min(), abs=1e-4)


def test_mol_that_its_format_cannot_hold_is_refused(tmp_path):
    target = tmp_path / "x.mol"
    with pytest.raises(ValueError, match="^MOL V2000 holds at most 999 atoms, and this molecule has 1202: "
                                         r"write it as MOL2 \(\.mol2\)"):
        zorq.Molecule.from_smiles("C" * 400).to_file(str(target))
    assert not target.exists()
    with pytest.raises(ValueError, match='^A MOL title is one line, and the name "two\\\\nlines" holds a line break$'):
        zorq.Molecule.from_smiles("C", name="two\nlines").to_file(str(target))
    assert not target.exists()
    for title in ("a$$$$b", "$$$$"):
        with pytest.raises(ValueError, match=r'^A MOL title cannot hold "\$\$\$\$", which ends a record, and the name '):
            zorq.Molecule.from_smiles("CCO", name=title).to_file(str(target))
        assert not target.exists()
    zorq.Molecule.from_smiles("C" * 400).to_file(str(tmp_path / "x.mol2"))
    assert zorq.Molecule.from_file(str(tmp_path / "x.mol2")).get_positions().shape == (1202, 3)
