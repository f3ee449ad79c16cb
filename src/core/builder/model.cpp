#include "core/builder/model.hpp"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/builder/contacts.hpp"
#include "core/builder/packing.hpp"
#include "core/builder/polymer.hpp"
#include "core/builder/prepare.hpp"
#include "core/linalg/quaternion.hpp"
#include "parsers/formats.hpp"
#include "parsers/mol.hpp"
#include "parsers/mol2.hpp"
#include "support/console.hpp"
#include "support/file_io.hpp"
#include "support/format.hpp"
#include "support/random.hpp"

namespace zorq {

namespace {

constexpr double kOneThird = 0.3333333333333333;
constexpr double kDefaultEdge = 20.0;
constexpr std::size_t kProgressEvery = 2000;

void progress(const std::string& line) { text::print_stdout(line, true); }

double template_mass(const MoleculeTemplate& tmpl) {
    double mass = 0.0;
    for (const Atom& atom : tmpl.atoms) mass += lookup_element(atom.element).mass;
    return mass;
}

// One molecule or chain to place: which prepared item, for which component.
struct Entry {
    std::size_t item;
    std::size_t component;
};

// n³ points at the centres of an n×n×n division of the box, n the smallest
// integer with n³ ≥ count.
std::vector<Vec3> grid_points(std::size_t count, const std::array<double, 3>& box) {
    std::vector<Vec3> points;
    if (count == 0) return points;
    const auto n = static_cast<std::size_t>(std::ceil(std::pow(static_cast<double>(count), kOneThird)));
    const double nd = static_cast<double>(n);
    points.reserve(n * n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k)
                points.push_back({box[0] / nd * (static_cast<double>(i) + 0.5),
                                  box[1] / nd * (static_cast<double>(j) + 0.5),
                                  box[2] / nd * (static_cast<double>(k) + 0.5)});
    return points;
}

void shuffle_points(std::vector<Vec3>& points) {
    for (std::size_t p = points.size(); p-- > 1;) {
        std::swap(points[p], points[random::uniform_index(0, p)]);
    }
}

// Random orientations tried for one molecule before the one with the
// fewest colliding atoms is taken.
constexpr int kOrientationTries = 20;

// The positions of a molecule rotated at random about its frame's origin
// and moved to `origin`, not wrapped; orientations that put atoms against
// atoms already placed are tried again, a bounded number of times.
std::vector<Vec3> turned_into_place(const MoleculeTemplate& tmpl, const Vec3& origin, const System& box,
                                    const ContactGrid& occupied) {
    std::vector<Vec3> best, turned(tmpl.atoms.size());
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (int attempt = 0; attempt < kOrientationTries && fewest > 0; ++attempt) {
        const auto q = linalg::random_quaternion();
        std::size_t contacts = 0;
        for (std::size_t a = 0; a < tmpl.atoms.size(); ++a) {
            turned[a] = origin + linalg::rotate(q, tmpl.atoms[a].pos);
            if (occupied.touches(box.wrapped(turned[a]))) ++contacts;
        }
        if (contacts < fewest) {
            fewest = contacts;
            best = turned;
        }
    }
    return best;
}

}  // namespace

void Builder::add_template(const std::string& name, MoleculeTemplate tmpl) {
    templates.insert_or_assign(name, std::move(tmpl));
}

Status Builder::load_template_file(const std::string& name, const std::string& path) {
    auto content = text::read_file(path);
    if (!content) return std::unexpected(content.error());
    auto format = parsers::reader_format(parsers::template_reading, path);
    if (!format) return std::unexpected(format.error());
    MoleculeTemplate tmpl;
    if (*format == parsers::FileFormat::mol) {
        auto parsed = parsers::parse_mol(*content);
        if (!parsed) return std::unexpected(parsed.error());
        tmpl = std::move(*parsed);
    } else {
        auto parsed = parsers::parse_mol2_internal(*content);
        if (!parsed) return std::unexpected(parsed.error());
        tmpl.atoms = std::move(parsed->atoms);
        tmpl.bonds = std::move(parsed->bonds);
    }
    add_template(name, std::move(tmpl));
    return {};
}

Status Builder::build() {
    if (!recipe) return fail("No recipe");
    Recipe& plan = *recipe;

    // A cell shape this builder sized from the density stands for the
    // density only while nothing the size came from has changed.
    if (sized_box && plan.system.cell_shape != sized_box->edges) sized_box.reset();
    if (sized_box && !(sized_box->density == plan.system.density && sized_box->components == plan.components)) {
        plan.system.cell_shape.reset();
        sized_box.reset();
    }

    // Box edges.
    std::array<double, 3> box{kDefaultEdge, kDefaultEdge, kDefaultEdge};
    bool from_density = false;
    if (plan.system.cell_shape) {
        box = *plan.system.cell_shape;
    } else if (plan.system.density > 0.0) {
        double total_mass = 0.0;
        for (const ComponentConfig& component : plan.components) {
            auto found = templates.find(component.name);
            if (found == templates.end()) return fail("No template for " + component.name);
            if (component.role == ComponentRole::Polymer) {
                if (!component.polymer_params) return fail("No polymer params for " + component.name);
                // Relaxing a chain moves its atoms but keeps them, so the
                // placed chain weighs what the relaxed one does.
                auto chain = place_chain(found->second, *component.polymer_params);
                if (!chain) return std::unexpected(chain.error());
                total_mass += static_cast<double>(component.polymer_params->n_chains) * template_mass(*chain);
            } else {
                total_mass += static_cast<double>(component.count.value_or(1)) * template_mass(found->second);
            }
        }
        // Nothing that weighs anything would give a box of edge 0 and a cell
        // without an inverse; such a recipe gets the default cube instead.
        if (total_mass > 0.0) {
            const double edge = std::pow(total_mass / (plan.system.density * kAvogadroScale), kOneThird);
            box = {edge, edge, edge};
            from_density = true;
        }
    }
    // A recipe's own edges, or an infinite density, would give a cell
    // without an inverse and positions that are not numbers.
    if (auto ok = check_box_edges(box); !ok) return ok;
    if (from_density) {
        plan.system.cell_shape = box;
        sized_box = SizedBox{box, plan.system.density, plan.components};
    }

    // Each component's template is prepared once; copies are cloned per entry.
    std::vector<MoleculeTemplate> items;
    std::vector<Entry> entries;
    for (std::size_t c = 0; c < plan.components.size(); ++c) {
        const ComponentConfig& component = plan.components[c];
        auto found = templates.find(component.name);
        if (found == templates.end()) return fail("No template");
        MoleculeTemplate work = found->second;
        progress(text::format("Optimizing template for {}...\n", component.name));
        if (auto shaped = prepare_template(work, component.name); !shaped) return shaped;

        std::size_t copies = 0;
        if (component.role == ComponentRole::Polymer) {
            if (!component.polymer_params) return fail("No params");
            auto chain = generate_chain(work, *component.polymer_params);
            if (!chain) return std::unexpected(chain.error());
            work = std::move(*chain);
            copies = component.polymer_params->n_chains;
        } else {
            copies = component.count.value_or(1);
        }
        work.assign_partial_charges();
        items.push_back(std::move(work));
        entries.insert(entries.end(), copies, Entry{items.size() - 1, c});
    }

    std::vector<Vec3> grid = grid_points(entries.size(), box);
    shuffle_points(grid);

    System packed({box[0], 0.0, 0.0, 0.0, box[1], 0.0, 0.0, 0.0, box[2]});
    progress("Starting molecule placement...\n");
    ContactGrid occupied(kContactDistance, box);
    std::vector<packing::Placed> placed_molecules;
    placed_molecules.reserve(entries.size());
    for (std::size_t m = 0; m < entries.size(); ++m) {
        std::vector<Vec3> positions = turned_into_place(items[entries[m].item], grid[m], packed, occupied);
        for (const Vec3& p : positions) occupied.add(packed.wrapped(p));
        placed_molecules.push_back({entries[m].item, std::move(positions)});
    }
    packing::separate(items, placed_molecules, box);

    std::size_t placed = 0, reported = 0;
    for (std::size_t m = 0; m < entries.size(); ++m) {
        const MoleculeTemplate& tmpl = items[entries[m].item];
        const std::string& name = plan.components[entries[m].component].name;
        const std::size_t base = placed;
        for (std::size_t a = 0; a < tmpl.atoms.size(); ++a) {
            Atom copy = tmpl.atoms[a];
            copy.pos = packed.wrapped(placed_molecules[m].pos[a]);
            copy.id = placed;
            copy.res_id = m + 1;
            copy.res_name = name;
            copy.component_index = entries[m].component;
            packed.atoms.push_back(std::move(copy));
            ++placed;
            if (placed - reported >= kProgressEvery) {
                progress(text::format("... {} atoms generated\n", placed));
                reported = placed;
            }
        }
        for (const Bond& bond : tmpl.bonds) packed.bonds.push_back({bond.i + base, bond.j + base, bond.order});
    }
    progress(text::format("Finished placement (Total {} atoms).\n", placed));
    system = std::move(packed);
    return {};
}

}  // namespace zorq
