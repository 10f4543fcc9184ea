// The export list: the checker classes and no function. The kernel builds
// its default checker list from these names.
#include "checkers.hpp"

namespace checkers {

void bind_exports(py::module_& module) {
    py::list exported;
    for (const char* name : {"BaseChecker", "OverlapChecker", "EnvelopeChecker", "TwoCapiChecker", "SequenceChecker",
                             "PlyChecker", "DrstChecker", "CapiChecker", "FmsiChecker", "IRNumberChecker",
                             "WaveformChecker", "ProtChecker", "EmptyWtgChecker"})
        exported.append(name);
    module.attr("__all__") = exported;
}

}  // namespace checkers
