// RDKit reads the MOL and MOL2 texts we write. Skipped when python3 cannot
// import RDKit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "parsers/mol.hpp"
#include "parsers/mol2.hpp"

using namespace zorq;
namespace fs = std::filesystem;

namespace {

// The name is the stem of both written files and the key looked up in RDKit's output.
struct Molecule {
    std::string name;
    MoleculeTemplate tmpl;
};

// One atom: element, atom type, Cartesian position.
struct Row {
    const char* element;
    const char* type;
    Vec3 pos;
};

// Ids follow insertion order from 0, so the bond indices refer to row positions.
Molecule make(std::string name, const std::vector<Row>& rows, std::vector<Bond> bonds) {
    Molecule m{std::move(name), {}};
    for (const Row& row : rows) {
        Atom atom;
        atom.id = m.tmpl.atoms.size();
        atom.element = row.element;
        atom.atom_type = row.type;
        atom.pos = row.pos;
        m.tmpl.atoms.push_back(atom);
    }
    m.tmpl.bonds = std::move(bonds);
    return m;
}

// Four molecules covering bond orders 1, 2, 1.5 (aromatic) and 3, plus an acetic acid copy whose
// types are all "XX".
std::vector<Molecule> molecules() {
    const std::vector<Bond> acid_bonds = {{0, 1, 1.0}, {1, 2, 2.0}, {1, 3, 1.0}, {0, 4, 1.0},
                                          {0, 5, 1.0}, {0, 6, 1.0}, {3, 7, 1.0}};
    const std::vector<Row> acid = {
        {"C", "C.3", {-0.988, -0.051, -0.058}}, {"C", "C.2", {0.459, 0.292, 0.097}},
        {"O", "O.2", {0.842, 1.465, 0.397}},    {"O", "O.3", {1.375, -0.749, -0.105}},
        {"H", "H", {-1.468, -0.144, 0.937}},    {"H", "H", {-1.439, 0.789, -0.628}},
        {"H", "H", {-1.157, -0.984, -0.617}},   {"H", "H", {2.375, -0.618, -0.023}},
    };
    // Same atoms and bonds with every atom_type set to "XX". RDKit must still report the same
    // elements and bonds as for the typed copy.
    std::vector<Row> acid_untyped = acid;
    for (Row& row : acid_untyped) row.type = "XX";
    return {
        make("acetic_acid", acid, acid_bonds),
        make("acetic_acid_untyped", acid_untyped, acid_bonds),
        make("benzene",
             {{"C", "C.ar", {-0.787, 1.143, 0.034}},
              {"C", "C.ar", {-1.358, -0.131, -0.058}},
              {"C", "C.ar", {-0.580, -1.269, -0.091}},
              {"C", "C.ar", {0.778, -1.129, -0.033}},
              {"C", "C.ar", {1.360, 0.116, 0.057}},
              {"C", "C.ar", {0.597, 1.261, 0.091}},
              {"H", "H", {-1.401, 2.040, 0.060}},
              {"H", "H", {-2.438, -0.243, -0.104}},
              {"H", "H", {-1.092, -2.215, -0.162}},
              {"H", "H", {1.409, -2.032, -0.059}},
              {"H", "H", {2.434, 0.248, 0.104}},
              {"H", "H", {1.077, 2.211, 0.161}}},
             {{0, 1, 1.5},
              {1, 2, 1.5},
              {2, 3, 1.5},
              {3, 4, 1.5},
              {4, 5, 1.5},
              {5, 0, 1.5},
              {0, 6, 1.0},
              {1, 7, 1.0},
              {2, 8, 1.0},
              {3, 9, 1.0},
              {4, 10, 1.0},
              {5, 11, 1.0}}),
        make("acetonitrile",
             {{"C", "C.3", {-0.495, -0.003, -0.008}},
              {"C", "C.1", {0.971, -0.009, 0.010}},
              {"N", "N.1", {2.119, -0.019, 0.041}},
              {"H", "H", {-0.855, -0.780, -0.706}},
              {"H", "H", {-0.885, -0.194, 0.994}},
              {"H", "H", {-0.855, 1.005, -0.331}}},
             {{0, 1, 1.0}, {1, 2, 3.0}, {0, 3, 1.0}, {0, 4, 1.0}, {0, 5, 1.0}}),
    };
}

// One line per file: its name, then "refused", or the elements and the bonds
// as RDKit sees them.
const char* kScript = R"(import sys
from rdkit import Chem
for path in sys.argv[1:]:
    if path.endswith('.mol2'):
        mol = Chem.MolFromMol2File(path, removeHs=False)
    else:
        mol = Chem.MolFromMolFile(path, removeHs=False)
    name = path.rsplit('/', 1)[-1]
    if mol is None:
        print(name, 'refused')
        continue
    elements = ','.join(a.GetSymbol() for a in mol.GetAtoms())
    bonds = ';'.join('%d-%d-%g' % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), b.GetBondTypeAsDouble())
                     for b in mol.GetBonds())
    print(name, elements, bonds)
)";

// Builds the text the script prints after the file name: comma-joined elements, a space, then
// semicolon-joined "i-j-order". The match therefore needs RDKit to keep the written atom order,
// bond order and bond direction.
std::string expected_line(const MoleculeTemplate& tmpl) {
    std::string elements, bonds;
    for (const Atom& atom : tmpl.atoms) elements += (elements.empty() ? "" : ",") + atom.element;
    char buf[64];
    for (const Bond& bond : tmpl.bonds) {
        // %g matches Python's '%g': order 1.0 prints "1" and 1.5 prints "1.5", as in "0-1-1".
        std::snprintf(buf, sizeof buf, "%zu-%zu-%g", bond.i, bond.j, bond.order);
        bonds += (bonds.empty() ? "" : ";") + std::string(buf);
    }
    return elements + " " + bonds;
}

// Binary mode writes the text byte for byte. The temporary stream is flushed and closed at the end
// of the statement.
void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Writes the script into dir and reads every file in one python3 run. Each output line is split at
// its first space into file name and the rest. If popen fails the map is empty, and the contains
// checks in the test then fail.
std::map<std::string, std::string> run_rdkit(const fs::path& dir, const std::vector<std::string>& files) {
    write(dir / "read.py", kScript);
    std::string command = "python3 " + (dir / "read.py").string();
    for (const std::string& file : files) command += " " + (dir / file).string();
    // Only stdout is parsed; stderr is discarded.
    command += " 2>/dev/null";
    std::map<std::string, std::string> seen;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return seen;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        // Drops the trailing line feed so the value can equal expected_line exactly.
        if (!text.empty() && text.back() == '\n') text.pop_back();
        const std::size_t space = text.find(' ');
        // A line without a space is ignored.
        if (space != std::string::npos) seen[text.substr(0, space)] = text.substr(space + 1);
    }
    pclose(pipe);
    return seen;
}

}  // namespace

TEST(RdkitReads, MolAndMol2Files) {
    // The test skips, rather than fails, when python3 cannot import rdkit.
    if (std::system("python3 -c 'import rdkit' >/dev/null 2>&1") != 0) GTEST_SKIP() << "RDKit is not importable";

    std::string pattern = (fs::temp_directory_path() / "zorq-rdkit-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates the directory, so the buffer must be
    // writable and afterwards holds the real name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;

    std::vector<std::string> files;
    for (const Molecule& m : molecules()) {
        write(dir / (m.name + ".mol"), parsers::write_mol(m.tmpl, m.name).value());
        // The MOL2 writer takes a System, so the template's atoms and bonds are placed into one
        // with a unit cell.
        System system({1, 0, 0, 0, 1, 0, 0, 0, 1});
        system.atoms = m.tmpl.atoms;
        system.bonds = m.tmpl.bonds;
        write(dir / (m.name + ".mol2"), parsers::write_mol2_full(system, false));
        files.push_back(m.name + ".mol");
        files.push_back(m.name + ".mol2");
    }
    // All files are read by a single Python process.
    const auto seen = run_rdkit(dir, files);
    // The directory is removed before any ASSERT can end the test early, so it is never left
    // behind.
    fs::remove_all(dir);

    for (const Molecule& m : molecules()) {
        const std::string expected = expected_line(m.tmpl);
        // A missing key means the script printed no line for that file.
        ASSERT_TRUE(seen.contains(m.name + ".mol")) << m.name;
        // A refused file prints "refused" in place of the elements and bonds, so it fails this
        // comparison.
        EXPECT_EQ(seen.at(m.name + ".mol"), expected) << m.name << ".mol";
        // Atoms without a type are written with their element as the type,
        // which RDKit takes for these elements.
        ASSERT_TRUE(seen.contains(m.name + ".mol2")) << m.name;
        EXPECT_EQ(seen.at(m.name + ".mol2"), expected) << m.name << ".mol2";
    }
}
