// Field lists (`_raw`): for every encoder, the fields it reads and the
// function that resolves them into the integers of its instruction words.
//
// An encoder reads its operands through Operands, which resolves a stored
// operand by kind: natively for a line assembled by Abi.compile, or through
// the instruction object's own resolver methods and attributes, so that a
// class defined in Python that overrides one of them is honoured.
#pragma once

#include "classes.hpp"
#include "messages.hpp"
#include "fields.hpp"
#include "number.hpp"

#include <vector>

namespace vorel::assembler {

enum class Constant : std::uint8_t { op_id, op_code, loop_reg, long_id };

class Operands : public Site {
public:
    // The operand stored in the encoder's field `field`, resolved by kind.
    virtual Num reg(int field) = 0;
    virtual Num value(int field) = 0;
    virtual Num event(int field) = 0;
    virtual Num cache(int field) = 0;
    virtual Num target(int field) = 0;   // jump target
    virtual Num integer(int field) = 0;  // an integer the hook stored
    virtual Num constant(Constant which) = 0;
    // Zeros that extend a one-word field list to the whole instruction.
    virtual std::size_t padding() = 0;

    // A field value this encoding refuses: the packing form of the error.
    [[noreturn]] void refuse(const std::string& description) const { fail(*this, piece::packing(description)); }

protected:
    ~Operands() = default;
};

using FieldList = void (*)(Operands& in, Fields& out);

enum class Encoder : std::uint8_t {
    base, nop, stop, caps,
    mov, movi, dbg, swi, sw, lw, add, addi, not_,
    jal, jali, jr, j, blt, blti, jeq, jeqi, jj, jji, csei, jsw, lop, lopi, jmov,
    wtg, wit, witi, wnt, nlw, nsw, wjr, eclr, elw, cten, ctdis,
    clrpulse, ctrd, rdriedge, ctmov, ctsto, rdpulsecnt, slcpulsecntchnl, slctrigsrc,
    gtsi, gtg, cap, capi, capi16, pth, prot, fmsi, plyi, plyiddr, frst, drst,
    count
};

struct EncoderSpec {
    Encoder id;
    std::vector<const char*> reads;  // the hook fields it reads, by name
    FieldList build;
};

const EncoderSpec& encoder_spec(Encoder encoder);

// The `_raw` member of a class that defines `encoder`.
cv::Member raw_member(Encoder encoder);

}  // namespace vorel::assembler
