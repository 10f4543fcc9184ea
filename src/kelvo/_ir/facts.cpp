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

// The names of the catalogue's classes, for the load-time refusals.
#define CORVANE_IR_CATALOGUE_NAME(name) #name,
const char* const catalogue_names[kind_count] = {CORVANE_IR_CATALOGUE(CORVANE_IR_CATALOGUE_NAME)};
#undef CORVANE_IR_CATALOGUE_NAME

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

// The kinds of an object whose class is not the library's own: isinstance
// is asked of every library class, so abc registrations count as they do
// for the stages' instance tests.
Kinds instance_kinds(PyObject* obj) {
    Kinds kinds;
    for (std::size_t i = 0; i < kind_count; ++i)
        if (cv::is_instance(obj, *catalogue[i])) kinds.set(i);
    return kinds;
}

// abc's cache token, which changes whenever a class is registered with an
// abstract base.
long long abc_token() {
    static PyObject* get_token = cv::check(PyObject_GetAttrString(cv::import("abc").ptr(), "get_cache_token"))
                                     .release()
                                     .ptr();  // kept for the life of the process
    py::object token = cv::check(PyObject_CallNoArgs(get_token));
    return PyLong_AsLongLong(token.ptr());
}

// The record of a class that is not the library's own, kept while its
// version tag (CPython gives a class a new tag when its bases change, and a
// class made later at the same address another one) and abc's registrations
// hold.
struct DerivedRecord {
    ClassFacts facts;
    unsigned int version = 0;
    long long token = -1;
};

}  // namespace

const ClassFacts* derived_facts(PyObject* obj) {
    static auto* derived = new std::unordered_map<PyTypeObject*, DerivedRecord>();
    PyTypeObject* type = Py_TYPE(obj);
    const long long token = abc_token();
    if (token == -1 && PyErr_Occurred()) throw py::error_already_set();
    DerivedRecord& record = (*derived)[type];
    if (!cv::same_version(type, record.version) || record.token != token) {
        record.facts = ClassFacts{};
        record.facts.kinds = instance_kinds(obj);
        record.version = cv::version_tag(type);
        record.token = token;
    }
    return record.facts.is(Kind::IRBase) ? &record.facts : nullptr;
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

void record_operations(const cv::ClassRef& ref, PyObject* cls) {
    const cv::ClassRecord* record = family().record_of(cls);
    ClassFacts& facts = records[static_cast<std::size_t>(kind_of(ref, reinterpret_cast<PyTypeObject*>(cls)->tp_name))];
    if (record == nullptr || record->data != &facts)
        cv::runtime_error(std::string("corvane.kelvo._ir: the class ") + reinterpret_cast<PyTypeObject*>(cls)->tp_name +
                          " has no record");
    for (std::size_t slot = 0; slot < slot_count; ++slot) facts.operations[slot] = record->slots[slot];
    auto method = [&](Slot slot) {
        return facts.operations[slot] != nullptr && facts.operations[slot]->kind == cv::Member::Kind::method;
    };
    facts.native_text = method(Slot::text) && method(Slot::pack_cmd) && method(Slot::check_attr);
}

void check_records() {
    for (std::size_t i = 0; i < kind_count; ++i)
        if (catalogue[i]->get() == nullptr || !records[i].is(static_cast<Kind>(i)))
            cv::runtime_error(std::string("corvane.kelvo._ir: the catalogue's class ") + catalogue_names[i] +
                              " was not created with its record");
}

const ClassFacts* own_text(PyObject* obj) {
    const cv::ClassRecord* record = family().exact(obj);
    if (record == nullptr || record->data == nullptr) return nullptr;
    const auto* facts = static_cast<const ClassFacts*>(record->data);
    const cv::Member* const* now = record->slots.data();
    const auto& made = facts->operations;
    const bool own = now[Slot::text] == made[Slot::text] && now[Slot::pack_cmd] == made[Slot::pack_cmd] &&
                     now[Slot::check_attr] == made[Slot::check_attr];
    return own && facts->native_text ? facts : nullptr;
}

const cv::Member* own_operation(PyObject* obj, Slot slot) {
    const cv::ClassRecord* record = family().exact(obj);
    if (record == nullptr || record->data == nullptr) return nullptr;
    const cv::Member* now = record->slots[slot];
    return now == static_cast<const ClassFacts*>(record->data)->operations[slot] ? now : nullptr;
}

}  // namespace ir
