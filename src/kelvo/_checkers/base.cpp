// BaseChecker, the one class every checker derives from, and the maker of
// checker classes.
#include "checkers.hpp"

namespace checkers {

cv::ClassRef BaseChecker;

PyObject* list_param(cv::Args& args, const cv::Signature& sig) {
    PyObject* ir_list = args.bind_n<1>(sig)[0];
    return list_arg(ir_list, sig.func, sig.params[0].text());
}

void define_checker(py::module_& module, cv::ClassRef& ref, const char* name, cv::Member init, cv::Member check_ir,
                    const char* doc) {
    cv::ClassSpec definition{
        name, module_name, reinterpret_cast<PyObject*>(&PyType_Type), {BaseChecker.get()}, {init, check_ir}};
    definition.doc = doc;
    cv::define(module, ref, definition);
}

namespace {

py::object base_init(PyObject* self, cv::Args& args) {
    args.none("BaseChecker.__init__");
    cv::init_next(self, BaseChecker, cv::Keywords());
    return py::none();
}

// A checker without checks of its own passes a copy of the list on.
const cv::Signature base_check_ir_params("BaseChecker.check_ir", {"IR_list"}, 1, false);

py::object base_check_ir(PyObject*, cv::Args& args) {
    PyObject* ir_list = list_param(args, base_check_ir_params);
    py::object copy = shallow_copy(ir_list);
    py::object error = new_list();
    return result_pair(copy.ptr(), error.ptr());
}

}  // namespace

void define_BaseChecker(py::module_& module) {
    // Three class-level lists that every checker shares; nothing reads them.
    cv::ClassSpec definition{"BaseChecker",
                             module_name,
                             reinterpret_cast<PyObject*>(&PyType_Type),
                             {},
                             {cv::method<base_init>("__init__"),
                              cv::method<base_check_ir, base_check_ir_params>(
                                  "check_ir", "Check the ordered IR list; returns (the list, its error records)."),
                              cv::constant("warnings_instruction", new_list()),
                              cv::constant("error_instruction", new_list()), cv::constant("IR_list", new_list())}};
    definition.doc = "The base of every checker: check_ir(IR_list) returns (a copy of the list, []).";
    cv::define(module, BaseChecker, definition);
}

}  // namespace checkers
