// Kernel binding: KernelRule gives every instruction its kernel.
#include "rules.hpp"

#include "recursion.hpp"

namespace rules {

namespace {

cv::ClassRef KernelRule;

// Block heads keep the kernel they were made with; their members get one.
void bind_kernel(PyObject* ir_list, PyObject* kernel) {
    // Every level of blocks enters this function again, so the guard covers the whole nesting
    // depth and not only the outer list.
    const cv::RecursionGuard depth(" while binding the kernel of nested blocks");
    for (const py::object& ir : items_of(ir_list, "KernelRule")) {
        if (facts(ir.ptr(), "KernelRule").is(Kind::UnfixIR)) {
            // The same kernel goes down to all levels. The continue skips the assignment below, so
            // a head whose kernel is None keeps None.
            bind_kernel(get(ir.ptr(), field::ir_sub).ptr(), kernel);
            continue;
        }
        // Only None is replaced, so a kernel bound earlier survives, and running the rule again
        // with another kernel does not rebind these items.
        if (get(ir.ptr(), field::kernel).is_none()) set(ir.ptr(), field::kernel, kernel);
    }
}

// Stands at namespace scope because define_KernelRule passes it as a template argument, which a
// static local to the function could not be.
const cv::Signature kernel_order_ins_params("KernelRule.order_ins", {"ir_list"}, 1);

py::object kernel_order_ins(PyObject*, cv::Args& args) {
    PyObject* ir_list = bind_ir_list(args, kernel_order_ins_params);
    require_list(ir_list, "KernelRule.order_ins");
    static const cv::Str kernel_option("kernel");
    PyObject* kernel = option(args, kernel_option, Py_None);
    bind_kernel(ir_list, kernel);
    // Items are changed in place, so the caller gets back the very list it passed, as a new
    // reference.
    return cv::borrow(ir_list);
}

}  // namespace

void define_KernelRule(py::module_& module) {
    define(module, KernelRule,
           rule_class("KernelRule",
                      {cv::method<rule_init<KernelRule, "KernelRule.__init__">>("__init__"),
                       cv::method<kernel_order_ins, kernel_order_ins_params>("order_ins")},
                      "Gives the option kernel to every instruction that has none (block heads keep theirs)."));
}

}  // namespace rules
