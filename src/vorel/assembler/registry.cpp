/*
 * Pairs a Python dict of instruction classes with an index over its text keys. add() fills both,
 * attach() then links a native record to an entry already added, and find() answers from the index
 * alone. modified() clears the pristine flag on attached records.
 */
#include "registry.hpp"

#include "text.hpp"

#include <string>

namespace vorel::assembler {

py::object Registry::classes() {
    if (!classes_) classes_ = cv::check(PyDict_New());
    return classes_;
}

py::object Registry::mapping() {
    // The proxy is live: classes added later show through it, so one is enough.
    if (!view_) view_ = cv::check(PyDictProxy_New(classes().ptr()));
    return view_;
}

void Registry::add(PyObject* key, PyObject* cls) {
    py::object table = classes();
    const int present = cv::check_status(PyDict_Contains(table.ptr(), key));
    if (present) {
        py::object message = cv::check(PyUnicode_Concat(cv::make_str("重复定义的abi: ").ptr(), key));
        PyErr_SetObject(PyExc_RuntimeError, message.ptr());
        throw py::error_already_set();
    }
    // The dict goes first because it holds the reference that keeps the index's borrowed class
    // pointer alive.
    cv::check_status(PyDict_SetItem(table.ptr(), key, cls));
    // Keys that are not text can never match a line's mnemonic.
    if (PyUnicode_Check(key)) *index_.insert(utf8_of(key)).first = Registered{cls, nullptr};
}

void Registry::attach(Native& native) {
    Registered* found = index_.find(native.row->key);
    if (found == nullptr || found->cls != native.cls)
        cv::runtime_error("library class " + std::string(native.row->class_name) + " is not registered");
    found->native = &native;
    natives_.push_back(&native);
}

const Registered* Registry::find(std::string_view mnemonic) const {
    // Keys are lower-case; ASCII is folded on the fly, anything else as
    // str.lower() folds it.
    if (mnemonic.size() <= 8) {
        // The common case: the folded bytes and the ASCII test in one pass.
        std::uint64_t head = 0;
        unsigned char any = 0;
        // Runs from the last byte to the first, leaving the first one lowest as find_short()
        // expects: "AB" folds to 0x6261.
        for (std::size_t i = mnemonic.size(); i-- > 0;) {
            const auto c = static_cast<unsigned char>(mnemonic[i]);
            any |= c;
            head = (head << 8) | ascii_lower[c];
        }
        if (any < 0x80) return index_.find_short(head, mnemonic.size());
    } else if (is_ascii(mnemonic)) {
        return index_.find(mnemonic, TextTable<Registered>::Case::fold_ascii);
    }
    return index_.find(lower(mnemonic));
}

void Registry::modified(PyObject* cls) {
    for (Native* native : natives_)
        if (PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(native->cls), reinterpret_cast<PyTypeObject*>(cls)))
            native->pristine = false;
}

Registry& registry() {
    // Never deleted, so its Python references are not dropped during process exit.
    static auto* instance = new Registry();
    return *instance;
}

}  // namespace vorel::assembler
