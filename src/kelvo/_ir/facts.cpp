// The catalogue's class table, the records of the library classes as they
// are created, and the records of other classes as they are met.
#include "facts.hpp"
#include "ir.hpp"

#include "instruction_set.hpp"

#include <string>
#include <unordered_map>

namespace ir {

#define CORVANE_IR_CATALOGUE_ENTRY(name) &name,
cv::ClassRef* const catalogue[kind_count] = {CORVANE_IR_CATALOGUE(CORVANE_IR_CATALOGUE_ENTRY)};
#undef CORVANE_IR_CATALOGUE_ENTRY

namespace {

// The records by kind; each is filled in as its class is created.
ClassFacts records[kind_count];

Kind kind_of(const cv::ClassRef& ref, const char* name) {
    for (std::size_t i = 0; i < kind_count; ++i)
        if (catalogue[i] == &ref) return static_cast<Kind>(i);
    cv::runtime_error(std::string("corvane.kelvo._ir: the class ") + name + " is not in the catalogue");
}

// The record of a library class, exactly; NULL for any other class.
const ClassFacts* library_record(PyTypeObject* type) {
    for (std::size_t i = 0; i < kind_count; ++i)
        if (catalogue[i]->type() == type) return &records[i];
    return nullptr;
}

// The kinds of the library classes along `type`'s resolution order.
Kinds library_kinds(PyTypeObject* type) {
    Kinds kinds;
    PyObject* mro = type->tp_mro;
    if (mro == nullptr) return kinds;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (const ClassFacts* record = library_record(base)) kinds |= record->kinds;
    }
    return kinds;
}

// The kinds of an object whose class only claims them (abc's register):
// isinstance is asked of every library class.
Kinds registered_kinds(PyObject* obj) {
    Kinds kinds;
    for (std::size_t i = 0; i < kind_count; ++i)
        if (cv::is_instance(obj, *catalogue[i])) kinds.set(i);
    return kinds;
}

// What isinstance answers can change without a change to the class asked
// about: abc's register() moves abc's cache token on, and a replaced
// ABCMeta.__instancecheck__ gives ABCMeta a new version tag. A record made
// under another state is made again.
struct AbcState {
    long long token = -1;
    unsigned int meta_version = 0;
    bool operator==(const AbcState&) const = default;
};

AbcState abc_state() {
    static PyObject* get_token =
        cv::get_attr(cv::import("abc").ptr(), cv::Str("get_cache_token")).release().ptr();  // kept for the process
    py::object token = cv::check(PyObject_CallNoArgs(get_token));
    const long long value = PyLong_AsLongLong(token.ptr());
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    auto* meta = reinterpret_cast<PyTypeObject*>(library().abc_meta.ptr());
    return {value, (meta->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) ? meta->tp_version_tag : 0};
}

// The record of a class that is not the library's own, kept while its
// version tag holds (CPython gives a class a new tag when its bases change,
// and a class made later at the same address another one) and abc's state
// is the same.
struct DerivedRecord {
    ClassFacts facts;
    unsigned int version = 0;
    AbcState abc;
    bool is_ir = false;
};

const ClassFacts* derived_facts(PyObject* obj) {
    static auto* records = new std::unordered_map<PyTypeObject*, DerivedRecord>();
    PyTypeObject* type = Py_TYPE(obj);
    const bool tagged = (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) != 0;
    const AbcState abc = abc_state();
    DerivedRecord& record = (*records)[type];
    if (!tagged || record.version != type->tp_version_tag || !(record.abc == abc)) {
        record.facts = ClassFacts{};
        record.facts.kinds = library_kinds(type);
        // A class may also claim kinds through abc's register, its library
        // bases' included.
        if (cv::is_instance(obj, IRBase)) record.facts.kinds |= registered_kinds(obj);
        record.is_ir = record.facts.is(Kind::IRBase);
        record.version = tagged ? type->tp_version_tag : 0;
        record.abc = abc_state();  // the tests above may have given ABCMeta its tag
    }
    return record.is_ir ? &record.facts : nullptr;
}

}  // namespace

const ClassFacts* facts_of(PyObject* obj) {
    if (const cv::ClassRecord* record = family().exact(obj)) return static_cast<const ClassFacts*>(record->data);
    return derived_facts(obj);
}

const ClassFacts& facts_of(Kind kind) { return records[static_cast<std::size_t>(kind)]; }

const ClassFacts* prepare_facts(const cv::ClassRef& ref, const cv::ClassSpec& definition, const ClassFacts& given) {
    const Kind kind = kind_of(ref, definition.name);
    ClassFacts& record = records[static_cast<std::size_t>(kind)];
    record = given;
    record.kinds.reset();
    record.kinds.set(static_cast<std::size_t>(kind));
    for (PyObject* base : definition.bases)
        if (const ClassFacts* base_record = library_record(reinterpret_cast<PyTypeObject*>(base)))
            record.kinds |= base_record->kinds;
    record.words = given.mnemonic ? vorel::assembler::word_count(given.mnemonic) : -1;
    if (given.mnemonic && record.words < 0)
        cv::runtime_error(std::string("corvane.kelvo._ir: the mnemonic of ") + definition.name +
                          " is not an instruction");
    if (record.run_member() && !record.state)
        cv::runtime_error(std::string("corvane.kelvo._ir: ") + definition.name +
                          " can stand in an overlap run but does not say which state it uses");
    return &record;
}

const cv::Member* own_operation(PyObject* obj, Slot slot) {
    const cv::ClassRecord* record = family().exact(obj);
    return record ? record->slots[slot] : nullptr;
}

}  // namespace ir
