// What every rule shares: the IR names, the facts of one item, attribute
// access, option reading and the list helpers.
//
// The facts of an item are the record of its class that the IR keeps
// (ir::facts_of): a library class's own, or for a user's subclass the kinds
// of its library bases, as isinstance answers them.
#include "rules.hpp"

#include "compat.hpp"

#include <cmath>
#include <string>

namespace rules {

// Empty until the base rule class has been defined. rule_class reads it to choose the bases, so
// the base rule has to be defined before the rules that derive from it.
cv::ClassRef BaseRule;

namespace {

// The repr of a foreign object may itself raise. That error is cleared and a placeholder printed,
// so the caller still gets the TypeError that names the object's class.
[[noreturn]] void refuse_item(PyObject* item, const char* who) {
    std::string repr;
    if (PyObject* text = PyObject_Repr(item)) {
        repr = cv::str_of(text);
        Py_DECREF(text);
    } else {
        PyErr_Clear();
        repr = "<unprintable>";
    }
    cv::type_error(std::string(who) + ": the IR list holds " + repr + " (" + Py_TYPE(item)->tp_name +
                   "), which is not an IR instruction");
}

}  // namespace

const Facts& facts(PyObject* item, const char* who) {
    const Facts* found = ir::facts_of(item);
    if (found == nullptr) refuse_item(item, who);
    return *found;
}

// One facts pointer per item, in list order. A run of one library class is looked up once: for
// three waits in a row, the second and third reuse the pointer of the first. Facts found through
// facts() are copied into copies_ and facts_ points at the copies, so copies_ must not move its
// elements as it grows.
ListFacts::ListFacts(const std::vector<py::object>& items, const char* who) {
    facts_.reserve(items.size());
    PyTypeObject* library_type = nullptr;  // the class of the last item, a library class
    for (const py::object& item : items) {
        if (Py_TYPE(item.ptr()) == library_type) {
            facts_.push_back(facts_.back());
            continue;
        }
        const cv::ClassRecord* record = ir::ir_family->exact(item.ptr());
        if (record != nullptr && record->data != nullptr) {
            library_type = Py_TYPE(item.ptr());
            facts_.push_back(static_cast<const Facts*>(record->data));
            continue;
        }
        // Forget the remembered class, because facts_.back() is about to belong to this item.
        // Otherwise, in the order wait, user subclass, wait, the last wait would be given the
        // subclass's facts.
        library_type = nullptr;
        facts_.push_back(&copies_.emplace_back(facts(item.ptr(), who)));
    }
}

ItemState state_of(PyObject* item, const Facts& facts) {
    // A class of the user's may use any state.
    if (!facts.state) return {};
    const ir::StateUse& use = *facts.state;
    ItemState result{use.reads, use.changes};
    if (use.reg == nullptr) return result;
    // Start from all registers and narrow to one only when the number is certain. Register 5 gives
    // the set 1 << 5; a value of 40, a bool or a float keeps the whole set, so a dependency may be
    // overstated but is not missed.
    StateSet reg = state::registers;
    std::int64_t number = 0;
    PyObject* value = PyObject_GetAttr(item, use.reg->get());
    if (value == nullptr) {
        // No register to be told: it may be any.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
    } else {
        if (PyLong_CheckExact(value) && cv::as_int64(value, number) && number >= 0 && number < 32)
            reg = 1ull << number;
        Py_DECREF(value);
    }
    if (use.reads_reg) result.reads |= reg;
    if (use.changes_reg) result.changes |= reg;
    return result;
}

// Both operands must lie strictly within half the 64-bit range, so x - y cannot overflow. On
// false, `out` is left as it was and the caller has to subtract in Python.
bool small_difference(PyObject* a, PyObject* b, std::int64_t& out) {
    std::int64_t x = 0, y = 0;
    if (!PyLong_CheckExact(a) || !PyLong_CheckExact(b) || !cv::as_int64(a, x) || !cv::as_int64(b, y) ||
        x <= INT64_MIN / 2 || x >= INT64_MAX / 2 || y <= INT64_MIN / 2 || y >= INT64_MAX / 2)
        return false;
    out = x - y;
    return true;
}

py::object difference(PyObject* a, PyObject* b) {
    std::int64_t n = 0;
    if (small_difference(a, b, n)) return cv::make_int(n);
    return cv::subtract(a, b);
}

// An int subclass counts as its value, so True is 1 cycle. Of the floats, 12.0 gives 12, while
// 12.5, NaN and anything from 1e15 up end in the TypeError. The result may be negative, down to
// INT64_MIN, so a caller must not negate it unchecked.
long long cycle_count(PyObject* value, PyObject* ir) {
    std::int64_t whole = 0;
    if (PyLong_Check(value)) {
        if (cv::as_int64(value, whole)) return whole;
        // Beyond 64 bits: below zero it needs no fill, like any count
        // below zero; above, no program could hold the fill.
        py::object zero = cv::make_int(0);
        if (cv::check_status(PyObject_RichCompareBool(value, zero.ptr(), Py_LT)) == 1) return INT64_MIN;
        cv::value_error(std::string("TimingRule: the ") + cv::str_of(value) + " cycles after " + Py_TYPE(ir)->tp_name +
                        " are more than a program holds");
    }
    if (PyFloat_Check(value)) {
        // A float that holds a whole number counts as that number.
        const double cycles = PyFloat_AS_DOUBLE(value);
        if (std::isfinite(cycles) && std::trunc(cycles) == cycles && std::fabs(cycles) < 1e15)
            return static_cast<long long>(cycles);
    }
    cv::type_error(std::string("TimingRule: the fill after ") + Py_TYPE(ir)->tp_name +
                   " needs a whole number of cycles, not " + cv::str_of(value));
}

// Subclasses of list pass as well. The block is not copied here, so a change made to the returned
// list is a change to the object that ir_sub gave.
py::object block_of(PyObject* head, const char* who) {
    py::object block = get(head, field::ir_sub);
    if (!PyList_Check(block.ptr()))
        cv::type_error(std::string(who) + ": the ir_sub of " + Py_TYPE(head)->tp_name + " must be a list, not " +
                       Py_TYPE(block.ptr())->tp_name);
    return block;
}

// Python's own equality decides, so 0.0 and False are zero too; an error raised by the comparison
// is passed on.
bool is_zero(PyObject* value) {
    py::object zero = cv::make_int(0);
    return cv::check_status(PyObject_RichCompareBool(value, zero.ptr(), Py_EQ)) == 1;
}

PyObject* option(const cv::Args& args, const cv::Str& name, PyObject* fallback) {
    PyObject* found = args.rest().find(name);
    return found ? found : fallback;
}

// The vector holds its own references, so the items stay alive and in order even if the source
// list is changed while a rule works on them.
std::vector<py::object> items_of(PyObject* sequence, const char* who) {
    std::vector<py::object> items;
    if (PyList_Check(sequence) || PyTuple_Check(sequence)) {
        const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence);
        items.reserve(static_cast<std::size_t>(size));
        for (Py_ssize_t i = 0; i < size; ++i) items.push_back(cv::borrow(PySequence_Fast_GET_ITEM(sequence, i)));
        return items;
    }
    py::object iterator = py::reinterpret_steal<py::object>(PyObject_GetIter(sequence));
    if (!iterator)
        cv::type_error(std::string(who) + ": the IR list must be a sequence, not " + Py_TYPE(sequence)->tp_name);
    while (PyObject* item = PyIter_Next(iterator.ptr())) items.push_back(py::reinterpret_steal<py::object>(item));
    // PyIter_Next returns null both at the end and on an error; only this test tells a finished
    // iterator from one that failed halfway.
    if (PyErr_Occurred()) throw py::error_already_set();
    return items;
}

void require_list(PyObject* obj, const char* who, bool exact) {
    if (exact ? PyList_CheckExact(obj) : PyList_Check(obj)) return;
    cv::type_error(std::string(who) + ": the IR list must be a list, not " + Py_TYPE(obj)->tp_name);
}

py::object new_list() { return cv::check(PyList_New(0)); }

// The size is read once before appending, so a list extended with itself doubles, [a, b] to [a, b,
// a, b], instead of growing without end.
void extend(PyObject* list, PyObject* items) {
    if (PyList_CheckExact(items)) {
        const Py_ssize_t size = PyList_GET_SIZE(items);
        for (Py_ssize_t i = 0; i < size; ++i) append(list, PyList_GET_ITEM(items, i));
        return;
    }
    for (const py::object& item : items_of(items, "TimingRule")) append(list, item);
}

py::object make(PyObject* cls) { return cv::check(PyObject_CallNoArgs(cls)); }

// The copy is shallow: adding or removing items leaves the source list alone, but setting an
// attribute on an item shows in both.
py::object copy_of(PyObject* ir_list, const char* who) {
    require_list(ir_list, who);
    return cv::check(PyList_GetSlice(ir_list, 0, PyList_GET_SIZE(ir_list)));
}

void add_nops(PyObject* out, int count) {
    for (int i = 0; i < count; ++i) append(out, ir::new_nop(nullptr));
}

// ---- The rule classes -------------------------------------------------------

void base_init(PyObject* self) { set(self, field::ir_list, new_list()); }

cv::ClassSpec rule_class(const char* name, std::vector<cv::Member> members, const char* doc) {
    std::vector<PyObject*> bases;
    if (BaseRule.get() != nullptr) bases.push_back(BaseRule);
    cv::ClassSpec class_spec{name, module_name, reinterpret_cast<PyObject*>(&PyType_Type), std::move(bases),
                       std::move(members)};
    class_spec.doc = doc;
    return class_spec;
}

PyObject* bind_ir_list(cv::Args& args, const cv::Signature& signature) {
    auto [ir_list] = args.bind_n<1>(signature);
    return ir_list;
}

// True while looking up `name` on self still leads to `original`. An override in a subclass fails
// the type lookup, and an assignment on the object itself fails the instance test, so both are
// needed.
bool is_original(PyObject* self, const cv::Str& name, PyObject* original) {
    return cv::type_lookup(Py_TYPE(self), name.get()) == original && !cv::instance_holds(self, name.get());
}

}  // namespace rules
