// Shared declarations of the command module: the record family, interned
// names, the configuration readers, the classes later files build on, and the
// definition functions that module.cpp calls in order.
#pragma once

#include "classes.hpp"
#include "numerics.hpp"
#include "pyref.hpp"
#include "records.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace command {

inline constexpr const char* module_name = "corvane.compiler.command_assembler";

// The operations the byte forms dispatch through; natively for library
// classes, by attribute lookup for classes derived in Python.
enum Slot : std::size_t { check_attr, pack_cmd, overhead };
cv::Family& family();

// The name of a data field of records (their fields and the attributes the
// assembler gives them), kept in a list of every such name when it is made,
// so that whether a class defines any of them can be known at once.
class DataName : public cv::Str {
public:
    explicit DataName(const char* text);
};
const std::vector<const DataName*>& data_names();

// Field and attribute names.
namespace field {
inline const DataName tag{"tag"};
inline const DataName envelop{"envelop"};
inline const DataName envelop_slice{"envelop_slice"};
inline const DataName freq{"freq"};
inline const DataName frame{"frame"};
inline const DataName frame_idx{"frame_idx"};
inline const DataName type{"type"};
inline const DataName type2head{"type2head"};
inline const DataName reg{"reg"};
inline const DataName value{"value"};
inline const DataName phase{"phase"};
inline const DataName target{"target"};
inline const DataName ins_idx{"ins_idx"};
inline const DataName mask{"mask"};
inline const DataName amp{"amp"};
inline const DataName attach_freq{"attach_freq"};
inline const DataName attach_phase{"attach_phase"};
inline const DataName width{"width"};
inline const DataName probe_delay{"probe_delay"};
inline const DataName delay{"delay"};
inline const DataName ch_flag{"ch_flag"};
inline const DataName start{"start"};
inline const DataName stop{"stop"};
}  // namespace field

// Keys of global_config.
namespace key {
inline const cv::Str play_zero_step{"play_zero_step"};
inline const cv::Str OUTSrate{"OUTSrate"};
inline const cv::Str capture_step{"capture_step"};
inline const cv::Str max_capture_width{"max_capture_width"};
inline const cv::Str envelope_dtype{"envelope_dtype"};
inline const cv::Str envelope_step{"envelope_step"};
inline const cv::Str envelope_quant{"envelope_quant"};
inline const cv::Str envelope_cache{"envelope_cache"};
inline const cv::Str envelope_head{"envelope_head"};
}  // namespace key

// The module's standard-library objects, bound at load.
struct Library {
    py::object numpy;
    py::object uint32;        // numpy.uint32
    py::object ndarray;       // numpy.ndarray
    py::object struct_error;  // struct.error: what a field that cannot be packed raises
    py::object int16;         // numpy.int16, the envelope memory's sample type
    py::object int16_dtype;   // numpy.dtype(numpy.int16), one object numpy keeps
};
const Library& library();

// The bytes of an exact numpy array of native 16-bit integers in one block
// (what numpy.ascontiguousarray(array, numpy.int16).tobytes() gives), or an
// empty object for any other object.
py::object plain_int16_bytes(PyObject* array);

// The module object itself, whose global_config, HAS_WAVEFORM and wf are
// read when they are used, so rebinding them takes effect.
PyObject* module();

// global_config[name], read at every use.
py::object config(const cv::Str& name);
double config_double(const cv::Str& name);
// The entry where global_config is a plain dict of the module that holds
// `name`, borrowed; NULL (no error) where only config() can tell.
PyObject* plain_config(const cv::Str& name);

// obj.<name> where it can be read without running Python code: the instance
// dict's entry, borrowed, when obj's class keeps generic attribute lookup
// and has no attribute of the name. NULL with `known` true where obj lacks
// it; NULL with `known` false where only ordinary lookup can tell.
PyObject* dict_field(PyObject* obj, const cv::Str& name, bool& known);

// obj.<name> by ordinary lookup, or an empty object where it has none (no
// AttributeError is made).
py::object looked_up(PyObject* obj, const cv::Str& name);

// The data fields of one record read that way, its instance dict fetched
// once. Whether its class defines none of the data names is known per
// version of the class, so a read is one dict lookup.
class RecordData {
public:
    explicit RecordData(PyObject* obj);

    PyObject* get(const DataName& name, bool& known) const;
    // NULL both where the record lacks the field and where it cannot tell.
    PyObject* get(const DataName& name) const {
        bool known = false;
        return get(name, known);
    }
    // obj.<name> as optional_attr gives it: the field, or an empty object
    // where the record lacks it, by ordinary lookup where only that can tell.
    py::object optional(const DataName& name) const;
    PyObject* object() const { return obj_; }

private:
    PyObject* obj_;
    // Held, so that Python code a lookup runs (a key's __eq__) cannot free
    // it under the reads; empty: only ordinary lookup can tell.
    py::object dict_;
};

// The module's classes, for the files that build on them, raise them or
// make records of them.
extern cv::ClassRef AssemblyError;
extern cv::ClassRef GenTagMixin;
extern cv::ClassRef CRVCommand;
extern cv::ClassRef QNumber;
extern cv::ClassRef QInsEnvelop;
extern cv::ClassRef QInsFrame;
extern cv::ClassRef QInsResetF;
extern cv::ClassRef QInsMov;
extern cv::ClassRef QInsWaitTrig;
extern cv::ClassRef QInsIncPhase;
extern cv::ClassRef QInsWait;
extern cv::ClassRef QInsJump;
extern cv::ClassRef QInsJumpWithReg;
extern cv::ClassRef QInsJumpWithJudge;
extern cv::ClassRef QInsEnd;
extern cv::ClassRef QInsPlayWave;
extern cv::ClassRef QInsPlayZero;
extern cv::ClassRef ProbeCommand;    // _ProbeCommand
extern cv::ClassRef QInsPWaitTrig;   // _QInsPWaitTrig
extern cv::ClassRef QInsPTrigDelay;  // _QInsPTrigDelay
extern cv::ClassRef QInsPJump;       // _QInsPJump
extern cv::ClassRef QInsCapture;
extern cv::ClassRef Assembler;

[[noreturn]] void raise_assembly_error(const std::string& message);

// A record class of the module: module name and owner type filled in. A
// class with no base is the root of its family; the others take the
// descriptors' owner from their first base.
cv::RecordSpec record_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::RecordField> fields,
                            std::vector<cv::Member> members, const char* doc);

// define(module, ref, definition): make the record class, bind it in the module under its name, keep it in `ref`.
using cv::define;

// The byte form of a drive or probe record: _check_attr(), _pack_cmd(),
// then the record's own list2bytes of the command list.
py::object packed_bytes(PyObject* self);

// The same bytes appended to `out`, without a bytes object, where the
// record's class keeps the drive records' byte form and list2bytes; false,
// with nothing appended, where it does not. Worked out natively where the
// class's native forms apply (packing.hpp); `config` is refreshed after a
// record that took the ordinary route.
class PlainConfig;
bool append_drive_bytes(PyObject* self, PlainConfig& config, std::string& out);

// self.list2bytes(cmd), self.frequency_normalization32(self.<field>) and
// self.phase_normalization32(self.<field>): looked up on the record, so a
// class may replace them, and run natively while it keeps the library's.
// Errors of the native conversions name the record field.
py::object list2bytes_of(PyObject* self, PyObject* cmd);
py::object frequency_word_of(PyObject* self, const cv::Str& field);
py::object phase_word_of(PyObject* self, const cv::Str& field);

// CRVCommand's overhead: 0.0 seconds.
py::object no_overhead(PyObject* self);

// The probe layout's list2bytes, shared by the probe records and the capture.
cv::Member probe_list2bytes_member();

// The sides of a probe channel a probe record acts on: a new table
// {"all": 3, "ad": 2, "da": 1} for the record's ch_flag, and a lookup in it.
py::object channel_flags();
py::object channel_flag(PyObject* self, const char* side);

// The record's class name, for messages.
std::string class_name(PyObject* record);

// A drive command list: [opcode, reg_addr, value, index, amp, 0, 0,
// attach_freq_word, attach_phase_word]; a NULL value stands for 0.
py::object drive_cmd(long long opcode, PyObject* reg_addr = nullptr, PyObject* value = nullptr,
                     PyObject* index = nullptr, PyObject* amp = nullptr, PyObject* freq_word = nullptr,
                     PyObject* phase_word = nullptr);

// frame_idx * 4 + offset: the address of the record's frame.
py::object frame_address(PyObject* self, long long offset);

// A new list of Python ints.
py::object int_list(std::initializer_list<long long> values);

// Definitions, in the order module.cpp runs them.
void bind_library_names(py::module_& module);
void bind_exports(py::module_& module);
void define_AssemblyError(py::module_& module);
void define_GenTagMixin(py::module_& module);
void define_config(py::module_& module);
void define_CRVCommand(py::module_& module);
void define_QNumber(py::module_& module);
void define_QInsEnvelop(py::module_& module);
void define_frame_records(py::module_& module);     // QInsFrame, QInsResetF
void define_QInsMov(py::module_& module);
void define_QInsWaitTrig(py::module_& module);
void define_QInsIncPhase(py::module_& module);
void define_QInsWait(py::module_& module);
void define_jumps(py::module_& module);             // QInsJump, QInsJumpWithReg, QInsJumpWithJudge
void define_QInsEnd(py::module_& module);
void define_playback(py::module_& module);          // QInsPlayWave, QInsPlayZero
void define_probe_records(py::module_& module);     // _ProbeCommand, _QInsPWaitTrig, _QInsPTrigDelay, _QInsPJump
void define_QInsCapture(py::module_& module);
namespace assembler {
void define_Assembler(py::module_& module);
}
using assembler::define_Assembler;

}  // namespace command
