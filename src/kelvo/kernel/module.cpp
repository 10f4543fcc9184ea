// corvane.kelvo.kernel: the kernel object, its entry points and the front end.
//
// Loading binds, in this order: the host facilities the front end drives,
// the built-in function module's names, the IR classes, the names of the
// rule, checker, optimizer and translator modules (where the default pass
// parameters find their classes), the simulator, the optional waveform
// package, the export list, the kernel classes and last the entry points.
// This namespace is the global namespace of compile-time evaluation, so
// kernel source sees every name bound here.
#include "module.hpp"
#include "kernel.hpp"
#include "lowering.hpp"

#include "numpy_import.hpp"

namespace {

using namespace kernel;

void bind(py::module_& module, const char* name, py::object value) { cv::set_attr(module, name, value); }

// Every name a module exports (its __all__, else its public names).
void bind_exports(py::module_& module, const char* source) {
    py::object imported = cv::import(source);
    py::object names;
    if (PyObject_HasAttrString(imported.ptr(), "__all__")) {
        names = cv::check(PySequence_List(cv::get_attr(imported, "__all__").ptr()));
    } else {
        names = cv::make_list();
        py::object keys = cv::check(PySequence_List(cv::get_attr(imported, "__dict__").ptr()));
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys.ptr()); ++i) {
            PyObject* key = PyList_GET_ITEM(keys.ptr(), i);
            std::string text = cv::str_of(key);
            if (!text.empty() && text[0] != '_') cv::list_append(names, key);
        }
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names.ptr()); ++i) {
        PyObject* name = PyList_GET_ITEM(names.ptr(), i);
        cv::check_status(PyObject_SetAttr(module.ptr(), name, cv::check(PyObject_GetAttr(imported.ptr(), name)).ptr()));
    }
}

void bind_host(py::module_& module) {
    // As in a module written in Python: compile-time evaluation sees the
    // host's built-in functions through the namespace.
    bind(module, "__builtins__", cv::get_attr(cv::import("builtins"), "__dict__"));
    py::object inspect = cv::import("inspect");
    py::object ast = cv::import("ast");
    py::object functools = cv::import("functools");
    py::object itertools = cv::import("itertools");
    bind(module, "inspect", inspect);
    bind(module, "getsource", cv::get_attr(inspect, "getsource"));
    bind(module, "ast", ast);
    bind(module, "unparse", cv::get_attr(ast, "unparse"));
    bind(module, "wraps", cv::get_attr(functools, "wraps"));
    bind(module, "lru_cache", cv::get_attr(functools, "lru_cache"));
    bind(module, "chain", cv::get_attr(itertools, "chain"));
    bind(module, "zip_longest", cv::get_attr(itertools, "zip_longest"));
    // Kernel source calls numeric-array functions as np.<name> or numpy.<name>.
    py::object numpy = cv::import_numpy();
    bind(module, "np", numpy);
    bind(module, "numpy", numpy);
}

// The waveform package is optional: only its absence is tolerated.
void bind_waveforms(py::module_& module) {
    PyObject* loaded = PyImport_ImportModule("waveforms");
    if (loaded == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_ImportError)) throw py::error_already_set();
        PyErr_Clear();
        bind(module, "wf", py::none());
        bind(module, "HAS_WAVEFORM", cv::make_bool(false));
        return;
    }
    bind(module, "wf", py::reinterpret_steal<py::object>(loaded));
    bind(module, "HAS_WAVEFORM", cv::make_bool(true));
}

}  // namespace

CORVANE_MODULE(kernel, module) {
    cv::set_doc(module, "The kernel object, its entry points kernel and form_kernel, and the front end.");
    bind_library(module);
    bind_host(module);
    bind_exports(module, "corvane.kelvo._functions");
    py::object functions = cv::import("corvane.kelvo._functions");
    bind(module, "KernelFunction", cv::get_attr(functions, "KernelFunction"));
    remember_registry(cv::get_attr(functions, "KernelFunction").ptr());
    bind_exports(module, "corvane.kelvo._ir");
    for (const char* stage : {"corvane.kelvo._rules", "corvane.kelvo._checkers", "corvane.kelvo._optimizations",
                              "corvane.kelvo._translate"})
        bind_exports(module, stage);
    py::object simulator = cv::import("corvane.kelvo._simulator");
    bind(module, "WaveTimingSimulator", cv::get_attr(simulator, "WaveTimingSimulator"));
    bind(module, "SimulatorMeta", cv::get_attr(simulator, "SimulatorMeta"));
    bind_waveforms(module);

    py::object exported = cv::make_list();
    for (const char* name : {"kernel", "Kernel", "SimulationKernel", "ScopeKernel", "form_kernel"})
        cv::list_append(exported, cv::make_str(name));
    bind(module, "__all__", exported);

    define_KernelParseError(module);
    define_VALUE_TYPE(module);
    // The operations of Kernel, one table per concept; a file that adds
    // operations adds its table here.
    std::vector<cv::Member> members;
    for (std::vector<cv::Member> table : {
             object_members(),
             intake_members(),
             symbol_members(),
             call_members(),
             error_members(),
             assign_members(),
             arithmetic_members(),
             compare_members(),
             if_members(),
             for_members(),
             while_members(),
             match_members(),
         })
        members.insert(members.end(), table.begin(), table.end());
    define_classes(module, std::move(members));

    bind(module, "kernel", cv::get_attr(cv::get_attr(module, "SimulationKernel"), "wrap"));
    bind(module, "form_kernel", cv::get_attr(cv::get_attr(module, "Kernel"), "form_kernel"));
    bind(module, "function", cv::get_attr(cv::get_attr(functions, "KernelFunction"), "wrap"));
}
