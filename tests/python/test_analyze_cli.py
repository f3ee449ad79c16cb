"""The zorq-analyze command line, run as `zorq.run_analyze_cli(argv)`.

Paths that end the process (usage errors, help, version) and the printed
lines are checked in a child interpreter; errors that come back as Python
exceptions are checked in this one.
"""
import gzip
import os
import re
import subprocess
import sys

import numpy as np
import pytest

import zorq
from peers import ase, needs_ase
from system_fixtures import numpy_rdf

RUN_ANALYZE = "import sys, zorq; zorq.run_analyze_cli(sys.argv[1:])"
RUN_BUILD = "import sys, zorq; zorq.run_build_cli(sys.argv[1:])"
RDF_HEADER = "# r(A) g(r)"
MSD_HEADER = "# time(fs) msd(A^2)"


def run(argv, program=RUN_ANALYZE):
    """Runs the command on the full argument list in a child interpreter."""
    env = dict(os.environ)
    env.pop("ZORQ_NUM_THREADS", None)
    env.pop("PYTHONUNBUFFERED", None)  # standard output buffered as it is by default
    return subprocess.run([sys.executable, "-c", program, *map(str, argv)], env=env, capture_output=True, text=True)


def write_dump(path, frames, cell, types, elements=None, shuffle=None):
    """LAMMPS dump with unscaled coordinates, as LAMMPS writes one: `cell`
    rows are the cell vectors (a along x, b in the xy plane), the box starts
    at the origin and its bound lines are widened by the tilts. With a
    `shuffle` generator the rows of every frame come in a new order, as
    without `dump_modify sort id`."""
    cell = np.asarray(cell, dtype=float)
    (lx, _, _), (xy, ly, _), (xz, yz, lz) = cell
    bounds = [(min(0.0, xy, xz, xy + xz), lx + max(0.0, xy, xz, xy + xz), xy),
              (min(0.0, yz), ly + max(0.0, yz), xz), (0.0, lz, yz)]
    columns = "id type element x y z" if elements else "id type x y z"
    with open(path, "w") as out:
        out.write("leading text that is not part of a frame\n")
        for step, positions in enumerate(frames):
            out.write(f"ITEM: TIMESTEP\n{step}\nITEM: NUMBER OF ATOMS\n{len(positions)}\n")
            out.write("ITEM: BOX BOUNDS xy xz yz pp pp pp\n")
            for bound in bounds:
                out.write(" ".join(repr(float(v)) for v in bound) + "\n")
            out.write(f"ITEM: ATOMS {columns}\n")
            rows = shuffle.permutation(len(positions)) if shuffle is not None else range(len(positions))
            for i in rows:
                element = f" {elements[i]}" if elements else ""
                out.write(f"{i + 1} {types[i]}{element} " + " ".join(repr(float(v)) for v in positions[i]) + "\n")
    return str(path)


def write_gro(path, frames, cell, names):
    """GRO trajectory as GROMACS writes one, from positions and cell rows in
    Å: coordinates in nm to three decimals, the box line's nine numbers
    v1(x) v2(y) v3(z) v1(y) v1(z) v2(x) v2(z) v3(x) v3(y) to five (three
    when the box is upright). Returns the frames and cell as written, in Å."""
    def text(v, decimals):
        return f"{v / 10:{8 if decimals == 3 else 10}.{decimals}f}"

    def angstrom(texts):
        return np.array([float(t) * 10 for t in texts])

    cell = np.asarray(cell, dtype=float)
    order = [(0, 0), (1, 1), (2, 2), (0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    upright = not np.any(cell - np.diag(np.diag(cell)))
    box = {(r, c): text(cell[r, c], 5) for r, c in order[: 3 if upright else 9]}
    written = []
    with open(path, "w") as out:
        for positions in frames:
            out.write(f"frame\n{len(names):5d}\n")
            rows = [[text(v, 3) for v in p] for p in positions]
            for i, (name, row) in enumerate(zip(names, rows)):
                out.write(f"{i + 1:5d}{'SOL':<5s}{name:>5s}{i + 1:5d}" + "".join(row) + "\n")
            out.write("".join(box.values()) + "\n")
            written.append(np.array([angstrom(row) for row in rows]))
    cell_written = np.zeros((3, 3))
    for (r, c), t in box.items():
        cell_written[r, c] = float(t) * 10
    return str(path), written, cell_written


def read_table(path, header):
    """The rows of a .dat table, after checking its header and row format."""
    return read_table_text(open(path).read(), header)


def read_table_text(text, header=None):
    lines = text.split("\n")
    assert header is None or lines[0] == header
    assert lines[-1] == ""
    rows = lines[1:-1]
    for row in rows:
        assert re.fullmatch(r"-?\d+\.\d{4} -?\d+\.\d{4}", row), row
    return np.array([[float(v) for v in row.split()] for row in rows]).reshape(-1, 2)


def random_frames(rng, cell, n_frames, n_atoms):
    return [rng.random((n_atoms, 3)) @ np.asarray(cell) for _ in range(n_frames)]


def stdout_lines(result):
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


FINISHED = re.compile(r"Finished in \d+\.\d{2}(s|ms|µs|ns)")


@pytest.mark.parametrize(
    "cell",
    [
        [[9.0, 0, 0], [0, 10.0, 0], [0, 0, 11.0]],  # orthogonal, every edge above r_max
        [[9.0, 0, 0], [1.5, 10.0, 0], [0.8, -1.2, 11.0]],  # triclinic
    ],
)
def test_rdf_table_matches_numpy_and_replaces_an_existing_file(tmp_path, cell):
    rng = np.random.default_rng(7)
    frames = random_frames(rng, cell, 3, 40)
    types = [1 + i % 2 for i in range(40)]
    traj = write_dump(tmp_path / "traj.lammpstrj", frames, cell, types)
    out = tmp_path / "out.dat"
    out.write_text("stale content\n" * 100)

    lines = stdout_lines(run(["zorq-analyze", "rdf", traj, "-q", "type 1 with type 2", "--rmax", "4.5",
                              "--bins", "9", "-o", out]))

    assert lines[:3] == [f"Reading trajectory: {traj}...", "Selected Group A: 20 atoms, Group B: 20 atoms",
                         "Computing RDF (Frames: 3, Threads: 4)..."]
    assert FINISHED.fullmatch(lines[3])
    assert lines[4:] == [f"Saved to {out}"]
    table = read_table(out, RDF_HEADER)
    a = [i for i in range(40) if types[i] == 1]
    b = [i for i in range(40) if types[i] == 2]
    r, g = numpy_rdf(frames, cell, a, b, 4.5, 9)
    assert table.shape == (9, 2)
    np.testing.assert_allclose(table[:, 0], r, atol=1e-4, rtol=0)
    np.testing.assert_allclose(table[:, 1], g, atol=1e-4, rtol=0)
    assert g.max() > 0


def test_msd_table_follows_atoms_across_the_box(tmp_path):
    rng = np.random.default_rng(11)
    box = 6.0
    start = rng.random((5, 3)) * box
    steps = rng.uniform(-1.2, 1.2, size=(7, 5, 3))
    unwrapped = np.concatenate([start[None], start + np.cumsum(steps, axis=0)])
    assert (unwrapped.min() < 0) or (unwrapped.max() > box)  # some atoms do cross
    types = [1, 2, 1, 1, 2]
    traj = write_dump(tmp_path / "traj.dump", np.mod(unwrapped, box), np.eye(3) * box, types)
    out = tmp_path / "msd.dat"

    # --threads after the subcommand name counts like one before it.
    lines = stdout_lines(run(["zorq-analyze", "msd", traj, "-q", "type 1", "--max-lag", "3", "--dt", "2.5",
                              "--threads", "7", "-o", out]))

    assert lines[1:3] == ["Selected: 3 atoms", "Computing MSD (Frames: 8, Threads: 7)..."]
    table = read_table(out, MSD_HEADER)
    group = unwrapped[:, [0, 2, 3]]
    expected = [np.mean(np.sum((group[lag:] - group[: len(group) - lag]) ** 2, axis=-1)) for lag in range(4)]
    np.testing.assert_allclose(table[:, 0], [0.0, 2.5, 5.0, 7.5], atol=0)
    np.testing.assert_allclose(table[:, 1], expected, atol=1e-4, rtol=0)


def test_defaults_of_both_subcommands(tmp_path):
    rng = np.random.default_rng(3)
    cell = np.diag([9.0, 10.0, 11.0])
    frames = random_frames(rng, cell, 4, 12)
    traj = write_dump(tmp_path / "traj.lammpstrj", frames, cell, [1] * 12, ["C"] * 12)

    stdout_lines(run(["zorq-analyze", "rdf", traj, "-q", "element C", "-o", tmp_path / "rdf.dat"]))
    table = read_table(tmp_path / "rdf.dat", RDF_HEADER)
    r, g = numpy_rdf(frames, cell, range(12), range(12), 10.0, 200)
    np.testing.assert_allclose(table[:, 0], r, atol=1e-4, rtol=0)
    np.testing.assert_allclose(table[:, 1], g, atol=1e-4, rtol=0)

    stdout_lines(run(["zorq-analyze", "msd", traj, "-q", "C", "-o", tmp_path / "msd.dat"]))
    table = read_table(tmp_path / "msd.dat", MSD_HEADER)
    np.testing.assert_array_equal(table[:, 0], [0.0, 1.0, 2.0, 3.0])


def write_gro_and_dump(tmp_path, rng):
    """The same configuration as a .gro file (nm) and a LAMMPS dump (Å)."""
    box_nm = ["2.100", "2.300", "2.500"]
    names = ["OW", "HW1", "HW2"] * 10
    frames_nm = [[[f"{v:.3f}" for v in rng.random(3) * [2.1, 2.3, 2.5]] for _ in names] for _ in range(2)]
    gro = tmp_path / "TRAJ.GRO"  # the extension is matched in any letter case
    with open(gro, "w") as out:
        for frame in frames_nm:
            out.write(f"water\n{len(names):5d}\n")
            for i, (name, xyz) in enumerate(zip(names, frame)):
                out.write(f"{i // 3 + 1:5d}{'SOL':<5s}{name:>5s}{i + 1:5d}" + "".join(f"{v:>8s}" for v in xyz) + "\n")
            out.write("   " + "   ".join(box_nm) + "\n")

    def angstrom(nm):
        return float(nm) * 10

    frames = [np.array([[angstrom(v) for v in xyz] for xyz in frame]) for frame in frames_nm]
    cell = np.diag([angstrom(v) for v in box_nm])
    dump = write_dump(tmp_path / "traj.lammpstrj", frames, cell, [1 if n == "OW" else 2 for n in names],
                      ["O" if n == "OW" else "H" for n in names])
    return str(gro), dump


@pytest.mark.parametrize(
    "analysis",
    [["rdf", "-q", "element O with element H", "--rmax", "9", "--bins", "30"], ["msd", "-q", "element H"]],
)
def test_gro_and_lammps_files_of_one_configuration_agree(tmp_path, analysis):
    gro, dump = write_gro_and_dump(tmp_path, np.random.default_rng(5))
    tables = []
    for traj in (gro, dump):
        out = tmp_path / f"{os.path.basename(traj)}.dat"
        stdout_lines(run(["zorq-analyze", analysis[0], traj, *analysis[1:], "-o", out]))
        tables.append(open(out).read())
    assert tables[0] == tables[1]
    assert len(tables[0].splitlines()) == (31 if analysis[0] == "rdf" else 3)


def analyze_table(tmp_path, argv):
    """The table the command writes, run in this interpreter."""
    out = tmp_path / "table.dat"
    zorq.run_analyze_cli(["zorq-analyze", *map(str, argv), "-o", str(out)])
    return open(out).read()


def mean_squared_displacements(walk, lags):
    walk = np.asarray(walk)
    return [np.mean(np.sum((walk[lag:] - walk[: len(walk) - lag]) ** 2, axis=-1)) for lag in lags]


def test_an_unsorted_dump_gives_the_tables_of_the_sorted_one(tmp_path, capfd):
    rng = np.random.default_rng(21)
    box, n = 8.0, 30
    walk = np.cumsum(np.concatenate([rng.random((1, n, 3)) * box, rng.uniform(-1, 1, (11, n, 3))]), axis=0)
    types = [1 + i % 3 for i in range(n)]
    args = dict(frames=np.mod(walk, box), cell=np.eye(3) * box, types=types)
    in_order = write_dump(tmp_path / "sorted.dump", **args)
    shuffled = write_dump(tmp_path / "shuffled.dump", **args, shuffle=rng)
    analyses = [["msd", "-q", "index 0:9"], ["msd", "-q", "type 2"],
                ["rdf", "-q", "type 1 with type 3", "--rmax", "4", "--bins", "8"]]
    for analysis in analyses:
        table = analyze_table(tmp_path, [analysis[0], shuffled, *analysis[1:]])
        assert table == analyze_table(tmp_path, [analysis[0], in_order, *analysis[1:]]), analysis
    # Rows are the atoms by id (index 0 is id 1) in every frame; 0:9 is 0 to 8.
    msd = read_table_text(analyze_table(tmp_path, ["msd", shuffled, "-q", "index 0:9"]))
    np.testing.assert_allclose(msd[:, 1], mean_squared_displacements(walk[:, 0:9], range(12)), atol=1e-4, rtol=0)


# A cell as LAMMPS and GROMACS keep one (a along x, b in the xy plane),
# leaning far enough that its diagonal is no box of it.
TILTED = np.array([[17.15, 0.0, 0.0], [4.2, 16.0, 0.0], [-3.1, 2.5, 15.5]])


@needs_ase
def test_tilted_dump_and_gro_files_give_the_rdf_of_ase_frames_in_that_cell(tmp_path):
    rng = np.random.default_rng(8)
    names = ["OW", "HW1", "HW2"] * 20
    elements = [name[0] for name in names]
    points = [rng.random((len(names), 3)) @ TILTED for _ in range(3)]
    gro, points, cell = write_gro(tmp_path / "tilted.gro", points, TILTED, names)  # the points as written
    dump = write_dump(tmp_path / "tilted.dump", points, cell, [1 if e == "O" else 2 for e in elements], elements)
    frames = [ase.Atoms(elements, positions=p, cell=cell, pbc=True) for p in points]
    _, g = zorq.compute_rdf(frames, "element O with element H", r_max=8.0, n_bins=16)
    assert g.max() > 0
    for traj in (gro, dump):
        table = read_table_text(analyze_table(tmp_path, ["rdf", traj, "-q", "element O with element H", "--rmax",
                                                         "8", "--bins", "16"]))
        np.testing.assert_allclose(table[:, 1], g, atol=1e-4, rtol=0, err_msg=traj)


@pytest.mark.parametrize("source", ["dump", "gro", pytest.param("ase", marks=needs_ase)])
def test_msd_of_a_walk_wrapped_into_a_tilted_cell_is_the_walks_own(tmp_path, source):
    rng = np.random.default_rng(13)
    n = 10
    walk = np.cumsum(np.concatenate([rng.random((1, n, 3)) @ TILTED, rng.uniform(-1.5, 1.5, (19, n, 3))]), axis=0)
    shifts = np.floor(walk @ np.linalg.inv(TILTED)) @ TILTED  # whole cell vectors
    wrapped = walk - shifts
    if source == "ase":
        frames = [ase.Atoms(f"O{n}", positions=p, cell=TILTED, pbc=True) for p in wrapped]
        msd = zorq.compute_msd(frames, "element O")["msd"]
        np.testing.assert_allclose(msd, mean_squared_displacements(walk, range(20)), atol=1e-9, rtol=0)
        return
    if source == "gro":
        traj, wrapped, _ = write_gro(tmp_path / "walk.gro", wrapped, TILTED, ["OW"] * n)
        walk = np.array(wrapped) + shifts  # the walk as the file has it
    else:
        traj = write_dump(tmp_path / "walk.dump", wrapped, TILTED, [1] * n, ["O"] * n)
    msd = read_table_text(analyze_table(tmp_path, ["msd", traj, "-q", "element O"]))
    np.testing.assert_allclose(msd[:, 1], mean_squared_displacements(walk, range(20)), atol=1e-4, rtol=0)


def write_general_dump(path, frames, cell, scaled):
    """LAMMPS dump of a general triclinic box (dump_modify triclinic/general
    yes): the cell vectors a, b, c, each with one component of the origin,
    and positions in that frame, or fractional in a, b, c."""
    origin = np.array([-1.5, 2.0, 0.25])
    with open(path, "w") as out:
        for step, positions in enumerate(frames):
            out.write(f"ITEM: TIMESTEP\n{step}\nITEM: NUMBER OF ATOMS\n{len(positions)}\n")
            out.write("ITEM: BOX BOUNDS abc origin pp pp pp\n")
            for vector, o in zip(cell, origin):
                out.write(" ".join(repr(float(v)) for v in [*vector, o]) + "\n")
            out.write("ITEM: ATOMS id type " + ("xs ys zs" if scaled else "x y z") + "\n")
            coordinates = (positions - origin) @ np.linalg.inv(cell) if scaled else positions
            for i, p in enumerate(coordinates):
                out.write(f"{i + 1} {1 + i % 2} " + " ".join(repr(float(v)) for v in p) + "\n")
    return str(path)


@pytest.mark.parametrize("scaled", [False, True])
def test_a_general_triclinic_dump_gives_the_rdf_of_its_cell(tmp_path, scaled):
    # A cell in no upright orientation: every entry set, volume 2890 Å³;
    # read as bounds and tilts its lines would make another cell.
    rotation = np.linalg.qr(np.array([[0.6, -0.8, 0.3], [0.8, 0.6, 0.1], [0.2, 0.1, 0.9]]))[0]
    cell = TILTED @ rotation
    rng = np.random.default_rng(19)
    frames = random_frames(rng, cell, 3, 40)
    traj = write_general_dump(tmp_path / "general.dump", frames, cell, scaled)
    table = read_table_text(analyze_table(tmp_path, ["rdf", traj, "-q", "type 1 with type 2", "--rmax", "7",
                                                     "--bins", "14"]))
    r, g = numpy_rdf(frames, cell, range(0, 40, 2), range(1, 40, 2), 7.0, 14)
    assert g.max() > 0
    np.testing.assert_allclose(table[:, 1], g, atol=1e-4, rtol=0)


@pytest.mark.parametrize(
    "bounds, volume",
    [
        (["0 10", "0 0", "0 10"], "0"),
        (["0 10", "0 nan", "0 10"], "NaN"),
        (["0 inf", "0 10", "0 10"], "inf"),
        (["0 10 nan", "0 10 0", "0 10 0"], "NaN"),
        (["0 10 0", "0 10 0", "0 10 -inf"], "NaN"),
    ],
)
def test_an_rdf_over_a_cell_without_volume_is_refused_naming_the_frame(tmp_path, bounds, volume):
    def frame(step, box):
        return (f"ITEM: TIMESTEP\n{step}\nITEM: NUMBER OF ATOMS\n2\nITEM: BOX BOUNDS xy xz yz pp pp pp\n"
                + "\n".join(box) + "\nITEM: ATOMS id type x y z\n1 1 1 1 1\n2 2 2 2 2\n")
    traj = tmp_path / "bad.dump"
    traj.write_text(frame(0, ["0 10 0", "0 10 0", "0 10 0"]) + frame(1, bounds))
    out = tmp_path / "never.dat"
    with pytest.raises(RuntimeError) as err:
        zorq.run_analyze_cli(["zorq-analyze", "rdf", str(traj), "-q", "type 1 with type 2", "-o", str(out)])
    assert str(err.value) == f"Frame 1 has a cell of volume {volume}: an RDF needs a cell of finite, non-zero volume"
    assert not out.exists()


def test_box_values_that_do_not_read_and_gro_boxes_of_zeros_are_refused(tmp_path):
    dump = tmp_path / "words.dump"
    dump.write_text("ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\nITEM: BOX BOUNDS pp pp pp\n"
                    "abc def\n0 10\n0 10\nITEM: ATOMS id type x y z\n1 1 1 2 3\n")
    with pytest.raises(RuntimeError, match="^invalid float literal in box bounds line 'abc def'$"):
        zorq.run_analyze_cli(["zorq-analyze", "rdf", str(dump), "-q", "type 1"])
    gro, _, _ = write_gro(tmp_path / "flat.gro", [np.eye(3)], np.zeros((3, 3)), ["OW", "HW1", "HW2"])
    with pytest.raises(RuntimeError, match="^Frame 0 has a cell of volume 0: "):
        zorq.run_analyze_cli(["zorq-analyze", "rdf", gro, "-q", "element O with element H"])


def test_a_query_that_selects_nothing_still_runs(tmp_path):
    traj = write_dump(tmp_path / "t.lammpstrj", [np.ones((3, 3)) * k for k in range(3)], np.eye(3) * 10, [1, 2, 2])
    lines = stdout_lines(run(["zorq-analyze", "msd", traj, "-q", "element Xx", "--dt", "2", "-o", tmp_path / "m.dat"]))
    assert "Selected: 0 atoms" in lines
    np.testing.assert_array_equal(read_table(tmp_path / "m.dat", MSD_HEADER), [[0, 0], [2, 0], [4, 0]])
    lines = stdout_lines(run(["zorq-analyze", "rdf", traj, "-q", "Xx", "--bins", "4", "-o", tmp_path / "r.dat"]))
    assert "Selected Group A: 0 atoms, Group B: 0 atoms" in lines
    np.testing.assert_array_equal(read_table(tmp_path / "r.dat", RDF_HEADER)[:, 1], [0, 0, 0, 0])


@pytest.fixture
def small_dump(tmp_path):
    return write_dump(tmp_path / "small.lammpstrj", [np.eye(3)], np.eye(3) * 10, [1, 2, 2], ["O", "H", "H"])


@pytest.mark.parametrize(
    "argv, stderr_says",
    [
        ([], "Usage"),
        (["zorq-analyze"], "Compute Radial Distribution Function (RDF)"),  # the help, on stderr
        (["zorq-analyze", "--threads", "4"], "subcommand"),
        (["zorq-analyze", "rdf", "{traj}"], "--query"),
        (["zorq-analyze", "msd", "-q", "O"], "INPUT"),
        (["zorq-analyze", "rdf", "{traj}", "-q", "O", "--bins", "-1"], "--bins"),
        (["zorq-analyze", "rdf", "{traj}", "-q", "O", "--bins", "1.5"], "invalid digit found in string"),
        (["zorq-analyze", "rdf", "{traj}", "-q", "O", "--rmax", "0x10"], "invalid float literal"),
        (["zorq-analyze", "rdf", "{traj}", "-q", "O", "--rmax", "nan"], "--rmax: must be a finite number above 0, not nan"),
        (["zorq-analyze", "rdf", "{traj}", "-q", "O", "--rmax", "inf"], "--rmax: must be a finite number above 0, not inf"),
        (["zorq-analyze", "rdf", "{traj}", "-q", "O", "--rmax", "-3"], "--rmax: must be a finite number above 0, not -3"),
        (["zorq-analyze", "rdf", "{traj}", "-q", "O", "--rmax", "0"], "--rmax: must be a finite number above 0, not 0"),
        (["zorq-analyze", "msd", "{traj}", "-q", "O", "--dt", "NaN"], "--dt: must be a finite number, not NaN"),
        (["zorq-analyze", "msd", "{traj}", "-q", "O", "--dt", "-infinity"], "--dt: must be a finite number, not -infinity"),
        (["zorq-analyze", "--threads", "abc", "msd", "{traj}", "-q", "O"], "--threads"),
        (["zorq-analyze", "stats", "{traj}"], "stats"),
        (["zorq-analyze", "help", "stats"], "stats"),
    ],
)
def test_usage_errors_end_the_interpreter_with_status_2(small_dump, argv, stderr_says):
    result = run([a.format(traj=small_dump) for a in argv])
    assert result.returncode == 2
    assert result.stdout == ""
    assert stderr_says in result.stderr
    assert "Traceback" not in result.stderr


@pytest.mark.parametrize(
    "function, argv, status",
    [
        (zorq.run_analyze_cli, ["zorq-analyze", "rdf", "t.dump", "-q", "O", "--bins", "abc"], 2),
        (zorq.run_analyze_cli, ["zorq-analyze"], 2),
        (zorq.run_analyze_cli, ["zorq-analyze", "--version"], 0),
        (zorq.run_analyze_cli, ["zorq-analyze", "help", "rdf"], 0),
        (zorq.run_build_cli, ["zorq-build"], 2),
        (zorq.run_build_cli, ["zorq-build", "-h"], 0),
    ],
)
def test_usage_errors_help_and_version_raise_system_exit(capfd, function, argv, status):
    with pytest.raises(SystemExit) as exit:
        function(argv)
    assert exit.value.code == status
    out, err = capfd.readouterr()
    assert (out if status == 0 else err) != ""


# What a script has written but not yet flushed, its finally blocks and its
# exit handlers all survive a usage error, which still ends it with status 2.
ENDS_WELL = """
import atexit, sys, zorq
results = open(sys.argv[1], "w")
results.write("results so far\\n")
atexit.register(lambda: print("exit handler ran"))
try:
    zorq.run_analyze_cli(["zorq-analyze", "rdf", "t.dump", "-q", "O", "--bins", "abc"])
finally:
    print("finally ran")
"""


def test_a_script_that_does_not_catch_the_exit_ends_as_a_script_does(tmp_path):
    results = tmp_path / "results.txt"
    result = run([results], ENDS_WELL)
    assert result.returncode == 2
    assert result.stdout == "finally ran\nexit handler ran\n"
    assert "--bins: invalid digit found in string" in result.stderr and "Traceback" not in result.stderr
    assert results.read_text() == "results so far\n"


@pytest.mark.parametrize("flag", ["-V", "--version"])
def test_version_ends_the_interpreter_with_status_0(flag):
    result = run(["zorq-analyze", flag])
    assert (result.returncode, result.stdout, result.stderr) == (0, "zorq-analyze 0.9.7\n", "")


@pytest.mark.parametrize(
    "argv, stdout_says",
    [
        (["-h"], ["Zorqel Toolkit - Analyzer", "rdf", "msd", "--threads",
                  "Number of threads (default: 4 or ZORQ_NUM_THREADS)"]),
        (["rdf", "--help"], ["INPUT", "Input LAMMPS dump or GROMACS gro file", "--rmax", "Maximum distance for RDF",
                             "10", "--bins", "200", '"type 1 with type 2" or "element O with element H"',
                             "Output file (.dat)"]),
        (["help", "msd"], ["--max-lag", "Maximum lag steps (0 for all)", "--dt", "Time step in physical units (fs)",
                           'Smart Query (e.g., "type 1" or "element C")']),
    ],
)
def test_help_ends_the_interpreter_with_status_0(argv, stdout_says):
    result = run(["zorq-analyze", *argv])
    assert (result.returncode, result.stderr) == (0, "")
    for text in stdout_says:
        assert text in result.stdout


def test_the_long_help_shows_a_different_about_line():
    short, long = run(["zorq-analyze", "-h"]).stdout, run(["zorq-analyze", "--help"]).stdout
    assert short.splitlines()[0] == "Zorqel Toolkit - Analyzer"
    assert long.splitlines()[0] != short.splitlines()[0]


@pytest.mark.parametrize("subcommand", ["rdf", "msd"])
def test_an_index_beyond_the_atoms_is_refused_before_the_analysis(tmp_path, small_dump, subcommand, capfd):
    out = tmp_path / "never.dat"
    with pytest.raises(RuntimeError, match=r"^Index 5 is out of bounds for system with 3 atoms$"):
        zorq.run_analyze_cli(["zorq-analyze", subcommand, small_dump, "-q", "index 1 5", "-o", str(out)])
    assert not out.exists()
    assert "Computing" not in capfd.readouterr().out


def test_failures_after_parsing_raise_runtime_error_with_the_message(tmp_path, small_dump):
    no_frame = tmp_path / "t.gro"  # an atom table, but no box line to end the frame
    no_frame.write_text("title\n    1\n    1SOL     OW    1   0.100   0.100   0.100\n")
    missing_dir_out = tmp_path / "no" / "such" / "dir.dat"
    compressed = tmp_path / "traj.lammpstrj"
    compressed.write_bytes(gzip.compress(open(small_dump, "rb").read()))
    molecule = tmp_path / "water.mol2"
    zorq.Molecule.from_smiles("O").to_file(str(molecule))
    cases = [
        (["rdf", str(compressed), "-q", "O"],
         "The file is gzip-compressed, not text: decompress it first (gunzip) and give the decompressed file"),
        (["msd", str(molecule), "-q", "O"], 'No frames found in LAMMPS dump (no "ITEM: TIMESTEP" line): zorq-analyze '
                                            "reads LAMMPS text dumps and GROMACS .gro files"),
        (["msd", small_dump, "-q", "type"], "Missing type ID"),
        (["rdf", small_dump, "-q", "O with index 1:"], "cannot parse integer from empty string"),
        (["rdf", str(tmp_path / "missing.lammpstrj"), "-q", "O"], "No such file or directory (os error 2)"),
        (["msd", str(no_frame), "-q", "O"], "No frames found in GRO file"),
        (["msd", small_dump, "-q", "O", "-o", str(missing_dir_out)],
         f'Failed to write "{missing_dir_out}": No such file or directory (os error 2)'),
        (["rdf", small_dump, "-q", "O", "-o", str(tmp_path)],
         f'Failed to write "{tmp_path}": Is a directory (os error 21)'),
    ]
    for argv, message in cases:
        with pytest.raises(RuntimeError) as err:
            zorq.run_analyze_cli(["zorq-analyze", *argv])
        assert str(err.value) == message, argv


# The largest count a 32-bit host reads: 40 bytes a bin there are more than
# its address space, and more than this machine's memory.
@pytest.mark.parametrize("bins, needs", [("4294967295", "171.8")])
def test_bins_beyond_memory_are_refused_before_the_trajectory_is_read(tmp_path, capfd, bins, needs):
    with pytest.raises(RuntimeError, match=f"^--bins {bins} needs {needs} GB of memory for its histogram, more than"):
        zorq.run_analyze_cli(["zorq-analyze", "rdf", str(tmp_path / "absent.gro"), "-q", "O", "--bins", bins])
    assert "Reading trajectory" not in capfd.readouterr().out


def test_the_argument_list_may_be_a_tuple(tmp_path, small_dump):
    assert zorq.run_analyze_cli(("zorq-analyze", "msd", small_dump, "-q", "O")) is None


@pytest.mark.parametrize("function", [zorq.run_analyze_cli, zorq.run_build_cli])
@pytest.mark.parametrize(
    "args, says",
    [("zorq-analyze msd t.dump -q O", "Can't extract `str` to `Vec`"), (5, ""), (["zorq-analyze", 3], "")],
)
def test_arguments_that_are_not_a_sequence_of_str_are_refused(function, args, says):
    with pytest.raises(TypeError, match=r"^argument 'args': ") as err:
        function(args)
    assert says in str(err.value)


def test_build_failures_raise_runtime_error_with_the_outermost_message(tmp_path):
    missing = str(tmp_path / "missing.yaml")
    with pytest.raises(RuntimeError) as err:
        zorq.run_build_cli(["zorq-build", "-r", missing])
    assert str(err.value) == f'Failed to read recipe file: "{missing}"'


def test_build_usage_errors_and_version_end_the_interpreter():
    missing_recipe = run(["zorq-build"], RUN_BUILD)
    assert missing_recipe.returncode == 2
    assert "--recipe" in missing_recipe.stderr
    version = run(["zorq-build", "--version"], RUN_BUILD)
    assert (version.returncode, version.stdout) == (0, "zorq-build 0.9.7\n")



# Prints the interpreter's thread count before and after the command runs.
COUNTING = ("import os, sys, zorq\n"
            "count = lambda: os.write(1, b'threads %d\\n' % len(os.listdir('/proc/self/task')))\n"
            "count(); zorq.{}(sys.argv[1:]); count()")


@pytest.mark.parametrize("command", ["run_analyze_cli", "run_build_cli"])
def test_the_thread_option_leaves_the_pool_made_at_import(tmp_path, small_dump, command):
    recipe = tmp_path / "water.yaml"
    recipe.write_text("system: {density: 0, cell_shape: [10, 10, 10]}\n"
                      "components:\n  - {name: w, role: molecule, input: {smiles: O}, count: 1}\n")
    argv = {"run_analyze_cli": ["zorq-analyze", "msd", small_dump, "-q", "type 1", "-t", "8"],
            "run_build_cli": ["zorq-build", "-r", recipe, "-t", "8"]}[command]
    lines = stdout_lines(run(argv, COUNTING.format(command)))
    # The interpreter's thread and the 4 workers started at import, before and after.
    assert lines[0] == lines[-1] == "threads 5"
    assert {"Threads: 8", "Computing MSD (Frames: 1, Threads: 8)..."} & set(lines)

def test_build_lines_reach_standard_output_before_the_call_returns(tmp_path):
    recipe = tmp_path / "water.yaml"
    recipe.write_text("system: {density: 0, cell_shape: [10, 10, 10]}\n"
                      "components:\n  - {name: w, role: molecule, input: {smiles: O}, count: 2}\n")
    out = tmp_path / "water.mol2"
    # Written straight to the descriptor: it comes last only if every line came before it.
    program = RUN_BUILD + "; import os; os.write(1, b'returned\\n')"
    lines = stdout_lines(run(["zorq-build", "-r", recipe, "-o", out, "-t", "3"], program))
    assert lines[1:4] == ["--- zorq-build ---", "Threads: 3", f'Reading recipe from "{recipe}"']
    # Two waters of three atoms and two bonds each.
    assert lines[-10:] == ["", "Building system...", "Optimizing template for w...", "Starting molecule placement...",
                           "Finished placement (Total 6 atoms).", "System built successfully.", "  Atoms: 6",
                           "  Bonds: 4", f'Saved to "{out}"', "returned"]
