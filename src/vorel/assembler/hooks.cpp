#include "hooks.hpp"
#include "assembler.hpp"

#include "number.hpp"
#include "text.hpp"

#include <array>
#include <string>
#include <utility>

namespace vorel::assembler {

namespace {

// Each named operand stored under its own name, as written.
HookSpec plain(Hook id, std::vector<const char*> operands) {
    HookSpec hook{id, operands, {}};
    for (std::size_t i = 0; i < operands.size(); ++i)
        hook.fields.push_back({operands[i], static_cast<int>(i), Store::as_written});
    return hook;
}

HookSpec with(HookSpec hook, std::vector<StoredField> fields) {
    hook.fields = std::move(fields);
    return hook;
}

HookSpec refusing(Hook id, std::vector<const char*> operands) { return {id, std::move(operands), {}, HookSpec::refuses}; }

StoredField as_is(const char* name, int operand) { return {name, operand, Store::as_written}; }
StoredField upper_case(const char* name, int operand) { return {name, operand, Store::upper}; }
StoredField integer(const char* name, int operand) { return {name, operand, Store::integer}; }
StoredField fixed(const char* name, const char* text) { return {name, -1, Store::fixed, text}; }

std::vector<HookSpec> build_hooks() {
    // clang-format off
    std::vector<HookSpec> hooks = {
        plain(Hook::base, {}),  // BaseAbi: accepts anything, keeps nothing
        {Hook::section, {}, {}, HookSpec::section_label},
        plain(Hook::no_operands, {}),
        plain(Hook::caps, {"mode", "reg"}),
        with(plain(Hook::mov, {"target", "src"}), {upper_case("target", 0), upper_case("src", 1)}),
        with(plain(Hook::movi, {"target", "src"}), {upper_case("target", 0), as_is("src", 1)}),
        with(plain(Hook::dbg, {"target"}), {upper_case("target", 0)}),
        plain(Hook::swi, {"value", "offset"}),
        plain(Hook::target_offset, {"target", "offset"}),
        plain(Hook::add, {"target", "src_a", "src_b"}),
        plain(Hook::addi, {"target", "src", "value"}),
        plain(Hook::target_src, {"target", "src"}),
        plain(Hook::reg, {"reg"}),
        plain(Hook::addr, {"addr"}),
        with(plain(Hook::blt, {"reg_a", "reg_b", "reg_c"}), {as_is("a", 0), as_is("b", 1), as_is("c", 2)}),
        plain(Hook::blti, {"reg_a", "imm", "addr"}),
        plain(Hook::jeq, {"reg", "addr_reg"}),
        plain(Hook::value_addr, {"value", "addr"}),
        refusing(Hook::cse, {"reg"}),
        plain(Hook::lop, {"threshold", "addr"}),
        plain(Hook::target, {"target"}),
        plain(Hook::num, {"num"}),
        plain(Hook::mask, {"mask"}),
        plain(Hook::src, {"src"}),
        plain(Hook::chnl, {"chnl"}),
        plain(Hook::reg_value, {"reg", "value"}),
        plain(Hook::value, {"value"}),
        with(plain(Hook::chnl_integer, {"chnl"}), {integer("chnl", 0)}),
        with(plain(Hook::src_mode_integer, {"src", "mode"}), {integer("trigin_mask", 0), integer("mode", 1)}),
        with(plain(Hook::gtsi, {"ch_choose", "shot_num", "period", "delay", "trig_width"}),
             {as_is("ch_choose", 0), as_is("num", 1), as_is("period", 2), as_is("delay", 3), as_is("trig_width", 4)}),
        plain(Hook::gtg, {"ch_choose"}),
        plain(Hook::cap, {"chnl", "mode"}),
        plain(Hook::capi, {"chnl", "delay", "cap_len", "ply_len", "mode"}),
        plain(Hook::pth, {"chnl", "threshold"}),
        plain(Hook::prot, {"chnl", "rot_i", "rot_q"}),
        refusing(Hook::fms, {"dds_id"}),
        plain(Hook::fmsi, {"dds_id", "freq", "phase"}),
        refusing(Hook::ply, {}),
        plain(Hook::plyi, {"frame", "addr", "length", "amp", "bias", "freq", "phase"}),
        with(plain(Hook::plyiddr, {"addr", "last_page", "times", "delay", "mode", "fifo", "has_load"}),
             {as_is("addr", 0), as_is("last_page", 1), as_is("times", 2), as_is("delay", 3), as_is("mode", 4),
              as_is("fifo", 5), as_is("has_load", 6), fixed("is_load", "0")}),
        with(plain(Hook::lodiddr, {"addr", "last_page", "times", "fifo"}),
             {as_is("addr", 0), as_is("last_page", 1), as_is("times", 2), as_is("fifo", 3), fixed("delay", "0"),
              fixed("mode", "0b0"), fixed("is_load", "0b1"), fixed("has_load", "0")}),
    };
    // clang-format on
    for (std::size_t i = 0; i < hooks.size(); ++i) {
        if (static_cast<std::size_t>(hooks[i].id) != i) cv::runtime_error("hook table out of order");
        for (const StoredField& field : hooks[i].fields) hooks[i].converts |= field.how == Store::integer;
    }
    if (hooks.size() != static_cast<std::size_t>(Hook::count)) cv::runtime_error("hook table incomplete");
    return hooks;
}

const std::vector<HookSpec>& hooks() {
    static const auto* table = new std::vector<HookSpec>(build_hooks());
    return *table;
}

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
    for (std::size_t i = 0; i < bound.size() && static_cast<Py_ssize_t>(i) < given; ++i)
        bound[i] = args.positional(static_cast<Py_ssize_t>(i));
    const cv::Keywords named = args.rest();
    for (Py_ssize_t k = 0; k < named.size(); ++k) {
        for (std::size_t i = 0; i < bound.size(); ++i) {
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
    if (!bind(hook, args, bound)) raise_operand_count(ObjectSite(self), mnemonic_of(self), hook);
    if (hook.kind == HookSpec::refuses) raise_refused(mnemonic_of(self));
    for (const StoredField& field : hook.fields) {
        py::object value;
        switch (field.how) {
            case Store::as_written: value = cv::borrow(bound[static_cast<std::size_t>(field.operand)]); break;
            case Store::upper:
                value = cv::check(PyObject_CallMethod(bound[static_cast<std::size_t>(field.operand)], "upper", nullptr));
                break;
            case Store::integer: value = cv::check(PyNumber_Long(bound[static_cast<std::size_t>(field.operand)])); break;
            case Store::fixed: value = text_object(field.text); break;
        }
        cv::check_status(PyObject_SetAttrString(self, field.name, value.ptr()));
    }
}

template <Hook H>
py::object init_hook(PyObject* self, cv::Args& args) {
    run_hook(hook_spec(H), self, args);
    return py::none();
}

template <std::size_t... I>
std::array<cv::Member, sizeof...(I)> init_members(std::index_sequence<I...>) {
    return {cv::method<&init_hook<static_cast<Hook>(I)>>("_init")...};
}

}  // namespace

const HookSpec& hook_spec(Hook hook) { return hooks()[static_cast<std::size_t>(hook)]; }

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
    if (count < hook.operands.size()) raise_operand_count(site, mnemonic, hook);
    if (hook.kind == HookSpec::refuses) raise_refused(mnemonic);
    if (!hook.converts) return;
    for (const StoredField& field : hook.fields)
        if (field.how == Store::integer) check_integer(operands[field.operand]);
}

void check_label_name(const Site& site, std::string_view name) {
    if (name.starts_with('$')) fail(site, piece::operand_count("sectionflag", {"flag"}));
}


}  // namespace vorel::assembler
