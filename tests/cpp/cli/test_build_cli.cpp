/*
 * Tests the zorq-build command through cli::run_build_cli. Usage errors, help and version end the
 * run by throwing cli::ExitRequest, so they run in a forked child whose stdout, stderr and exit
 * status are collected. Thread-count resolution is checked against the option and the
 * ZORQ_NUM_THREADS variable. The other tests run the command in this process on recipes written to
 * a temporary directory, capture stdout, and compare printed lines, template paths, atom and bond
 * counts, and for failures both the returned Status and the last line printed before the failure.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/cli/args.hpp"
#include "core/cli/build.hpp"
#include "core/cli/threads.hpp"
#include "tests/cpp/common/temp_dir.hpp"
#include "tests/cpp/common/water_mol2.hpp"

using namespace zorq;

namespace {

struct ChildOutcome {
    // Both strings stay empty, and status stays -1, when the pipes cannot be created.
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out, err;
};

// Reads until end of file or a read error, then closes the descriptor.
std::string drain(int fd) {
    std::string text;
    char buf[4096];
    ssize_t got;
    while ((got = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// Runs the command in a child process, which ends with the status a usage
// error, help or version request ends the run with.
ChildOutcome run_in_child(const std::vector<std::string>& args) {
    // Pipes for the child's stdout and stderr.
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    // Flushes buffered output before fork, so text already buffered in this process is not written
    // again by the child.
    std::fflush(nullptr);
    pid_t pid = ::fork();
    // The child: points descriptors 1 and 2 at the pipes' write ends and closes the read ends it
    // does not use.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        // Any exception other than ExitRequest leaves the try block uncaught in the child.
        try {
            (void)cli::run_build_cli(args);
        } catch (const cli::ExitRequest& exit) {
            ::_exit(exit.status);
        }
        std::fflush(nullptr);
        ::_exit(99);  // the command returned instead of ending its run
    }
    ::close(out[1]);
    ::close(err[1]);
    ChildOutcome outcome;
    outcome.err = drain(err[0]);
    outcome.out = drain(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal shows up as -1.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

class BuildCliTest : public TempDirTest {
protected:
    // Adds the inputs subdirectory that several recipes below are written into.
    void SetUp() override {
        TempDirTest::SetUp();
        std::filesystem::create_directories(dir_ / "inputs");
    }

    // Runs in this process; returns the printed text and sets `status`.
    std::string run(const std::vector<std::string>& args, Status& status) {
        testing::internal::CaptureStdout();
        status = cli::run_build_cli(args);
        return testing::internal::GetCapturedStdout();
    }
};

// Splits on newlines; a trailing newline does not add an empty last line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whole-line match, so prefixes and substrings do not count.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& l : lines_of(text))
        if (l == line) return true;
    return false;
}

}  // namespace

// Each case must exit with status 2, print to stderr both the offending text and the usage line,
// and print nothing to stdout. Negative, empty, hexadecimal and oversized thread counts are all
// refused by the integer parser.
TEST(BuildCliExit, UsageErrorsEndTheProcessWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string in_stderr;
    };
    const Case cases[] = {
        {{"zorq-build"}, "--recipe"},
        {{}, "--recipe"},
        // Without a program name the -r is taken as one, and the path is left over.
        {{"-r", "recipe.yaml"}, "recipe.yaml"},
        {{"zorq-build", "-r", "x.yaml", "--bogus"}, "--bogus"},
        {{"zorq-build", "-r", "x.yaml", "--relax=false"}, "relax"},
        {{"zorq-build", "-r"}, "--recipe"},
        {{"zorq-build", "-r", "x.yaml", "-t", "-2"}, "invalid digit found in string"},
        {{"zorq-build", "-r", "x.yaml", "--threads", "abc"}, "invalid digit found in string"},
        {{"zorq-build", "-r", "x.yaml", "--threads", ""}, "cannot parse integer from empty string"},
        {{"zorq-build", "-r", "x.yaml", "-t", "99999999999999999999999"}, "number too large to fit in target type"},
        {{"zorq-build", "-r", "x.yaml", "-t", "0x10"}, "invalid digit found in string"},
    };
    for (const Case& c : cases) {
        ChildOutcome outcome = run_in_child(c.args);
        EXPECT_EQ(outcome.status, 2) << c.in_stderr;
        EXPECT_NE(outcome.err.find(c.in_stderr), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("Usage: zorq-build"), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

// Both version flags print only the version line. -h prints the short help, which opens with a
// title line, and --help prints the long form without it.
TEST(BuildCliExit, HelpAndVersionEndTheProcessWithStatusZero) {
    for (const char* flag : {"--version", "-V"}) {
        ChildOutcome outcome = run_in_child({"zorq-build", flag});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "zorq-build 0.9.7\n");
        EXPECT_EQ(outcome.err, "");
    }
    ChildOutcome short_help = run_in_child({"zorq-build", "-h"});
    EXPECT_EQ(short_help.status, 0);
    EXPECT_EQ(short_help.out.rfind("Zorqel Toolkit - Builder\n", 0), 0u) << short_help.out;
    for (const char* text : {"-r,--recipe", "Path to the recipe YAML file", "-o,--output",
                             "Output file path (e.g., system.mol2)", "--relax", "Run quick relaxation after building",
                             "-t,--threads", "Number of threads (default: 4 or ZORQ_NUM_THREADS)", "-V,--version"}) {
        EXPECT_NE(short_help.out.find(text), std::string::npos) << text;
    }
    ChildOutcome long_help = run_in_child({"zorq-build", "--help"});
    EXPECT_EQ(long_help.status, 0);
    EXPECT_EQ(long_help.out.find("Zorqel Toolkit - Builder\n"), std::string::npos);
    EXPECT_NE(long_help.out.find("Path to the recipe YAML file"), std::string::npos);
    // The long form opens with the banner that a run prints first.
    EXPECT_EQ(lines_of(long_help.out).at(0), lines_of(run_in_child({"zorq-build", "-r", "/nonexistent"}).out).at(0));
}

// The option wins whenever given, even 0. Otherwise the variable is used if it is a plain decimal
// number, with an optional leading '+'. Anything else, including a leading space, a sign alone, an
// overflow or a byte that is not a digit, falls back to 4.
TEST(ThreadCount, OptionThenEnvironmentThenFour) {
    // The variable's value is saved and then restored after the cases, so later tests see the
    // environment as it was.
    const char* saved = std::getenv("ZORQ_NUM_THREADS");
    std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    struct Case {
        std::optional<std::size_t> option;
        std::optional<std::string> env;  // nullopt: unset
        std::size_t expected;
    };
    const Case cases[] = {
        {8, std::nullopt, 8},
        {0, "6", 0},
        {std::nullopt, std::nullopt, 4},
        {std::nullopt, "+6", 6},
        {std::nullopt, "0", 0},
        {std::nullopt, "-2", 4},
        {std::nullopt, "abc", 4},
        {std::nullopt, "", 4},
        {std::nullopt, " 5", 4},
        {std::nullopt, "+", 4},
        {std::nullopt, "99999999999999999999999", 4},
        {std::nullopt, "\xff", 4},
        {3, "7", 3},
    };
    for (const Case& c : cases) {
        if (c.env) ::setenv("ZORQ_NUM_THREADS", c.env->c_str(), 1);
        else ::unsetenv("ZORQ_NUM_THREADS");
        EXPECT_EQ(cli::resolve_thread_count(c.option), c.expected) << (c.env ? *c.env : "unset");
    }
    if (restore) ::setenv("ZORQ_NUM_THREADS", restore->c_str(), 1);
    else ::unsetenv("ZORQ_NUM_THREADS");
}

// File inputs are resolved beside the recipe unless they are absolute, and a file is loaded even
// when smiles is also given. Count defaults to 1. The cell shape prints with two decimals, so
// 30.126 shows as 30.13. A polymer with no tacticity shows Isotactic. Only pe, which lacks head
// and tail indices, prints a resolver line.
TEST_F(BuildCliTest, FullRunPrintsSummaryLoadsTemplatesAndSaves) {
    write("inputs/mol.mol2", kWaterMol2);
    write("abs.mol2", kWaterMol2);
    const std::string recipe =
        write("inputs/recipe.yaml",
              "system:\n"
              "  density: 0.85\n"
              "  cell_shape: [30, 30.126, 30]\n"
              "components:\n"
              "  - name: water\n"
              "    role: molecule\n"
              "    input: {file: mol.mol2, smiles: CCO}\n"
              "    count: 4\n"
              "  - name: solvent\n"
              "    role: molecule\n"
              "    input: {file: " +
                  path("abs.mol2") +
                  "}\n"
                  "  - name: na\n"
                  "    role: ion\n"
                  "    input: {smiles: '[Na+]'}\n"
                  "    count: 2\n"
                  "  - name: pe\n"
                  "    role: polymer\n"
                  "    input: {smiles: '*CC*'}\n"
                  "    polymer_params: {degree: 3, n_chains: 2, tacticity: atactic}\n"
                  "  - name: pp\n"
                  "    role: polymer\n"
                  "    input: {smiles: '*CC*'}\n"
                  "    polymer_params: {degree: 2, n_chains: 1, head_index: 1, tail_index: 2}\n");
    const std::string output = path("out.mol2");
    Status status;
    std::string printed = run({"zorq-build", "-r", recipe, "-o", output, "-t", "2"}, status);
    ASSERT_TRUE(status) << status.error().message() << "\n" << printed;

    const std::vector<std::string> expected_head = {
        "--- zorq-build ---",
        "Threads: 2",
        "Reading recipe from \"" + recipe + "\"",
        "",
        "System Summary:",
        "  Target Density: 0.85 g/cm^3",
        "  Cell Shape: [30.00, 30.13, 30.00] A",
        "Components:",
        "  - [Molecule] water: count=4",
        "  - [Molecule] solvent: count=1",
        "  - [Ion] na: count=2",
        "  - [Polymer] pe: degree=3, n_chains=2, tacticity=Atactic",
        "  - [Polymer] pp: degree=2, n_chains=1, tacticity=Isotactic",
        "",
        "Loading template for water: \"" + path("inputs") + "/mol.mol2\"",
        "Loading template for solvent: \"" + path("abs.mol2") + "\"",
        "Generating template from SMILES for na: [Na+]",
        "Generating template from SMILES for pe: *CC*",
        "  Resolved polymer indices for pe: head=1, tail=2, h_leaving=Some(0), t_leaving=Some(3)",
        "Generating template from SMILES for pp: *CC*",
        "",
        "Building system...",
        "Optimizing template for water...",
    };
    const std::vector<std::string> lines = lines_of(printed);
    ASSERT_GT(lines.size(), expected_head.size() + 1);
    // lines[0] is the opening line, so the comparison starts at lines[1].
    for (std::size_t k = 0; k < expected_head.size(); ++k) EXPECT_EQ(lines[k + 1], expected_head[k]) << k;

    EXPECT_TRUE(has_line(printed, "System built successfully."));
    EXPECT_TRUE(has_line(printed, "Saved to \"" + output + "\"")) << printed;
    EXPECT_EQ(lines.back(), "Saved to \"" + output + "\"");
    std::ifstream saved(output);
    std::stringstream content;
    content << saved.rdbuf();
    // The saved file must start with the MOL2 molecule record and contain a CRYSIN cell record.
    EXPECT_EQ(content.str().rfind("@<TRIPOS>MOLECULE", 0), 0u);
    EXPECT_NE(content.str().find("@<TRIPOS>CRYSIN"), std::string::npos);
}

// Without cell_shape no cell line is printed. Without -o nothing is saved, so the relaxation line
// is the last one.
TEST_F(BuildCliTest, AtomAndBondCountsOfTheBuiltSystem) {
    write("mol.mol2", kWaterMol2);
    const std::string recipe = write("recipe.yaml",
                                     "system: {density: 1.0}\n"
                                     "components:\n"
                                     "  - {name: w, role: molecule, input: {file: mol.mol2}, count: 5}\n"
                                     "  - {name: pe, role: polymer, input: {smiles: '*CC*'},\n"
                                     "     polymer_params: {degree: 3, n_chains: 2}}\n");
    Status status;
    std::string printed = run({"zorq-build", "--recipe", recipe, "--relax"}, status);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(has_line(printed, "  Target Density: 1 g/cm^3"));
    EXPECT_FALSE(has_line(printed, "  Cell Shape: [30.00, 30.00, 30.00] A"));
    // Waters: 3 atoms, 2 bonds. A chain of three CH2-CH2 units capped by two
    // hydrogens: 3 × 6 + 2 = 20 atoms, 19 bonds.
    EXPECT_TRUE(has_line(printed, "  Atoms: 55")) << printed;
    EXPECT_TRUE(has_line(printed, "  Bonds: 48")) << printed;
    EXPECT_EQ(lines_of(printed).back(), "Relaxing system (Default parameters)...");
}

TEST_F(BuildCliTest, GivenHeadIsKeptWhileTheResolverFillsTheRest) {
    const std::string recipe = write("recipe.yaml",
                                     "system: {density: 0, cell_shape: [20, 20, 20]}\n"
                                     "components:\n"
                                     "  - {name: pe, role: polymer, input: {smiles: '*CC*'},\n"
                                     "     polymer_params: {degree: 2, n_chains: 1, head_index: 2}}\n");
    Status status;
    std::string printed = run({"zorq-build", "-r", recipe}, status);
    ASSERT_TRUE(status) << status.error().message();
    // The dummies decide the resolver's answer; the recipe's head stays 2.
    EXPECT_TRUE(
        has_line(printed, "  Resolved polymer indices for pe: head=1, tail=2, h_leaving=Some(0), t_leaving=Some(3)"));
}

// A bare recipe name has no directory part, so the template path prints as "mol.mol2" and is found
// in the working directory; 2 waters give 6 atoms.
TEST_F(BuildCliTest, BareRecipeNameLooksUpTemplatesInTheWorkingDirectory) {
    write("mol.mol2", kWaterMol2);
    write("recipe.yaml",
          "system: {density: 0}\ncomponents:\n  - {name: w, role: molecule, input: {file: mol.mol2}, count: 2}\n");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    Status status;
    std::string printed = run({"zorq-build", "-r", "recipe.yaml"}, status);
    // The working directory is restored before the assertion, so a failure does not leave later
    // tests running in the temporary directory.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(has_line(printed, "Loading template for w: \"mol.mol2\""));
    EXPECT_TRUE(has_line(printed, "  Atoms: 6"));
}

// All three spellings of the recipe path must give the same printed template path.
TEST_F(BuildCliTest, TemplateFilesAreLookedUpBesideTheRecipe) {
    write("inputs/mol.mol2", kWaterMol2);
    write("inputs/recipe.yaml",
          "system: {density: 0}\ncomponents:\n  - {name: w, role: molecule, input: {file: mol.mol2}}\n");
    // Repeated separators and "." components name no further directory.
    for (const std::string recipe : {"inputs/recipe.yaml", "inputs//recipe.yaml", "inputs/./recipe.yaml"}) {
        Status status;
        std::string printed = run({"zorq-build", "-r", path(recipe)}, status);
        ASSERT_TRUE(status) << recipe << ": " << status.error().message();
        EXPECT_TRUE(has_line(printed, "Loading template for w: \"" + path("inputs") + "/mol.mol2\"")) << printed;
    }
}

// The last printed line shows how far each run got before failing. The polymer without
// polymer_params fails while the component summary is printed, before its own line. Output names
// are checked before writing: the extension check is case-sensitive, and a file named ".mol2" has
// no extension. Write errors carry the operating system's text.
TEST_F(BuildCliTest, FailuresAreReturned) {
    write("mol.mol2", kWaterMol2);
    const std::string ok_recipe =
        write("ok.yaml", "system: {density: 0}\ncomponents:\n  - {name: w, role: molecule, input: {file: mol.mol2}}\n");
    std::filesystem::create_directory(path("dir.mol2"));
    struct Case {
        std::string recipe_text;  // empty: use ok.yaml
        std::vector<std::string> extra;
        std::string message;
        std::string last_line;
    };
    const Case cases[] = {
        {"system: {density: 0}\ncomponents:\n  - {name: w, role: molecule, input: {file: mol.mol2}}\n"
         "  - {name: p, role: polymer, input: {smiles: CC}}\n",
         {},
         "Component 'p' is marked as 'polymer' but missing required 'polymer_params' key in YAML.",
         "  - [Molecule] w: count=1"},
        {"system: {density: 1}\ncomponents:\n  - {name: x, role: molecule, input: {}}\n",
         {},
         "No template for x",
         "Building system..."},
        {"system: {density: 0}\ncomponents:\n  - {name: x, role: ion, input: {}}\n",
         {},
         "No template",
         "Building system..."},
        {"system: {density: 0, cell_shape: [1.0e20, 10, 10]}\ncomponents:\n"
         "  - {name: w, role: molecule, input: {file: mol.mol2}}\n",
         {},
         "Box edges must be at most 1000000000 Å to hold positions to 0.0001 Å (got [100000000000000000000, 10, 10])",
         "Building system..."},
        {"system: {density: 0}\ncomponents:\n  - {name: x, role: ion, input: {file: x.xyz}}\n",
         {},
         "No such file or directory (os error 2)",
         "Loading template for x: \"" + path("x.xyz") + "\""},
        {"", {"-o", path("out.MOL2")}, "Unsupported output format: MOL2. Use .mol2", "  Bonds: 2"},
        {"", {"-o", path("out")}, "Unsupported output format: . Use .mol2", "  Bonds: 2"},
        {"",
         {"--relax", "-o", path(".mol2")},
         "Unsupported output format: . Use .mol2",
         "Relaxing system (Default parameters)..."},
        {"",
         {"-o", path("missing/out.mol2")},
         "Failed to write \"" + path("missing/out.mol2") + "\": No such file or directory (os error 2)",
         "  Bonds: 2"},
        {"",
         {"-o", path("dir.mol2")},
         "Failed to write \"" + path("dir.mol2") + "\": Is a directory (os error 21)",
         "  Bonds: 2"},
    };
    for (const Case& c : cases) {
        // Every custom case overwrites the same case.yaml.
        const std::string recipe = c.recipe_text.empty() ? ok_recipe : write("case.yaml", c.recipe_text);
        std::vector<std::string> args = {"zorq-build", "-r", recipe};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        Status status;
        std::string printed = run(args, status);
        ASSERT_FALSE(status) << c.message;
        EXPECT_EQ(status.error().message(), c.message);
        EXPECT_EQ(lines_of(printed).back(), c.last_line) << printed;
    }
    // Rejected output names must not be created.
    EXPECT_FALSE(std::filesystem::exists(path("out.MOL2")));
    EXPECT_FALSE(std::filesystem::exists(path("out")));

    Status status;
    // A recipe path that does not exist gives a plain read failure naming the path.
    run({"zorq-build", "-r", path("absent.yaml")}, status);
    EXPECT_EQ(status.error().message(), "Failed to read recipe file: \"" + path("absent.yaml") + "\"");
}
