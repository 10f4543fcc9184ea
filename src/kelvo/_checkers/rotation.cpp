// The rotation check: rotation factors up to 1.0.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

constexpr long long unit_rotation = 32768;  // 1.0 in fixed point

cv::ClassRef ProtChecker;

const cv::Signature prot_check_ir_params("ProtChecker.check_ir", {"ir_list"}, 1, false);

py::object prot_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, prot_check_ir_params);
    py::object error = new_list();
    py::object limit = cv::make_int(unit_rotation);
    walk_one_level(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        if (!is_a(item, Kind::IRProt)) return;
        for (const cv::Str* component : {&field::rotation_real, &field::rotation_imag})
            if (greater(cv::get_attr(item, *component).ptr(), limit.ptr()))
                append_record(list, index, error.ptr(), "Rotation factor exceed 1", PlayError);
    });
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_ProtChecker(py::module_& module) {
    define_checker(module, ProtChecker, "ProtChecker",
                   cv::method<checker_init<ProtChecker, "ProtChecker.__init__">>("__init__"),
                   cv::method<prot_check_ir, prot_check_ir_params>("check_ir"),
                   "Reports rotation factors whose real or imaginary part is above 1.0.");
}

}  // namespace checkers
