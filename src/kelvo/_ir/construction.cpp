// The constructor chain through the timing categories and IRBase, run as one
// native walk.
//
// Every IR constructor passes its named parameters up the chain, and the
// chain of a library class ends in its categories and IRBase, whose
// constructors only set fields. Run one after the other, each binds the
// keywords again and looks the next one up; where they are all still the
// ones the library made, the fields they would set are set here directly,
// in the same order and with the same values. Any other chain (a class
// along it given another __init__, a user's class in it) runs as it stands.
#include "ir.hpp"

#include "compat.hpp"

#include <cstdint>

namespace ir {

namespace {

// More categories than any class of the family combines.
constexpr std::size_t max_steps = 8;

// What the chain from `cls` on sets, for objects of `type`, while the type
// keeps the version tag it had when this was worked out: CPython gives a
// type a new tag whenever it or a base changes (an __init__ assigned, new
// __bases__), so a stale plan is never used.
struct Plan {
    const PyTypeObject* type = nullptr;
    const PyObject* cls = nullptr;
    unsigned int version = 0;
    bool native = false;     // the walk below stands for the chain
    bool simulated = false;  // SimulationIR's fields are among the steps
    std::size_t count = 0;
    FieldStep steps[max_steps] = {};  // the categories' own fields, in the order they are set
};

Plan plans[256];

Plan& plan_entry(const PyTypeObject* type, const PyObject* cls) {
    const auto key = reinterpret_cast<std::uintptr_t>(type) ^ (reinterpret_cast<std::uintptr_t>(cls) >> 3);
    return plans[(key * 0x9E3779B97F4A7C15ull) >> 56];
}

// The constructors the chain runs after `cls`, as init_next finds them: a
// class without an __init__ of its own is passed over, IRBase's ends the
// chain. Each category's constructor sets its fields after the rest of the
// chain has run, so the steps are set in the reverse of the order found.
Plan make_plan(PyTypeObject* type, PyObject* cls) {
    Plan plan;
    plan.type = type;
    plan.cls = cls;
    PyObject* mro = type->tp_mro;
    const Py_ssize_t size = PyTuple_GET_SIZE(mro);
    Py_ssize_t at = 0;
    while (at < size && PyTuple_GET_ITEM(mro, at) != cls) ++at;
    FieldStep found[max_steps];
    std::size_t count = 0;
    for (Py_ssize_t j = at + 1; j < size; ++j) {
        PyObject* base = PyTuple_GET_ITEM(mro, j);
        const cv::OwnInit init = cv::own_init(reinterpret_cast<PyTypeObject*>(base));
        if (!init.defined) continue;
        if (is_base_constructor(init.member)) {
            plan.native = true;
            break;
        }
        FieldStep fields = nullptr;
        if (!category_constructor(base, init.member, &fields)) return plan;
        if (fields == nullptr) continue;
        if (count == max_steps) return plan;
        found[count++] = fields;
    }
    if (!plan.native) return plan;
    for (std::size_t k = 0; k < count; ++k) {
        plan.steps[k] = found[count - 1 - k];
        plan.simulated = plan.simulated || is_simulation_fields(plan.steps[k]);
    }
    plan.count = count;
    return plan;
}

}  // namespace

BaseWalk init_bases(PyObject* self, PyObject* cls, const cv::Keywords& keywords) {
    static const cv::Str init_name("__init__");
    PyTypeObject* type = Py_TYPE(self);
    Plan* plan = &plan_entry(type, cls);
    Plan untagged;
    if (plan->type != type || plan->cls != cls || !cv::same_version(type, plan->version)) {
        cv::type_lookup(type, init_name.get());  // gives the type a version tag
        Plan made = make_plan(type, cls);
        if (cv::version_tag(type) != 0) {
            made.version = cv::version_tag(type);
            *plan = made;
        } else {
            untagged = made;
            plan = &untagged;
        }
    }
    if (!plan->native) {
        cv::init_next(self, cls, keywords);
        return {};
    }
    // IRBase's constructor keeps the named parameter kernel and ignores the rest.
    PyObject* kernel = keywords.find(field::kernel.get());
    set_base_fields(self, kernel != nullptr ? kernel : Py_None, nullptr);
    for (std::size_t k = 0; k < plan->count; ++k) plan->steps[k](self);
    return {true, plan->simulated};
}

void init_simulated_bases(PyObject* self, PyObject* cls, const cv::Keywords& keywords) {
    if (init_bases(self, cls, keywords).simulated) return;
    rerun_simulation_init(self, keywords);
}

}  // namespace ir
