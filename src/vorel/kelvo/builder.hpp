// Shared declarations of the builder module: the command module's classes it
// builds on, interned names, record and tag helpers, the builder's own
// classes and the definition functions that module.cpp calls in order.
#pragma once

#include "classes.hpp"
#include "errors.hpp"
#include "pyref.hpp"

#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace builder {

inline constexpr const char* module_name = "corvane.compiler.kelvo";

// Field and attribute names.
namespace name {
inline const cv::Str tag{"tag"};
inline const cv::Str instruction{"instruction"};
inline const cv::Str freq_{"_freq"};
inline const cv::Str ins_{"_ins"};
inline const cv::Str content_{"_content"};
inline const cv::Str freq{"freq"};
inline const cv::Str content{"content"};
inline const cv::Str frame{"frame"};
inline const cv::Str envelope{"envelope"};
inline const cv::Str i_set{"i_set"};
inline const cv::Str f_set{"f_set"};
inline const cv::Str e_set{"e_set"};
inline const cv::Str symbol_set{"symbol_set"};
inline const cv::Str symbol_idx{"symbol_idx"};
inline const cv::Str is_first_trig{"is_first_trig"};
inline const cv::Str last_ins{"last_ins"};
inline const cv::Str if_stack{"if_stack"};
inline const cv::Str looping{"looping"};
inline const cv::Str channel{"channel"};
inline const cv::Str key_ins{"key_ins"};
inline const cv::Str else_block{"else_block"};
inline const cv::Str if_{"_if"};
inline const cv::Str times{"times"};
inline const cv::Str var{"var"};
inline const cv::Str target{"target"};
inline const cv::Str formula{"formula"};
inline const cv::Str generate_tag{"generate_tag"};
inline const cv::Str closing_tags{"_closing_tags"};
inline const cv::Str expansion_tags{"_expansion_tags"};
// Operations called on self, so a subclass's own versions take effect.
inline const cv::Str append_ins{"_append_ins"};
inline const cv::Str map_var{"_map_var"};
inline const cv::Str wait{"wait"};
inline const cv::Str end{"end"};
inline const cv::Str compile_{"_compile"};
inline const cv::Str compile{"compile"};
inline const cv::Str ins_frame{"ins_frame"};
inline const cv::Str ins_envelope{"ins_envelope"};
inline const cv::Str format{"format"};
}  // namespace name

// Keys of the command module's global_config.
namespace key {
inline const cv::Str play_zero_step{"play_zero_step"};
inline const cv::Str OUTSrate{"OUTSrate"};
inline const cv::Str capture_step{"capture_step"};
inline const cv::Str max_capture_width{"max_capture_width"};
inline const cv::Str envelope_cache{"envelope_cache"};
inline const cv::Str envelope_quant{"envelope_quant"};
inline const cv::Str envelope_dtype{"envelope_dtype"};
}  // namespace key

// What the module takes in when it loads.
struct Library {
    py::object numpy;
    py::object integer;    // numpy.integer
    py::object copy;       // copy.copy
    py::object json_dumps;
    py::object commands;   // corvane.compiler.command_assembler, whose global_config is read at each use
};
const Library& library();

// The module object, whose HAS_WAVEFORM and wf are read when they are used.
PyObject* module();

// The command module's classes the builder makes records of or derives from.
extern cv::ClassRef GenTagMixin;
extern cv::ClassRef CRVCommand;
extern cv::ClassRef QInsWait;
extern cv::ClassRef QInsWaitTrig;
extern cv::ClassRef QInsEnd;
extern cv::ClassRef QInsFrame;
extern cv::ClassRef QInsEnvelop;
extern cv::ClassRef QInsJumpWithJudge;
extern cv::ClassRef QInsJump;
extern cv::ClassRef QInsJumpWithReg;
extern cv::ClassRef QInsCapture;
extern cv::ClassRef QInsMov;
extern cv::ClassRef QInsIncPhase;
extern cv::ClassRef QInsPlayZero;
extern cv::ClassRef QInsPlayWave;
extern cv::ClassRef QInsResetF;

// The builder's classes.
extern cv::ClassRef QInsPlaceholder;
extern cv::ClassRef Wave;
extern cv::ClassRef Frame;
extern cv::ClassRef Envelope;
extern cv::ClassRef Signal;
extern cv::ClassRef InstructionQ;
extern cv::ClassRef InsChannel;
extern cv::ClassRef InsIF;
extern cv::ClassRef InsElse;
extern cv::ClassRef InsLoop;

// A keyword-name tuple made once, for calling a record class by keywords.
class Keys {
public:
    Keys(std::initializer_list<const char*> names) : names_(names) {}
    PyObject* get() const;
    std::size_t size() const { return names_.size(); }

private:
    std::vector<const char*> names_;
    mutable PyObject* tuple_ = nullptr;
};

// cls(**dict(zip(keys, values))): records are made by keyword, as a user's
// record class expects.
py::object make_record(PyObject* cls, const Keys& keys, std::initializer_list<PyObject*> values);

// A record holding only a tag: cls(tag=tag).
py::object tagged(PyObject* cls, PyObject* tag);

// self.generate_tag: one new tag from the command module's tag source.
py::object new_tag(PyObject* self);

// A record class of the library, copied natively by copy_record.
void register_native_copy(PyObject* cls);

// A shallow copy of a record: the same class, the same attribute objects.
py::object copy_record(PyObject* record);

// The text of type(obj), as str() of a class object writes it.
std::string type_text(PyObject* obj);

// self.name(*args), looked up on the object so overrides take effect.
py::object call(PyObject* self, const cv::Str& name, std::initializer_list<PyObject*> args = {});

// isinstance(obj, cls).
bool is_a(PyObject* obj, PyObject* cls);

// len(obj).
Py_ssize_t size_of(PyObject* obj);

// list.append(item) and list.extend(items) for a list and a list.
void append(PyObject* list, PyObject* item);
void extend(PyObject* list, PyObject* items);

// A new empty list / dict.
py::object new_list();
py::object new_dict();

// ---- checks of the values builder calls give their records ----------------

// Where a refusal points: the operation and its argument.
struct Argument {
    const char* operation;
    const char* name;
};

// What a refused value should have been. Most checks pass, so the text is
// made only for a refusal: a fixed text, or a function that writes it.
class Expected {
public:
    Expected(const char* text) : text_(text) {}
    Expected(const std::string& text) : text_(text.c_str()) {}
    template <typename Make, typename = std::enable_if_t<std::is_invocable_r_v<std::string, const Make&>>>
    Expected(const Make& make)
        : context_(&make), make_([](const void* context) { return (*static_cast<const Make*>(context))(); }) {}

    std::string text() const { return make_ != nullptr ? make_(context_) : std::string(text_); }

private:
    const char* text_ = nullptr;
    const void* context_ = nullptr;
    std::string (*make_)(const void*) = nullptr;
};

// The integer `value` (an int or any integer type, a bool only when
// `bool_ok`) as a Python int in lo..hi. Another number raises ValueError,
// anything else TypeError, each "operation: name should be an integer in
// lo..hi, not <value>".
py::object require_integer(const Argument& argument, PyObject* value, long long lo, long long hi, bool bool_ok);

// The float value of the real number `value`; not a real number: TypeError,
// NaN or an infinity: ValueError ("... should be <expected>, not <value>").
double require_real(const Argument& argument, PyObject* value, const Expected& expected);

// TypeError unless isinstance(value, cls).
void require_instance(const Argument& argument, PyObject* value, PyObject* cls, const Expected& expected);

// ValueError (TypeError) "operation: name should be <expected>, not <value>".
[[noreturn]] void refuse_value(const Argument& argument, const Expected& expected, PyObject* value);
[[noreturn]] void refuse_type(const Argument& argument, const Expected& expected, PyObject* value);

// A frequency of a frame or a play: any finite real number.
void require_frequency(const Argument& argument, PyObject* freq);

// Envelope content that the envelope definition can turn into samples
// (ValueError or TypeError otherwise).
void require_envelope_content(const Argument& argument, PyObject* content);

// The module's HAS_WAVEFORM, read when the call runs.
bool waveform_package_loaded();

// The command module's global_config[key], read at each call; a call that
// reads several entries takes the table once.
py::object config_table();
py::object config_entry(PyObject* table, const cv::Str& key);
double config_number(PyObject* table, const cv::Str& key);
py::object config_entry(const cv::Str& key);
double config_number(const cv::Str& key);

// The tags the records that compilation itself makes for `owner` take, in
// the order they are made: drawn once and kept on the owner under `kept`
// (one list for a queue's closing records, one for a block's expansion), so
// compiling an unchanged program again gives equal records.
class CompileTags {
public:
    CompileTags(PyObject* owner, const cv::Str& kept);
    py::object next();

private:
    PyObject* owner_;
    py::object pool_;
    Py_ssize_t used_ = 0;
};

// Members other files add to the queue class: compilation and the envelope
// generators.
std::vector<cv::Member> compile_members();
std::vector<cv::Member> envelope_members();
// The plain flattening of one queue's instruction list.
py::object plain_flatten(PyObject* self);
// The block-opening operations of the channel.
std::vector<cv::Member> block_opening_members();
// The channel's declarations, used by the blocks when they have no channel.
py::object declare_frame(PyObject* self, PyObject* freq, PyObject* idx);
py::object declare_envelope(PyObject* self, PyObject* content, PyObject* idx);
py::object map_variable(PyObject* self, PyObject* var);

// A class of this module, and binding it in the module under its name: define(module, ref, definition) makes the
// class, binds it and keeps it in `ref`.
cv::ClassSpec builder_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::Member> members,
                            const char* doc);
using cv::define;

// Definitions, in the order module.cpp runs them.
void bind_library_names(py::module_& module);
void take_in_command_module(py::module_& module);
void define_QInsPlaceholder(py::module_& module);
void define_waves(py::module_& module);  // Wave, Frame, Envelope, Signal
void define_InstructionQ(py::module_& module);
void define_InsChannel(py::module_& module);
void define_blocks(py::module_& module);  // InsIF, InsElse, InsLoop

}  // namespace builder
