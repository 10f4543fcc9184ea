// The optional waveform-description package `waveforms`.
#pragma once

#include "pyref.hpp"

namespace cv {

// Binds `wf` and HAS_WAVEFORM = True in `module` when `waveforms` imports;
// an import failure leaves HAS_WAVEFORM False and `wf` unbound; any other
// error raised while it loads stops the loading of the module.
void bind_waveforms(py::module_& module);

}  // namespace cv
