/*
 * Checks the MOL2 reader through its three entry points and the writer write_mol2_full.
 * parse_mol2_internal gives the name, atoms, bonds and optional cell read from the text.
 * parse_mol2_as_system gives the same atoms and bonds as a System, falling back to a 20 Å cube
 * when no CRYSIN line gives a cell. parse_mol2 gives them as a MoleculeTemplate, and both pass
 * reading errors on unchanged. Reader tests use a hand-written fixture of odd lines under LF and
 * CRLF ends; writer tests check exact columns and read their text back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "line_ends.hpp"
#include "parsers/mol2.hpp"

using namespace zorq;
using parsers::parse_mol2;
using parsers::parse_mol2_as_system;
using parsers::parse_mol2_internal;
using parsers::write_mol2_full;

namespace {

// Besides ordinary lines this holds comments, blank lines, a five-field atom, a non-numeric
// charge, a leading tab, a jump to number 9, bond types ar, am and du, a bond with no type, a
// second MOLECULE, lower-case and suffixed ATOM headers, and a final CRYSIN line with no newline.
const char* kFixture =
    "# written by hand\n"
    "@<TRIPOS>MOLECULE\n"
    "  pyridine chloride  \n"
    "   5 7 1 0 0\n"
    "SMALL\n"
    "USER_CHARGES\n"
    "\n"
    "@<TRIPOS>ATOM\n"
    "      1 N1   1.0000   2.0000   3.0000 N.ar  1 PYR  -0.5000\n"
    "  # a comment inside the section\n"
    "\n"
    "      2 CL1  -1.5 0 +2.5e1 Cl 1 PYR\n"
    "      3 C1   0 0 0 C.ar 1 PYR abc\n"
    "\t4 Q   0 0 0 .odd 1 PYR 0.25 extra\n"
    "      5 C2 1 1 1\n"
    "      9 H1   0.1 0.2 0.3 H\n"
    "@<TRIPOS>BOND\n"
    " 1 1 2 ar\n"
    " 2 2 3 am\n"
    " 3 1 3 2\n"
    " 4 3 4 3\n"
    " 5 1 4 du\n"
    " 6 2 +4 1\n"
    " 7 1 2 4\n"
    " 8 1 2\n"
    "@<TRIPOS>MOLECULE\n"
    "other name\n"
    "@<TRIPOS>atom\n"
    " 7 Z 0 0 0 C\n"
    "@<TRIPOS>ATOM extra\n"
    " 8 Z 0 0 0 C\n"
    "@<TRIPOS>SUBSTRUCTURE\n"
    " 1 PYR 1\n"
    "@<TRIPOS>CRYSIN\n"
    "   10.0 12.0 14.0 80 95 110 1 1";

// Cell vectors are Mat3 columns, so column v is compared with vector v entry by entry.
void expect_cell_near(const Mat3& cell, const std::vector<Vec3>& vectors, double tol) {
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(cell(k, v), vectors[static_cast<std::size_t>(v)][k], tol);
}

// Cell vectors of lengths 10, 12, 14 Å and angles 80, 95, 110 degrees, a along x
// and b in the xy plane (from ase.geometry.cellpar_to_cell).
const std::vector<Vec3> kTriclinic = {
    {10.0, 0.0, 0.0},
    {-4.104241719908025, 11.276311449430901, 0.0},
    {-1.2201803984672153, 2.1429860871801956, 13.781101930736472},
};

// Degrees from the arccos of the normalised dot product, so the result lies in 0 to 180.
double angle_deg(const Vec3& u, const Vec3& v) {
    return std::acos(u.dot(v) / (u.norm() * v.norm())) * 180.0 / std::numbers::pi;
}

// One MOLECULE record: atoms as "element x", bonds as "i j" counted within it.
std::string mol2_record(const std::string& name, const std::vector<std::string>& atoms,
                        const std::vector<std::string>& bonds) {
    // The counts line says 1 1 1 0 0 whatever the real numbers, so records built here also show
    // that the reader takes no atom or bond count from it.
    std::string out = "@<TRIPOS>MOLECULE\n" + name + "\n1 1 1 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n";
    for (std::size_t k = 0; k < atoms.size(); ++k)
        out += std::to_string(k + 1) + " A " + atoms[k].substr(atoms[k].find(' ') + 1) + " 0 0 " +
               atoms[k].substr(0, atoms[k].find(' ')) + "\n";
    out += "@<TRIPOS>BOND\n";
    for (std::size_t k = 0; k < bonds.size(); ++k) out += std::to_string(k + 1) + " " + bonds[k] + " 1\n";
    return out;
}

}  // namespace

TEST(Mol2Read, SectionsAtomsBondsAndCell) {
    for (const std::string& text : {std::string(kFixture), with_crlf(kFixture)}) {
        auto data = parse_mol2_internal(text);
        ASSERT_TRUE(data.has_value()) << data.error().message();
        // The first name line is trimmed and kept; the later "other name" does not replace it.
        EXPECT_EQ(data->name, "pyridine chloride");

        struct Expect {
            std::size_t id;
            const char* element;
            const char* type;
            Vec3 pos;
            double charge;
        };
        const std::vector<Expect> atoms = {
            {0, "N", "N.ar", {1, 2, 3}, -0.5}, {1, "Cl", "Cl", {-1.5, 0, 25}, 0.0}, {2, "C", "C.ar", {0, 0, 0}, 0.0},
            {3, "", ".odd", {0, 0, 0}, 0.25},  {8, "H", "H", {0.1, 0.2, 0.3}, 0.0},
        };
        ASSERT_EQ(data->atoms.size(), atoms.size());
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            const Atom& atom = data->atoms[k];
            EXPECT_EQ(atom.id, atoms[k].id) << k;
            EXPECT_EQ(atom.element, atoms[k].element) << k;
            EXPECT_EQ(atom.atom_type, atoms[k].type) << k;
            EXPECT_EQ(atom.pos, atoms[k].pos) << k;
            EXPECT_EQ(atom.charge, atoms[k].charge) << k;
            EXPECT_EQ(atom.res_name, "pyridine chloride") << k;
            EXPECT_EQ(atom.res_id, 0u) << k;
        }

        struct ExpectBond {
            std::size_t i, j;
            double order;
        };
        // ar and am read as 1.5 and du as 1.0, and numeric types keep their value except 4, which
        // here gives 1.0 rather than MOL's 1.5. "+4" names atom 4, and bond 8, lacking a type, is
        // dropped.
        const std::vector<ExpectBond> bonds = {{0, 1, 1.5}, {1, 2, 1.5}, {0, 2, 2.0}, {2, 3, 3.0},
                                               {0, 3, 1.0}, {1, 3, 1.0}, {0, 1, 1.0}};
        ASSERT_EQ(data->bonds.size(), bonds.size());
        for (std::size_t k = 0; k < bonds.size(); ++k) {
            EXPECT_EQ(data->bonds[k].i, bonds[k].i) << k;
            EXPECT_EQ(data->bonds[k].j, bonds[k].j) << k;
            EXPECT_EQ(data->bonds[k].order, bonds[k].order) << k;
        }

        ASSERT_TRUE(data->cell.has_value());
        // Lengths and angles become vectors with a along x and b in the xy plane, matching
        // kTriclinic.
        expect_cell_near(*data->cell, kTriclinic, 1e-12);
    }
}

TEST(Mol2Read, ResidueNameIsTheNameReadSoFar) {
    auto data =
        parse_mol2_internal("@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n@<TRIPOS>MOLECULE\nlater\n@<TRIPOS>ATOM\n2 C2 0 0 0 C.3\n");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->name, "later");
    ASSERT_EQ(data->atoms.size(), 2u);
    // An atom takes the name known when it is read, so the first atom, read before any MOLECULE
    // record, keeps an empty res_name.
    EXPECT_EQ(data->atoms[0].res_name, "");
    EXPECT_EQ(data->atoms[1].res_name, "later");

    auto nameless = parse_mol2_internal("@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n");
    ASSERT_TRUE(nameless.has_value());
    EXPECT_EQ(nameless->name, "");
    EXPECT_EQ(nameless->atoms[0].res_name, "");
    // Without CRYSIN there is no cell at this level; the fallback cube comes only from the System
    // adapter.
    EXPECT_FALSE(nameless->cell.has_value());
}

TEST(Mol2Read, CrysinLines) {
    auto cubic = parse_mol2_internal("@<TRIPOS>CRYSIN\n10 10 10 90 90 90 1 1\n");
    ASSERT_TRUE(cubic.has_value());
    expect_cell_near(*cubic->cell, {{10, 0, 0}, {0, 10, 0}, {0, 0, 10}}, 1e-12);

    auto last_wins = parse_mol2_internal("@<TRIPOS>CRYSIN\n5 5 5 90 90 90\n10.0 12.0 14.0 80 95 110\n");
    ASSERT_TRUE(last_wins.has_value());
    expect_cell_near(*last_wins->cell, kTriclinic, 1e-12);

    // Five values are no cell, and the system falls back to a 20 Å cube.
    const std::string short_line = "@<TRIPOS>ATOM\n1 C1 1 2 3 C.3\n@<TRIPOS>CRYSIN\n10 10 10 90 90\n";
    EXPECT_FALSE(parse_mol2_internal(short_line)->cell.has_value());
    auto fallback = parse_mol2_as_system(short_line);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->cell, Mat3::diagonal(20.0, 20.0, 20.0));
    // The inverse of a 20 Å cube holds 1/20 = 0.05 on its diagonal.
    EXPECT_DOUBLE_EQ(fallback->inv_cell(1, 1), 0.05);
    ASSERT_EQ(fallback->atoms.size(), 1u);
    EXPECT_EQ(fallback->atoms[0].pos, (Vec3{1, 2, 3}));
}

TEST(Mol2Read, SystemAndTemplateAdapters) {
    auto system = parse_mol2_as_system(kFixture);
    ASSERT_TRUE(system.has_value());
    expect_cell_near(system->cell, kTriclinic, 1e-12);
    // With a along x and b in the xy plane the cell is triangular, so its volume is the product of
    // the diagonal.
    EXPECT_NEAR(system->get_volume(), 10.0 * 11.276311449430901 * 13.781101930736472, 1e-9);
    EXPECT_EQ(system->atoms.size(), 5u);
    EXPECT_EQ(system->bonds.size(), 7u);

    auto tmpl = parse_mol2(kFixture);
    ASSERT_TRUE(tmpl.has_value());
    EXPECT_EQ(tmpl->atoms.size(), 5u);
    // The template keeps file ids as well, so the fifth atom still has id 8.
    EXPECT_EQ(tmpl->atoms[4].id, 8u);
    EXPECT_EQ(tmpl->bonds.size(), 7u);

    EXPECT_EQ(parse_mol2("@<TRIPOS>ATOM\n1 C 0 0 x C\n").error().message(), "invalid float literal");
    EXPECT_EQ(parse_mol2_as_system("@<TRIPOS>ATOM\n1 C 0 0 x C\n").error().message(), "invalid float literal");
}

TEST(Mol2Read, RefusedTexts) {
    const std::string two_atoms = "@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n2 C2 1 0 0 C.3\n@<TRIPOS>BOND\n";
    struct Case {
        std::string text;
        std::string message;
    };
    // Atom and bond numbers are read as unsigned integers, so a sign, a letter or an overflow
    // fails with the integer parse message, and 0 is refused because numbering starts at 1.
    const std::vector<Case> cases = {
        {"@<TRIPOS>ATOM\nx C1 0 0 0 C\n", "invalid digit found in string"},
        {"@<TRIPOS>ATOM\n-1 C1 0 0 0 C\n", "invalid digit found in string"},
        {"@<TRIPOS>ATOM\n+ C1 0 0 0 C\n", "invalid digit found in string"},
        {"@<TRIPOS>ATOM\n99999999999999999999999 C1 0 0 0 C\n", "number too large to fit in target type"},
        {"@<TRIPOS>ATOM\n0 C1 0 0 0 C\n", "Invalid atom number 0 (atoms are numbered from 1)"},
        {"@<TRIPOS>ATOM\n1 C1 0 1,5 0 C\n", "invalid float literal"},
        {two_atoms + "1 1 two 1\n", "invalid digit found in string"},
        {two_atoms + "1 0 2 1\n", "Invalid atom number 0 (atoms are numbered from 1)"},
        {two_atoms + "1 1 3 1\n", "Bond between atoms 1 and 3 names an atom that was not read (2 atoms)"},
        // Bonds may come before the atoms they name.
        {"@<TRIPOS>BOND\n1 1 2 1\n@<TRIPOS>ATOM\n1 C1 0 0 0 C.3\n",
         "Bond between atoms 1 and 2 names an atom that was not read (1 atoms)"},
        {"@<TRIPOS>CRYSIN\n10 10 ten 90 90 90\n", "invalid float literal"},
    };
    for (const Case& c : cases) {
        auto data = parse_mol2_internal(c.text);
        ASSERT_FALSE(data.has_value()) << c.text;
        EXPECT_EQ(data.error().message(), c.message) << c.text;
    }
    // Bonds are checked only once the atoms are known, so a BOND section ahead of two atoms
    // passes.
    EXPECT_TRUE(parse_mol2_internal("@<TRIPOS>BOND\n1 1 2 1\n@<TRIPOS>ATOM\n1 C1 0 0 0 C\n2 C2 0 0 0 C\n"));
}

TEST(Mol2Read, SeveralRecordsReadAsOneSystem) {
    // Each record numbers from 1, and its atoms get ids after the earlier records', so hf's atoms
    // 1 and 2 are ids 3 and 4 and its bond "2 1" is (4, 3).
    const std::string text = mol2_record("water", {"O 0", "H 1", "H 2"}, {"1 2", "1 3"}) +
                             mol2_record("hf", {"H 10", "F 11"}, {"2 1"}) +
                             mol2_record("hcl", {"Cl 20", "H 21"}, {"1 2"});
    auto system = parse_mol2_as_system(text);
    ASSERT_TRUE(system.has_value()) << system.error().message();
    const std::vector<std::string> elements = {"O", "H", "H", "H", "F", "Cl", "H"};
    const std::vector<double> xs = {0, 1, 2, 10, 11, 20, 21};
    ASSERT_EQ(system->atoms.size(), elements.size());
    for (std::size_t k = 0; k < elements.size(); ++k) {
        EXPECT_EQ(system->atoms[k].element, elements[k]) << k;
        EXPECT_EQ(system->atoms[k].pos.x, xs[k]) << k;
        EXPECT_EQ(system->atoms[k].id, k) << k;
        EXPECT_EQ(system->atoms[k].res_name, "water") << k;  // a later record keeps the first name
    }
    const std::vector<std::pair<std::size_t, std::size_t>> bonds = {{0, 1}, {0, 2}, {4, 3}, {5, 6}};
    ASSERT_EQ(system->bonds.size(), bonds.size());
    for (std::size_t k = 0; k < bonds.size(); ++k) {
        EXPECT_EQ(system->bonds[k].i, bonds[k].first) << k;
        EXPECT_EQ(system->bonds[k].j, bonds[k].second) << k;
    }
    EXPECT_EQ(parse_mol2(text)->bonds.size(), bonds.size());

    // A bond stays inside its record.
    const std::pair<std::string, std::string> refused[] = {
        {mol2_record("water", {"O 0", "H 1", "H 2"}, {"1 4"}) + mol2_record("hf", {"H 10", "F 11"}, {}),
         "Bond between atoms 1 and 4 names an atom that was not read (3 atoms)"},
        {mol2_record("water", {"O 0", "H 1", "H 2"}, {}) + mol2_record("hf", {"H 10", "F 11"}, {"1 3"}),
         "Bond between atoms 1 and 3 names an atom that was not read (2 atoms)"},
    };
    for (const auto& [bad, message] : refused) {
        auto data = parse_mol2_internal(bad);
        ASSERT_FALSE(data.has_value()) << bad;
        EXPECT_EQ(data.error().message(), message);
    }
}

TEST(Mol2Write, ColumnsDefaultsAndCrysin) {
    System system({10, 0, 0, 0, 10, 0, 0, 0, 10});
    Atom c;
    c.id = 0;
    c.element = "C";
    c.atom_type = "C.3";
    c.pos = {1.5, -2.25, 0.0};
    c.charge = -0.1234567;
    c.res_name = "straße";
    Atom o;
    o.id = 4;
    o.element = "O";
    o.pos = {0.1, 0.2, 0.3};
    o.charge = 0.5;
    o.res_id = 12;
    system.atoms = {c, o};
    // Written orders: 1.45 as ar, 2.05 as 2, 3.0 as 3, and both 1.0 and 2.5 as 1, where MOL would
    // write 2.5 as 3.
    system.bonds = {{0, 1, 1.45}, {0, 1, 2.05}, {1, 0, 3.0}, {0, 1, 1.0}, {0, 1, 2.5}};

    // Atom numbers are ids plus 1, so id 4 is written 5, and the name column holds the element.
    // Coordinates and charges get six decimals. The substructure name is upper-cased with ß as SS,
    // and an empty one becomes RES. o's res_id of 12 goes in the subst_id column.
    const std::string body =
        "@<TRIPOS>MOLECULE\n"
        "ZORQ_System\n"
        "    2     5     1     0     0\n"
        "SMALL\n"
        "USER_CHARGES\n"
        "\n"
        "@<TRIPOS>ATOM\n"
        "      1 C          1.500000  -2.250000   0.000000 C.3          1 STRASSE   -0.123457\n"
        "      5 O          0.100000   0.200000   0.300000 O           12 RES        0.500000\n"
        "@<TRIPOS>BOND\n"
        "     1      1      2  ar\n"
        "     2      1      2   2\n"
        "     3      2      1   3\n"
        "     4      1      2   1\n"
        "     5      1      2   1\n";
    EXPECT_EQ(write_mol2_full(system, false), body);
    // CRYSIN is added only on request, as three lengths and three angles to four decimals, then "1
    // 1".
    EXPECT_EQ(write_mol2_full(system, true),
              body + "@<TRIPOS>CRYSIN\n   10.0000    10.0000    10.0000    90.0000    90.0000    90.0000 1 1\n");

    // A cell in any orientation is written as its lengths and angles.
    const Vec3 a{3.0, 4.0, 0.0}, b = -kTriclinic[1], c3 = kTriclinic[2] * 2.0;
    System tilted({a.x, a.y, a.z, b.x, b.y, b.z, c3.x, c3.y, c3.z});
    const std::string text = write_mol2_full(tilted, true);
    EXPECT_NE(text.find("@<TRIPOS>CRYSIN\n    5.0000    12.0000    28.0000   100.0000"), std::string::npos) << text;

    EXPECT_EQ(write_mol2_full(System({1, 0, 0, 0, 1, 0, 0, 0, 1}), false),
              "@<TRIPOS>MOLECULE\nZORQ_System\n    0     0     1     0     0\nSMALL\nUSER_CHARGES\n\n"
              "@<TRIPOS>ATOM\n@<TRIPOS>BOND\n");
}

TEST(Mol2RoundTrip, SystemWithTriclinicCell) {
    const Vec3 a{8.0, 1.0, 0.0}, b{0.5, 9.0, 0.3}, c{1.0, -2.0, 11.0};
    System system({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    const std::vector<std::tuple<const char*, const char*, Vec3, double>> atoms = {
        {"C", "C.ar", {0.1234564, 1.0, -2.0}, -0.25}, {"N", "N.ar", {1.4, 0.0, 0.0}, 0.3333333},
        {"O", "O.2", {2.0, 2.0, 2.0}, -0.5},          {"C", "XX", {3.0, -1.0, 0.5}, 0.0},
        {"H", "H", {-0.1, -0.2, -0.3}, 0.1},
    };
    for (const auto& [element, type, pos, charge] : atoms) {
        Atom atom;
        atom.id = system.atoms.size();
        atom.element = element;
        atom.atom_type = type;
        atom.pos = pos;
        atom.charge = charge;
        atom.res_id = 3;
        atom.res_name = "lig";
        system.atoms.push_back(atom);
    }
    system.bonds = {{0, 1, 1.5}, {1, 2, 2.0}, {2, 3, 3.0}, {3, 4, 1.0}, {0, 4, 1.45}};

    auto back = parse_mol2_as_system(write_mol2_full(system, true));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ(back->atoms.size(), system.atoms.size());
    for (std::size_t k = 0; k < system.atoms.size(); ++k) {
        const Atom& in = system.atoms[k];
        const Atom& out = back->atoms[k];
        EXPECT_EQ(out.id, k);
        EXPECT_EQ(out.element, in.element);
        EXPECT_EQ(out.atom_type, in.atom_type == "XX" ? in.element : in.atom_type);
        // Six written decimals bring coordinates and charges back within 5e-7.
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(out.pos[axis], in.pos[axis], 5e-7);
        EXPECT_NEAR(out.charge, in.charge, 5e-7);
        // res_name returns as the molecule name from the header, not the written substructure
        // name, and res_id as 0.
        EXPECT_EQ(out.res_name, "ZORQ_System");
        EXPECT_EQ(out.res_id, 0u);
    }
    const std::vector<double> orders = {1.5, 2.0, 3.0, 1.0, 1.5};
    ASSERT_EQ(back->bonds.size(), orders.size());
    for (std::size_t k = 0; k < orders.size(); ++k) {
        EXPECT_EQ(back->bonds[k].i, system.bonds[k].i);
        EXPECT_EQ(back->bonds[k].j, system.bonds[k].j);
        EXPECT_EQ(back->bonds[k].order, orders[k]);
    }

    // The cell comes back with a along x and b in the xy plane, with the same
    // lengths and angles to the written decimals.
    const Vec3 ra = back->cell.column(0), rb = back->cell.column(1), rc = back->cell.column(2);
    // The reader rebuilds the cell from lengths and angles, so the written orientation is lost and
    // a lies exactly on x.
    EXPECT_EQ(ra.y, 0.0);
    EXPECT_EQ(ra.z, 0.0);
    EXPECT_EQ(rb.z, 0.0);
    EXPECT_NEAR(ra.norm(), a.norm(), 5e-5);
    EXPECT_NEAR(rb.norm(), b.norm(), 5e-5);
    EXPECT_NEAR(rc.norm(), c.norm(), 5e-5);
    EXPECT_NEAR(angle_deg(rb, rc), angle_deg(b, c), 5e-5);
    EXPECT_NEAR(angle_deg(ra, rc), angle_deg(a, c), 5e-5);
    EXPECT_NEAR(angle_deg(ra, rb), angle_deg(a, b), 5e-5);

    auto without = parse_mol2_as_system(write_mol2_full(system, false));
    ASSERT_TRUE(without.has_value());
    // Without CRYSIN the read system gets the 20 Å cube instead of the written cell.
    EXPECT_EQ(without->cell, Mat3::diagonal(20.0, 20.0, 20.0));
}

// Names are written as one token each, so the fields after them stay where
// the reader looks for them.
TEST(Mol2RoundTrip, EmptyOrBlankNamesKeepTheFieldsInPlace) {
    auto read = parse_mol2_as_system(
        "@<TRIPOS>MOLECULE\npyridine chloride\n@<TRIPOS>ATOM\n"
        "1 N1 1.0 2.0 3.0 .odd 1 PYR 0.25\n2 C1 0 0 0 C.ar 1 PYR -0.5\n");
    ASSERT_TRUE(read.has_value());
    // A residue name of only blanks is written as RES, like an empty one.
    read->atoms[1].res_name = " \t";
    const std::string text = write_mol2_full(*read, false);
    // The empty element is written as X, and the molecule name, read in as res_name, is
    // upper-cased with its space turned to _, so each stays one token.
    EXPECT_NE(text.find("      1 X          1.000000   2.000000   3.000000 .odd         1 "
                        "PYRIDINE_CHLORIDE   0.250000\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" C.ar         1 RES       -0.500000\n"), std::string::npos) << text;

    auto back = parse_mol2_as_system(text);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ(back->atoms.size(), 2u);
    // The element comes back from the atom type, not the written X, so ".odd" again gives "".
    EXPECT_EQ(back->atoms[0].element, "");
    EXPECT_EQ(back->atoms[0].atom_type, ".odd");
    EXPECT_EQ(back->atoms[0].pos, (Vec3{1, 2, 3}));
    EXPECT_EQ(back->atoms[0].charge, 0.25);
    EXPECT_EQ(back->atoms[1].charge, -0.5);
}
