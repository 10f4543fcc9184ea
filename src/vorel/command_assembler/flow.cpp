// Records of program flow: the trigger wait, the wait, the three jumps and
// the end. A jump names its target by tag; ins_idx, the target's index in the
// linked drive queue, is 0 until the command assembler links the jumps.
#include "command.hpp"
#include "packing.hpp"

namespace command {

// The define functions at the end of the file fill these references while they bind the classes.
// Each record reaches its command by two routes, a _pack_cmd member that builds a Python list and
// a native function that fills DriveFields, so a change to an opcode or operand has to be made in
// both.
cv::ClassRef QInsWaitTrig;
cv::ClassRef QInsWait;
cv::ClassRef QInsJump;
cv::ClassRef QInsJumpWithReg;
cv::ClassRef QInsJumpWithJudge;
cv::ClassRef QInsEnd;

namespace {

// The flag compare of the judged jump is a register jump on register 16.
constexpr long long judge_register = 16;

// The opcode is a template argument, so each opcode gets a function of its own that can be
// registered as a member and have its address kept in a NativeForms. For 0xF4 the list is [0xF4,
// 0, 0, 0, 0, 0, 0, 0, 0].
template <long long Opcode>
py::object opcode_only(PyObject*, cv::Args& args) {
    args.none("_pack_cmd");
    return drive_cmd(Opcode);
}

// Nothing is read from the record, so this form applies whatever attributes the record carries.
// Only the opcode is written; the other fields keep what the caller put there.
template <long long Opcode>
bool opcode_only_fields(const RecordData&, const PlainConfig&, DriveFields& fields) {
    fields.opcode = Opcode;
    return true;
}

// Pairs both routes for one opcode. The define functions name the opcode twice, once for the
// member and once here, and the two must agree.
template <long long Opcode>
constexpr NativeForms opcode_only_forms{&opcode_only<Opcode>, &opcode_only_fields<Opcode>};

// ins_idx is an attribute rather than a declared field, and the pack functions read it
// unconditionally. Setting it here lets an unlinked jump still be packed, with index 0.
py::object jump_post_init(PyObject* self, cv::Args& args) {
    args.none("__post_init__");
    cv::set_attr(self, field::ins_idx, cv::make_int(0));
    return py::none();
}

// The tag in target plays no part in the bytes; only the linked index does. An ins_idx of 5 gives
// [0x18, 0, 0, 5, 0, 0, 0, 0, 0].
py::object jump_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object index = cv::get_attr(self, field::ins_idx);
    return drive_cmd(0x18, nullptr, nullptr, index.ptr());
}

// With reg 3, value 7 and ins_idx 12 the list is [0x28, 3, 7, 12, 0, 0, 0, 0, 0].
py::object jump_with_reg_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object reg = cv::get_attr(self, field::reg);
    py::object value = cv::get_attr(self, field::value);
    py::object index = cv::get_attr(self, field::ins_idx);
    return drive_cmd(0x28, reg.ptr(), value.ptr(), index.ptr());
}

// value = mask << 16 | value: nothing is masked, so a value of 2**16 or more
// overlaps the mask bits and a sum of 2**32 or more cannot be packed.
py::object jump_with_judge_pack(PyObject* self, cv::Args& args) {
    args.none("_pack_cmd");
    py::object mask = cv::get_attr(self, field::mask);
    py::object value = cv::get_attr(self, field::value);
    py::object shift = cv::make_int(16);
    // Python's own operators do the arithmetic, so a large int does not wrap here. For example,
    // mask 3 and value 1 give 0x30000 | 1 = 0x30001.
    py::object high = cv::check(PyNumber_Lshift(mask.ptr(), shift.ptr()));
    py::object word = cv::check(PyNumber_Or(high.ptr(), value.ptr()));
    py::object index = cv::get_attr(self, field::ins_idx);
    py::object reg = cv::make_int(judge_register);
    return drive_cmd(0x28, reg.ptr(), word.ptr(), index.ptr());
}

// A false result means the native form does not apply. The opcode may already be written by then,
// so the fields are usable only after true.
bool jump_fields(const RecordData& self, const PlainConfig&, DriveFields& fields) {
    fields.opcode = 0x18;
    return plain_uint(self.get(field::ins_idx), fields.index);
}

bool jump_with_reg_fields(const RecordData& self, const PlainConfig&, DriveFields& fields) {
    fields.opcode = 0x28;
    return plain_uint(self.get(field::reg), fields.reg_addr) &&
           plain_uint(self.get(field::value), fields.value) &&
           plain_uint(self.get(field::ins_idx), fields.index);
}

// Must combine mask and value exactly as jump_with_judge_pack does, including the overlap of a
// wide value with the mask bits.
bool jump_with_judge_fields(const RecordData& self, const PlainConfig&, DriveFields& fields) {
    std::uint64_t mask = 0, value = 0;
    // The bound on mask keeps the 64-bit shift below from losing bits: 0xFFFFFFFF << 16 still fits
    // in 48 bits. A larger mask is declined instead of being cut short.
    if (!plain_uint(self.get(field::mask), mask) || mask > 0xFFFFFFFFull ||
        !plain_uint(self.get(field::value), value) ||
        !plain_uint(self.get(field::ins_idx), fields.index))
        return false;
    fields.opcode = 0x28;
    fields.reg_addr = judge_register;
    fields.value = mask << 16 | value;
    return true;
}

// Each pair starts with the same function that define_jumps registers as _pack_cmd, followed by
// its native counterpart. Replacing one means replacing the other.
const NativeForms jump_forms{&jump_pack, &jump_fields};
const NativeForms jump_with_reg_forms{&jump_with_reg_pack, &jump_with_reg_fields};
const NativeForms jump_with_judge_forms{&jump_with_judge_pack, &jump_with_judge_fields};

// The three jump classes share the __post_init__ and differ only in the pack member passed in.
std::vector<cv::Member> jump_members(cv::Member pack) {
    return {cv::method<jump_post_init>("__post_init__",
                                       "Start ins_idx at 0 until the command assembler links the jump."),
            pack};
}

}  // namespace

void define_QInsWaitTrig(py::module_& module) {
    define(module, QInsWaitTrig,
           with_native_forms(record_class("QInsWaitTrig", {CRVCommand}, {},
                                          {cv::method<opcode_only<0xF4>>("_pack_cmd")}, "Wait for a trigger."),
                             opcode_only_forms<0xF4>));
}

// The opcode is 0x00, so the whole command list of a wait is nine zeros.
void define_QInsWait(py::module_& module) {
    define(module, QInsWait,
           with_native_forms(record_class("QInsWait", {CRVCommand}, {}, {cv::method<opcode_only<0x00>>("_pack_cmd")},
                                          "Wait until the channel's output is done."),
                             opcode_only_forms<0x00>));
}

void define_jumps(py::module_& module) {
    define(module, QInsJump,
           with_native_forms(record_class("QInsJump", {CRVCommand}, {{"target", {}}},
                                          jump_members(cv::method<jump_pack>("_pack_cmd")),
                                          "Jump to the record tagged `target`."),
                             jump_forms));
    define(module, QInsJumpWithReg,
           with_native_forms(record_class("QInsJumpWithReg", {CRVCommand}, {{"reg", {}}, {"value", {}}, {"target", {}}},
                                          jump_members(cv::method<jump_with_reg_pack>("_pack_cmd")),
                                          "Jump to the record tagged `target` when register `reg` holds `value`."),
                             jump_with_reg_forms));
    // The fields are declared value first, then mask, although mask takes the upper part of the
    // packed word.
    define(module, QInsJumpWithJudge,
           with_native_forms(record_class("QInsJumpWithJudge", {CRVCommand},
                                          {{"value", {}}, {"mask", {}}, {"target", {}}},
                                          jump_members(cv::method<jump_with_judge_pack>("_pack_cmd")),
                                          "Jump to the record tagged `target` when the flags under `mask` equal "
                                          "`value`."),
                             jump_with_judge_forms));
}

void define_QInsEnd(py::module_& module) {
    define(module, QInsEnd,
           with_native_forms(record_class("QInsEnd", {CRVCommand}, {}, {cv::method<opcode_only<0xF8>>("_pack_cmd")},
                                          "End of the channel program."),
                             opcode_only_forms<0xF8>));
}

}  // namespace command
