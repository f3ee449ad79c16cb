/*
 * Computes partial charges by repeated partial equalisation of electronegativity along bonds.
 * atom_params fixes each atom's coefficients once, from its element and bond count.
 * compute_charges then runs max_iter rounds. In each round every bond moves charge from its less
 * electronegative end to the other, and the step shrinks by damping from round to round. Charges
 * change only after a whole round, so every bond in a round sees the same charges.
 */
#include "engines/gasteiger/solver.hpp"

#include <algorithm>
#include <optional>

#include "engines/gasteiger/parameters.hpp"

namespace zorq::gasteiger {

namespace {

double electronegativity(const GasteigerParams& p, double q) { return p.a + p.b * q + p.c * (q * q); }

std::vector<std::optional<GasteigerParams>> atom_params(std::span<const Atom> atoms, std::span<const Bond> bonds) {
    // A bond from an atom to itself counts once, and ends beyond the atom list are not counted.
    std::vector<std::size_t> degree(atoms.size(), 0);
    for (const Bond& bond : bonds) {
        if (bond.i < atoms.size()) degree[bond.i] += 1;
        if (bond.j < atoms.size() && bond.j != bond.i) degree[bond.j] += 1;
    }
    std::vector<std::optional<GasteigerParams>> params(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const std::uint32_t z = lookup_element(atoms[k].element).atomic_number;
        // An atom without a parameter row gets nullopt, every bond touching it is skipped, and its
        // charge stays at its formal charge.
        params[k] = get_params(z, guess_hybridization(z, degree[k]));
    }
    return params;
}

}  // namespace

std::vector<double> GasteigerSolver::compute_charges(std::span<const Atom> atoms, std::span<const Bond> bonds) const {
    const std::size_t n = atoms.size();
    std::vector<double> q(n);
    for (std::size_t k = 0; k < n; ++k) q[k] = static_cast<double>(atoms[k].formal_charge);
    const auto params = atom_params(atoms, bonds);

    std::vector<double> delta(n);
    double scale = 1.0;
    for (std::size_t it = 0; it < max_iter; ++it) {
        std::fill(delta.begin(), delta.end(), 0.0);
        for (const Bond& bond : bonds) {
            const std::size_t i = bond.i, j = bond.j;
            if (i >= n || j >= n || !params[i] || !params[j]) continue;
            const GasteigerParams& p_i = *params[i];
            const GasteigerParams& p_j = *params[j];
            const double chi_i = electronegativity(p_i, q[i]);
            const double chi_j = electronegativity(p_j, q[j]);
            // The less electronegative atom gives up charge, scaled by its
            // own electronegativity at charge +1.
            if (chi_j > chi_i) {
                // The same t is added to one end and taken from the other, which keeps the sum of
                // charges at the sum of formal charges.
                const double t = scale * (chi_j - chi_i) / (p_i.a + p_i.b + p_i.c);
                delta[i] += t;
                delta[j] -= t;
            } else if (chi_i > chi_j) {
                const double t = scale * (chi_i - chi_j) / (p_j.a + p_j.b + p_j.c);
                delta[j] += t;
                delta[i] -= t;
            }
        }
        // Applying the deltas only after all bonds keeps this round's electronegativities fixed
        // while it runs.
        for (std::size_t k = 0; k < n; ++k) q[k] += delta[k];
        // With the default damping of 0.5, the steps of successive rounds are scaled by 1, 0.5,
        // 0.25 and so on.
        scale *= damping;
    }
    return q;
}

}  // namespace zorq::gasteiger
