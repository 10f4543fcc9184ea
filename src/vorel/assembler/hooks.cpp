/*
 * Applies the hook table by two routes. For an instruction object, an `_init` member instantiated
 * per Hook binds the call's arguments to the named operands and stores the resulting fields as
 * attributes. For a natively assembled line, check_operands repeats the checks in the same order
 * (count, refusal, integer conversion) on the operand texts and stores nothing. Both routes share
 * the error helpers, so a bad line is reported alike whichever one it takes.
 */
#include "hooks.hpp"
#include "assembler.hpp"

#include "number.hpp"
#include "text.hpp"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace vorel::assembler {

namespace {

std::vector<std::string> names_of(const HookSpec& hook) {
    return std::vector<std::string>(hook.operands.begin(), hook.operands.end());
}

[[noreturn]] void raise_operand_count(const Site& site, std::string_view mnemonic, const HookSpec& hook) {
    fail(site, piece::operand_count(mnemonic, names_of(hook)));
}

// int(text) as the hook computes it; its ValueError passes out unchanged.
void check_integer(std::string_view text) {
    const NumScope scope;
    Num value;
    // Text refused here goes to Python's own int(), so the caller sees the genuine exception;
    // getting past that call means the two parsers disagree.
    if (parse_int(text, 10, value)) return;
    py::object str = text_object(text);
    cv::check(PyNumber_Long(str.ptr()));  // raises int()'s own error
    cv::runtime_error("int() accepted what the assembler refused");
}

// The operand-count error of a "sectionflag" line without operand.
[[noreturn]] void raise_missing_label(const Site& site) { fail(site, piece::operand_count("sectionflag", {"flag"})); }

const cv::Str& mnemonic_name = attr::mnemonic;
const cv::Str& flag_name = attr::flag;
const cv::Str idx_name{"idx"};

std::string mnemonic_of(PyObject* self) {
    return utf8_of(cv::check(PyObject_Str(cv::get_attr(self, mnemonic_name).ptr())).ptr());
}

// SectionFlag._init(*operands, **named): the label named by the first operand.
void section_hook(PyObject* self, cv::Args& args) {
    const ObjectSite site(self, "sectionflag");
    if (args.positional_count() == 0) raise_missing_label(site);
    PyObject* flag = args.positional(0);
    // A flag that is not a string skips the name check and is stored as given.
    if (PyUnicode_Check(flag)) {
        py::object keep;
        check_label_name(site, utf8_view(flag, keep));
    }
    cv::set_attr(self, flag_name, flag);
    cv::set_attr(self, idx_name, cv::make_int(-1).ptr());
}

// The named operands bound as Python binds `def _init(self, a, b, *args, **kwargs)`;
// false where a named operand has no value or two.
bool bind(const HookSpec& hook, cv::Args& args, std::vector<PyObject*>& bound) {
    bound.assign(hook.operands.size(), nullptr);
    const Py_ssize_t given = args.positional_count();
    // Stops at the shorter of the two lists, so surplus positional operands are dropped: with two
    // named operands and three given, the third is never read.
    for (std::size_t i = 0; i < bound.size() && static_cast<Py_ssize_t>(i) < given; ++i)
        bound[i] = args.positional(static_cast<Py_ssize_t>(i));
    const cv::Keywords named = args.rest();
    for (Py_ssize_t k = 0; k < named.size(); ++k) {
        for (std::size_t i = 0; i < bound.size(); ++i) {
            // A keyword matching no operand, such as `line_num`, falls through unreported.
            if (PyUnicode_CompareWithASCIIString(named.name(k), hook.operands[i]) != 0) continue;
            if (bound[i] != nullptr) return false;
            bound[i] = named.value(k);
        }
    }
    for (PyObject* value : bound)
        if (value == nullptr) return false;
    return true;
}

void run_hook(const HookSpec& hook, PyObject* self, cv::Args& args) {
    if (hook.kind == HookSpec::section_label) return section_hook(self, args);
    std::vector<PyObject*> bound;
    // Binding precedes the refusal, so "cse" without an operand reports the operand count, not the
    // refusal.
    if (!bind(hook, args, bound)) raise_operand_count(ObjectSite(self), mnemonic_of(self), hook);
    if (hook.kind == HookSpec::refuses) raise_refused(mnemonic_of(self));
    for (const StoredField& field : hook.fields) {
        py::object value;
        switch (field.how) {
            case Store::as_written: value = cv::borrow(bound[static_cast<std::size_t>(field.operand)]); break;
            case Store::upper:
                value =
                    cv::check(PyObject_CallMethod(bound[static_cast<std::size_t>(field.operand)], "upper", nullptr));
                break;
            case Store::integer:
                value = cv::check(PyNumber_Long(bound[static_cast<std::size_t>(field.operand)]));
                break;
            case Store::fixed: value = text_object(field.text); break;
        }
        // Fields are set one by one in table order: if converting `mode` fails for "slctrigsrc",
        // `trigin_mask` is already set on the object.
        cv::check_status(PyObject_SetAttrString(self, field.name, value.ptr()));
    }
}

template <Hook H>
py::object init_hook(PyObject* self, cv::Args& args) {
    run_hook(hook_spec(H), self, args);
    return py::none();
}

// Position in the array equals the enumerator's value, which lets init_member index it directly.
template <std::size_t... I>
std::array<cv::Member, sizeof...(I)> init_members(std::index_sequence<I...>) {
    return {cv::method<&init_hook<static_cast<Hook>(I)>, cv::any_arguments>("_init")...};
}

}  // namespace

cv::Member init_member(Hook hook) {
    static const auto members = init_members(std::make_index_sequence<static_cast<std::size_t>(Hook::count)>());
    return members[static_cast<std::size_t>(hook)];
}

void check_operands(const HookSpec& hook, const Site& site, std::string_view mnemonic,
                    const std::string_view* operands, std::size_t count) {
    if (hook.kind == HookSpec::section_label) {
        if (count == 0) raise_missing_label(site);
        return check_label_name(site, operands[0]);
    }
    // Only too few operands fail: "capi" names five, so four raise and six pass.
    if (count < hook.operands.size()) raise_operand_count(site, mnemonic, hook);
    if (hook.kind == HookSpec::refuses) raise_refused(mnemonic);
    if (!hook.converts) return;
    // The count check above keeps `field.operand` in range, and fixed fields, whose index is -1,
    // are skipped by the test on `how`.
    for (const StoredField& field : hook.fields)
        if (field.how == Store::integer) check_integer(operands[field.operand]);
}

void check_label_name(const Site& site, std::string_view name) {
    // A name such as "$3" gives the same error as a missing flag; an empty name passes.
    if (name.starts_with('$')) fail(site, piece::operand_count("sectionflag", {"flag"}));
}


}  // namespace vorel::assembler
