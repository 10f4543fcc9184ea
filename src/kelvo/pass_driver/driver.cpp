// PassDriverBase and PassDriver: the pass sequence over one kernel.
//
// run() works on a shallow copy of the kernel's instruction_list: the IR
// objects are shared and the stages change them in place, while the
// kernel's own list keeps its items and their order. Rules, checkers, the
// one error report, optimizers and the translator follow each other in this
// order; each stage makes all its objects before it applies the first, and
// reads its class sequence only when it begins.
#include "driver.hpp"

#include "../_checkers/library_checks.hpp"
#include "collector.hpp"

namespace pass_driver {

namespace {

cv::ClassRef PassDriverBase;
cv::ClassRef PassDriver;

const cv::Signature driver_init_params("PassDriver.__init__", {"kernel"}, 1, false);

py::object driver_init(PyObject* self, cv::Args& args) {
    auto [kernel] = args.bind_n<1>(driver_init_params);
    cv::set_attr(self, name::kernel, kernel);
    return py::none();
}

// cls(kernel).run(): called through a derived class, it makes and runs an
// object of that class.
const cv::Signature driver_with_kernel_params("with_kernel", {"cls", "kernel"}, 2, false, false);

py::object driver_with_kernel(PyObject*, cv::Args& args) {
    auto [cls, kernel] = args.bind_n<2>(driver_with_kernel_params);
    // From the first allocation on: a collection between the kernel's parse
    // and its pass would only walk the kernel's live objects.
    const cv::CollectorPause pause;
    py::object driver = cv::check(PyObject_CallOneArg(cls, kernel));
    return cv::call_method(driver.ptr(), name::run);
}

py::object apply_rules(PyObject* kernel, StageCalls& calls, py::object ir_list) {
    py::object params = cv::get_attr(kernel, name::pass_params);
    py::object classes = optional_stage_entry(params.ptr(), name::rules);
    if (!classes) return ir_list;
    for (const py::object& rule : make_stage_objects(classes.ptr()))
        ir_list = calls.call(rule.ptr(), name::order_ins, ir_list.ptr());
    return ir_list;
}

// Every checker runs before the one report, which gets all their records
// in checker order; a kernel that raises on them ends the pass here. The
// library's own checks run natively and share one scan of the list; after
// a check of the user's, which may change the list, they scan it afresh.
py::object apply_checkers(PyObject* kernel, py::object ir_list) {
    py::object params = cv::get_attr(kernel, name::pass_params);
    py::object classes = stage_entry(params.ptr(), name::checkers);
    py::object errors = cv::check(PyList_New(0));
    checkers::LibraryChecks library_checks;
    for (const py::object& checker : make_stage_objects(classes.ptr())) {
        if (library_checks.handles(checker.ptr())) {
            ir_list = library_checks.check(checker.ptr(), ir_list.ptr(), errors.ptr());
            continue;
        }
        ir_list = run_checker(checker.ptr(), ir_list.ptr(), errors.ptr());
        library_checks.forget();
    }
    cv::check(PyObject_CallMethodOneArg(kernel, name::with_error.get(), errors.ptr()));
    return ir_list;
}

py::object apply_optimizers(PyObject* kernel, py::object ir_list) {
    py::object params = cv::get_attr(kernel, name::pass_params);
    py::object classes = stage_entry(params.ptr(), name::optimizers);
    for (const py::object& optimizer : make_stage_objects(classes.ptr()))
        ir_list = cv::check(PyObject_CallMethodOneArg(optimizer.ptr(), name::optimize_ir.get(), ir_list.ptr()));
    return ir_list;
}

py::object apply_translator(PyObject* kernel, StageCalls& calls, const py::object& ir_list) {
    py::object params = cv::get_attr(kernel, name::pass_params);
    py::object cls = stage_entry(params.ptr(), name::translate);
    py::object translator = cv::check(PyObject_CallNoArgs(cls.ptr()));
    return calls.call(translator.ptr(), name::translate_ir, ir_list.ptr());
}

py::object driver_run(PyObject* self, cv::Args& args) {
    args.none("PassDriver.run");
    const cv::CollectorPause pause;  // the stages build long lists of live objects
    py::object kernel = cv::get_attr(self, name::kernel);
    py::object source = cv::get_attr(kernel.ptr(), name::instruction_list);
    py::object ir_list = cv::check(PySequence_List(source.ptr()));
    StageCalls calls(kernel.ptr());
    ir_list = apply_rules(kernel.ptr(), calls, std::move(ir_list));
    ir_list = apply_checkers(kernel.ptr(), std::move(ir_list));
    ir_list = apply_optimizers(kernel.ptr(), std::move(ir_list));
    return apply_translator(kernel.ptr(), calls, ir_list);
}

PyObject* plain_type() { return reinterpret_cast<PyObject*>(&PyType_Type); }

}  // namespace

void define_PassDriverBase(py::module_& module) {
    cv::ClassSpec definition{"PassDriverBase", module_name, plain_type(), {}, {}};
    definition.doc = "The base of the pass drivers.";
    cv::define(module, PassDriverBase, definition);
}

void define_PassDriver(py::module_& module) {
    py::object with_kernel = cv::check(PyClassMethod_New(
        cv::function<driver_with_kernel, driver_with_kernel_params>(
            "with_kernel", module.ptr(), "Run one pass over kernel and return the translator's result.")
            .ptr()));
    cv::ClassSpec definition{
        "PassDriver",
        module_name,
        plain_type(),
        {PassDriverBase},
        {cv::method<driver_init, driver_init_params>("__init__"), cv::constant("with_kernel", with_kernel),
         cv::method<driver_run>("run",
                                "Run the pass over the kernel's IR list; returns the "
                                "translator's result.")}};
    definition.doc = "Runs the rules, checkers, optimizers and translator that a kernel's pass parameters name "
                     "over a copy of its IR list, and returns the translator's result.";
    cv::define(module, PassDriver, definition);
}

// The module-level entry: with_kernel bound to PassDriver, under its own
// name, so help(pass_driver) and its text are titled pass_driver.
void bind_pass_driver(py::module_& module) {
    py::object entry = cv::function<driver_with_kernel, driver_with_kernel_params>(
        "pass_driver", module.ptr(), "Run one pass over kernel and return the translator's result.");
    cv::set_attr(module, "pass_driver", cv::check(PyMethod_New(entry.ptr(), PassDriver.get())));
}

}  // namespace pass_driver
