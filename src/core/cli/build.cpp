/*
 * Runs zorq-build in this order: parse the arguments and settle the thread count, read the YAML
 * recipe and print its summary, and load or generate one template per component. It then builds
 * the system, optionally relaxes it, and optionally writes it as MOL2. Template paths in the
 * recipe are resolved against the recipe's directory, which base_directory works out from the path
 * text. The recipe moves into the Builder only after load_templates has filled it in and added the
 * templates. Each step's failure is returned at once, while usage errors and help requests end the
 * run earlier through parse_or_exit.
 */
#include "core/cli/build.hpp"

#include <filesystem>
#include <optional>

#include "core/builder/config.hpp"
#include "core/builder/model.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/smiles.hpp"
#include "core/cli/args.hpp"
#include "core/cli/threads.hpp"
#include "parsers/formats.hpp"
#include "parsers/mol2.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"
#include "support/format.hpp"

namespace zorq::cli {

namespace {

constexpr const char* kName = "zorq-build";
constexpr const char* kAbout = "Zorqel Toolkit - Builder";

struct Args {
    std::string recipe;
    std::optional<std::string> output;
    bool relax = false;
    std::optional<std::size_t> threads;
};

// disable_flag_override makes --relax=value a usage error, so the flag can only switch relaxation
// on.
Args parse(const std::vector<std::string>& argv) {
    Args args;
    CLI::App app(kAbout, kName);
    app.add_option("-r,--recipe", args.recipe, "Path to the recipe YAML file")->required()->type_name("RECIPE");
    app.add_option_function<std::string>(
           "-o,--output", [&args](const std::string& path) { args.output = path; },
           "Output file path (e.g., system.mol2)")
        ->type_name("OUTPUT");
    app.add_flag("--relax", args.relax, "Run quick relaxation after building")->disable_flag_override();
    add_threads_option(app, args.threads);
    add_help_and_version(app);
    parse_or_exit(app, argv);
    return args;
}

void say(const std::string& line) { text::print_stdout(line + "\n", true); }

// Drops trailing separators and "." components, which name no further
// directory ("a/b/." and "a/b/" are "a/b").
std::string_view trim_tail(std::string_view path) {
    // The loop repeats until neither rule applies: "a/b/./" loses "/", then ".", then "/" to
    // become "a/b". The size > 1 guard keeps a lone "/" or "." as it is.
    for (;;) {
        if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        else if (path.size() > 1 && path.ends_with("/.")) path.remove_suffix(1);
        else return path;
    }
}

// The recipe path without its last component; a path with no parent at all
// (empty, or a root) gives ".".
std::filesystem::path base_directory(const std::string& recipe) {
    // For example, "recipes/run.yaml" gives "recipes" and "/run.yaml" gives "/". A bare "run.yaml"
    // has no slash and gives an empty path, so base / file leaves file unchanged.
    const std::string_view p = trim_tail(recipe);
    if (p.empty() || p == "/") return ".";
    const std::size_t slash = p.find_last_of('/');
    if (slash == std::string_view::npos) return {};
    const std::string_view parent = trim_tail(p.substr(0, slash));
    return parent.empty() ? std::filesystem::path("/") : std::filesystem::path(parent);
}

// A present index is rendered through fmt_some and an absent one through fmt_none, for the
// resolved-indices line.
std::string optional_index(const std::optional<std::size_t>& index) {
    return index ? text::fmt_some(std::to_string(*index)) : text::fmt_none();
}

// Non-polymer components print their count, or 1 when the recipe gives none. A polymer without
// polymer_params is an error that stops the run before any template loads. The printed tacticity
// falls back to isotactic.
Status print_summary(const Recipe& recipe) {
    text::print_stdout("\nSystem Summary:\n", true);
    say(text::format("  Target Density: {} g/cm^3", recipe.system.density));
    if (const auto& shape = recipe.system.cell_shape) {
        say("  Cell Shape: [" + text::fmt_fixed((*shape)[0], 2) + ", " + text::fmt_fixed((*shape)[1], 2) + ", " +
            text::fmt_fixed((*shape)[2], 2) + "] A");
    }
    say("Components:");
    for (const ComponentConfig& component : recipe.components) {
        if (component.role != ComponentRole::Polymer) {
            say(text::format("  - [{}] {}: count={}", debug_name(component.role), component.name,
                             component.count.value_or(1)));
            continue;
        }
        if (!component.polymer_params) {
            return fail(
                text::format("Component '{}' is marked as 'polymer' but missing required 'polymer_params' key in YAML.",
                             component.name));
        }
        const PolymerParams& params = *component.polymer_params;
        say(text::format("  - [Polymer] {}: degree={}, n_chains={}, tacticity={}", component.name, params.degree,
                         params.n_chains, debug_name(params.tacticity.value_or(Tacticity::Isotactic))));
    }
    say("");
    return {};
}

// Head and tail from the monomer where the recipe leaves either out; values
// the recipe gives are kept as plain atom indices.
Status complete_polymer_indices(const MoleculeTemplate& tmpl, ComponentConfig& component) {
    // load_templates calls this only when polymer_params is present, so the dereference has a
    // value. The recipe's head and tail, either possibly empty, go to resolve_polymer_indices, and
    // fill_missing_ends writes the results into params, so the filled ends travel with the recipe
    // that is later handed to the builder.
    PolymerParams& params = *component.polymer_params;
    auto resolved = resolve_polymer_indices(tmpl, params.head_index, params.tail_index);
    if (!resolved) return std::unexpected(resolved.error());
    fill_missing_ends(params, *resolved);
    say(text::format("  Resolved polymer indices for {}: head={}, tail={}, h_leaving={}, t_leaving={}", component.name,
                     resolved->head, resolved->tail, optional_index(resolved->head_leaving),
                     optional_index(resolved->tail_leaving)));
    return {};
}

Status write_output(const System& system, const std::string& output) {
    // This check only validates the output name against build_output; the content is always MOL2
    // from write_mol2_full.
    if (auto format = parsers::writer_format(parsers::build_output, output); !format)
        return std::unexpected(std::move(format.error()));
    auto written = text::write_file(output, parsers::write_mol2_full(system, true));
    if (!written) return std::unexpected(output_write_error(output, written.error()));
    say("Saved to " + text::fmt_debug(output));
    return {};
}

}  // namespace

Status load_templates(Builder& builder, Recipe& recipe, const std::filesystem::path& base) {
    // A component with both a file and SMILES uses the file, and one with neither adds no
    // template. Loading stops at the first failure, and any templates already added stay in the
    // builder.
    for (ComponentConfig& component : recipe.components) {
        if (component.input.file) {
            const std::string path = (base / *component.input.file).string();
            say(text::format("Loading template for {}: {}", component.name, text::fmt_debug(path)));
            auto loaded = builder.load_template_file(component.name, path);
            if (!loaded) return loaded;
        } else if (component.input.smiles) {
            say(text::format("Generating template from SMILES for {}: {}", component.name, *component.input.smiles));
            auto tmpl = parse_smiles(*component.input.smiles);
            if (!tmpl) return std::unexpected(tmpl.error());
            // Charges are assigned before index completion and before the template moves into the
            // builder, so the stored template carries them.
            tmpl->assign_partial_charges();
            const PolymerParams* params = component.polymer_params ? &*component.polymer_params : nullptr;
            // Index completion runs only for polymers from SMILES whose params lack a head or a
            // tail; templates from files keep whatever the recipe gives.
            if (component.role == ComponentRole::Polymer && params && (!params->head_index || !params->tail_index)) {
                auto completed = complete_polymer_indices(*tmpl, component);
                if (!completed) return completed;
            }
            builder.add_template(component.name, std::move(*tmpl));
        }
    }
    return {};
}

Status run_build_cli(const std::vector<std::string>& argv) {
    const Args args = parse(argv);
    const std::size_t threads = resolve_thread_count(args.threads);

    say(kBanner);
    say("--- zorq-build ---");
    say(text::format("Threads: {}", threads));
    say("Reading recipe from " + text::fmt_debug(args.recipe));

    auto recipe = Recipe::from_yaml(args.recipe);
    if (!recipe) return std::unexpected(recipe.error());
    if (auto summary = print_summary(*recipe); !summary) return summary;

    Builder builder;
    // The recipe is still owned here while templates load, because load_templates writes resolved
    // polymer ends into its components; only afterwards is it moved into the builder.
    if (auto loaded = load_templates(builder, *recipe, base_directory(args.recipe)); !loaded) return loaded;

    builder.recipe = std::move(*recipe);
    text::print_stdout("\nBuilding system...\n", true);
    if (auto built = builder.build(); !built) return built;
    // A build that reports success but leaves builder.system empty is still treated as a failure.
    if (!builder.system) return fail("Failed to build system");
    System& system = *builder.system;
    say("System built successfully.");
    say(text::format("  Atoms: {}", system.atoms.size()));
    say(text::format("  Bonds: {}", system.bonds.size()));

    if (args.relax) {
        say("Relaxing system (Default parameters)...");
        // Relaxation uses default RelaxParams, and its outcome is not checked.
        relax::minimize(system, RelaxParams{});
    }

    // Without -o the built system is only summarized and never written.
    if (args.output) return write_output(system, *args.output);
    return {};
}

}  // namespace zorq::cli
