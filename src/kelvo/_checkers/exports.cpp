// The export list: the checker classes and no function. The kernel builds
// its default checker list from these names.
#include "checkers.hpp"

namespace checkers {

void bind_exports(py::module_& module) {
    py::object exported = cv::make_list();
    for (const char* name : {"BaseChecker", "OverlapChecker", "EnvelopeChecker", "TwoCapiChecker", "SequenceChecker",
                             "PlyChecker", "DrstChecker", "CapiChecker", "FmsiChecker", "IRNumberChecker",
                             "WaveformChecker", "ProtChecker", "EmptyWtgChecker"})
        cv::list_append(exported, cv::make_str(name));
    cv::set_attr(module, "__all__", exported);
}

}  // namespace checkers
