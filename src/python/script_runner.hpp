// Runs the module's embedded Python texts in the host interpreter and reads
// back what they leave behind. Every failure is the pending Python error,
// raised as pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

namespace zorq::py {

namespace pyb = pybind11;

// Runs `source` as a module body named "<string>", with __main__'s namespace
// as globals (given __builtins__ when it lacks them) and `locals` receiving
// everything the script binds. The script's exception passes unchanged.
void run_script(const char* source, const pyb::dict& locals);

// The value the script left in the output variable `name`; a RuntimeError
// when it set none.
pyb::handle script_output(const pyb::dict& locals, const char* name);

}  // namespace zorq::py
