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

// The values of a drive command list, for a record packed without making
// one; the reserved fields are 0.
struct DriveFields {
    std::uint64_t opcode = 0, reg_addr = 0, value = 0, index = 0, amp = 0, freq_word = 0, phase_word = 0;
};

// The 32 bytes of `fields` written to `out`; false, with nothing written,
// where a value does not fit its field (the command list's packing refuses
// it then, with its message).
bool write_drive_fields(const DriveFields& fields, char* out);

// The configuration values the native forms read, taken at once: working
// out a record natively runs no Python code, so nothing changes them in the
// meantime; refresh() after anything that may have (any record that took
// the ordinary route). A value is plain where it is a float or an exact int
// (envelope_step: an exact int of at most 2**52, so that integer quotients
// by it are Python's).
class PlainConfig {
public:
    struct Number {
        double value = 0.0;
        bool plain = false;
    };

    PlainConfig() { refresh(); }
    void refresh();

    Number rate;            // OUTSrate
    Number play_zero_step;  // samples
    Number envelope_step;   // bytes
};

// A record's fields worked out straight from the record, as its _pack_cmd
// would give them, where every value it reads is plain and fits; false where
// anything is not (the record's _pack_cmd then runs and refuses or converts
// it). Runs no Python code and sets no error of its own.
using DriveFieldsImpl = bool (*)(const RecordData& self, const PlainConfig& config, DriveFields& fields);

// The seconds of the record's overhead, as its overhead property gives them,
// under the same terms.
using OverheadImpl = bool (*)(const RecordData& self, const PlainConfig& config, double& seconds);

// A library drive record class's native forms, kept as its class's data in
// the record family: `fields` stands for `pack` (the class's own _pack_cmd)
// and `seconds` for `overhead` (its own overhead property; NULL where it
// keeps CRVCommand's, which is 0.0) while the class keeps them.
struct NativeForms {
    cv::MethodImpl pack;
    DriveFieldsImpl fields;
    cv::GetterImpl overhead = nullptr;
    OverheadImpl seconds = nullptr;
};

// `record` with `forms` as its class's data.
cv::RecordSpec with_native_forms(cv::RecordSpec record, const NativeForms& forms);

// The record's 32 bytes written to `out` through its class's native forms;
// false, with nothing written, where they do not apply or give up.
bool pack_natively(PyObject* self, const PlainConfig& config, char* out);
// Its overhead in seconds through them, or 0.0 where its class keeps
// CRVCommand's; false where neither applies.
bool overhead_natively(PyObject* self, const PlainConfig& config, double& seconds);

// Plain values, read without running Python code: a float (or float
// subclass, whose number PyFloat_AsDouble reads directly) or an exact int as
// a double; an exact int as int64. False for anything else and for NULL.
bool plain_double(PyObject* value, double& out);
bool plain_int(PyObject* value, std::int64_t& out);
// An exact int of 0 .. 2**63 - 1.
bool plain_uint(PyObject* value, std::uint64_t& out);

// The words frequency_word_of and phase_word_of give, where the record's
// class keeps the library's conversion and the field is a plain number.
bool plain_frequency_word_of(const RecordData& self, const DataName& field, const PlainConfig& config,
                             std::uint32_t& out);
bool plain_phase_word_of(const RecordData& self, const DataName& field, std::uint32_t& out);

// frame_idx * 4 + offset, for a plain frame_idx.
bool plain_frame_address(const RecordData& self, std::uint64_t offset, std::uint64_t& out);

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
// The same integer without the refusal: false where to_field raises.
bool fits_field(double x, Rounding rounding, std::int64_t lo, std::int64_t hi, std::int64_t& out);

// Phase-accumulator words: a finite value wraps modulo 2**32 (a negative
// frequency is the lower sideband, a phase of one turn is phase 0); NaN and
// infinities raise ValueError naming `field`.
std::uint32_t frequency_word(PyObject* freq, const FieldName& field);
std::uint32_t phase_word(PyObject* phase, const FieldName& field);
// The words of plain numbers at OUTSrate `rate`; false where the two above raise.
bool plain_frequency_word(double hz, double rate, std::uint32_t& out);
bool plain_phase_word(double phase, std::uint32_t& out);

}  // namespace command
