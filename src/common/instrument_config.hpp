// The instrument constants both tool chains start from.
//
// The IR module and the command module each keep a global_config table of
// their own (neither sees the other's changes), made from these same
// defaults, and each changes its table only through kelvo_config.
#pragma once

#include "args.hpp"
#include "pyref.hpp"

namespace cv {

// A new table of the instrument constants (sample rate, capture step,
// envelope format and cache size), `numpy` giving the envelope types.
py::object instrument_config(py::handle numpy);

// kelvo_config(name, value): global_config[name] = value, unchecked, in the
// module the function is bound to (its `self`).
py::object store_config(PyObject* module, Args& args);
extern const Signature store_config_params;

}  // namespace cv
