// Source intake and argument binding: the visit of the top of the tree. The
// module's first statement must be the kernel function's definition; visiting
// it names the kernel, binds the call's values to the annotated parameters
// (each filed like a declaration) and lowers the body statement by statement.
#include "kernel.hpp"

namespace kernel {

namespace {

// In a function definition this field is a single arguments node; in that node the field of the
// same name is the list of ordinary parameters.
const cv::Str args_field{"args"};

// The list is new but shares its nodes with the tree: callers may extend it without changing the
// tree, and nodes can still be compared by identity.
py::object statements_of(PyObject* n, const cv::Str& name) {
    py::object list = field_of(n, name);
    return cv::check(PySequence_List(list.ptr()));  // a snapshot: visits may not change what is walked
}

// Slice bounds past the end are clamped to the length, so the items are inserted at the end of the
// list, in place.
void extend(PyObject* list, PyObject* items) {
    cv::check_status(PyList_SetSlice(list, PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, items));
}

[[noreturn]] void no_definition(PyObject* self) {
    std::string text = "in kernel " + cv::str_of(get(self, field::name).ptr()) +
                       ", line 0, \"\":\nThe kernel source holds no function definition";
    py::object message = cv::make_str(text);
    PyErr_SetObject(KernelParseError, message.ptr());
    throw py::error_already_set();
}

// The names of the parameters, in source order.
py::object parameter_names(PyObject* arguments) {
    py::object names = cv::check(PyList_New(0));
    // The same three lists, in the same order, are walked by parameter_count and visit_arguments;
    // keep them in step. A *args or **kwargs parameter is in none of them.
    for (const cv::Str* part : {&node::posonlyargs, &node::args, &node::kwonlyargs}) {
        py::object parameters = statements_of(arguments, *part);
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(parameters.ptr()); ++i)
            cv::check_status(
                PyList_Append(names.ptr(), field_of(PyList_GET_ITEM(parameters.ptr(), i), node::arg).ptr()));
    }
    return names;
}

// A keyword that names no parameter is refused: a default would stand in
// for the value the caller meant.
void refuse_unknown_keywords(PyObject* self, PyObject* at, PyObject* arguments) {
    py::object keywords = get(self, field::func_kwargs);
    if (keywords.is_none()) return;
    py::object names = parameter_names(arguments);
    // Listing a mapping yields its keys, here the keyword names.
    py::object given = cv::check(PySequence_List(keywords.ptr()));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(given.ptr()); ++i) {
        PyObject* keyword = PyList_GET_ITEM(given.ptr(), i);
        if (cv::check_status(PySequence_Contains(names.ptr(), keyword)) == 1) continue;
        // The first unknown keyword ends the check. With parameters a and b and a keyword c, the
        // text reads: The kernel has no parameter 'c': its parameters are a, b.
        py::object separator = cv::make_str(", ");
        py::object listed = cv::check(PyUnicode_Join(separator.ptr(), names.ptr()));
        parse_error(self, at,
                    "The kernel has no parameter " + shown(keyword) +
                        (PyList_GET_SIZE(names.ptr()) == 0 ? std::string(": it takes none")
                                                           : ": its parameters are " + cv::str_of(listed.ptr())));
    }
}

// Whether `definition` is the kernel function: the first statement of the
// tree the kernel parsed.
bool is_kernel_function(PyObject* self, PyObject* definition) {
    // Compares node identity, not names, so a function nested in the body is told apart even when
    // it has the same name.
    py::object top = get(self, field::top_node);
    py::object body = optional_field(top.ptr(), node::body);
    return body && PyList_Check(body.ptr()) && PyList_GET_SIZE(body.ptr()) > 0 &&
           PyList_GET_ITEM(body.ptr(), 0) == definition;
}

const cv::Signature visit_module_params("Kernel.visit_Module", {"node"}, 1, false);

// Only the first statement is visited; whatever follows it in the module is not lowered.
py::object visit_module(PyObject* self, cv::Args& args) {
    auto [module] = args.bind_n<1>(visit_module_params);
    py::object body = statements_of(module, node::body);
    if (PyList_GET_SIZE(body.ptr()) == 0) no_definition(self);
    PyObject* first = PyList_GET_ITEM(body.ptr(), 0);
    // An async function is another node class and is refused as well.
    if (!is_kind(first, lib().FunctionDef))
        parse_error(self, first, "The kernel source must begin with the kernel function's definition");
    visit(self, first);
    return py::none();
}

// Counts keyword-only parameters too, since visit_arguments lets positional values fill them.
Py_ssize_t parameter_count(PyObject* arguments) {
    Py_ssize_t count = 0;
    for (const cv::Str* name : {&node::posonlyargs, &node::args, &node::kwonlyargs}) {
        py::object list = field_of(arguments, *name);
        count += length_of(list.ptr());
    }
    return count;
}

// None stands for no values. The result is a new list in both cases.
py::object positional_values(PyObject* self) {
    py::object values = get(self, field::func_args);
    if (values.is_none()) return cv::check(PyList_New(0));
    return cv::check(PySequence_List(values.ptr()));
}

// Too few values are no error here, because keywords and defaults may fill the rest. Two
// parameters and three values give: The kernel takes 2 parameters but 3 positional values were
// given.
void refuse_extra_values(PyObject* self, PyObject* at, Py_ssize_t parameters, Py_ssize_t values) {
    if (values <= parameters) return;
    parse_error(self, at,
                "The kernel takes " + std::to_string(parameters) + " parameter" + (parameters == 1 ? "" : "s") +
                    " but " + std::to_string(values) + " positional value" + (values == 1 ? " was" : "s were") +
                    " given");
}

const cv::Signature visit_function_def_params("Kernel.visit_FunctionDef", {"node"}, 1, false);

py::object visit_function_def(PyObject* self, cv::Args& args) {
    auto [definition] = args.bind_n<1>(visit_function_def_params);
    set(self, field::name, field_of(definition, node::name));
    py::object arguments = field_of(definition, args_field);
    refuse_extra_values(self, definition, parameter_count(arguments.ptr()),
                        PyList_GET_SIZE(positional_values(self).ptr()));
    // The call's keywords name the kernel function's parameters; a function
    // defined in its body binds them again, as far as they fit.
    if (is_kernel_function(self, definition)) refuse_unknown_keywords(self, definition, arguments.ptr());
    // The parameters must be filed before the body is visited, because its statements look their
    // names up in the symbol tables.
    visit(self, arguments.ptr());
    py::object body = statements_of(definition, node::body);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(body.ptr()); ++i) visit(self, PyList_GET_ITEM(body.ptr(), i));
    return py::none();
}

// The keyword value of `name`, or NULL.
py::object keyword_value(PyObject* self, PyObject* name) {
    // A null object means that the keyword was not given, which differs from a keyword given as
    // None.
    py::object keywords = get(self, field::func_kwargs);
    if (keywords.is_none()) return py::object();
    if (cv::check_status(PySequence_Contains(keywords.ptr(), name)) == 0) return py::object();
    return cv::check(PyObject_GetItem(keywords.ptr(), name));
}

// Parameters are bound and filed from the last to the first; the defaults
// line up with the last parameters.
const cv::Signature visit_arguments_params("Kernel.visit_arguments", {"node"}, 1, false);

// A value is sought in this order: the positional value at the parameter's index, the keyword of
// its name, its default. None counts as not given at each step, so passing None explicitly still
// selects the default.
py::object visit_arguments(PyObject* self, cv::Args& args) {
    auto [arguments] = args.bind_n<1>(visit_arguments_params);
    py::object parameters = cv::check(PyList_New(0));
    for (const cv::Str* name : {&node::posonlyargs, &node::args, &node::kwonlyargs}) {
        py::object part = statements_of(arguments, *name);
        extend(parameters.ptr(), part.ptr());
    }
    py::object defaults = statements_of(arguments, node::defaults);
    py::object kw_defaults = statements_of(arguments, node::kw_defaults);
    // kw_defaults has one entry per keyword-only parameter, None where there is no default, so the
    // joined list still lines up with the end of the parameters.
    extend(defaults.ptr(), kw_defaults.ptr());
    py::object values = positional_values(self);

    const Py_ssize_t count = PyList_GET_SIZE(parameters.ptr());
    const Py_ssize_t default_count = PyList_GET_SIZE(defaults.ptr());
    // The error is reported at the last parameter, so there must be one; visit_function_def has
    // already made the same check for a function without parameters.
    if (count > 0)
        refuse_extra_values(self, PyList_GET_ITEM(parameters.ptr(), count - 1), count, PyList_GET_SIZE(values.ptr()));
    for (Py_ssize_t i = count - 1; i >= 0; --i) {
        PyObject* parameter = PyList_GET_ITEM(parameters.ptr(), i);
        // For (a, b=1, *, c, d=4) the joined defaults are 1, None, 4. Then d is 1 from the end and
        // takes index 2, the 4; c takes the None; b is 3 from the end and takes index 0, the 1; a
        // is 4 from the end, beyond the three entries, and has no default.
        const Py_ssize_t from_end = count - i;
        PyObject* default_node =
            from_end <= default_count ? PyList_GET_ITEM(defaults.ptr(), default_count - from_end) : Py_None;
        py::object type = annotation_type(self, parameter);
        py::object name = field_of(parameter, node::arg);
        py::object value =
            i < PyList_GET_SIZE(values.ptr()) ? cv::borrow(PyList_GET_ITEM(values.ptr(), i)) : py::none();
        if (value.is_none()) {
            if (py::object given = keyword_value(self, name.ptr())) value = given;
        }
        // The default is evaluated only when nothing was passed, and after the parameters to its
        // right have been filed. A default written as None in the source is a node, not Py_None,
        // so it is evaluated too.
        if (value.is_none() && default_node != Py_None) value = initial_value(self, default_node, parameter);
        // With no value and no default, None is filed together with the declared type.
        file_symbol(self, type.ptr(), value.ptr(), parameter, name.ptr());
    }
    return py::none();
}

const cv::Signature visit_nothing_params("Kernel.visit", {"node"}, 1, false);

// Checks the argument count and does not look into the node, so the expression of a return
// statement is neither evaluated nor lowered.
py::object visit_nothing(PyObject*, cv::Args& args) {
    args.bind_n<1>(visit_nothing_params);
    return py::none();
}

}  // namespace

// The visit_ names must match the syntax-tree class names, since dispatch builds the handler's
// name from the node's class.
std::vector<cv::Member> intake_members() {
    return {cv::method<visit_module, visit_module_params>(
                "visit_Module", "Visit the kernel function's definition, the module's first statement."),
            cv::method<visit_function_def, visit_function_def_params>(
                "visit_FunctionDef", "Name the kernel, bind the parameters and visit the body."),
            cv::method<visit_arguments, visit_arguments_params>(
                "visit_arguments", "Bind the call's values to the parameters and file them."),
            cv::method<visit_nothing, visit_nothing_params>("visit_arg", "A parameter: nothing to do."),
            cv::method<visit_nothing, visit_nothing_params>("visit_Return", "A return statement: nothing to do.")};
}

}  // namespace kernel
