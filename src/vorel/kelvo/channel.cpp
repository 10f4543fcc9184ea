// InsChannel: the channel program object. An instruction queue that also
// declares frames and envelopes by index and carries the block state
// (if_stack, looping) on which the block-opening operations work.
#include "builder.hpp"

#include "numerics.hpp"

namespace builder {

cv::ClassRef InsChannel;

namespace {

const cv::Str init_name{"__init__"};
const cv::Str clear_name{"clear"};

// The base class's own operation, called on self as super() would.
py::object base_call(PyObject* self, const cv::Str& operation, std::initializer_list<PyObject*> args) {
    py::object function = cv::get_attr(InstructionQ, operation);
    PyObject* argv[4] = {self};
    std::size_t n = 1;
    for (PyObject* arg : args) argv[n++] = arg;
    return cv::check(PyObject_Vectorcall(function.ptr(), argv, n, nullptr));
}

py::object channel_init(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("InsChannel.__init__", {"freqs", "envelopes"}, 0, false);
    auto [freqs, envelopes] = args.bind_n<2>(signature);
    base_call(self, init_name, {freqs ? freqs : Py_None, envelopes ? envelopes : Py_None});
    cv::set_attr(self, name::if_stack, new_list());
    cv::set_attr(self, name::looping, Py_False);
    return py::none();
}

py::object channel_clear(PyObject* self, cv::Args& args) {
    args.none("clear");
    base_call(self, clear_name, {});
    cv::set_attr(self, name::looping, Py_False);
    return py::none();
}

// The index under which a declaration is stored: the given one, which must
// be an integer (a bool counts), or the one after the largest in use.
py::object declaration_index(PyObject* table, PyObject* idx, const char* what) {
    if (idx != nullptr && idx != Py_None) {
        if (!PyLong_Check(idx)) cv::value_error(std::string(what) + "的idx应为整数，而不是" + type_text(idx));
        return cv::borrow(idx);
    }
    if (PyDict_Size(table) == 0) return cv::make_int(0);
    py::object keys = cv::check(PySequence_List(table));
    cv::check_status(PyList_Sort(keys.ptr()));
    PyObject* largest = PyList_GET_ITEM(keys.ptr(), PyList_GET_SIZE(keys.ptr()) - 1);
    return cv::add(largest, cv::make_int(1).ptr());
}

// The checks of a declaration's value, once its index is known to be good.
using DeclarationCheck = void (*)(PyObject* table, PyObject* index, PyObject* value);

py::object declare(PyObject* self, const cv::Str& table_name, PyObject* cls, PyObject* value, PyObject* idx,
                   const char* what, DeclarationCheck check) {
    py::object table = cv::get_attr(self, table_name);
    if (!PyDict_Check(table.ptr())) cv::type_error(std::string(table_name.text()) + " should be a dict");
    py::object index = declaration_index(table.ptr(), idx, what);
    check(table.ptr(), index.ptr(), value);
    PyObject* argv[] = {self, index.ptr(), value};
    py::object declared = cv::check(PyObject_Vectorcall(cls, argv, 3, nullptr));
    cv::check_status(PyDict_SetItem(table.ptr(), index.ptr(), declared.ptr()));
    return declared;
}

py::object ins_frame(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("ins_frame", {"freq", "idx"}, 1, false);
    auto [freq, idx] = args.bind_n<2>(signature);
    return declare_frame(self, freq, idx);
}

py::object ins_envelope(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("ins_envelope", {"envelope", "idx"}, 1, false);
    auto [envelope, idx] = args.bind_n<2>(signature);
    return declare_envelope(self, envelope, idx);
}

// The command assembler numbers a channel's frames 0, 1, ... in index order,
// and a frame's address (its number times 4, plus 1 for its phase) fills
// one byte: frame numbers go up to 63.
void check_frame(PyObject* table, PyObject* index, PyObject* freq) {
    constexpr Py_ssize_t most_frames = 64;
    require_frequency({"ins_frame", "freq"}, freq);
    if (PyDict_Size(table) < most_frames || cv::check_status(PyDict_Contains(table, index))) return;
    cv::value_error("ins_frame: a channel holds at most 64 frames (numbers 0..63), and this one holds " +
                    std::to_string(PyDict_Size(table)) + "; declare the frame under the index of one it replaces");
}

void check_envelope(PyObject*, PyObject*, PyObject* content) {
    require_envelope_content({"ins_envelope", "envelope"}, content);
}

}  // namespace

py::object declare_frame(PyObject* self, PyObject* freq, PyObject* idx) {
    return declare(self, name::f_set, Frame, freq, idx, "frame", check_frame);
}

py::object declare_envelope(PyObject* self, PyObject* content, PyObject* idx) {
    return declare(self, name::e_set, Envelope, content, idx, "envelop", check_envelope);
}

void define_InsChannel(py::module_& module) {
    std::vector<cv::Member> members = {
        cv::method<channel_init>("__init__"),
        cv::method<channel_clear>("clear", "Empty the program body and leave the loop state; frames and envelopes stay."),
        cv::method<ins_frame>("ins_frame", "Declare a frame of frequency `freq` under index `idx` (the next free one if none) and return it."),
        cv::method<ins_envelope>("ins_envelope", "Declare an envelope of content `envelope` under index `idx` (the next free one if none) and return it."),
    };
    for (cv::Member& member : block_opening_members()) members.push_back(member);
    define(module, InsChannel,
              builder_class("InsChannel", {InstructionQ}, std::move(members),
                            "The program of one drive channel: declare frames and envelopes, append "
                            "instructions and blocks, then compile()."));
}

}  // namespace builder
