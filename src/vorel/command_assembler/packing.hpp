// Byte layouts of the command memories and the conversions of record values
// into their fields.
//
// DriveCommandRecord, 32 bytes little-endian, no gaps ("=BBIIHHHIIBBBBBBBB"):
//   opcode u8, reg_addr u8, value u32, index u32, amp u16, two reserved u16,
//   attach_freq_word u32, attach_phase_word u32, eight reserved u8.
// A drive record's command list holds the first nine; the eight reserved
// bytes are always 0.
//
// ProbeCommandRecord, 16 bytes: the eight values of a probe command list in
// reverse order, each an unsigned 16-bit little-endian integer.
//
// A value that does not fit its field is refused, never wrapped or cut: a
// command-list value with struct.error (the packing error), a float that must
// become an integer field with ValueError naming the field and the value.
#pragma once

#include "command.hpp"

#include <cstdint>
#include <string>

namespace command {

// list2bytes of the two layouts; `cmd` must be a plain list.
py::object pack_drive(PyObject* cmd);
py::object pack_probe(PyObject* cmd);

// The bytes of pack_drive written to `out` (32 bytes) instead.
inline constexpr std::size_t drive_record_size = 32;
void pack_drive_into(PyObject* cmd, char* out);

// A value's name in a message: a plain name ("freq") or a record's field
// ("QInsPlayZero.width"). Packing runs for every record and refuses few, so
// the text is made only for a message.
class FieldName {
public:
    FieldName(const char* name) : name_(name) {}
    FieldName(PyObject* record, const char* field) : record_(record), name_(field) {}

    std::string text() const { return record_ != nullptr ? class_name(record_) + "." + name_ : std::string(name_); }

private:
    PyObject* record_ = nullptr;
    const char* name_;
};

// How a float becomes an integer field.
enum class Rounding { nearest_even, toward_zero };

// The integer that `x` (the value of `field`, shown as `shown`) becomes in a
// field of range lo..hi. NaN, infinities and results outside the range raise
// ValueError naming the field, the value and what it came to (`what`).
std::int64_t to_field(double x, Rounding rounding, std::int64_t lo, std::int64_t hi, const FieldName& field,
                      PyObject* shown, const char* what);

// Phase-accumulator words: a finite value wraps modulo 2**32 (a negative
// frequency is the lower sideband, a phase of one turn is phase 0); NaN and
// infinities raise ValueError naming `field`.
std::uint32_t frequency_word(PyObject* freq, const FieldName& field);
std::uint32_t phase_word(PyObject* phase, const FieldName& field);

}  // namespace command
