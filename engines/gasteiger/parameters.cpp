/*
 * Guesses a hybridisation from an element and its bond count, and looks up the coefficients a, b
 * and c of chi(q) = a + b q + c q^2 for an element and hybridisation. The two tables work as a
 * pair: the solver feeds the guess made here straight into get_params. Any element or
 * hybridisation without a row gives no parameters rather than a default.
 */
#include "engines/gasteiger/parameters.hpp"

namespace zorq::gasteiger {

// For example, carbon with three bonds is Sp2, with two or fewer (none included) Sp, and with four
// or more Sp3; elements other than 6, 7, 8, 15 and 16 are Unknown.
Hybridization guess_hybridization(std::uint32_t atomic_number, std::size_t degree) {
    switch (atomic_number) {
        case 6:
            if (degree >= 4) return Hybridization::Sp3;
            return degree == 3 ? Hybridization::Sp2 : Hybridization::Sp;
        case 7:
            if (degree >= 3) return Hybridization::Sp3;
            return degree == 2 ? Hybridization::Sp2 : Hybridization::Sp;
        case 8:
        // Oxygen and sulfur with one bond or none are taken as Sp2.
        case 16: return degree >= 2 ? Hybridization::Sp3 : Hybridization::Sp2;
        case 15: return Hybridization::Sp3;
        default: return Hybridization::Unknown;
    }
}

std::optional<GasteigerParams> get_params(std::uint32_t atomic_number, Hybridization hybridization) {
    using H = Hybridization;
    switch (atomic_number) {
        // Hydrogen, fluorine, phosphorus and the heavier halogens have one row whatever the
        // hybridisation, so even Unknown gets parameters for them.
        case 1: return GasteigerParams{7.17, 6.24, -0.56};
        case 6:
            switch (hybridization) {
                case H::Sp3: return GasteigerParams{7.98, 9.18, 1.88};
                case H::Sp2: return GasteigerParams{8.79, 9.32, 1.51};
                case H::Sp: return GasteigerParams{10.39, 9.45, 0.73};
                case H::Unknown: return std::nullopt;
            }
            // Reached only by a value outside the enum's four named members.
            return std::nullopt;
        case 7:
            switch (hybridization) {
                case H::Sp3: return GasteigerParams{11.54, 10.82, 1.36};
                case H::Sp2: return GasteigerParams{12.87, 11.15, 0.85};
                case H::Sp: return GasteigerParams{15.68, 11.7, -0.27};
                case H::Unknown: return std::nullopt;
            }
            return std::nullopt;
        case 8:
            // Oxygen and sulfur have only Sp3 and Sp2 rows, the only two guesses
            // guess_hybridization makes for them.
            if (hybridization == H::Sp3) return GasteigerParams{14.12, 12.92, 1.39};
            if (hybridization == H::Sp2) return GasteigerParams{17.07, 13.79, 0.47};
            return std::nullopt;
        case 9: return GasteigerParams{14.66, 13.85, 2.31};
        case 15: return GasteigerParams{8.9, 8.12, 0.31};
        case 16:
            if (hybridization == H::Sp3) return GasteigerParams{10.14, 9.13, 1.38};
            if (hybridization == H::Sp2) return GasteigerParams{10.88, 9.47, 1.33};
            return std::nullopt;
        case 17: return GasteigerParams{10.18, 9.38, 1.13};
        case 35: return GasteigerParams{9.9, 8.29, 1.01};
        case 53: return GasteigerParams{8.85, 7.17, 0.99};
        default: return std::nullopt;
    }
}

}  // namespace zorq::gasteiger
