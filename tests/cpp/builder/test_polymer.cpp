/*
 * Tests for two things: resolving a monomer's polymer ends (head, tail and the leaving atom beside
 * each), and building chains from shifted, optionally mirrored copies of that monomer. Templates
 * are either built by hand with atoms on known axes or parsed from SMILES. The tests compare
 * place_chain's unrelaxed output exactly: positions, ids, residue numbers, element caps and bond
 * order. They also check that Builder::generate_chain and relax_template keep that topology while
 * moving atoms. SMILES templates start from random coordinates, so those tests seed the shared
 * generator before parsing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/builder/model.hpp"
#include "core/builder/polymer.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/rings.hpp"
#include "core/builder/smiles.hpp"
#include "support/random.hpp"

using namespace zorq;

namespace {

// Every atom carries charge 0.25 and residue name "MOL", and its atom type equals its element, so
// the chain tests can check that these fields reach every copy unchanged.
Atom make_atom(std::size_t id, const char* element, Vec3 pos) {
    Atom a;
    a.pos = pos;
    a.id = id;
    a.res_name = "MOL";
    a.element = element;
    a.atom_type = element;
    a.charge = 0.25;
    a.formal_charge = 0.0f;
    return a;
}

// R(0)-C(1)-C(2)-R(3) along x.
MoleculeTemplate dummy_ended_monomer() {
    // The 1.5 Å spacing makes the head-to-tail vector (C1 to C2) exactly 1.5 Å along x. The chain
    // tests derive their expected shifts from this.
    MoleculeTemplate m;
    const char* elements[] = {"R", "C", "C", "R"};
    for (std::size_t a = 0; a < 4; ++a) m.atoms.push_back(make_atom(a, elements[a], {1.5 * a, 0, 0}));
    m.bonds = {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}};
    return m;
}

// Builds single-chain parameters straight from resolved ends. Tacticity stays empty unless given,
// and the syndiotactic test checks that empty places atoms exactly as Isotactic does.
PolymerParams params_for(std::size_t degree, const PolymerIndices& ends, std::optional<Tacticity> tacticity = {}) {
    PolymerParams p;
    p.degree = degree;
    p.n_chains = 1;
    p.head_index = ends.head;
    p.tail_index = ends.tail;
    p.head_leaving_index = ends.head_leaving;
    p.tail_leaving_index = ends.tail_leaving;
    p.tacticity = tacticity;
    return p;
}

// Flattens bonds to (i, j, order) so whole bond lists compare with one EXPECT_EQ. The comparison
// is order-sensitive, so the tests also pin the order in which place_chain emits bonds.
std::vector<std::tuple<std::size_t, std::size_t, double>> triples(const MoleculeTemplate& t) {
    std::vector<std::tuple<std::size_t, std::size_t, double>> out;
    for (const Bond& b : t.bonds) out.emplace_back(b.i, b.j, b.order);
    return out;
}

// Records a failure with the error text but returns an empty template, so the test keeps running
// and fails on its size assertions instead of dereferencing an empty Result.
MoleculeTemplate must(Result<MoleculeTemplate> r) {
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : MoleculeTemplate{};
}

// Formats ends as (head_leaving, head, tail, tail_leaving), with "none" for an absent leaving
// atom; the expected strings below use this order.
std::string ends_text(const PolymerIndices& e) {
    auto opt = [](std::optional<std::size_t> v) { return v ? std::to_string(*v) : std::string("none"); };
    return "(" + opt(e.head_leaving) + ", " + std::to_string(e.head) + ", " + std::to_string(e.tail) + ", " +
           opt(e.tail_leaving) + ")";
}

// Rotation by `angle` about the unit vector `u` (Rodrigues).
Vec3 rotate(Vec3 v, Vec3 u, double angle) {
    // Rodrigues' formula, which only gives a pure rotation when u has unit length.
    return v * std::cos(angle) + u.cross(v) * std::sin(angle) + u * (u.dot(v) * (1 - std::cos(angle)));
}

}  // namespace

// Explicit head and tail are indices among heavy atoms, not atom indices. Each expected tuple
// lists the leaving atom before the head and after the tail.
TEST(PolymerIndices, ResolvedFromDummiesOrHeavyAtoms) {
    struct Case {
        const char* smiles;
        std::optional<std::size_t> head, tail;
        const char* expected;
    };
    // Atom order of the templates: heavy atoms as written, then each one's hydrogens.
    const std::vector<Case> cases = {
        {"*CC*", {}, {}, "(0, 1, 2, 3)"},
        {"*CC*", 1, 0, "(0, 1, 2, 3)"},  // positions are not used with two
                                         // dummies
        {"**", {}, {}, "(0, 1, 0, 1)"},  // a dummy partners a dummy
        {"*C(*)C*", {}, {}, "(0, 1, 1, 2)"},  // only the first two dummies count
        {"*CC", {}, {}, "(3, 1, 2, 5)"},  // one dummy: heavy atoms C1, C2
        {"*.*.CC", {}, {}, "(4, 2, 3, 7)"},  // dummies without partners
        {"C=C", {}, {}, "(2, 0, 1, 4)"},
        {"C=C", 1, 0, "(4, 1, 0, 2)"},
        {"CCO", 2, 1, "(8, 2, 1, 6)"},
        {"ClCl", {}, {}, "(none, 0, 1, none)"},
        {"O", {}, {}, "(1, 0, 0, 1)"},
    };
    // Traces: for "CCO" with head 2 and tail 1, the heavy atoms are C0, C1 and O2, then hydrogens
    // 3-5 on C0, 6-7 on C1 and 8 on O. Head O2 takes its hydrogen 8 as leaving atom and tail C1
    // takes its first hydrogen 6, giving (8, 2, 1, 6). In "*CC" the lone dummy is not used; C1 and
    // C2 leave through their first hydrogens, 3 and 5.
    for (const auto& c : cases) {
        auto monomer = must(parse_smiles_with_hydrogens(c.smiles));
        auto ends = resolve_polymer_indices(monomer, c.head, c.tail);
        ASSERT_TRUE(ends.has_value()) << c.smiles;
        EXPECT_EQ(ends_text(*ends), c.expected) << c.smiles;
    }
}

// The bonds to both dummies are written with the carbon first, and the expected ends are
// unchanged, so a dummy's partner is found whichever bond side it is on.
TEST(PolymerIndices, PartnerFoundOnEitherSideOfTheBond) {
    MoleculeTemplate m = dummy_ended_monomer();
    m.bonds = {{1, 0, 1.0}, {1, 2, 1.0}, {3, 2, 1.0}};
    auto ends = resolve_polymer_indices(m, {}, {});
    ASSERT_TRUE(ends.has_value());
    EXPECT_EQ(ends_text(*ends), "(0, 1, 2, 3)");
}

TEST(PolymerIndices, Failures) {
    struct Case {
        const char* smiles;
        std::optional<std::size_t> head, tail;
        const char* message;
    };
    // In "*CC" the dummy is not a heavy atom, so only C1 and C2 count and head index 2 is already
    // out of range.
    const std::vector<Case> cases = {
        {"C=C", 5, {}, "Head/Tail index out of bounds. Found 2 heavy atoms."},
        {"C=C", {}, 2, "Head/Tail index out of bounds. Found 2 heavy atoms."},
        {"*CC", 2, {}, "Head/Tail index out of bounds. Found 2 heavy atoms."},
        {"[H][H]", {}, {}, "No heavy atoms found in template"},
        {"*[H]", {}, {}, "No heavy atoms found in template"},
    };
    for (const auto& c : cases) {
        auto monomer = must(parse_smiles_with_hydrogens(c.smiles));
        auto ends = resolve_polymer_indices(monomer, c.head, c.tail);
        ASSERT_FALSE(ends.has_value()) << c.smiles;
        EXPECT_EQ(ends.error().message(), c.message) << c.smiles;
    }
    // An empty template fails with the same message as a hydrogen-only one.
    auto empty = resolve_polymer_indices(MoleculeTemplate{}, {}, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(empty.error().message(), "No heavy atoms found in template");
}

TEST(PolymerChain, CopiesAreShiftedAndJoined) {
    MoleculeTemplate monomer = dummy_ended_monomer();
    // The leaving atoms are the two dummies R0 and R3; head and tail are C1 and C2.
    PolymerIndices ends{0, 1, 2, 3};

    struct Case {
        std::size_t degree;
        std::vector<double> x;
        std::vector<std::size_t> res_ids;
        std::vector<std::tuple<std::size_t, std::size_t, double>> bonds;
    };
    // The shift is the head-to-tail vector (1.5 Å) lengthened by 1.54 Å.
    const std::vector<Case> cases = {
        {3,
         {0.0, 1.5, 3.0, 4.54, 6.04, 7.58, 9.08, 10.58},
         {1, 1, 1, 2, 2, 3, 3, 3},
         {{0, 1, 1.0}, {1, 2, 1.0}, {3, 4, 1.0}, {2, 3, 1.0}, {5, 6, 1.0}, {6, 7, 1.0}, {4, 5, 1.0}}},
        {1, {0.0, 1.5, 3.0, 4.5}, {1, 1, 1, 1}, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}}},
        {0, {}, {}, {}},
    };
    // Degree 3 trace: the shift is 1.5 + 1.54 = 3.04 along x. Copy 0 keeps R0, C1 and C2 at 0, 1.5
    // and 3.0. Copy 1 gives carbons at 4.54 and 6.04. Copy 2 gives 7.58, 9.08 and its tail dummy
    // at 4.5 + 2·3.04 = 10.58. Bonds list each copy's internal bonds, then the joint to the
    // previous copy's tail. Degree 1 keeps both dummies, and degree 0 succeeds with an empty
    // template.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degree);
        MoleculeTemplate chain = must(place_chain(monomer, params_for(c.degree, ends)));
        ASSERT_EQ(chain.atoms.size(), c.x.size());
        for (std::size_t a = 0; a < c.x.size(); ++a) {
            const Atom& atom = chain.atoms[a];
            // Only the first and last atoms are the surviving end dummies, and they must come out
            // as hydrogens; every inner atom is carbon.
            bool cap = a == 0 || a + 1 == c.x.size();
            EXPECT_NEAR(atom.pos.x, c.x[a], 1e-12) << a;
            EXPECT_EQ(atom.pos.y, 0.0);
            EXPECT_EQ(atom.pos.z, 0.0);
            EXPECT_EQ(atom.id, a);
            EXPECT_EQ(atom.res_id, c.res_ids[a]) << a;
            EXPECT_EQ(atom.element, cap ? "H" : "C") << a;
            EXPECT_EQ(atom.atom_type, cap ? "H" : "C") << a;
            EXPECT_EQ(atom.charge, 0.25);
            EXPECT_EQ(atom.res_name, "MOL");
        }
        EXPECT_EQ(triples(chain), c.bonds);

        // Relaxation moves atoms only.
        MoleculeTemplate relaxed = must(Builder::generate_chain(monomer, params_for(c.degree, ends)));
        ASSERT_EQ(relaxed.atoms.size(), chain.atoms.size());
        EXPECT_EQ(triples(relaxed), c.bonds);
        for (std::size_t a = 0; a < relaxed.atoms.size(); ++a) {
            EXPECT_EQ(relaxed.atoms[a].id, a);
            EXPECT_EQ(relaxed.atoms[a].res_id, c.res_ids[a]);
            EXPECT_EQ(relaxed.atoms[a].element, chain.atoms[a].element);
            // Relaxed coordinates are not predictable here, so only finiteness is checked; ids,
            // residues, elements and bonds must match the placed chain.
            EXPECT_TRUE(std::isfinite(relaxed.atoms[a].pos.norm()));
        }
    }
}

// The extra dummy R4 hangs off C1 and is not a chosen leaving atom. With it removed from every
// copy, the chain has the same 8 atoms and 7 bonds as the plain degree-3 case.
TEST(PolymerChain, ExtraDummiesAreDropped) {
    MoleculeTemplate monomer = dummy_ended_monomer();
    monomer.atoms.push_back(make_atom(4, "R", {1.5, 1.0, 0.0}));
    monomer.bonds.push_back({1, 4, 1.0});
    MoleculeTemplate chain = must(place_chain(monomer, params_for(3, {0, 1, 2, 3})));
    ASSERT_EQ(chain.atoms.size(), 8u);
    for (const Atom& a : chain.atoms) EXPECT_NE(a.element, "R");
    EXPECT_EQ(chain.bonds.size(), 7u);
}

// Head and tail nearly or exactly coincide, so the head-to-tail direction is unusable. Each case
// gives the shift the chain must step by instead.
TEST(PolymerChain, ShortHeadToTailVectorsStepAlongX) {
    struct Case {
        Vec3 tail_offset;
        Vec3 shift;
    };
    const std::vector<Case> cases = {
        {{0, 0, 0}, {1.54, 0, 0}},  // head equal to tail
        {{0.05, 0.02, 0.01}, {1.54, 0.02, 0.01}},
    };
    for (const auto& c : cases) {
        MoleculeTemplate m;
        Vec3 head{0.2, 0.3, 0.4};
        m.atoms.push_back(make_atom(0, "C", head));
        m.atoms.push_back(make_atom(1, "C", head + c.tail_offset));
        m.atoms.push_back(make_atom(2, "H", head + Vec3{0, 1.1, 0}));
        m.bonds = {{0, 2, 1.0}};
        // When the offset is zero both carbons sit at the same point, so head and tail both name
        // atom 0.
        std::size_t tail = c.tail_offset == Vec3{} ? 0 : 1;
        // No leaving atoms, so nothing is removed or capped: three copies of three atoms give
        // nine.
        MoleculeTemplate chain = must(place_chain(m, params_for(3, {std::nullopt, 0, tail, std::nullopt})));
        ASSERT_EQ(chain.atoms.size(), 9u);
        for (std::size_t k = 0; k < 3; ++k)
            for (std::size_t a = 0; a < 3; ++a) {
                // Each copy must be the monomer translated by k shifts, with no rotation.
                Vec3 expected = m.atoms[a].pos + static_cast<double>(k) * c.shift;
                Vec3 got = chain.atoms[3 * k + a].pos;
                for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(got[axis], expected[axis], 1e-12);
            }
    }
}

TEST(PolymerChain, SyndiotacticOddCopiesAreMirrorImages) {
    // A monomer whose backbone is C0-C1 and whose pendant atoms lean to +y,
    // then turned and moved so that no frame direction lies along an axis.
    const Vec3 u = Vec3{1, 1, 1} / std::sqrt(3.0);
    // Rotating about a non-axis direction and then offsetting keeps the check from passing only
    // because frame vectors lie on x, y or z.
    const double turn = 0.7;
    const Vec3 origin{2.0, -1.0, 0.5};
    auto place = [&](Vec3 p) { return rotate(p, u, turn) + origin; };
    MoleculeTemplate m;
    m.atoms.push_back(make_atom(0, "C", place({0, 0, 0})));
    m.atoms.push_back(make_atom(1, "C", place({1.5, 0, 0})));
    m.atoms.push_back(make_atom(2, "Cl", place({0.2, 1.4, 0.4})));
    m.atoms.push_back(make_atom(3, "H", place({-0.3, 0.6, -0.9})));
    m.atoms.push_back(make_atom(4, "H", place({1.9, 0.4, 0.8})));
    m.atoms.push_back(make_atom(5, "H", place({1.4, 1.6, -0.3})));
    m.bonds = {{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {1, 4, 1.0}, {1, 5, 1.0}};
    // Mean of the pendant atoms: (0.8, 1.0, 0); its component across the axis is +y.
    const Vec3 normal = rotate({0, 1, 0}, u, turn);
    const Vec3 head = m.atoms[0].pos;
    // 3.04 is the 1.5 Å backbone plus the 1.54 Å joint, turned with the monomer.
    const Vec3 shift = rotate({3.04, 0, 0}, u, turn);
    // Reflects a point through the plane that contains the head and has the pendant side as its
    // normal.
    auto mirrored = [&](Vec3 p) { return p - normal * (2.0 * (p - head).dot(normal)); };

    PolymerIndices ends{std::nullopt, 0, 1, std::nullopt};
    MoleculeTemplate iso = must(place_chain(m, params_for(5, ends, Tacticity::Isotactic)));
    MoleculeTemplate plain = must(place_chain(m, params_for(5, ends)));
    MoleculeTemplate syndio = must(place_chain(m, params_for(5, ends, Tacticity::Syndiotactic)));
    ASSERT_EQ(syndio.atoms.size(), 30u);
    // Mirroring changes positions only; syndiotactic and isotactic chains share one bond list.
    EXPECT_EQ(triples(syndio), triples(iso));
    for (std::size_t k = 0; k < 5; ++k)
        for (std::size_t a = 0; a < 6; ++a) {
            Vec3 base = k % 2 == 1 ? mirrored(m.atoms[a].pos) : m.atoms[a].pos;
            Vec3 expected = base + static_cast<double>(k) * shift;
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_NEAR(syndio.atoms[6 * k + a].pos[axis], expected[axis], 1e-9) << k << " " << a;
                EXPECT_NEAR(iso.atoms[6 * k + a].pos[axis], (m.atoms[a].pos + static_cast<double>(k) * shift)[axis],
                            1e-9);
                // Exact equality: leaving tacticity unset must take the isotactic path to the last
                // bit.
                EXPECT_EQ(plain.atoms[6 * k + a].pos[axis], iso.atoms[6 * k + a].pos[axis]);
            }
        }

    MoleculeTemplate relaxed = must(Builder::generate_chain(m, params_for(5, ends, Tacticity::Syndiotactic)));
    EXPECT_EQ(triples(relaxed), triples(syndio));
    for (std::size_t a = 0; a < relaxed.atoms.size(); ++a) {
        EXPECT_EQ(relaxed.atoms[a].element, syndio.atoms[a].element);
        // Residue ids count copies from 1, six atoms per copy.
        EXPECT_EQ(relaxed.atoms[a].res_id, a / 6 + 1);
    }
}

// No seed is set, so the six runs draw different flips.
TEST(PolymerChain, AtacticCopiesAreMirroredAtRandom) {
    MoleculeTemplate m;
    m.atoms.push_back(make_atom(0, "C", {0, 0, 0}));
    m.atoms.push_back(make_atom(1, "C", {1.5, 0, 0}));
    m.atoms.push_back(make_atom(2, "Cl", {0.5, 1.2, 0.0}));
    m.bonds = {{0, 1, 1.0}, {0, 2, 1.0}};
    PolymerIndices ends{std::nullopt, 0, 1, std::nullopt};
    // Frame: axis x, side y, third z; a mirrored copy has its pendant at -y.
    std::set<std::vector<bool>> patterns;
    for (int run = 0; run < 6; ++run) {
        MoleculeTemplate chain = must(place_chain(m, params_for(12, ends, Tacticity::Atactic)));
        ASSERT_EQ(chain.atoms.size(), 36u);
        std::vector<bool> flips;
        for (std::size_t k = 0; k < 12; ++k) {
            Vec3 pendant = chain.atoms[3 * k + 2].pos;
            // A mirrored copy keeps its pendant's distance from the backbone and only flips its y
            // sign, so |y| and z stay fixed while x advances 3.04 per copy.
            EXPECT_NEAR(std::abs(pendant.y), 1.2, 1e-12);
            EXPECT_NEAR(pendant.x, 0.5 + 3.04 * static_cast<double>(k), 1e-9);
            EXPECT_NEAR(pendant.z, 0.0, 1e-12);
            flips.push_back(pendant.y < 0);
        }
        patterns.insert(flips);
    }
    // At least two distinct flip patterns over six runs show that the mirroring is random and not
    // fixed per copy index.
    EXPECT_GT(patterns.size(), 1u);
}

TEST(PolymerChain, HeadOrTailBeyondTheMonomerFails) {
    MoleculeTemplate monomer = dummy_ended_monomer();
    // place_chain takes atom indices into the monomer, unlike resolve_polymer_indices' heavy-atom
    // indices, so any index of 4 or more exceeds the four atoms.
    for (auto [head, tail] : {std::pair<std::size_t, std::size_t>{4, 2}, {1, 4}, {9, 9}}) {
        PolymerParams p = params_for(2, {std::nullopt, head, tail, std::nullopt});
        auto placed = place_chain(monomer, p);
        ASSERT_FALSE(placed.has_value());
        EXPECT_EQ(placed.error().message(), "Head/Tail index out of bounds. Monomer has 4 atoms.");
        EXPECT_FALSE(Builder::generate_chain(monomer, p).has_value());
    }
    PolymerParams defaults;
    defaults.degree = 2;
    // An empty monomer with default ends must also fail.
    EXPECT_FALSE(Builder::generate_chain(MoleculeTemplate{}, defaults).has_value());
}

TEST(PolymerChain, PolyethyleneFromSmiles) {
    // A SMILES template starts from random coordinates, and about one "*CC*"
    // in twelve settles with its two dummies gauche instead of anti. The
    // seed fixes an anti monomer, so that the relaxed chain is checked
    // against the zigzag's bond lengths from a known start.
    random::generator().seed(1);
    MoleculeTemplate monomer = must(parse_smiles("*CC*"));
    auto ends = resolve_polymer_indices(monomer, {}, {});
    ASSERT_TRUE(ends.has_value());
    const auto at = [&](std::size_t k) { return monomer.atoms[k].pos; };
    // b1, b2 and b3 follow dummy-head-tail-dummy; the atan2 form gives a signed dihedral, and the
    // constant converts radians to degrees.
    const Vec3 b1 = at(ends->head) - at(*ends->head_leaving), b2 = at(ends->tail) - at(ends->head),
               b3 = at(*ends->tail_leaving) - at(ends->tail);
    const double dummies_dihedral =
        std::atan2(b2.norm() * b1.dot(b2.cross(b3)), b1.cross(b2).dot(b2.cross(b3))) * 57.29577951308232;
    // Beyond ±150° the two dummies are anti.
    ASSERT_GT(std::abs(dummies_dihedral), 150.0) << "the seed no longer gives an anti monomer";
    MoleculeTemplate chain = must(Builder::generate_chain(monomer, params_for(3, *ends)));
    // Three CH2-CH2 units capped by a hydrogen at each end: C6H14.
    ASSERT_EQ(chain.atoms.size(), 20u);
    EXPECT_EQ(chain.bonds.size(), 19u);
    std::size_t carbons = 0;
    for (const Atom& a : chain.atoms) carbons += a.element == "C";
    EXPECT_EQ(carbons, 6u);
    for (const Bond& b : chain.bonds) {
        const std::string& ei = chain.atoms[b.i].element;
        const std::string& ej = chain.atoms[b.j].element;
        double length = (chain.atoms[b.i].pos - chain.atoms[b.j].pos).norm();
        // Reference lengths are 1.535 Å for C-C and 1.094 Å for C-H, allowing 0.1 Å.
        double reference = ei == "C" && ej == "C" ? 1.535 : 1.094;
        EXPECT_NEAR(length, reference, 0.1) << b.i << "-" << b.j;
    }
}

TEST(PolymerChain, CopiesJoinAlongTheirLeavingBondsAtStaggeredDihedrals) {
    // Propylene *-CH2-CH(CH3)-*: head C1, tail C2, leaving dummies 0 and 4.
    // Each copy's head takes the place the previous tail's dummy pointed to,
    // 1.54 Å away, so the angles at the joints are the monomer's own
    // instead of a straight 180°, and the backbone turns anti or gauche.
    random::generator().seed(3);
    MoleculeTemplate monomer = must(parse_smiles("*CC(C)*"));
    auto ends = resolve_polymer_indices(monomer, {}, {});
    ASSERT_TRUE(ends.has_value());
    ASSERT_EQ(ends_text(*ends), "(0, 1, 2, 4)");
    // b.i + b.j - 2 is the other end of a bond that touches C2, so this finds the single hydrogen
    // on the CH centre.
    std::size_t methine_h = 0;
    for (const Bond& b : monomer.bonds)
        if ((b.i == 2 || b.j == 2) && monomer.atoms[b.i + b.j - 2].element == "H") methine_h = b.i + b.j - 2;
    // The first copy keeps all but the tail dummy; middle copies keep every
    // monomer atom but the two dummies, in order.
    const std::size_t n = monomer.atoms.size();
    // Atoms are 0:*, 1:C, 2:C, 3:C, 4:*, then hydrogens, so n is 11. Copy 0 keeps n - 1 = 10 atoms
    // and each later copy n - 2 = 9. Monomer atom a moves down one for the dropped head dummy and
    // one more past dummy 4. Example: copy 1, atom 2 maps to 10 + 0 + 1 = 11.
    auto index_in_copy = [&](std::size_t k, std::size_t a) { return (n - 1) + (n - 2) * (k - 1) + (a - 1 - (a > 4)); };
    const auto at = [](const MoleculeTemplate& t, std::size_t a) { return t.atoms[a].pos; };
    auto angle = [](Vec3 a, Vec3 b, Vec3 c) {
        return std::acos((a - b).dot(c - b) / ((a - b).norm() * (c - b).norm())) * 57.29577951308232;
    };
    auto dihedral = [](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        const Vec3 b1 = b - a, b2 = c - b, b3 = d - c;
        return std::atan2(b2.norm() * b1.dot(b2.cross(b3)), b1.cross(b2).dot(b2.cross(b3))) * 57.29577951308232;
    };
    // Handedness of the CH(CH3) centre: the sign of its three arms' volume.
    auto handedness = [](Vec3 centre, Vec3 a, Vec3 b, Vec3 c) {
        return (a - centre).dot((b - centre).cross(c - centre)) > 0 ? 1 : -1;
    };
    // The monomer's own handedness is the reference; each copy must match it or, when mirrored,
    // oppose it.
    const int own = handedness(at(monomer, 2), at(monomer, 1), at(monomer, 3), at(monomer, methine_h));
    const double tail_angle = angle(at(monomer, 1), at(monomer, 2), at(monomer, 4));
    const double head_angle = angle(at(monomer, 0), at(monomer, 1), at(monomer, 2));

    const std::size_t degree = 6;
    for (Tacticity tacticity : {Tacticity::Isotactic, Tacticity::Syndiotactic}) {
        SCOPED_TRACE(tacticity == Tacticity::Isotactic ? "isotactic" : "syndiotactic");
        MoleculeTemplate chain = must(place_chain(monomer, params_for(degree, *ends, tacticity)));
        // Each copy loses its two dummies, and the chain adds back two end caps: 6 × 9 + 2 = 56.
        ASSERT_EQ(chain.atoms.size(), degree * (monomer.atoms.size() - 2) + 2);
        // Only middle copies are checked, since index_in_copy assumes both dummies were removed.
        for (std::size_t k = 1; k + 1 < degree; ++k) {
            SCOPED_TRACE(k);
            auto pos = [&](std::size_t copy, std::size_t a) { return at(chain, index_in_copy(copy, a)); };
            for (std::size_t a = 1; a < n; ++a) {
                if (a == 4) continue;
                ASSERT_EQ(chain.atoms[index_in_copy(k, a)].element, monomer.atoms[a].element);
            }
            const int expected = tacticity == Tacticity::Syndiotactic && k % 2 == 1 ? -own : own;
            EXPECT_EQ(handedness(pos(k, 2), pos(k, 1), pos(k, 3), pos(k, methine_h)), expected);
            // Joints are checked only from k = 2, so that both copies on either side of the joint
            // are middle copies.
            if (k < 2) continue;
            // The joint between copies k - 1 and k.
            EXPECT_NEAR((pos(k, 1) - pos(k - 1, 2)).norm(), 1.54, 1e-9);
            EXPECT_NEAR(angle(pos(k - 1, 1), pos(k - 1, 2), pos(k, 1)), tail_angle, 1e-6);
            EXPECT_NEAR(angle(pos(k - 1, 2), pos(k, 1), pos(k, 2)), head_angle, 1e-6);
            const double turn = std::abs(dihedral(pos(k - 1, 1), pos(k - 1, 2), pos(k, 1), pos(k, 2)));
            // A staggered joint sits at ±180° (anti) or ±60° (gauche); the sign is discarded.
            EXPECT_TRUE(std::abs(turn - 180) < 1e-6 || std::abs(turn - 60) < 1e-6) << turn;
        }
    }
}

TEST(PolymerChain, AtacticPolystyreneNeitherThreadsNorTearsItself) {
    // Mirrored styrene copies put a phenyl where the next copy's three
    // turns about the joining bond often all collide; taking the least bad
    // turn left about one chain in six with a backbone bond through a ring,
    // and the relaxed chain with a C-C bond of 3.3 Å.
    for (unsigned seed = 1; seed <= 20; ++seed) {
        // Twenty seeds give twenty different starting styrene geometries and flip sequences.
        SCOPED_TRACE(seed);
        random::generator().seed(seed);
        MoleculeTemplate monomer = must(parse_smiles("*CC(c1ccccc1)*"));
        auto ends = resolve_polymer_indices(monomer, {}, {});
        ASSERT_TRUE(ends.has_value());
        const PolymerParams params = params_for(20, *ends, Tacticity::Atactic);
        MoleculeTemplate placed = must(place_chain(monomer, params));
        std::vector<Vec3> positions;
        for (const Atom& a : placed.atoms) positions.push_back(a.pos);
        const auto rings = rings::find_rings(placed.atoms.size(), placed.bonds);
        // Twenty copies must give exactly twenty rings, one phenyl per copy.
        ASSERT_EQ(rings.size(), 20u);
        // find_piercings returns whatever bonds pass through a ring; the placed chain must have
        // none.
        EXPECT_TRUE(rings::find_piercings(positions, placed.bonds, rings).empty());

        MoleculeTemplate chain = placed;
        // After relaxation every bond must stay below 1.9 Å, so no bond is stretched apart.
        relax_template(chain);
        for (const Bond& b : chain.bonds)
            EXPECT_LT((chain.atoms[b.i].pos - chain.atoms[b.j].pos).norm(), 1.9) << b.i << "-" << b.j;
    }
}
