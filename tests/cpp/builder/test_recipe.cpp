/*
 * Tests how Recipe::from_yaml reads a recipe file into its system and component settings, and how
 * it reports failures. Each fixture test writes YAML text into a file in the fixture's temporary
 * directory, parses that path, and checks either the parsed fields or the error chain. A parse
 * failure always has two links: a fixed outer message naming the file with a hint, and the YAML
 * reader's own message, which the tests match by prefix. Read failures for a missing or non-UTF-8
 * file carry a different outer message with no hint. Debug names of the enums are checked last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/builder/config.hpp"
#include "tests/cpp/common/temp_dir.hpp"

using namespace zorq;

namespace {

// Appended to the outer parse message and compared exactly, so any change to the reader's hint
// wording must be made here too.
const std::string kHint = "\nPlease check if all required fields (system, components, role, input) are present.";

class RecipeTest : public TempDirTest {
protected:
    // Every call writes to the same file name, recipe.yaml, so each test reads only the text it
    // last passed.
    Result<Recipe> read(const std::string& yaml) { return Recipe::from_yaml(write("recipe.yaml", yaml)); }

    // The reader's own message under the fixed parse message.
    std::string parse_error(const std::string& yaml) {
        auto r = read(yaml);
        // A successful parse returns a marker string, so the caller's comparison fails with a
        // readable value instead of reading an error that is not there.
        if (r) return "<no error>";
        auto chain = r.error().chain();
        // Exactly two links are expected: the fixed parse message and the reader's message beneath
        // it.
        EXPECT_EQ(chain.size(), 2u);
        EXPECT_EQ(r.error().message(), "Failed to parse YAML in recipe: \"" + path("recipe.yaml") + "\"" + kHint);
        // The last link is the innermost message, the one each case compares.
        return chain.back();
    }
};

}  // namespace

TEST_F(RecipeTest, MinimalRecipe) {
    auto r = read(
        "system:\n"
        "  density: 0.8\n"
        "components:\n"
        "  - name: water\n"
        "    role: molecule\n"
        "    input: {smiles: \"O\"}\n"
        "    count: 100\n");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->system.density, 0.8);
    // Fields left out of the YAML come back as empty optionals rather than zeros.
    EXPECT_FALSE(r->system.cell_shape);
    EXPECT_FALSE(r->system.temperature);
    ASSERT_EQ(r->components.size(), 1u);
    const ComponentConfig& c = r->components[0];
    EXPECT_EQ(c.name, "water");
    EXPECT_EQ(c.role, ComponentRole::Molecule);
    EXPECT_EQ(c.input.smiles, "O");
    EXPECT_FALSE(c.input.file);
    EXPECT_EQ(c.count, 100u);
    EXPECT_FALSE(c.polymer_params);
}

// Unknown keys such as `extra` and `note` are skipped at any depth, even when they hold nested
// maps and sequences. Integers may be written in hex, octal, binary or with a plus sign: 0x10
// gives 16, 0o17 gives 15, 0b101 gives 5 and +3 gives 3. A null `input:` reads as an input with no
// fields, while a null `polymer_params:` or `count:` leaves the field empty.
TEST_F(RecipeTest, EveryFieldWithUnknownKeysIgnored) {
    auto r = read(
        "seed: 42\n"
        "system:\n"
        "  cell_shape: [30, 40.5, 5e1]\n"
        "  density: 2\n"
        "  temperature: 300\n"
        "  extra: {deep: [1, {x: y}]}\n"
        "components:\n"
        "  - name: 12\n"
        "    role: polymer\n"
        "    input: {file: mono.mol2, format: mol2, smiles: ~, note: [a]}\n"
        "    count: 0x10\n"
        "    polymer_params:\n"
        "      degree: 0o17\n"
        "      n_chains: 0b101\n"
        "      head_index: +3\n"
        "      tail_leaving_index: 0\n"
        "      tacticity: syndiotactic\n"
        "      seed: [1, 2]\n"
        "  - name: na\n"
        "    role: ion\n"
        "    input:\n"
        "  - name: c\n"
        "    role: molecule\n"
        "    input: {}\n"
        "    polymer_params:\n"
        "    count: null\n");
    ASSERT_TRUE(r) << r.error().chain().back();
    EXPECT_EQ(r->system.density, 2.0);
    ASSERT_TRUE(r->system.cell_shape);
    // 5e1 in the cell shape is read as 50.0.
    EXPECT_EQ(*r->system.cell_shape, (std::array<double, 3>{30.0, 40.5, 50.0}));
    EXPECT_EQ(r->system.temperature, 300.0);
    ASSERT_EQ(r->components.size(), 3u);

    const ComponentConfig& p = r->components[0];
    // The bare integer 12 under `name` is read as the string "12".
    EXPECT_EQ(p.name, "12");
    EXPECT_EQ(p.role, ComponentRole::Polymer);
    EXPECT_EQ(p.input.file, "mono.mol2");
    EXPECT_EQ(p.input.format, "mol2");
    // `smiles: ~` is null, so the optional stays empty rather than holding a string.
    EXPECT_FALSE(p.input.smiles);
    EXPECT_EQ(p.count, 16u);
    ASSERT_TRUE(p.polymer_params);
    EXPECT_EQ(p.polymer_params->degree, 15u);
    EXPECT_EQ(p.polymer_params->n_chains, 5u);
    EXPECT_EQ(p.polymer_params->head_index, 3u);
    EXPECT_FALSE(p.polymer_params->tail_index);
    EXPECT_FALSE(p.polymer_params->head_leaving_index);
    EXPECT_EQ(p.polymer_params->tail_leaving_index, 0u);
    EXPECT_EQ(p.polymer_params->tacticity, Tacticity::Syndiotactic);

    EXPECT_EQ(r->components[1].role, ComponentRole::Ion);
    EXPECT_FALSE(r->components[1].input.smiles);
    EXPECT_FALSE(r->components[1].count);
    EXPECT_FALSE(r->components[2].polymer_params);
    EXPECT_FALSE(r->components[2].count);
}

// A density of 0 is accepted. Writing tacticity as `~`, as `null` or leaving it out all give no
// tacticity.
TEST_F(RecipeTest, EmptyComponentListAndNullTacticity) {
    auto empty = read("system: {density: 0}\ncomponents: []\n");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->components.empty());

    for (const char* tacticity : {"      tacticity: ~\n", "      tacticity: null\n", ""}) {
        auto r = read(std::string("system: {density: 1}\ncomponents:\n  - name: p\n    role: polymer\n"
                                  "    input: {smiles: '*CC*'}\n    polymer_params:\n      degree: 2\n"
                                  "      n_chains: 1\n") +
                      tacticity);
        ASSERT_TRUE(r) << r.error().chain().back();
        EXPECT_FALSE(r->components[0].polymer_params->tacticity) << tacticity;
    }
}

// Tags and plain scalars follow the YAML core schema. `!!float 1` reads as 1.0 and `.inf` as
// infinity. `!!str 7` and `true` become the strings "7" and "true", and a quoted "null" stays a
// string. `!!int "7"` reads as 7, and the non-specific tag in `! 12` yields the string "12".
TEST_F(RecipeTest, CoreSchemaScalarsAndTags) {
    auto r = read(
        "system: {density: !!float 1, temperature: .inf}\n"
        "components:\n"
        "  - {name: !!str 7, role: \"ion\", input: {smiles: \"null\", file: 'x'}, count: !!int \"7\"}\n"
        "  - {name: true, role: ion, input: {smiles: ! 12}}\n");
    ASSERT_TRUE(r) << r.error().chain().back();
    EXPECT_EQ(r->system.density, 1.0);
    EXPECT_TRUE(std::isinf(*r->system.temperature));
    EXPECT_EQ(r->components[0].name, "7");
    EXPECT_EQ(r->components[0].input.smiles, "null");
    EXPECT_EQ(r->components[0].count, 7u);
    EXPECT_EQ(r->components[1].name, "true");
    EXPECT_EQ(r->components[1].input.smiles, "12");
}

// In the duplicate-key case, column 22 is where the second `density` starts, after the 21
// characters of `system: {density: 1, `. In the recursion case, column 134 is the 128th `[` after
// the six characters of `seed: `. The out-of-range message for 4294967296 has the same form as the
// one for -1.
TEST_F(RecipeTest, ShapeErrorsNameTheNodeAndWhatWasExpected) {
    const std::string component = "components:\n  - name: w\n    role: molecule\n    input: {smiles: O}\n";
    struct Case {
        std::string yaml;
        std::string inner;
    };
    const Case cases[] = {
        {"system:\n  temperature: 300\ncomponents: []\n", "missing field `density` at line 2 column 3"},
        {"system:\ncomponents: []\n", "missing field `density`"},
        {"system: {density: 1}\n", "missing field `components`"},
        {"system: {density: 1, density: 2}\ncomponents: []\n", "duplicate field `density` at line 1 column 22"},
        {"system: {density: 1, cell_shape: [30, 30]}\ncomponents: []\n",
         "invalid length 2, expected an array of length 3"},
        {"system: {density: 1, cell_shape: [30, 30, 30, 30]}\ncomponents: []\n",
         "invalid length 4, expected sequence of 3 elements"},
        {"system: {density: 1, cell_shape: 30}\ncomponents: []\n",
         "invalid type: integer `30`, expected an array of length 3"},
        {"system: {density: \"0.8\"}\ncomponents: []\n", "invalid type: string \"0.8\", expected f64"},
        {"system: {density: ~}\ncomponents: []\n", "invalid type: unit value, expected f64"},
        {"system: {density: 1}\n" + component + "    count: -1\n", "invalid value: integer `-1`, expected usize"},
        {"system: {density: 1}\n" + component + "    count: 4294967296\n",
         "invalid value: integer `4294967296`, expected usize"},
        {"system: {density: 1}\n" + component + "    count: 2.5\n",
         "invalid type: floating point `2.5`, expected usize"},
        {"system: {density: 1}\n" + component + "    polymer_params: {degree: \"3\", n_chains: 1}\n",
         "invalid type: string \"3\", expected usize"},
        {"system: {density: 1}\n" + component + "    polymer_params: {degree: 3}\n", "missing field `n_chains`"},
        {"system: {density: 1}\n" + component + "    polymer_params: {degree: 3, n_chains: 1, tacticity: Atactic}\n",
         "unknown variant `Atactic`, expected one of `isotactic`, `syndiotactic`, `atactic`"},
        {"system: {density: 1}\ncomponents:\n  - {name: p, role: Polymer, input: {}}\n",
         "unknown variant `Polymer`, expected one of `polymer`, `molecule`, `ion` at line 3 column 21"},
        {"system: {density: 1}\ncomponents:\n  - {name: p, role: [polymer], input: {}}\n",
         "invalid type: sequence, expected variant identifier"},
        {"system: {density: 1}\ncomponents:\n  - {name: p}\n", "missing field `role`"},
        {"system: {density: 1}\ncomponents:\n  - {name: p, role: ion}\n", "missing field `input`"},
        {"system: {density: 1}\ncomponents:\n  - {name: {a: b}, role: ion, input: {}}\n",
         "invalid type: map, expected a string"},
        {"system: {density: 1}\ncomponents:\n  - {name: a, role: ion, input: [O]}\n",
         "invalid type: sequence, expected struct InputSource"},
        {"system: {density: 1}\ncomponents:\n  - water\n",
         "invalid type: string \"water\", expected struct ComponentConfig"},
        {"system: {density: 1}\ncomponents: {a: 1}\n", "invalid type: map, expected a sequence"},
        {"system: 5\ncomponents: []\n", "invalid type: integer `5`, expected struct SystemConfig"},
        {"- 1\n", "invalid type: sequence, expected struct Recipe"},
        {"? [a]\n: 1\n", "invalid type: sequence, expected field identifier"},
        {"", "EOF while parsing a value"},
        {"# only a comment\n", "EOF while parsing a value"},
        {"system: {density: 1}\ncomponents: []\n---\nsystem: {density: 2}\ncomponents: []\n",
         "deserializing from YAML containing more than one document is not supported"},
        {"system: *nowhere\ncomponents: []\n", "unknown anchor"},
        {"seed: " + std::string(200, '[') + std::string(200, ']') + "\nsystem: {density: 1}\ncomponents: []\n",
         "recursion limit exceeded at line 1 column 134"},
    };
    for (const Case& c : cases) {
        std::string inner = parse_error(c.yaml);
        // Only a prefix is compared, so a case that leaves out the position still passes when the
        // reader appends ` at line N column M`.
        EXPECT_EQ(inner.substr(0, c.inner.size()), c.inner) << c.yaml;
    }
}

// The four inputs are an unclosed flow sequence, a key indented less than its siblings, an
// unterminated quote and a tab in indentation. parse_error still checks the two-link chain and the
// outer message for each.
TEST_F(RecipeTest, SyntaxErrorsGiveThePositionAndNeverCrash) {
    for (const char* yaml : {"system: [1, 2\n", "system:\n  density: 1\n bad: 2\n", "a: 'open\n", "x: 1\n\t- x\n"}) {
        std::string inner = parse_error(yaml);
        EXPECT_NE(inner.find(" at line "), std::string::npos) << yaml << " -> " << inner;
    }
}

TEST_F(RecipeTest, ReadErrors) {
    // A file that does not exist fails at reading, before any parsing, so the outer message has no
    // hint.
    auto missing = Recipe::from_yaml(path("nope.yaml"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Failed to read recipe file: \"" + path("nope.yaml") + "\"");
    EXPECT_EQ(missing.error().chain().back(), "No such file or directory (os error 2)");

    // The bytes 0xFF 0xFE are not valid UTF-8 and are rejected while the file is read, not by the
    // YAML reader.
    auto binary = Recipe::from_yaml(write("bad.yaml", "system: \xff\xfe\n"));
    ASSERT_FALSE(binary);
    EXPECT_EQ(binary.error().message().rfind("Failed to read recipe file: ", 0), 0u);
    EXPECT_EQ(binary.error().chain().back(), "stream did not contain valid UTF-8");

    // This file does not exist either; the case only checks that the quote in the path is escaped
    // with a backslash inside the quoted path.
    auto quoted = Recipe::from_yaml(path("a\"b.yaml"));
    ASSERT_FALSE(quoted);
    EXPECT_NE(quoted.error().message().find("a\\\"b.yaml\""), std::string::npos);
}

// Debug names are capitalised, whereas the YAML reader accepts only the lowercase variants, as the
// `Polymer` case above shows.
TEST(RecipeNames, DebugTexts) {
    EXPECT_EQ(debug_name(ComponentRole::Polymer), "Polymer");
    EXPECT_EQ(debug_name(ComponentRole::Molecule), "Molecule");
    EXPECT_EQ(debug_name(ComponentRole::Ion), "Ion");
    EXPECT_EQ(debug_name(Tacticity::Isotactic), "Isotactic");
    EXPECT_EQ(debug_name(Tacticity::Syndiotactic), "Syndiotactic");
    EXPECT_EQ(debug_name(Tacticity::Atactic), "Atactic");
}
