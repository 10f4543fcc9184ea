#include "encoders.hpp"
#include "assembler.hpp"

#include <array>
#include <string>
#include <utility>

namespace vorel::assembler {

namespace {

// out = [values...], built in place: inlined into every encoder, where the
// values are mostly constants.
template <class... Values>
[[gnu::always_inline]] inline void put(Fields& out, Values&&... values) {
    out.clear();
    (out.push_back(Num(std::forward<Values>(values))), ...);
}

// ---- Checks the encodings make themselves --------------------------------

// A register that must fit a nibble beside another one: a larger number
// would add into the neighbouring register's bits.
void require_nibble(const Operands& in, const Num& number, const char* operand) {
    if (!number.in_range(0, 15))
        in.refuse(std::string("'") + operand + "' requires a register numbered 0 <= number <= 15 (got " +
                  number.decimal() + ")");
}

// A value that must fit its 16 bits beside another one.
void require_16_bits(const Operands& in, const Num& value, const char* operand) {
    if (!value.in_range(0, 65535))
        in.refuse(std::string("'") + operand + "' requires 0 <= number <= 65535 (got " + value.decimal() + ")");
}

// ---- Families of one-word layouts ------------------------------------------

// A word of constants: `Low` in bits 0-31, the opcode in bits 56-63.
template <long long Low>
void fixed_word(Operands& in, Fields& out) { put(out, Low, 0, 0, 0, in.opcode()); }

// The opcode alone in the four fields of "BIHB".
void fixed_pulse_word(Operands& in, Fields& out) { put(out, 0, 0, 0, in.opcode()); }

// The register of field 0 in bits 32-39.
void register_word(Operands& in, Fields& out) { put(out, 0, in.reg(0), 0, 0, in.opcode()); }

// The register of field 0 in the high nibble of bits 48-55.
void high_nibble_word(Operands& in, Fields& out) { put(out, 0, 0, 0, in.reg(0) << 4, in.opcode()); }

// The value of field 0 in bits 0-31.
void value_word(Operands& in, Fields& out) { put(out, in.value(0), 0, 0, 0, in.opcode()); }

// A counter mode: its low four bits, in bits 52-55.
Num counter_mode(const Num& value) { return ((value & 0xF) << 4) & 0xF0; }

// Counter register (field 0) and mode (field 1); the mode resolves first.
void counter_word(Operands& in, Fields& out) {
    const Num mode = in.value(1);
    const Num reg = in.reg(0);
    put(out, 0, reg, 0, counter_mode(mode), in.opcode());
}

// A three-word instruction: the first word of `First`, then zeros.
template <FieldList First>
void padded(Operands& in, Fields& out) {
    First(in, out);
    out.append_zeros(in.padding());
}

// ---- Encoders with a layout of their own -----------------------------------

void empty(Operands&, Fields& out) { out.clear(); }

void caps(Operands& in, Fields& out) {
    enum { mode, reg };
    const Num m = in.value(mode);
    const Num r = in.reg(reg);
    put(out, 0, m, r, in.opcode());
}

void mov(Operands& in, Fields& out) {
    enum { target, src };
    const Num t = in.reg(target);
    const Num s = in.reg(src);
    put(out, 0, t, 0, s * 16, in.opcode());
}

void movi(Operands& in, Fields& out) {
    enum { target, src };
    const Num t = in.reg(target);
    const Num v = in.value(src);
    put(out, v, t, 0, 0, in.opcode());
}

void swi(Operands& in, Fields& out) {
    enum { value, offset };
    const Num c = in.cache(offset);
    const Num v = in.value(value);
    put(out, v, c, 0, 0, in.opcode());
}

void sw(Operands& in, Fields& out) {
    enum { target, offset };
    const Num t = in.reg(target);
    const Num c = in.cache(offset);
    put(out, 0, c, 0, t * 16, in.opcode());
}

void lw(Operands& in, Fields& out) {
    enum { target, offset };
    const Num t = in.reg(target);
    const Num c = in.cache(offset);
    put(out, c, t, 0, 0, in.opcode());
}

// add, sub, mul, sll, srl, and, or, xor, eq, sltu.
void add(Operands& in, Fields& out) {
    enum { target, src_a, src_b };
    const Num a = in.reg(src_a);
    const Num b = in.reg(src_b);
    const Num t = in.reg(target);
    require_nibble(in, b, "src_b");
    put(out, 0, t, in.constant(Constant::op_code), a * 16 + b, in.opcode());
}

// addi, subi, muli, slli, srli, andi, ori, xori, eqi, sltiu.
void addi(Operands& in, Fields& out) {
    enum { target, src, value };
    const Num s = in.reg(src);
    const Num t = in.reg(target);
    const Num v = in.value(value);
    put(out, v, t, in.constant(Constant::op_code), s * 16, in.opcode());
}

void not_(Operands& in, Fields& out) {
    enum { target, src };
    const Num t = in.reg(target);
    const Num s = in.reg(src);
    put(out, 0, t, in.constant(Constant::op_code), s, in.opcode());
}

void jali(Operands& in, Fields& out) { put(out, 0, in.target(0), 0, in.opcode()); }

// blt, beq.
void blt(Operands& in, Fields& out) {
    enum { a, b, c };
    const Num ra = in.reg(a);
    const Num rb = in.reg(b);
    const Num rc = in.reg(c);
    require_nibble(in, rb, "reg_b");
    put(out, 0, rc, 0, (ra << 4) + rb, in.opcode());
}

// blti, beqi, bneqi, bnqi.
void blti(Operands& in, Fields& out) {
    enum { reg_a, imm, addr };
    const Num r = in.reg(reg_a);
    const Num v = in.value(imm);
    const Num a = in.target(addr);
    put(out, v, a, r << 4, in.opcode());
}

void jeq(Operands& in, Fields& out) {
    enum { reg, addr_reg };
    const Num r = in.reg(reg);
    const Num a = in.reg(addr_reg);
    put(out, 0, a, 0, r << 4, in.opcode());
}

void jeqi(Operands& in, Fields& out) {
    enum { value, addr };
    const Num v = in.value(value);
    const Num a = in.target(addr);
    put(out, v, a, 0, in.opcode());
}

// The case header puts its address low and its value high, unlike jeqi.
void csei(Operands& in, Fields& out) {
    enum { value, addr };
    const Num v = in.value(value);
    const Num a = in.target(addr);
    put(out, a, v, 0, in.opcode());
}

void jsw(Operands& in, Fields& out) {
    const Num shifted = in.reg(0) << 4;
    put(out, 0, shifted, 0, shifted, in.opcode());
}

// lop, lopd, lopt, lopq: the threshold register plain in bits 48-55.
void lop(Operands& in, Fields& out) {
    enum { threshold, addr };
    const Num t = in.reg(threshold);
    const Num a = in.reg(addr);
    put(out, 0, a, 0, t, in.opcode());
}

// lopi, lopid, lopit, lopiq: the target resolves before the count.
void lopi(Operands& in, Fields& out) {
    enum { value, addr };
    const Num a = in.target(addr);
    const Num v = in.value(value);
    put(out, v, a, in.constant(Constant::loop_reg) << 4, in.opcode());
}

void eclr(Operands& in, Fields& out) { put(out, in.event(0), 0, 0, 0, in.opcode()); }

void ctsto(Operands& in, Fields& out) { put(out, 0, 0, 0, counter_mode(in.value(0)), in.opcode()); }

void slcpulsecntchnl(Operands& in, Fields& out) { put(out, in.integer(0), 0, 0, in.opcode()); }

void slctrigsrc(Operands& in, Fields& out) {
    enum { trigin_mask, mode };
    const Num m = in.integer(trigin_mask);
    const Num md = in.integer(mode);
    put(out, m, md, 0, 0, in.opcode());
}

// Trigger masks are 33 bits: bit 32 in a field of its own.
Num mask_bit_32(const Num& mask) { return (mask >> 32) & 1; }
Num mask_bits_0_31(const Num& mask) { return mask & 0xFFFFFFFF; }

// Fields in the order of its most-significant-first format "BBIHBBHHH".
void gtsi(Operands& in, Fields& out) {
    enum { ch_choose, num, period, delay, trig_width };
    const Num m = in.value(ch_choose);
    const Num shots = in.value(num);
    const Num p = in.value(period);
    const Num d = in.value(delay);
    const Num w = in.value(trig_width);
    put(out, in.opcode(), mask_bit_32(m), mask_bits_0_31(m), shots, in.constant(Constant::long_id), 0, p, d, w);
}

// Fields in the order of its most-significant-first format "BHBI".
void gtg(Operands& in, Fields& out) {
    const Num m = in.value(0);
    put(out, in.opcode(), 0, mask_bit_32(m), mask_bits_0_31(m));
}

// cap, capj: the mode rides in the opcode byte, added to the opcode.
void cap(Operands& in, Fields& out) {
    enum { chnl, mode };
    const Num c = in.value(chnl);
    const Num m = in.value(mode);
    put(out, 0, 0, 0, c, (m & 15) + in.opcode());
}

// capi, capij: the mode added to the opcode, as for cap.
void capi(Operands& in, Fields& out) {
    enum { chnl, delay, cap_len, ply_len, mode };
    const Num c = in.value(chnl);
    const Num d = in.value(delay);
    const Num cl = in.value(cap_len);
    const Num pl = in.value(ply_len);
    const Num m = in.value(mode);
    put(out, pl, cl, d, c, (m & 15) + in.opcode());
}

// Three 10-bit lengths packed across the first four bytes.
void capi16(Operands& in, Fields& out) {
    enum { chnl, delay, cap_len, ply_len, mode };
    const Num c = in.value(chnl) & 0xFFFF;
    const Num d = in.value(delay) & 0x3FF;
    const Num cl = in.value(cap_len) & 0x3FF;
    const Num pl = in.value(ply_len) & 0x3FF;
    const Num opcode = (in.value(mode) & 15) + in.opcode();
    put(out, pl & 0xFF, ((pl >> 8) & 3) + ((cl & 0x3F) << 2), ((cl >> 6) & 15) + ((d & 15) << 4), (d >> 4) & 0x3F,
           0, c, opcode);
}

// The threshold modulo 2**64, its upper half in the first word; the second
// word is marked by long_id.
void pth(Operands& in, Fields& out) {
    enum { chnl, threshold };
    const Num c = in.value(chnl);
    const Num t = in.value(threshold);
    put(out, (t & 0xFFFFFFFF00000000) >> 32, 0, c, in.opcode(), t & 0xFFFFFFFF, 0, 0, in.constant(Constant::long_id));
}

void prot(Operands& in, Fields& out) {
    enum { chnl, rot_i, rot_q };
    const Num c = in.value(chnl);
    const Num i = in.value(rot_i);
    const Num q = in.value(rot_q);
    put(out, i, 0, c, in.opcode(), q, 0, 0, in.constant(Constant::long_id));
}

// Frequency and phase words are oscillator increments and offsets: the
// oscillator counts modulo 2**width, so a word is stored modulo its field's
// width, a negative one in two's complement (a step down in frequency, a
// phase below zero), and a word past the field aliases as the oscillator
// does (a frequency above the sample rate, a phase of several turns).
constexpr std::uint64_t word_32 = 0xFFFFFFFF;
constexpr std::uint64_t word_16 = 0xFFFF;

// fmsi, fmai: the 32-bit mask split, its high half in the first word.
void fmsi(Operands& in, Fields& out) {
    enum { dds_id, freq, phase };
    const Num f = in.value(freq);
    const Num p = in.value(phase);
    const Num id = in.value(dds_id);
    put(out, f & word_32, (id & 0xFFFF0000) >> 16, 0, in.opcode(), p & word_32, id & 0xFFFF, 0,
        in.constant(Constant::long_id));
}

// plyi, plyic: length and phase share bits 0-31 of the second word; the
// phase word takes the low 16 bits.
void plyi(Operands& in, Fields& out) {
    enum { frame, addr, length, amp, bias, freq, phase };
    const Num fr = in.value(frame);
    const Num a = in.value(addr);
    const Num len = in.value(length);
    const Num am = in.value(amp);
    const Num b = in.value(bias);
    const Num f = in.value(freq);
    const Num ph = in.value(phase);
    require_16_bits(in, len, "length");
    put(out, f & word_32, a & 0xFF, a >> 8, fr, in.opcode(), len * 65536 + (ph & word_16), b, am & 0xFF, am >> 8,
        in.constant(Constant::long_id));
}

// plyiddr, lodiddr.
void plyiddr(Operands& in, Fields& out) {
    enum { addr, last_page, times, delay, mode, fifo, has_load, is_load };
    const Num a = in.value(addr);
    const Num page = in.value(last_page);
    const Num t = in.value(times);
    const Num d = in.value(delay);
    const Num has = in.value(has_load);
    const Num is = in.value(is_load);
    const Num m = in.value(mode);
    const Num ff = in.value(fifo);
    const Num flags = ((has << 15) & 0x8000) + ((is << 14) & 0x4000) + ((m << 2) & 0xC) + (ff & 3);
    put(out, a, flags, (t & 0xFF00) >> 8, in.opcode(), d, page, t & 0xFF, in.constant(Constant::long_id));
}

// Rows name only the constants an encoder writes; the rest keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
constexpr EncoderSpec encoder_table[] = {
    // encoder                constants it writes                        field list              fields it reads
    {Encoder::base,            {},                                        empty,                  {}},
    {Encoder::nop,             {.op_id = 0x00},                           fixed_word<0>,          {}},
    {Encoder::stop,            {.op_id = 0xFF},                           fixed_word<0>,          {}},
    {Encoder::caps,            {.op_id = 0x80},                           caps,                   {"mode", "reg"}},
    {Encoder::mov,             {.op_id = 0x02},                           mov,                    {"target", "src"}},
    {Encoder::movi,            {.op_id = 0x01},                           movi,                   {"target", "src"}},
    {Encoder::dbg,             {.op_id = 0x03},                           high_nibble_word,       {"target"}},
    {Encoder::swi,             {.op_id = 0x04},                           swi,                    {"value", "offset"}},
    {Encoder::sw,              {.op_id = 0x05},                           sw,                     {"target", "offset"}},
    {Encoder::lw,              {.op_id = 0x06},                           lw,                     {"target", "offset"}},
    {Encoder::add,             {.op_id = by_class, .op_code = by_class},  add,                    {"target", "src_a", "src_b"}},
    {Encoder::addi,            {.op_id = by_class, .op_code = by_class},  addi,                   {"target", "src", "value"}},
    {Encoder::not_,            {.op_id = 0x0E, .op_code = 0xAA},          not_,                   {"target", "src"}},
    {Encoder::jal,             {.op_id = 0x21},                           register_word,          {"reg"}},
    {Encoder::jali,            {.op_id = 0x20},                           jali,                   {"addr"}},
    {Encoder::jr,              {.op_id = 0x21},                           padded<register_word>,  {"reg"}},
    {Encoder::j,               {.op_id = 0x20},                           padded<jali>,           {"addr"}},
    {Encoder::blt,             {.op_id = by_class},                       blt,                    {"a", "b", "c"}},
    {Encoder::blti,            {.op_id = by_class},                       blti,                   {"reg_a", "imm", "addr"}},
    {Encoder::jeq,             {.op_id = 0x26},                           jeq,                    {"reg", "addr_reg"}},
    {Encoder::jeqi,            {.op_id = 0x27},                           jeqi,                   {"value", "addr"}},
    {Encoder::jj,              {.op_id = 0x26},                           padded<jeq>,            {"reg", "addr_reg"}},
    {Encoder::jji,             {.op_id = 0x20},                           padded<jali>,           {"addr"}},
    {Encoder::csei,            {.op_id = 0x28},                           csei,                   {"value", "addr"}},
    {Encoder::jsw,             {.op_id = 0x2A},                           jsw,                    {"reg"}},
    {Encoder::lop,             {.op_id = 0x34},                           lop,                    {"threshold", "addr"}},
    {Encoder::lopi,            {.op_id = 0x33, .loop_reg = by_class},     lopi,                   {"value", "addr"}},
    {Encoder::jmov,            {.op_id = 0x35},                           register_word,          {"target"}},
    {Encoder::wtg,             {.op_id = 0x30},                           fixed_word<0>,          {}},
    {Encoder::wit,             {.op_id = 0x31},                           fixed_word<1>,          {}},
    {Encoder::witi,            {.op_id = 0x31},                           value_word,             {"num"}},
    {Encoder::wnt,             {.op_id = 0x32},                           fixed_word<0>,          {}},
    {Encoder::nlw,             {.op_id = 0x36},                           register_word,          {"target"}},
    {Encoder::nsw,             {.op_id = 0x37},                           high_nibble_word,       {"src"}},
    {Encoder::wjr,             {.op_id = 0x39},                           fixed_word<0>,          {}},
    {Encoder::eclr,            {.op_id = 0x3A},                           eclr,                   {"mask"}},
    {Encoder::elw,             {.op_id = 0x3B},                           register_word,          {"target"}},
    {Encoder::cten,            {.op_id = 0x3E},                           value_word,             {"chnl"}},
    {Encoder::ctdis,           {.op_id = 0x3F},                           value_word,             {"chnl"}},
    {Encoder::clrpulse,        {.op_id = 0xAF},                           fixed_pulse_word,       {}},
    {Encoder::ctrd,            {.op_id = 0xB0},                           counter_word,           {"reg", "value"}},
    {Encoder::rdriedge,        {.op_id = 0xB0},                           fixed_pulse_word,       {}},
    {Encoder::ctmov,           {.op_id = 0xB1},                           counter_word,           {"reg", "value"}},
    {Encoder::ctsto,           {.op_id = 0xB1},                           ctsto,                  {"value"}},
    {Encoder::rdpulsecnt,      {.op_id = 0xB1},                           fixed_pulse_word,       {}},
    {Encoder::slcpulsecntchnl, {.op_id = 0xB2},                           slcpulsecntchnl,        {"chnl"}},
    {Encoder::slctrigsrc,      {.op_id = 0xB3},                           slctrigsrc,             {"trigin_mask", "mode"}},
    {Encoder::gtsi,            {.op_id = by_class, .long_id = by_class},  gtsi,                   {"ch_choose", "num", "period", "delay", "trig_width"}},
    {Encoder::gtg,             {.op_id = by_class},                       gtg,                    {"ch_choose"}},
    {Encoder::cap,             {.op_id = 0x90},                           cap,                    {"chnl", "mode"}},
    {Encoder::capi,            {.op_id = 0xB0},                           capi,                   {"chnl", "delay", "cap_len", "ply_len", "mode"}},
    {Encoder::capi16,          {.op_id = 0xB0},                           capi16,                 {"chnl", "delay", "cap_len", "ply_len", "mode"}},
    {Encoder::pth,             {.op_id = 0x83, .long_id = 0xC0},          pth,                    {"chnl", "threshold"}},
    {Encoder::prot,            {.op_id = 0x84, .long_id = 0xC0},          prot,                   {"chnl", "rot_i", "rot_q"}},
    {Encoder::fmsi,            {.op_id = by_class, .long_id = 0xC0},      fmsi,                   {"dds_id", "freq", "phase"}},
    {Encoder::plyi,            {.op_id = by_class, .long_id = 0xC0},      plyi,                   {"frame", "addr", "length", "amp", "bias", "freq", "phase"}},
    {Encoder::plyiddr,         {.op_id = by_class, .long_id = 0xF0},      plyiddr,                {"addr", "last_page", "times", "delay", "mode", "fifo", "has_load", "is_load"}},
    {Encoder::frst,            {.op_id = 0x48},                           fixed_word<0>,          {}},
    {Encoder::drst,            {.op_id = 0x49},                           fixed_word<0xFFFFFFFF>, {}},
};
// clang-format on
#pragma GCC diagnostic pop

// Every encoder has its row, at the index of its enumerator.
constexpr bool encoders_complete_and_in_order() {
    if (std::size(encoder_table) != static_cast<std::size_t>(Encoder::count)) return false;
    for (std::size_t i = 0; i < std::size(encoder_table); ++i)
        if (static_cast<std::size_t>(encoder_table[i].id) != i) return false;
    return true;
}
static_assert(encoders_complete_and_in_order(), "one row per Encoder, in the order of the enum");

// A constant an encoder takes from the class is one the class has.
constexpr bool class_has(int written, int constant) { return written != by_class || constant != unset; }

// Every instruction gives its encoder what it reads: the fields, stored by
// its hook, and the constants the encoder takes from the class.
constexpr bool instructions_fit_their_encoders() {
    for (const Instruction& row : instruction_set) {
        const EncoderSpec& encoder = encoder_table[static_cast<std::size_t>(row.encoder)];
        const Constants& has = row.constants;
        if (!class_has(encoder.writes.op_id, has.op_id) || !class_has(encoder.writes.op_code, has.op_code) ||
            !class_has(encoder.writes.loop_reg, has.loop_reg) || !class_has(encoder.writes.long_id, has.long_id))
            return false;
        for (const char* field : encoder.reads)
            if (stored_field(hook_spec(row.hook), field) < 0) return false;
    }
    return true;
}
static_assert(instructions_fit_their_encoders(),
              "an instruction lacks a field or a class constant that its encoder reads");

// ---- The object side: operands read through the instruction object --------

const cv::Str get_reg_id{"get_reg_id"};
const cv::Str get_real_value{"get_real_value"};
const cv::Str& get_event_id = attr::get_event_id;
const cv::Str get_cache_addr{"get_cache_addr"};
const cv::Str get_abi_addr{"get_abi_addr"};
const cv::Str& bytes_fmt_name = attr::bytes_fmt;
const cv::Str& abi_count_name = attr::abi_count;
const cv::Str constant_names[] = {cv::Str("op_id"), cv::Str("op_code"), cv::Str("loop_reg"), cv::Str("long_id")};

Num integer_result(PyObject* result, const char* what) {
    Num value;
    if (!Num::from_index(result, value))
        cv::type_error(std::string(what) + " must be an integer, not " + Py_TYPE(result)->tp_name);
    return value;
}

class ObjectOperands final : public Operands {
public:
    ObjectOperands(PyObject* self, const EncoderSpec& encoder) : Operands(encoder), self_(self) {}

    std::string prefix() const override { return ObjectSite(self_).prefix(); }
    Num reg(int field) override { return resolve(get_reg_id, field); }
    Num value(int field) override { return resolve(get_real_value, field); }
    Num event(int field) override { return resolve(get_event_id, field); }
    Num cache(int field) override { return resolve(get_cache_addr, field); }
    Num target(int field) override { return resolve(get_abi_addr, field); }
    Num integer(int field) override {
        py::object stored = cv::check(PyObject_GetAttrString(self_, encoder().reads[static_cast<std::size_t>(field)]));
        return integer_result(stored.ptr(), encoder().reads[static_cast<std::size_t>(field)]);
    }
    std::size_t padding() override {
        py::object format = cv::get_attr(self_, bytes_fmt_name);
        const Py_ssize_t letters = PyObject_Length(format.ptr());
        if (letters < 0) throw py::error_already_set();
        const Num count = integer_result(cv::get_attr(self_, abi_count_name).ptr(), "abi_count");
        if (!count.in_range(1, 1 << 20)) return 0;
        return static_cast<std::size_t>(letters) * static_cast<std::size_t>(count.small() - 1);  // in range
    }

private:
    Num class_constant(Constant which) override {
        const cv::Str& name = constant_names[static_cast<int>(which)];
        return integer_result(cv::get_attr(self_, name).ptr(), name.text());
    }

    Num resolve(const cv::Str& resolver, int field) {
        py::object stored = cv::check(PyObject_GetAttrString(self_, encoder().reads[static_cast<std::size_t>(field)]));
        py::object result = cv::check(PyObject_CallMethodOneArg(self_, resolver.get(), stored.ptr()));
        return integer_result(result.ptr(), resolver.text());
    }

    PyObject* self_;
};

template <Encoder E>
py::object raw_hook(PyObject* self, cv::Args& args) {
    args.none("_raw");
    const NumScope scope;
    const EncoderSpec& encoder = encoder_spec(E);
    ObjectOperands operands(self, encoder);
    Fields fields;
    encoder.build(operands, fields);
    py::object list = cv::check(PyList_New(static_cast<Py_ssize_t>(fields.size())));
    for (std::size_t i = 0; i < fields.size(); ++i)
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), fields[i].to_python().release().ptr());
    return list;
}

template <std::size_t... I>
std::array<cv::Member, sizeof...(I)> raw_members(std::index_sequence<I...>) {
    return {cv::method<&raw_hook<static_cast<Encoder>(I)>>("_raw")...};
}

}  // namespace

const EncoderSpec& encoder_spec(Encoder encoder) { return encoder_table[static_cast<std::size_t>(encoder)]; }

cv::Member raw_member(Encoder encoder) {
    static const auto members = raw_members(std::make_index_sequence<static_cast<std::size_t>(Encoder::count)>());
    return members[static_cast<std::size_t>(encoder)];
}

}  // namespace vorel::assembler
