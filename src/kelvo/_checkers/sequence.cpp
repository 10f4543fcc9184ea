// SequenceChecker, a checker without checks of its own: it passes a copy of
// the list on.
#include "checkers.hpp"

namespace checkers {

namespace {

const cv::Signature sequence_check_ir_params("SequenceChecker.check_ir", {"ir_list"}, 1, false);

py::object sequence_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, sequence_check_ir_params);
    py::object copy = shallow_copy(ir_list);
    py::object error = new_list();
    return result_pair(copy.ptr(), error.ptr());
}

cv::ClassRef SequenceChecker;

}  // namespace

void define_SequenceChecker(py::module_& module) {
    define_checker(module, SequenceChecker, "SequenceChecker",
                   cv::method<checker_init<SequenceChecker, "SequenceChecker.__init__">>("__init__"),
                   cv::method<sequence_check_ir, sequence_check_ir_params>("check_ir"),
                   "A checker without checks of its own: passes a copy of the list on and reports nothing.");
}

}  // namespace checkers
