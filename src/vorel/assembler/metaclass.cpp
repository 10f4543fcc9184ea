// Abi: the metaclass of the instruction classes and the keeper of the
// assembler's class-level state (the registry, the label table, the header
// and the line tags), reachable through Abi and every instruction class.
#include "collector.hpp"
#include "assembler.hpp"
#include "driver.hpp"
#include "labels.hpp"
#include "registry.hpp"
#include "text.hpp"

namespace vorel::assembler {

cv::ClassRef Abi;

namespace {

const cv::Str& mnemonic_name = attr::mnemonic;

// Abi.__new__(mcls, name, bases, namespace, **options): the class, registered
// under the mnemonic its own body sets (an inherited one does not count),
// else under its name; lower-cased either way.
const cv::Signature abi_new_params("Abi.__new__", {"mcls", "name", "bases", "namespace"}, 4, true, false);

py::object abi_new(PyObject*, cv::Args& args) {
    auto [metaclass, name, bases, body] = args.bind_n<4>(abi_new_params);
    if (!PyType_Check(metaclass) || !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(metaclass), &PyType_Type))
        cv::type_error("Abi.__new__(X): X is not a type object");
    py::object type_args = cv::check(PyTuple_Pack(3, name, bases, body));
    py::object options = args.rest().to_dict();
    py::object cls = cv::check(PyType_Type.tp_new(reinterpret_cast<PyTypeObject*>(metaclass), type_args.ptr(),
                                                  PyDict_GET_SIZE(options.ptr()) ? options.ptr() : nullptr));

    // type.__new__ accepted (name, bases, namespace).
    PyObject* own = PyMapping_Check(body) ? PyObject_GetItem(body, mnemonic_name.get()) : nullptr;
    if (own == nullptr) {
        if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
    }
    py::object own_mnemonic = py::reinterpret_steal<py::object>(own);
    py::object key = cv::check(PyObject_CallMethod(own ? own : name, "lower", nullptr));
    registry().add(key.ptr(), cls.ptr());
    return cls;
}

// Keeps the native path honest: a class whose attributes change is
// assembled through Python from then on.
const cv::Signature abi_setattr_params("__setattr__", {"name", "value"}, 2, false);

py::object abi_setattr(PyObject* cls, cv::Args& args) {
    auto [name, value] = args.bind_n<2>(abi_setattr_params);
    cv::check_status(PyType_Type.tp_setattro(cls, name, value));
    registry().modified(cls);
    return py::none();
}

const cv::Signature abi_delattr_params("__delattr__", {"name"}, 1, false);

py::object abi_delattr(PyObject* cls, cv::Args& args) {
    auto [name] = args.bind_n<1>(abi_delattr_params);
    cv::check_status(PyType_Type.tp_setattro(cls, name, nullptr));
    registry().modified(cls);
    return py::none();
}

const cv::Signature abi_add_header_params("add_header", {"cls", "program"}, 2, false, false);

py::object abi_add_header(PyObject*, cv::Args& args) {
    auto [cls, program] = args.bind_n<2>(abi_add_header_params);
    return add_header(program);
}

const cv::Signature abi_compile_params("compile", {"cls", "program"}, 2, false, false);

py::object abi_compile(PyObject*, cv::Args& args) {
    auto [cls, program] = args.bind_n<2>(abi_compile_params);
    // The last step of a compile: a collection here would walk the live
    // objects of the kernel and its pass, which die when the host drops them.
    const cv::CollectorPause pause;
    return compile(program);
}

const cv::Signature abi_parse_params("parse", {"cls", "raw_line", "line_num=0"}, 2, false, false);

py::object abi_parse(PyObject*, cv::Args& args) {
    auto [cls, raw_line, line_num] = args.bind_n<3>(abi_parse_params);
    py::object zero = cv::make_int(0);
    return parse(raw_line, line_num ? line_num : zero.ptr());
}

// Kept bindings: `Abi.compile(...)` follows the pass driver's bulk build,
// and a new bound method there would set off a walk of its live objects.
template <cv::MethodImpl F, const cv::Signature& S>
py::object class_method(const char* name, py::module_& module, const char* doc) {
    return cv::kept_class_method(cv::function<F, S>(name, module.ptr(), doc));
}

py::object header_lines() {
    py::object lines = cv::check(PyList_New(0));
    for (const char* line : {"caps 1 %PCD", "caps 2 %PDL", "caps 4 %PAL"})
        cv::check_status(PyList_Append(lines.ptr(), cv::make_str(line).ptr()));
    return lines;
}

}  // namespace

void define_Abi(py::module_& module) {
    cv::ClassSpec definition{
        "Abi",
        module_name,
        reinterpret_cast<PyObject*>(&PyType_Type),
        {reinterpret_cast<PyObject*>(&PyType_Type)},
        {
            cv::constant("abi_map", registry().mapping()),
            cv::constant("comment_tag", cv::make_str("#")),
            cv::constant("section_tag", cv::make_str(".")),
            cv::constant("jump_symbol", jump_symbol_descriptor()),
            cv::constant("header_instructions", header_lines()),
            cv::constant("__new__",
                         cv::check(PyStaticMethod_New(cv::function<abi_new, abi_new_params>(
                                                          "__new__", module.ptr(),
                                                          "Make an instruction class and register it under its "
                                                          "mnemonic (else its name), lower-cased.")
                                                          .ptr()))),
            cv::constant("add_header", class_method<abi_add_header, abi_add_header_params>(
                                           "add_header", module, "The program text with the header lines in front.")),
            cv::constant("compile", class_method<abi_compile, abi_compile_params>(
                                        "compile", module,
                                        "Assemble program text into machine code: bytes of "
                                        "64-bit little-endian instruction words.")),
            cv::constant("parse", class_method<abi_parse, abi_parse_params>(
                                      "parse", module, "The instruction object of one program line.")),
            cv::method<abi_setattr, abi_setattr_params>("__setattr__",
                                                        "Set a class attribute; the class is assembled "
                                                        "through Python from then on."),
            cv::method<abi_delattr, abi_delattr_params>("__delattr__",
                                                        "Delete a class attribute; the class is assembled "
                                                        "through Python from then on."),
        }};
    definition.owner = &PyType_Type;
    definition.doc = "The metaclass of the instruction classes: it registers every class it makes under its "
               "mnemonic and holds the assembler's registry, label table and header.";
    define(module, Abi, definition);
}

}  // namespace vorel::assembler
