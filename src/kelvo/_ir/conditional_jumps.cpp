// Conditional jumps: compare a register with a constant at run time and jump
// to a jump-target marker. The family shares one constructor, one target
// resolution and one cost; each comparison has its own text:
//
//   IRJumpConditional      "beqi %A<reg> 0x<cc><vvvv> $<addr>", or with
//                          intra_enable "jeqi 0x<VVVVVVVV> $<addr>"
//   IRJumpConditionalNeq   "bneqi ..." (register-compare form in both modes)
//   IRJumpConditionalGt    "blti ..."  (register-compare form in both modes)
//   IRJumpConditionalLt, IRJumpConditionalLte, IRJumpConditionalGte: ""
//
// In the register-compare form the assembler reads the operand as one 32-bit
// immediate with the feedback channel in bits 16..23 and the value in bits
// 0..15. A channel above 0xFF or a value above 0xFFFF would shift the digits
// into the other field and silently make another comparison, so such a text
// is refused with a ValueError, as are negative operands and a "jeqi" value
// above 32 bits.
#include "ir.hpp"
#include "operands.hpp"

#include <charconv>
#include <cstdint>

namespace ir {

cv::ClassRef IRJumpConditional;
cv::ClassRef IRJumpConditionalNeq;
cv::ClassRef IRJumpConditionalLt;
cv::ClassRef IRJumpConditionalGt;
cv::ClassRef IRJumpConditionalLte;
cv::ClassRef IRJumpConditionalGte;

namespace {

using cv::constant_int;
using cv::constant_text;

const cv::Str result{"result"};
const cv::Str feedback_chnl{"feedback_chnl"};
const cv::Str intra_enable{"intra_enable"};

const cv::Signature conditional_init_params("IRJumpConditional.__init__",
                                            {"register_idx", "judge_result", "feedback_chnl", "jumpaddr=0"}, 3);

py::object conditional_init(PyObject* self, cv::Args& args) {
    auto [register_idx, judge_result, channel, jumpaddr] = args.bind_n<4>(conditional_init_params);
    init_bases(self, IRJumpConditional, args.rest());
    cv::set_field(self, field::idx, register_idx);
    cv::set_field(self, result, judge_result);
    cv::set_field(self, field::irhead, cv::make_int(1));
    cv::set_field(self, field::jumpaddr, jumpaddr ? cv::borrow(jumpaddr) : cv::make_int(0));
    cv::set_field(self, feedback_chnl, channel);
    cv::set_field(self, intra_enable, Py_False);
    cv::set_field(self, field::placeholder, cv::make_int(0));
    return py::none();
}

// jumpaddr: the marker's address in index_map, None when the table lacks its
// tag (before translation); 0 when no marker is set.
py::object conditional_check_attr(PyObject* self, cv::Args& args) {
    args.none("IRJumpConditional._check_attr");
    py::object placeholder = cv::get_field(self, field::placeholder);
    py::object address = cv::make_int(0);
    if (is_placeholder(placeholder.ptr()))
        address = index_entry(self, cv::get_field(placeholder.ptr(), field::tag).ptr(), Py_None);
    cv::set_field(self, field::jumpaddr, address);
    return py::none();
}

bool intra_mode(PyObject* self) {
    return cv::check_status(PyObject_IsTrue(cv::get_field(self, intra_enable).ptr())) == 1;
}

py::object conditional_overhead(PyObject* self) { return cv::make_int(intra_mode(self) ? 4 : 5); }

// ---- Hexadecimal operands ---------------------------------------------------

// One hexadecimal digit group of the operand: `what` names it in messages,
// `limit` is the largest value its bit field holds.
struct DigitGroup {
    const char* what;
    std::uint64_t limit;
    const char* limit_text;
    int width;
    bool upper;
    const char* format_spec;  // the same digits in Python's format language
};

constexpr DigitGroup channel_digits{"feedback channel", 0xFF, "0xFF", 2, false, "02x"};
constexpr DigitGroup value_digits{"comparison value", 0xFFFF, "0xFFFF", 4, false, "04x"};
constexpr DigitGroup wide_value_digits{"comparison value", 0xFFFFFFFF, "0xFFFFFFFF", 8, true, "08X"};

// An integer operand (anything with __index__) in 0..limit, or an error: a
// ValueError naming the value when it is out of range, and for any other kind
// of value the error Python's hexadecimal formatting gives it.
std::uint64_t digit_value(PyObject* self, PyObject* operand, const DigitGroup& group) {
    if (!PyIndex_Check(operand)) {
        cv::format(operand, cv::make_str(group.format_spec).ptr());  // raises for the usual non-integers
        cv::type_error(std::string(Py_TYPE(self)->tp_name) + ": the " + group.what + " must be an integer, not '" +
                       Py_TYPE(operand)->tp_name + "'");
    }
    py::object number = cv::check(PyNumber_Index(operand));
    std::int64_t value = 0;
    if (!cv::as_int64(number.ptr(), value) || value < 0 || static_cast<std::uint64_t>(value) > group.limit)
        cv::value_error(std::string(Py_TYPE(self)->tp_name) + ": " + group.what + " " + cv::str_of(number.ptr()) +
                        " does not fit the " + std::to_string(group.width) +
                        " hexadecimal digits of the operand (0.." + group.limit_text + ")");
    return static_cast<std::uint64_t>(value);
}

void add_digits(cv::Text& text, PyObject* self, const cv::Str& name, const DigitGroup& group) {
    std::uint64_t value = digit_value(self, cv::get_field(self, name).ptr(), group);
    char digits[16];  // a group's value fits in 8 digits
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, 16);
    (void)ec;
    const std::string_view zeros = "00000000";
    const auto count = static_cast<std::size_t>(end - digits);
    const auto width = static_cast<std::size_t>(group.width);
    if (count < width) text.add(zeros.substr(0, width - count));
    if (group.upper)
        for (char* digit = digits; digit != end; ++digit)
            if (*digit >= 'a') *digit = static_cast<char>(*digit - 'a' + 'A');
    text.add(std::string_view(digits, count));
}

// "<mnemonic> %A<reg> 0x<channel digits><value digits> $<jumpaddr>".
py::object register_compare_text(PyObject* self, const char* mnemonic) {
    cv::Text text;
    text.add(mnemonic).add(" %A").add(cv::get_field(self, field::idx)).add(" 0x");
    add_digits(text, self, feedback_chnl, channel_digits);
    add_digits(text, self, result, value_digits);
    text.add(" $").add(cv::get_field(self, field::jumpaddr));
    return text.result();
}

py::object equal_text(PyObject* self, cv::Args& args) {
    args.none("IRJumpConditional._pack_cmd");
    if (!intra_mode(self)) return register_compare_text(self, "beqi");
    cv::Text text;
    text.add("jeqi 0x");
    add_digits(text, self, result, wide_value_digits);
    text.add(" $").add(cv::get_field(self, field::jumpaddr));
    return text.result();
}

template <cv::Literal Mnemonic>
py::object compare_text(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    return register_compare_text(self, Mnemonic.chars);
}

void define_comparison(py::module_& module, cv::ClassRef& ref, const char* name, cv::Member text) {
    define(module, ref, ir_class(name, {IRJumpConditional}, {text}), {});
}

}  // namespace

// IRJumpConditional and its five comparisons, which define only _pack_cmd.
void define_conditional_jumps(py::module_& module) {
    define(module, IRJumpConditional,
           ir_class("IRJumpConditional", {UnfixIR},
                    {cv::method<conditional_init, conditional_init_params>("__init__"),
                     cv::method<conditional_check_attr>("_check_attr"), cv::readonly<conditional_overhead>("overhead"),
                     cv::readonly<constant_int<6>>("wait_time"), cv::method<equal_text>("_pack_cmd")}),
           {});
    define_comparison(module, IRJumpConditionalNeq, "IRJumpConditionalNeq",
                      cv::method<compare_text<"bneqi">>("_pack_cmd"));
    define_comparison(module, IRJumpConditionalLt, "IRJumpConditionalLt", cv::method<constant_text<"">>("_pack_cmd"));
    define_comparison(module, IRJumpConditionalGt, "IRJumpConditionalGt",
                      cv::method<compare_text<"blti">>("_pack_cmd"));
    define_comparison(module, IRJumpConditionalLte, "IRJumpConditionalLte",
                      cv::method<constant_text<"">>("_pack_cmd"));
    define_comparison(module, IRJumpConditionalGte, "IRJumpConditionalGte",
                      cv::method<constant_text<"">>("_pack_cmd"));
}

}  // namespace ir
