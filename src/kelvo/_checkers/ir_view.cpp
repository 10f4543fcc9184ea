// What the checkers take from their neighbours at load: every public name of
// the IR module and the error classes. The checks themselves reach the IR's
// classes through its class records (checkers.hpp).
#include "checkers.hpp"

#include <utility>

namespace checkers {

cv::ClassRef TimingError;
cv::ClassRef PlayError;
cv::ClassRef CaptureError;

void import_ir(py::module_& module) { ir::import_into(module.ptr()); }

void import_errors(py::module_& module) {
    cv::set_attr(module, "copy", cv::import("copy"));
    py::object errors = cv::import("corvane.kelvo._errors");
    struct Named {
        cv::ClassRef& ref;
        const char* name;
    };
    for (Named named :
         {Named{TimingError, "TimingError"}, Named{PlayError, "PlayError"}, Named{CaptureError, "CaptureError"}}) {
        py::object cls = cv::check(PyObject_GetAttrString(errors.ptr(), named.name));
        cv::set_attr(module, named.name, cls);
        named.ref.set(std::move(cls));
    }
}

}  // namespace checkers
