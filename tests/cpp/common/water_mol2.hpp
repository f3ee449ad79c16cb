// A water molecule as a MOL2 file, for the tests that load templates from disk.
#pragma once

inline constexpr const char* kWaterMol2 =
    "@<TRIPOS>MOLECULE\nwater\n3 2\nSMALL\nNO_CHARGES\n\n"
    "@<TRIPOS>ATOM\n"
    "1 O1 0.0 0.0 0.0 O.3 1 WAT 0.0\n"
    "2 H1 0.9572 0.0 0.0 H 1 WAT 0.0\n"
    "3 H2 -0.24 0.927 0.0 H 1 WAT 0.0\n"
    "@<TRIPOS>BOND\n1 1 2 1\n2 1 3 1\n";
