// One record of facts per IR class, written in its family file and read by
// every stage: which library classes it is (its timing categories among
// them), the machine state it reads and changes, whether its text reads an
// address, its mnemonic and word count, and where a run of overlapping
// instructions may place it.
//
// A library class passes its record to define(); the fields it does not give
// take their safe values (its text may read an address, its mnemonic is not
// fixed, it is placed where it is done). Only the state use has no safe
// value that keeps the order of a run as the class needs it, so a class that
// can be a member of an overlap run and gives none is refused when the
// module loads.
//
// An object of any other class (a user's subclass) has the kinds of the
// library classes it derives from, as isinstance answers, and only the safe
// values otherwise: it may override any operation.
#pragma once

#include "catalogue.hpp"
#include "classes.hpp"

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace ir {

// The operations every IR class provides natively; pipeline stages dispatch
// through these for library classes (ir.hpp's family() and own_operation).
enum Slot : std::size_t { pack_cmd, check_attr, overhead, wait_time, mapping_target, duration, text, slot_count };

// Machine state an instruction reads or changes, as bits: the general
// registers by number (bits 0 to 31; an instruction whose register is not a
// small number counts as using every one), then the other kinds of state.
using StateSet = std::uint64_t;
namespace state {
inline constexpr StateSet registers = 0xFFFFFFFFull;
inline constexpr StateSet frames = 1ull << 32;
inline constexpr StateSet events = 1ull << 33;
inline constexpr StateSet counters = 1ull << 34;
inline constexpr StateSet ddr = 1ull << 35;
inline constexpr StateSet feedback = 1ull << 36;
inline constexpr StateSet jump_register = 1ull << 37;
inline constexpr StateSet debug = 1ull << 38;
inline constexpr StateSet everything = ~0ull;
}  // namespace state

// What one library class reads and changes. `reg` names the field holding
// the one register it uses, if any, with whether it reads or changes it.
struct StateUse {
    StateSet reads = 0;
    StateSet changes = 0;
    const cv::Str* reg = nullptr;
    bool reads_reg = false;
    bool changes_reg = false;
};

// The library classes a class derives from (itself included), one bit per kind.
using Kinds = std::bitset<kind_count>;

struct ClassFacts {
    // ---- Given in the family file ----
    // Needed of every class that can be a member of an overlap run; empty:
    // it may use any state.
    std::optional<StateUse> state{};
    // Whether its text may name a program address (a jump target), so that
    // it is known only once the addresses are.
    bool reads_address = true;
    // The mnemonic every text of the class begins with; NULL where it varies.
    const char* mnemonic = nullptr;
    // A register statement or frame step: it changes only what the next
    // timed instruction reads as it issues, so it may run earlier in the time
    // before it than where it is done.
    bool runs_early = false;

    // ---- Worked out as the class is created ----
    Kinds kinds{};
    // Program words of its text, from the assembler's table; -1 where the
    // mnemonic is not fixed.
    int words = -1;
    // The C++ member behind each operation as the class was created (NULL
    // where that is not one of the library's): the facts above hold while
    // the operations are these.
    std::array<const cv::Member*, slot_count> operations{};
    // Its __str__, _pack_cmd and _check_attr are all methods of ours, which
    // own_text_of calls directly.
    bool native_text = false;

    bool is(Kind kind) const { return kinds.test(static_cast<std::size_t>(kind)); }
    // A member of an overlap run that the timing rule may reorder: an
    // overlapping instruction that neither waits for its own half-period
    // (HalfPreIR) nor closes a branch (IRJumpInside).
    bool run_member() const { return is(Kind::OverlapIR) && !is(Kind::HalfPreIR) && !is(Kind::IRJumpInside); }
};

// The family's record holder (ir.hpp's family()).
extern cv::Family* const ir_family;

// The facts of an object whose class is not exactly a library class.
const ClassFacts* derived_facts(PyObject* obj);

// The facts of type(obj): its own record when that is exactly a library
// class, else the kinds of its library bases with the safe values; NULL for
// an object that is no IR instruction. Every stage asks this of nearly every
// object it meets, several times, so the library's case is found inline.
inline const ClassFacts* facts_of(PyObject* obj) {
    const cv::ClassRecord* record = ir_family->exact(obj);
    if (record != nullptr && record->data != nullptr) [[likely]]
        return static_cast<const ClassFacts*>(record->data);
    return derived_facts(obj);
}
// facts_of() of items read one after another, with the record of the last
// library class met kept: a library class's record is fixed, where the facts
// of a user's class follow its bases and abc registrations.
class FactsReader {
public:
    const ClassFacts* operator()(PyObject* item) {
        if (Py_TYPE(item) == type_) return record_;
        const cv::ClassRecord* record = ir_family->exact(item);
        if (record == nullptr || record->data == nullptr) return derived_facts(item);
        type_ = Py_TYPE(item);
        record_ = static_cast<const ClassFacts*>(record->data);
        return record_;
    }
    // The kinds of `item`: none for an object that is no IR instruction.
    Kinds kinds(PyObject* item) {
        const ClassFacts* facts = (*this)(item);
        return facts != nullptr ? facts->kinds : Kinds();
    }

private:
    PyTypeObject* type_ = nullptr;
    const ClassFacts* record_ = nullptr;
};

// Exactly a library class whose wait_time and overhead are still the ones
// it was created with: reading them runs no code of the user's.
inline bool plain_library_item(PyObject* item) {
    const cv::ClassRecord* record = ir_family->exact(item);
    if (record == nullptr || record->data == nullptr) return false;
    const auto& made = static_cast<const ClassFacts*>(record->data)->operations;
    return record->slots[Slot::wait_time] == made[Slot::wait_time] &&
           record->slots[Slot::overhead] == made[Slot::overhead];
}

// The record of the library class of `kind` itself.
const ClassFacts& facts_of(Kind kind);

// The record of type(obj) when its text is the library's own: that class is
// exactly a library class and keeps its __str__, _pack_cmd and _check_attr.
// NULL for any other object, whose text may be anything its class makes.
const ClassFacts* own_text(PyObject* obj);

// isinstance(obj, <the library class of `kind`>).
inline bool is_a(PyObject* obj, Kind kind) {
    const ClassFacts* facts = facts_of(obj);
    return facts != nullptr && facts->is(kind);
}

}  // namespace ir
