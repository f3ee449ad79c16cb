import importlib
import inspect
import os
import signal
import subprocess
import sys
import weakref

import pytest

import zorq
from system_fixtures import mol2_text, system_of

ON_PYPY = sys.implementation.name == "pypy"


def run_fresh(code, env_value, *args):
    """Runs code in a new interpreter with ZORQ_NUM_THREADS set (or unset);
    the value may be bytes that are not UTF-8."""
    env = dict(os.environ)
    env.pop("ZORQ_NUM_THREADS", None)
    if env_value is not None:
        env["ZORQ_NUM_THREADS"] = env_value
    out = subprocess.run([sys.executable, "-c", code, *args], env=env, capture_output=True, text=True, check=True)
    return out.stdout.strip()


# Threads of the process beyond those that NumPy starts, right after the
# import, after reading a system from the MOL2 file named by the first
# argument, and after its first distance query.
THREADS_AFTER = """
import os
import sys
import numpy
def threads():
    return len(os.listdir('/proc/self/task'))
base = threads()
import zorq
after_import = threads() - base
system = zorq.System.from_file(sys.argv[1])
before_query = threads() - base
system.get_all_distances()
print(after_import, before_query, threads() - base, os.cpu_count())
"""

# Children made by fork() (multiprocessing's default on Linux) run pooled
# queries on the water read from the MOL2 file named by the first argument;
# each reports the mass it finds and how many workers it started, having set
# ZORQ_NUM_THREADS to 2 first. The parent then queries again.
FORKED_QUERIES = """
import multiprocessing, os, sys
import zorq
system = zorq.System.from_file(sys.argv[1])
if sys.argv[2] == "parent-first":
    system.get_total_mass()
def in_child(_):
    os.environ["ZORQ_NUM_THREADS"] = "2"
    mass = system.get_total_mass()
    return mass, len(os.listdir("/proc/self/task")) - 1
with multiprocessing.get_context("fork").Pool(2) as pool:
    children = pool.map(in_child, range(4))
(child_mass, workers), = set(children)
print(system.get_total_mass(), child_mass, workers)
"""


def run_with_timeout(args, env, timeout):
    """Runs args in a session of its own, killed whole when it outlasts the
    timeout, so that no hung grandchild stays behind."""
    proc = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        pytest.fail(f"{args} still ran after {timeout} s")
    assert proc.returncode == 0, err
    return out


@pytest.mark.parametrize(
    "value, parent_first, child_workers",
    [
        (None, "no", 4),  # the pool made at import
        ("+7", "parent-first", 7),  # the parent's pool, made at its first query
        ("+7", "no", 2),  # no pool before the fork: the child's own default
    ],
)
def test_forked_children_get_a_working_pool(tmp_path, value, parent_first, child_workers):
    water = tmp_path / "water.mol2"
    water.write_text(mol2_text([("O", 0, 0, 0), ("H", 1, 0, 0), ("H", 0, 1, 0)], crysin=(10, 10, 10, 90, 90, 90)))
    env = dict(os.environ)
    env.pop("ZORQ_NUM_THREADS", None)
    if value is not None:
        env["ZORQ_NUM_THREADS"] = value
    out = run_with_timeout([sys.executable, "-c", FORKED_QUERIES, str(water), parent_first], env, timeout=120)
    parent_mass, child_mass, workers = out.split()
    assert float(child_mass) == float(parent_mass) == pytest.approx(2 * 1.008 + 15.999, abs=0.01)
    assert int(workers) == child_workers


PER_PROCESSOR = "per processor"
# A size that no default can give, whatever the processor count.
NOT_DEFAULT = (os.cpu_count() or 1) + 3


@pytest.mark.parametrize(
    "value, at_import, after_query",
    [
        (None, 4, 4),
        (b"\xff8", 4, 4),
        ("8", 0, 8),
        ("+8", 0, 8),
        (f"+{NOT_DEFAULT}", 0, NOT_DEFAULT),
        ("0", 0, PER_PROCESSOR),
        ("abc", 0, PER_PROCESSOR),
        ("-2", 0, PER_PROCESSOR),
        (" 8", 0, PER_PROCESSOR),
        ("", 0, PER_PROCESSOR),
    ],
)
def test_pool_size_at_import_and_at_first_use(tmp_path, value, at_import, after_query):
    path = tmp_path / "h2.mol2"
    path.write_text(mol2_text([("H", 0.0, 0.0, 0.0), ("H", 1.0, 0.0, 0.0)], crysin=(10, 10, 10, 90, 90, 90)))
    after_import, before_query, after, cpus = map(int, run_fresh(THREADS_AFTER, value, str(path)).split())
    assert after_import == at_import
    assert before_query == at_import
    assert after == (cpus if after_query == PER_PROCESSOR else after_query)


def test_module_attributes_and_registration_order():
    names = [n for n in vars(zorq) if not n.startswith("__")]
    assert names == [
        "Builder", "System", "Molecule", "compute_rdf", "compute_msd", "build_system",
        "from_ase", "from_rdkit", "run_analyze_cli", "run_build_cli",
    ]
    assert zorq.__version__ == "0.9.7"
    assert zorq.__doc__ == ""


@pytest.mark.parametrize(
    "name, signature, doc",
    [
        ("compute_rdf", "(input, query, r_max=10.0, n_bins=200)", "Compute RDF with smart query."),
        ("compute_msd", "(input, query, max_lag=0, dt=1.0)", "Compute MSD with smart query."),
        ("build_system", "(recipe_path)", "Build a system from a recipe YAML file."),
        ("from_ase", "(atoms)", "Create a System object from an ASE Atoms object."),
        ("from_rdkit", "(mol)", "Create a System object from an RDKit Mol object."),
        ("run_analyze_cli", "(args)", "Helper function to run the analyze CLI logic from Python"),
        ("run_build_cli", "(args)", None),
    ],
)
def test_function_signatures_and_docstrings(name, signature, doc):
    fn = getattr(zorq, name)
    assert fn.__qualname__ == name and fn.__self__ is zorq
    assert fn.__text_signature__ == signature
    assert fn.__doc__ == doc
    assert str(inspect.signature(fn)) == signature


def test_builder_signature():
    assert zorq.Builder.__text_signature__ == "(box_size=None, density=None)"
    assert str(inspect.signature(zorq.Builder)) == "(box_size=None, density=None)"


@pytest.mark.parametrize("cls", [zorq.System, zorq.Molecule])
def test_classes_without_constructor(cls):
    with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
        cls()


@pytest.mark.parametrize("cls", [zorq.Builder, zorq.System, zorq.Molecule])
def test_classes_are_final(cls):
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_instances_have_no_dict():
    builder = zorq.Builder()
    # The type's name is the bare class name.
    with pytest.raises(AttributeError, match="^'Builder' object has no attribute 'anything'$"):
        builder.anything = 1
    assert not hasattr(builder, "__dict__")


@pytest.mark.skipif(ON_PYPY, reason="PyPy gives every object a weak-reference slot, even with __slots__ = ()")
def test_instances_have_no_weak_references():
    with pytest.raises(TypeError):
        weakref.ref(zorq.Builder())


def test_host_argument_errors():
    with pytest.raises(TypeError, match=r"compute_rdf\(\) missing 1 required positional argument: 'query'"):
        zorq.compute_rdf(1)
    with pytest.raises(TypeError, match=r"compute_rdf\(\) got an unexpected keyword argument 'bins'"):
        zorq.compute_rdf(1, "a", bins=3)
    with pytest.raises(TypeError, match=r"takes from 2 to 4 positional arguments but 5 were given"):
        zorq.compute_rdf(1, 2, 3, 4, 5)
    with pytest.raises(TypeError, match=r"got multiple values for argument 'input'"):
        zorq.compute_rdf(1, "a", input=2)
    with pytest.raises(TypeError, match=r"Builder\(\) takes from 0 to 2 positional arguments but 3 were given"):
        zorq.Builder(1, 2, 3)


def test_second_import_returns_the_same_module():
    del sys.modules["zorq"]
    again = importlib.import_module("zorq")
    assert again is zorq


def test_index_group_reads_a_text_item_by_item(tmp_path):
    system = system_of(tmp_path, [("H", 0.0, 0.0, 0.0), ("H", 1.0, 0.0, 0.0), ("H", 0.0, 1.0, 0.0)], box=10.0)
    # A text of the group's length is a sequence of three letters, each
    # refused as an integer; only a list parameter refuses texts as a whole.
    with pytest.raises(TypeError, match="^argument 'indices': ") as info:
        system.get_angles(["012"])
    assert "Vec" not in str(info.value)
    assert isinstance(info.value.__cause__, TypeError)
    with pytest.raises(ValueError, match=r"^expected a sequence of length 3 \(got 2\)$"):
        system.get_angles(["01"])


RELAX = "($self, steps=None, threshold=None, verbose=True, num_threads=0, cutoff=6.0, history_size=10)"
# Every method and static method with its text signature, in each class's order.
METHODS = [
    ("System", "from_file", "(path, format=None)"),
    ("System", "get_positions", "($self)"),
    ("System", "get_bonds", "($self)"),
    ("System", "get_charges", "($self)"),
    ("System", "get_elements", "($self)"),
    ("System", "get_all_distances", "($self, mic=False)"),
    ("System", "get_center_of_mass", "($self)"),
    ("System", "get_angles", "($self, indices, mic=False)"),
    ("System", "get_dihedrals", "($self, indices, mic=False)"),
    ("System", "wrap", "($self)"),
    ("System", "unwrap", "($self)"),
    ("System", "get_neighbor_list", "($self, cutoff)"),
    ("System", "get_volume", "($self)"),
    ("System", "get_total_mass", "($self)"),
    ("System", "get_density", "($self)"),
    ("System", "relax", RELAX),
    ("System", "stack", "($self, other, axis)"),
    ("System", "to_ase", "($self)"),
    ("System", "to_rdkit", "($self)"),
    ("System", "to_openff", "($self, forcefield=None)"),
    ("System", "from_openff", "(obj)"),
    ("System", "to_file", "($self, path)"),
    ("System", "assign_partial_charges", "($self)"),
    ("Molecule", "from_smiles", "(smiles, name=None)"),
    ("Molecule", "from_rdkit", "(mol, name=None)"),
    ("Molecule", "from_file", "(path, name=None, format=None)"),
    ("Molecule", "from_polymer",
     "(monomer, degree, head=None, tail=None, h_leaving=None, t_leaving=None, tacticity=None, name=None)"),
    ("Molecule", "to_file", "($self, path)"),
    ("Molecule", "relax", RELAX),
    ("Molecule", "get_positions", "($self)"),
    ("Molecule", "get_bonds", "($self)"),
    ("Molecule", "get_charges", "($self)"),
    ("Molecule", "get_elements", "($self)"),
    ("Molecule", "assign_partial_charges", "($self)"),
    ("Molecule", "to_rdkit", "($self)"),
    ("Molecule", "to_openff", "($self, forcefield=None)"),
    ("Molecule", "from_openff", "(obj)"),
    ("Builder", "add_molecule", "($self, molecule, count)"),
    ("Builder", "load_recipe", "($self, path)"),
    ("Builder", "set_density", "($self, density)"),
    ("Builder", "set_cell", "($self, box_size)"),
    ("Builder", "add_molecule_smiles", "($self, name, count, smiles=None)"),
    ("Builder", "add_polymer",
     "($self, name, count, degree, smiles=None, head=None, tail=None, h_leaving=None, t_leaving=None, tacticity=None)"),
    ("Builder", "add_rdkit_mol", "($self, name, mol)"),
    ("Builder", "add_template", "($self, name, positions, elements, bonds)"),
    ("Builder", "build", "($self)"),
    ("Builder", "get_system", "($self)"),
    ("Builder", "relax", RELAX),
]


@pytest.fixture
def instances(tmp_path):
    return {
        "System": system_of(tmp_path, [("H", 0.0, 0.0, 0.0)]),
        "Molecule": zorq.Molecule.from_smiles("O"),
        "Builder": zorq.Builder(),
    }


def test_every_method_is_listed():
    for cls in (zorq.System, zorq.Molecule, zorq.Builder):
        listed = [name for owner, name, _ in METHODS if owner == cls.__name__]
        found = [name for name, value in vars(cls).items() if callable(getattr(cls, name)) and not name.startswith("__")]
        assert found == listed


@pytest.mark.parametrize("owner, name, signature", METHODS, ids=[f"{o}.{n}" for o, n, _ in METHODS])
def test_method_signatures_unbound_and_bound(instances, owner, name, signature):
    cls, instance = getattr(zorq, owner), instances[owner]
    unbound, bound = getattr(cls, name), getattr(instance, name)
    assert unbound.__name__ == name and unbound.__qualname__ == f"{owner}.{name}"
    assert unbound.__text_signature__ == bound.__text_signature__ == signature
    assert unbound.__doc__ is None
    if signature.startswith("($self"):
        rest = signature[len("($self"):].lstrip(", ")
        assert unbound.__objclass__ is cls and bound.__self__ is instance
        assert str(inspect.signature(unbound)) == "(self, /" + (", " if rest != ")" else "") + rest
        assert str(inspect.signature(bound)) == "(" + rest
    else:
        assert unbound.__self__ is cls and bound is unbound
        assert str(inspect.signature(unbound)) == signature


def test_unbound_methods_check_their_instance(instances):
    assert zorq.System.get_volume(instances["System"]) == pytest.approx(20.0**3)
    with pytest.raises(TypeError, match=r"^descriptor 'relax' for 'Molecule' objects doesn't apply to a 'Builder' object$"):
        zorq.Molecule.relax(instances["Builder"])
    with pytest.raises(TypeError, match=r"^unbound method System\.get_volume\(\) needs an argument$"):
        zorq.System.get_volume()
