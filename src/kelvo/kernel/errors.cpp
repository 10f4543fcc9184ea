// Compile-error reporting: every error of a kernel compile names the kernel,
// the source line and the source text of the construct at fault, followed by
// the detail on a line of its own. Checker records come back through
// with_error and are raised at the statement that made the instruction.
#include "kernel.hpp"

#include <algorithm>
#include <string_view>

namespace kernel {

cv::ClassRef KernelParseError;

namespace {

const cv::Str raise_error_name{"_raise_error"};
const cv::Str node_line_name{"node_line"};
const cv::Str class_name{"__name__"};

// A line number of a node, -1 when it has none that is an int.
long node_number(PyObject* n, const cv::Str& name) {
    py::object value = optional_field(n, name);
    if (!value || !PyLong_Check(value.ptr())) return -1;
    const long number = PyLong_AsLong(value.ptr());
    if (number == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return -1;
    }
    return number;
}

// The UTF-8 lines of a text, each with its line break (\n, \r\n or \r), as
// the parser counts lines.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Columns count bytes; one past the line's end keeps the whole line.
std::string_view cut(std::string_view line, long from, long to) {
    const auto size = static_cast<long>(line.size());
    from = std::clamp(from, 0L, size);
    to = to < 0 ? size : std::clamp(to, from, size);
    return line.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
}

py::object get_line_source(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Kernel._get_line_source", {"node"}, 1, false);
    auto [n] = args.bind_n<1>(signature);
    return line_source(self, n);
}

std::string error_text(PyObject* self, PyObject* n, const std::string& msg) {
    py::object segment = line_source(self, n);
    const long line = node_number(n, node::lineno);
    std::string text = "in kernel " + cv::str_of(get(self, field::name).ptr()) + ", line " +
                       std::to_string(line < 0 ? 0 : line) + ", \"";
    if (!segment.is_none()) cv::append_utf8(text, segment.ptr());
    text += "\":\n";
    text += msg;
    return text;
}

[[noreturn]] void raise_text(PyObject* error_type, const std::string& text) {
    py::object message = cv::make_str(text);
    py::object error = cv::check(PyObject_CallOneArg(error_type, message.ptr()));
    if (!PyExceptionInstance_Check(error.ptr()))
        cv::type_error("error type " + cv::str_of(error_type) + " does not make an exception");
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

py::object raise_error_method(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Kernel._raise_error", {"error_type", "node", "msg"}, 3, false);
    auto [error_type, n, msg] = args.bind_n<3>(signature);
    raise_text(error_type, error_text(self, n, cv::str_of(msg)));
}

// The statement an instruction is reported at: the top-level statement of
// the function body on the instruction's line, else the definition itself.
py::object node_line(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Kernel.node_line", {"error_ir"}, 1, false);
    auto [error_ir] = args.bind_n<1>(signature);
    py::object line = cv::get_attr(error_ir, ir_field::line);
    py::object top = get(self, field::top_node);
    py::object statements = optional_field(top.ptr(), node::body);
    if (!statements || !PyList_Check(statements.ptr()) || PyList_GET_SIZE(statements.ptr()) == 0) {
        std::string text = "in kernel " + cv::str_of(get(self, field::name).ptr()) +
                           ":\nThe kernel source holds no function definition";
        raise_text(KernelParseError, text);
    }
    py::object definition = cv::borrow(PyList_GET_ITEM(statements.ptr(), 0));
    py::object body = optional_field(definition.ptr(), node::body);
    if (!body || !PyList_Check(body.ptr())) return definition;
    py::object snapshot = cv::check(PyList_GetSlice(body.ptr(), 0, PyList_GET_SIZE(body.ptr())));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.ptr()); ++i) {
        PyObject* statement = PyList_GET_ITEM(snapshot.ptr(), i);
        py::object lineno = optional_field(statement, node::lineno);
        if (lineno && cv::check_status(PyObject_RichCompareBool(lineno.ptr(), line.ptr(), Py_EQ)) == 1)
            return cv::borrow(statement);
    }
    return definition;
}

// Raise the first checker record as an error of its own class.
py::object with_error(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Kernel.with_error", {"error"}, 1, false);
    auto [records] = args.bind_n<1>(signature);
    if (!PyList_Check(records))
        cv::type_error(std::string("with_error() takes a list of error records, not ") + Py_TYPE(records)->tp_name);
    if (PyList_GET_SIZE(records) == 0) return py::none();
    py::object record = cv::borrow(PyList_GET_ITEM(records, 0));
    auto item = [&](Py_ssize_t i) { return cv::check(PySequence_GetItem(record.ptr(), i)); };
    py::object code = item(5);
    py::object error_type = item(4);
    py::object message = item(0);
    py::object statement = call(self, node_line_name, {item(2).ptr()});
    std::string detail = "[error " + cv::str_of(code.ptr()) + "]-" +
                         cv::str_of(cv::get_attr(error_type.ptr(), class_name).ptr()) + " " +
                         cv::str_of(message.ptr());
    raise_error(self, error_type.ptr(), statement.ptr(), detail);
}

}  // namespace

py::object line_source(PyObject* self, PyObject* n) {
    const long first = node_number(n, node::lineno);
    const long last = node_number(n, node::end_lineno);
    const long start = node_number(n, node::col_offset);
    const long end = node_number(n, node::end_col_offset);
    if (first < 1 || last < first || end < 0) return py::none();
    py::object source = get(self, field::top_src);
    if (!PyUnicode_Check(source.ptr())) return py::none();
    std::string text;
    cv::append_utf8(text, source.ptr());
    const std::vector<std::string_view> lines = split_lines(text);
    if (static_cast<std::size_t>(last) > lines.size()) return py::none();
    std::string segment;
    if (first == last) {
        segment = cut(lines[static_cast<std::size_t>(first - 1)], start, end);
    } else {
        segment = cut(lines[static_cast<std::size_t>(first - 1)], start, -1);
        for (long i = first; i < last - 1; ++i) segment += lines[static_cast<std::size_t>(i)];
        segment += cut(lines[static_cast<std::size_t>(last - 1)], 0, end);
    }
    // A column inside a character cannot come from the parser; replace
    // rather than fail while reporting another error.
    const auto size = static_cast<Py_ssize_t>(segment.size());
    PyObject* decoded = PyUnicode_DecodeUTF8(segment.data(), size, "surrogatepass");
    if (decoded != nullptr) return py::reinterpret_steal<py::object>(decoded);
    PyErr_Clear();
    return cv::check(PyUnicode_DecodeUTF8(segment.data(), size, "replace"));
}

void raise_error(PyObject* self, PyObject* error_type, PyObject* n, const std::string& msg) {
    py::object text = cv::make_str(msg);
    call(self, raise_error_name, {error_type, n, text.ptr()});
    // An override that returned: the error is raised all the same.
    raise_text(error_type, error_text(self, n, msg));
}

void parse_error(PyObject* self, PyObject* n, const std::string& msg) { raise_error(self, KernelParseError, n, msg); }

void define_KernelParseError(py::module_& module) {
    py::object cls = cv::check(PyErr_NewExceptionWithDoc(
        "corvane.kelvo.kernel.KernelParseError",
        "KernelParseError(*args)\n--\n\n"
        "A kernel compile error: its text names the kernel, the source line and the source text at fault.",
        PyExc_Exception, nullptr));
    cv::set_attr(module, "KernelParseError", cls);
    KernelParseError.set(std::move(cls));
}

std::vector<cv::Member> error_members() {
    return {cv::method<raise_error_method>("_raise_error", "Raise error_type with the kernel, line and source segment of node."), cv::method<get_line_source>("_get_line_source", "The source text a node covers, or None."),
            cv::method<with_error>("with_error", "Raise the first checker error record, if any."), cv::method<node_line>("node_line", "The statement an IR object is reported at.")};
}

}  // namespace kernel
