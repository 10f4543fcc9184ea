// Program text: the unfolded IR list numbered in instruction words, its
// tag-to-address table published, then every object printed.
//
// TagAddressMap is a dict from tag to word address, one per translation,
// entered in program order (a later object with the same tag wins); it
// becomes the index_map of every object and is merged into the kernel's
// instr_target_map. A marker's tag names the address of the first
// instruction after it, one past the last word for a marker at the end.
//
// ProgramText has one line per object: its text left-justified to the
// longest length plus 8, "# seq idx tag " and its word address; lines are
// joined by "\n" with none after the last.
//
// The texts are made twice. The first, before any address is known, gives
// each line's mnemonic and so its word count; only the jump operands, not
// the mnemonics, depend on the addresses. The second, once the tables are
// in place, is the text that is printed.
#include "translate.hpp"

#include "compat.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace translate {

namespace {

const char* const comment = "# seq idx tag ";

// The record of each object whose text is the library's own (ir::own_text),
// asked of objects one after another: a program repeats a few classes.
class OwnTexts {
public:
    const ir::ClassFacts* operator()(PyObject* obj) {
        if (last_.holds(Py_TYPE(obj))) return facts_;
        facts_ = ir::own_text(obj);
        last_.keep(Py_TYPE(obj));
        return facts_;
    }

private:
    cv::KeptVersion last_;  // the type last asked about
    const ir::ClassFacts* facts_ = nullptr;
};

// Each object's text: natively for one whose text is the library's own
// (facts given), else as str() makes it.
py::object text_of(PyObject* obj, const ir::ClassFacts* facts) {
    return facts != nullptr ? ir::own_text_of(obj, *facts) : ir::text_of(obj);
}

// Each object's first text and its word count. Only the jump operands, not
// the mnemonics, depend on the addresses, so the counts hold. A class whose
// every text begins with one mnemonic has its count in its record. Whether
// an object's text is the library's own is asked once, before its first text.
std::vector<int> word_counts(PyObject* list, std::vector<py::object>& first_texts) {
    const Py_ssize_t count = PyList_GET_SIZE(list);
    std::vector<int> words(static_cast<std::size_t>(count));
    first_texts.reserve(static_cast<std::size_t>(count));
    OwnTexts own_text;
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* obj = PyList_GET_ITEM(list, i);
        const ir::ClassFacts* facts = own_text(obj);
        py::object text = text_of(obj, facts);
        words[static_cast<std::size_t>(i)] = facts != nullptr && facts->words >= 0 ? facts->words
                                                                                   : words_of_text(text.ptr());
        first_texts.push_back(std::move(text));
    }
    return words;
}

void enter(PyObject* table, PyObject* tag, long long address) {
    cv::check_status(PyDict_SetItem(table, tag, cv::make_int(address).ptr()));
}

// TagAddressMap of the unfolded list; `addresses` receives each object's.
py::object address_table(const Unfolded& unfolded, const std::vector<int>& words, std::vector<long long>& addresses) {
    py::object table = cv::check(PyDict_New());
    const Py_ssize_t count = PyList_GET_SIZE(unfolded.list.ptr());
    auto marker = unfolded.markers.begin();
    long long address = 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        for (; marker != unfolded.markers.end() && marker->first == i; ++marker)
            enter(table.ptr(), marker->second.ptr(), address);
        py::object tag = cv::get_field(PyList_GET_ITEM(unfolded.list.ptr(), i), ir::field::tag);
        enter(table.ptr(), tag.ptr(), address);
        addresses.push_back(address);
        address += words[static_cast<std::size_t>(i)];
    }
    for (; marker != unfolded.markers.end(); ++marker) enter(table.ptr(), marker->second.ptr(), address);
    return table;
}

void merge_into_kernel(PyObject* kernel, PyObject* table) {
    py::object target_map = cv::get_field(kernel, ir::field::instr_target_map);
    if (PyDict_CheckExact(target_map.ptr())) {
        cv::check_status(PyDict_Update(target_map.ptr(), table));
        return;
    }
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(table, &pos, &key, &value)) cv::check_status(PyObject_SetItem(target_map.ptr(), key, value));
}

void share_table(PyObject* list, PyObject* table) {
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i)
        cv::set_field(PyList_GET_ITEM(list, i), ir::field::index_map, table);
}

// The printed texts: made again with the addresses in place, except for
// the objects whose text reads none (padding, delays, plays and frame
// set-ups, most of a program's lines): their first texts are the texts that
// get printed.
std::vector<py::object> final_texts(PyObject* list, std::vector<py::object> texts) {
    OwnTexts own_text;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* obj = PyList_GET_ITEM(list, i);
        const ir::ClassFacts* facts = own_text(obj);
        if (facts == nullptr || facts->reads_address) texts[static_cast<std::size_t>(i)] = text_of(obj, facts);
    }
    return texts;
}

// len(obj), read from its text when the object's class keeps the base
// class's length (the number of characters of its text). Whether it does
// is asked once per run of objects of one class, while its type keeps its
// version tag.
class Lengths {
public:
    Py_ssize_t operator()(PyObject* obj, PyObject* text) {
        if (text != nullptr && keeps_text_length(Py_TYPE(obj))) return PyUnicode_GET_LENGTH(text);
        const Py_ssize_t length = PyObject_Length(obj);
        if (length < 0) throw py::error_already_set();
        return length;
    }

private:
    bool keeps_text_length(PyTypeObject* type) {
        static const cv::Str len_name("__len__");
        static PyObject* text_length = cv::check(PyObject_GetAttr(ir::IRBase, len_name.get())).release().ptr();
        if (last_.holds(type)) return keeps_;
        keeps_ = cv::type_lookup(type, len_name.get()) == text_length;
        last_.keep(type);
        return keeps_;
    }

    cv::KeptVersion last_;  // the type last asked about
    bool keeps_ = false;
};

[[noreturn]] void no_longest() { cv::value_error("get_longest_len() arg is an empty sequence"); }

// The staticmethod object of NormalTranslator.get_longest_len.
PyObject* library_longest_len() {
    static PyObject* found = [] {
        // NormalTranslator defines it itself: the first entry along its
        // resolution order is its own.
        PyObject* entry = cv::type_lookup(NormalTranslator.type(), method::get_longest_len.get());
        if (entry == nullptr) cv::runtime_error("NormalTranslator has no get_longest_len");
        return entry;
    }();
    return found;
}

// True when self.get_longest_len is the library's: no class on the way
// replaces it and the object holds no attribute of that name.
bool longest_len_is_library(PyObject* self) {
    return cv::type_lookup(Py_TYPE(self), method::get_longest_len.get()) == library_longest_len() &&
           holds_no_attributes(self);
}

Py_ssize_t longest_length(PyObject* self, PyObject* list, const std::vector<py::object>& texts) {
    if (!longest_len_is_library(self)) {
        py::object longest = cv::check(PyObject_CallMethodOneArg(self, method::get_longest_len.get(), list));
        const Py_ssize_t value = PyNumber_AsSsize_t(longest.ptr(), PyExc_OverflowError);
        if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
        if (value > PY_SSIZE_T_MAX - 8)
            cv::raise(PyExc_OverflowError, "get_longest_len() gave a length too large for a line");
        return value;
    }
    if (texts.empty()) no_longest();
    Py_ssize_t longest = 0;
    Lengths length_of;
    for (std::size_t i = 0; i < texts.size(); ++i)
        longest = std::max(longest, length_of(PyList_GET_ITEM(list, static_cast<Py_ssize_t>(i)), texts[i].ptr()));
    return longest;
}

// The program text as UTF-8, line by line: any text at all.
py::object encoded_program_text(const std::vector<py::object>& texts, const std::vector<long long>& addresses,
                                Py_ssize_t width) {
    std::string out;
    out.reserve(texts.size() * static_cast<std::size_t>(std::max<Py_ssize_t>(width, 0) + 24));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += '\n';
        cv::append_utf8(out, texts[i].ptr());
        const Py_ssize_t length = PyUnicode_GET_LENGTH(texts[i].ptr());
        if (length < width) out.append(static_cast<std::size_t>(width - length), ' ');
        out += comment;
        out += std::to_string(addresses[i]);
    }
    return cv::make_str(out);
}

// The characters of `n` in decimal into `at`; returns the end.
char* put_decimal(char* at, long long n) { return std::to_chars(at, at + 24, n).ptr; }

std::size_t decimal_length(long long n) {
    char digits[24];
    return static_cast<std::size_t>(put_decimal(digits, n) - digits);
}

// The size of the program text when every text is ASCII (most programs: the
// library's texts are); 0 where one is not, or the text would be too large
// to count.
std::size_t ascii_program_size(const std::vector<py::object>& texts, const std::vector<long long>& addresses,
                               Py_ssize_t width) {
    constexpr std::size_t most = static_cast<std::size_t>(PY_SSIZE_T_MAX) / 2;
    const std::size_t comment_length = std::strlen(comment);
    std::size_t size = texts.empty() ? 0 : texts.size() - 1;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        PyObject* text = texts[i].ptr();
        if (!PyUnicode_IS_ASCII(text)) return 0;
        const Py_ssize_t length = std::max(PyUnicode_GET_LENGTH(text), width);
        if (length < 0 || static_cast<std::size_t>(length) > most - size) return 0;
        size += static_cast<std::size_t>(length) + comment_length + decimal_length(addresses[i]);
        if (size > most) return 0;
    }
    return size;
}

py::object program_text(const std::vector<py::object>& texts, const std::vector<long long>& addresses,
                        Py_ssize_t width) {
    const std::size_t size = ascii_program_size(texts, addresses, width);
    if (size == 0) return encoded_program_text(texts, addresses, width);
    // Every line straight into the one str that holds them.
    py::object program = cv::check(PyUnicode_New(static_cast<Py_ssize_t>(size), 127));
    char* at = reinterpret_cast<char*>(PyUnicode_1BYTE_DATA(program.ptr()));
    const std::size_t comment_length = std::strlen(comment);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) *at++ = '\n';
        PyObject* text = texts[i].ptr();
        const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
        std::memcpy(at, PyUnicode_1BYTE_DATA(text), static_cast<std::size_t>(length));
        at += length;
        if (length < width) {
            std::memset(at, ' ', static_cast<std::size_t>(width - length));
            at += width - length;
        }
        std::memcpy(at, comment, comment_length);
        at += comment_length;
        at = put_decimal(at, addresses[i]);
    }
    return program;
}

}  // namespace

bool holds_no_attributes(PyObject* self) {
    PyObject* dict = cv::instance_dict(self);
    if (dict == nullptr && PyErr_Occurred()) throw py::error_already_set();
    return dict == nullptr || PyDict_GET_SIZE(dict) == 0;
}

const cv::Signature get_longest_len_params("get_longest_len", {"ir_list"}, 1, false, false);

py::object get_longest_len(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(get_longest_len_params);
    py::object items = cv::check(PySequence_List(ir_list));  // a snapshot, as the lengths run code
    const Py_ssize_t count = PyList_GET_SIZE(items.ptr());
    if (count == 0) no_longest();
    Py_ssize_t longest = 0;
    Lengths length_of;
    for (Py_ssize_t i = 0; i < count; ++i)
        longest = std::max(longest, length_of(PyList_GET_ITEM(items.ptr(), i), nullptr));
    return cv::check(PyLong_FromSsize_t(longest));
}

const cv::Signature gen_program_params("NormalTranslator.gen_program", {"ir_list", "kernel"}, 2, false);

py::object gen_program(PyObject* self, cv::Args& args) {
    auto [ir_list, kernel] = args.bind_n<2>(gen_program_params);
    const Unfolded unfolded = unfold(ir_list);
    PyObject* list = unfolded.list.ptr();

    std::vector<py::object> first_texts;
    const std::vector<int> words = word_counts(list, first_texts);
    std::vector<long long> addresses;
    py::object table = address_table(unfolded, words, addresses);
    merge_into_kernel(kernel, table.ptr());
    share_table(list, table.ptr());

    const std::vector<py::object> texts = final_texts(list, std::move(first_texts));
    const Py_ssize_t width = longest_length(self, list, texts) + 8;
    return program_text(texts, addresses, width);
}

}  // namespace translate
