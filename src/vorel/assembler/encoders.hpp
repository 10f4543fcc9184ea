// Field lists (`_raw`): for every encoder, the fields it reads, the
// constants it writes (its opcode first) and the function that resolves its
// operands into the integers of its instruction words.
//
// An encoder reads its operands through Operands, which resolves a stored
// operand by kind: natively for a line assembled by Abi.compile, or through
// the instruction object's own resolver methods and attributes, so that a
// class defined in Python that overrides one of them is honoured.
#pragma once

#include "classes.hpp"
#include "fields.hpp"
#include "hooks.hpp"
#include "instruction_set.hpp"
#include "messages.hpp"
#include "number.hpp"
#include "short_list.hpp"

#include <string>

namespace vorel::assembler {

enum class Constant : std::uint8_t { op_id, op_code, loop_reg, long_id };

// In an encoder's row, a constant it writes that is the instruction class's
// own (read per class, so that a subclass setting it is honoured) rather
// than a value fixed by the encoding.
inline constexpr int by_class = -2;

class Operands;
using FieldList = void (*)(Operands& in, Fields& out);

struct EncoderSpec {
    Encoder id;
    Constants writes;  // per constant: a fixed value, by_class, or unset
    FieldList build;
    ShortList<const char*, max_operands> reads;  // the hook fields it reads, by name
};

class Operands : public Site {
public:
    explicit Operands(const EncoderSpec& encoder) : encoder_(encoder) {}

    // The operand stored in the encoder's field `field`, resolved by kind.
    virtual Num reg(int field) = 0;
    virtual Num value(int field) = 0;
    virtual Num event(int field) = 0;
    virtual Num cache(int field) = 0;
    virtual Num target(int field) = 0;   // jump target
    virtual Num integer(int field) = 0;  // an integer the hook stored
    // Zeros that extend a one-word field list to the whole instruction.
    virtual std::size_t padding() = 0;

    // A constant the encoding writes, as the encoder's row gives it.
    Num constant(Constant which) {
        const int fixed = encoder_.writes.*written[static_cast<std::size_t>(which)];
        return fixed >= 0 ? Num(fixed) : class_constant(which);
    }
    Num opcode() { return constant(Constant::op_id); }

    // A field value this encoding refuses: the packing form of the error.
    [[noreturn]] void refuse(const std::string& description) const { fail(*this, piece::packing(description)); }

protected:
    ~Operands() = default;
    // The instruction class's own constant.
    virtual Num class_constant(Constant which) = 0;
    const EncoderSpec& encoder() const { return encoder_; }

private:
    // The field of Constants for each Constant, in the enum's order.
    static constexpr int Constants::* written[] = {&Constants::op_id, &Constants::op_code, &Constants::loop_reg,
                                                    &Constants::long_id};

    const EncoderSpec& encoder_;
};

const EncoderSpec& encoder_spec(Encoder encoder);

// The `_raw` member of a class that defines `encoder`.
cv::Member raw_member(Encoder encoder);

}  // namespace vorel::assembler
