// The rotation check: rotation factors up to 1.0.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// Reports rotations with a component above full scale, walking the top-level list and the members
// of its blocks. The limit is built once, before the walk, and shared by every comparison; the
// list itself is returned unchanged, with the findings left in the error list passed in.
constexpr long long unit_rotation = 32768;  // 1.0 in fixed point

cv::ClassRef ProtChecker;

const cv::Signature prot_check_ir_params("ProtChecker.check_ir", {"ir_list"}, 1, false);

py::object prot_check(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    py::object limit = cv::make_int(unit_rotation);
    walk_one_level(ir_list, scan, [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
        if (!has(kinds, Kind::IRProt)) return;
        // Each component is tested alone, so one item can yield two records with the same message.
        // 32768 itself passes; 32769 is reported.
        for (const cv::Str* component : {&field::rotation_real, &field::rotation_imag})
            if (greater(cv::get_attr(item, *component).ptr(), limit.ptr()))
                append_record(list, index, error, "Rotation factor exceed 1", PlayError);
    });
    return cv::borrow(ir_list);
}

}  // namespace

void define_ProtChecker(py::module_& module) {
    define_checker<prot_check, prot_check_ir_params>(
                   module, ProtChecker, "ProtChecker",
                   cv::method<checker_init<ProtChecker, "ProtChecker.__init__">>("__init__"),
                   "Reports rotation factors whose real or imaginary part is above 1.0.");
}

}  // namespace checkers
