// InstructionQ: the append-only instruction list of one channel program,
// with its frame and envelope tables, the register map of its variables and
// the history that decides where waits are inserted implicitly.
#include "builder.hpp"

#include "compat.hpp"
#include "numerics.hpp"

#include <cmath>

namespace builder {

// Holds one channel program as Python attributes on the queue object and appends command records
// to it. An instruction operation checks its arguments, takes a fresh tag, builds a record with
// that tag as last field and passes it through _append_ins, which sets last_ins and adds to i_set;
// compile() later reads i_set together with f_set and e_set. The state is set up by __init__, so
// that has to run before any operation. Variable names become register numbers through symbol_set
// and symbol_idx, while last_ins and is_first_trig decide whether end and wait_for_trigger put a
// wait in front. Operations a subclass may replace are reached by name, or natively once the class
// is known to keep the original.
cv::ClassRef InstructionQ;

namespace {

// Registers are numbered 0 to 15; map_variable refuses an index as soon as it reaches this count.
constexpr long long register_count = 16;
constexpr long long register_max = 0xFFFFFFFF;  // a register value fills 32 bits

// Gives the caller a fresh list in every case, so later changes to the argument do not reach the
// queue. A missing argument and None both count as empty.
py::object items_or_empty(PyObject* self, PyObject* items, const char* argument) {
    if (items == nullptr || items == Py_None) return new_list();
    PyObject* list = PySequence_List(items);
    if (list != nullptr) return py::reinterpret_steal<py::object>(list);
    // Only a TypeError, the sign of a non-iterable, is reworded to name the class and the
    // argument. Another error raised while iterating passes on unchanged.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    PyErr_Clear();
    py::object cls = cv::check(PyType_GetName(Py_TYPE(self)));
    cv::type_error(cv::str_of(cls.ptr()) + ": " + argument + " should be an iterable (a list) or None, not " +
                   cv::repr_of(items));
}

const cv::Signature queue_init_params("InstructionQ.__init__", {"freqs", "envelopes"}, 0, false);

// Both arguments are turned into lists before any attribute is set, so a bad argument leaves the
// object untouched. The tables have to exist before the two loops, because the declarations they
// trigger run on this same object.
py::object queue_init(PyObject* self, cv::Args& args) {
    auto [freqs, envelopes] = args.bind_n<2>(queue_init_params);
    py::object freq_list = items_or_empty(self, freqs, "freqs");
    py::object envelope_list = items_or_empty(self, envelopes, "envelopes");
    cv::set_attr(self, name::i_set, new_list());
    cv::set_attr(self, name::f_set, new_dict());
    cv::set_attr(self, name::e_set, new_dict());
    cv::set_attr(self, name::symbol_set, new_dict());
    // One below the first register: map_variable adds 1 before use, so the first name gets
    // register 0.
    cv::set_attr(self, name::symbol_idx, cv::make_int(-1));
    cv::set_attr(self, name::is_first_trig, Py_True);
    cv::set_attr(self, name::last_ins, Py_None);
    // Both lists are this call's own copies, so nothing resizes them under the walk.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(freq_list.ptr()); ++i)
        call(self, name::ins_frame, {PyList_GET_ITEM(freq_list.ptr(), i)});
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(envelope_list.ptr()); ++i)
        call(self, name::ins_envelope, {PyList_GET_ITEM(envelope_list.ptr(), i)});
    return py::none();
}

py::object queue_enter(PyObject* self, cv::Args& args) {
    args.none("__enter__");
    return cv::borrow(self);
}

const cv::Signature queue_exit_params("__exit__", {"exc_type", "exc_val", "exc_tb"}, 3, false);

// Returning None, which is false to Python, lets an exception raised inside the with block
// propagate.
py::object queue_exit(PyObject*, cv::Args& args) {
    args.bind_n<3>(queue_exit_params);
    return py::none();
}

// Restarts the body and the register numbering, so the next new variable gets register 0 again.
// f_set and e_set are not touched: declared frames and envelopes stay and are compiled with the
// next body.
py::object queue_clear(PyObject* self, cv::Args& args) {
    args.none("clear");
    py::object entries = cv::get_attr(self, name::i_set);
    // Emptied in place rather than replaced, so other holders of the same list object see it empty
    // too.
    cv::check_status(PySequence_DelSlice(entries.ptr(), 0, PY_SSIZE_T_MAX));
    cv::set_attr(self, name::symbol_set, new_dict());
    cv::set_attr(self, name::symbol_idx, cv::make_int(-1));
    cv::set_attr(self, name::is_first_trig, Py_True);
    return py::none();
}

py::object queue_length(PyObject* self) {
    py::object entries = cv::get_attr(self, name::i_set);
    return cv::make_int(size_of(entries.ptr()));
}

const cv::Signature append_ins_params("_append_ins", {"cmd"}, 1, false);

void append_entry(PyObject* self, PyObject* cmd);

// The entry point that Python code and overriding subclasses use; append_new goes straight to
// append_entry when the class has not replaced it.
py::object append_ins(PyObject* self, cv::Args& args) {
    auto [cmd] = args.bind_n<1>(append_ins_params);
    append_entry(self, cmd);
    return py::none();
}

const cv::Signature map_var_params("_map_var", {"var"}, 1, false);

py::object map_var(PyObject* self, cv::Args& args) {
    auto [var] = args.bind_n<1>(map_var_params);
    return map_variable(self, var);
}

const cv::Signature refuse_frame_params("ins_frame", {"freq", "idx"}, 1, false);

// The arguments are bound before the refusal, so the signature stays the one an override is called
// with. A subclass that supports frames replaces this method.
py::object refuse_frame(PyObject*, cv::Args& args) {
    args.bind_n<2>(refuse_frame_params);
    cv::runtime_error("Cannot create a new frame in the branch");
}

const cv::Signature refuse_envelope_params("ins_envelope", {"envelope", "idx"}, 1, false);

// The envelope generators declare their pulse through ins_envelope by name, so on a class that
// keeps this version they end in this error as well.
py::object refuse_envelope(PyObject*, cv::Args& args) {
    args.bind_n<2>(refuse_envelope_params);
    cv::runtime_error("Cannot create a new envelope in the branch");
}

// The queue's own operations as its class defines them; an object whose
// class keeps one is served natively, any other through a call by name, so
// that an override takes effect.
PyObject* own_append_ins = nullptr;
PyObject* own_map_var = nullptr;

// Answers whether the type of self still has the queue's own version of an operation. The answer
// in kept is for a type and says nothing about which operation, so each operation needs its own
// KeptVersion; sharing one between two would let an override of the second be skipped.
bool keeps(PyObject* self, const cv::Str& operation, PyObject* own, cv::KeptVersion& kept) {
    PyTypeObject* type = Py_TYPE(self);
    if (kept.holds(type)) return true;
    // The lookup compares identity with the descriptor saved by define_InstructionQ. While that is
    // still null the answer is no, and the caller falls back to the call by name.
    if (own == nullptr || cv::type_lookup(type, operation.get()) != own) return false;  // borrowed, sets no error
    kept.keep(type);
    return true;
}

// Expects the object in last_ins and the one in the list to be the same, since end() tests
// last_ins instead of reading the list. A list, or a subclass of list, is appended to directly;
// any other container needs an append method.
void append_entry(PyObject* self, PyObject* cmd) {
    cv::set_attr(self, name::last_ins, cmd);
    py::object entries = cv::get_attr(self, name::i_set);
    if (PyList_Check(entries.ptr()))
        cv::check_status(PyList_Append(entries.ptr(), cmd));
    else
        cv::check(PyObject_CallMethod(entries.ptr(), "append", "O", cmd));
}

// Take a tag, make the record, append it through _append_ins, return it.
py::object append_new(PyObject* self, PyObject* cls, const Keys& keys, std::initializer_list<PyObject*> values) {
    constexpr std::size_t most = 8;
    // The keyword names hold one more entry than the values, for the tag. For a register move that
    // is 3 values against 4 names; a wait has 0 against 1. The upper limit keeps the fixed array
    // below from overflowing.
    if (values.size() + 1 != keys.size() || keys.size() > most)
        cv::runtime_error("append_new: keyword names and values differ in number");
    py::object tag = new_tag(self);
    // Borrowed pointers: the caller keeps the values alive until this function returns, and the
    // local tag keeps the last one.
    PyObject* all[most];
    std::size_t n = 0;
    for (PyObject* value : values) all[n++] = value;
    // The tag goes in last, so each Keys list passed here has to end with "tag"; otherwise the
    // values would land under the wrong names.
    all[n] = tag.ptr();
    // With 0 positional arguments every value is passed by keyword, matched to the names by
    // position alone.
    py::object record = cv::check(PyObject_Vectorcall(cls, all, 0, keys.get()));
    static cv::KeptVersion keeps_append;
    if (keeps(self, name::append_ins, own_append_ins, keeps_append))
        append_entry(self, record.ptr());
    else
        call(self, name::append_ins, {record.ptr()});
    return record;
}

py::object tag_of(PyObject* obj) { return cv::get_attr(obj, name::tag); }

// The tag of the Frame an operation names.
py::object frame_tag(const Argument& argument, PyObject* frame) {
    // Records refer to a frame by its tag and not by the object, so anything but a Frame is
    // refused before its tag is read.
    require_instance(argument, frame, Frame, "a Frame");
    return tag_of(frame);
}

// A reset kind, in any letter case.
void require_reset_kind(PyObject* flag) {
    static const char* expected = "one of 'all', 'single', 'phase' (any letter case)";
    const Argument argument{"ins_reset_frame", "flag"};
    if (!PyUnicode_Check(flag)) refuse_type(argument, expected, flag);
    // The lowered text serves the comparison only: "Phase" is accepted and ins_reset_frame stores
    // it in the record as "Phase".
    py::object lower = cv::check(PyObject_CallMethod(flag, "lower", nullptr));
    for (const char* kind : {"all", "single", "phase"})
        if (PyUnicode_CompareWithASCIIString(lower.ptr(), kind) == 0) return;
    refuse_value(argument, expected, flag);
}

// ---- the instruction operations -------------------------------------------

py::object wait(PyObject* self, cv::Args& args) {
    args.none("wait");
    static const Keys keys{"tag"};
    return append_new(self, QInsWait, keys, {});
}

py::object wait_for_trigger(PyObject* self, cv::Args& args) {
    args.none("wait_for_trigger");
    static const Keys keys{"tag"};
    py::object first = cv::get_attr(self, name::is_first_trig);
    // Two calls on a new queue therefore give trigger wait, wait, trigger wait. The wait goes
    // through a call by name, so an overridden wait is used here too.
    if (!cv::is_true(first.ptr())) call(self, name::wait);
    py::object record = append_new(self, QInsWaitTrig, keys, {});
    // Cleared only after the record is in, so a call that fails earlier still counts as not having
    // triggered. clear() sets it back to true.
    cv::set_attr(self, name::is_first_trig, Py_False);
    return record;
}

// A register value fills the record's unsigned 32-bit field. It is checked
// before the name is mapped, so a refused call hands out no register.
py::object move(PyObject* self, cv::Args& args, const cv::Signature& signature, const cv::Str& type) {
    // Shared by ins_variable and ins_add, which differ only in the kind stored in the record. A
    // name first seen by ins_add gets a register just as it would from ins_variable.
    auto [reg, value] = args.bind_n<2>(signature);
    static const Keys keys{"reg", "value", "type", "tag"};
    require_integer({signature.func, "value"}, value, 0, register_max, true);
    // The name is about to be a dictionary key. Hashing it here turns an unhashable one, such as a
    // list, into an error that names the argument; an error other than TypeError from a custom
    // hash passes on.
    if (PyObject_Hash(reg) == -1) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        refuse_type({signature.func, "reg"}, "a variable name (a str)", reg);
    }
    // One cache for both callers is enough, as they ask about the same operation, _map_var.
    static cv::KeptVersion keeps_map;
    py::object number = keeps(self, name::map_var, own_map_var, keeps_map) ? map_variable(self, reg)
                                                                            : call(self, name::map_var, {reg});
    return append_new(self, QInsMov, keys, {number.ptr(), value, type.get()});
}

const cv::Signature ins_variable_params("ins_variable", {"reg", "value"}, 2, false);

const cv::Str set_kind{"="};
const cv::Str add_kind{"+"};

py::object ins_variable(PyObject* self, cv::Args& args) { return move(self, args, ins_variable_params, set_kind); }

const cv::Signature ins_add_params("ins_add", {"reg", "value"}, 2, false);

py::object ins_add(PyObject* self, cv::Args& args) { return move(self, args, ins_add_params, add_kind); }

const cv::Signature ins_reset_frame_params("ins_reset_frame", {"flag", "frame"}, 2, false);

py::object ins_reset_frame(PyObject* self, cv::Args& args) {
    auto [flag, frame] = args.bind_n<2>(ins_reset_frame_params);
    static const Keys keys{"type", "frame", "tag"};
    require_reset_kind(flag);
    py::object tag = frame_tag({"ins_reset_frame", "frame"}, frame);
    return append_new(self, QInsResetF, keys, {flag, tag.ptr()});
}

const cv::Signature inc_phase_params("inc_phase", {"frame", "phase"}, 2, false);

py::object inc_phase(PyObject* self, cv::Args& args) {
    auto [frame, phase] = args.bind_n<2>(inc_phase_params);
    // The record's names put phase before frame, the reverse of the method's arguments; the values
    // passed below follow the record's order.
    static const Keys keys{"phase", "frame", "tag"};
    py::object tag = frame_tag({"inc_phase", "frame"}, frame);
    require_real({"inc_phase", "phase"}, phase, "a finite number of radians");
    return append_new(self, QInsIncPhase, keys, {phase, tag.ptr()});
}

// The tag of a signal's frame or envelope; a half the signal lacks is named.
py::object half_tag(PyObject* wave, const cv::Str& half, PyObject* cls, const char* argument, const char* expected) {
    py::object part = cv::get_attr(wave, half);
    // None is the mark of a missing half and gets its own message; any other object of the wrong
    // class is refused by the next check.
    if (part.ptr() == Py_None) cv::runtime_error(std::string("The parameter wave has no ") + half.text());
    require_instance({"play_wave", argument}, part.ptr(), cls, expected);
    return tag_of(part.ptr());
}

// The amplitude word is amp * 32768 truncated, an unsigned 16-bit field.
void require_amplitude(PyObject* amp) {
    static const char* expected = "a number from 0 up to (not including) 2";
    const Argument argument{"play_wave", "amp"};
    // An amplitude of 1 gives 32768. 1.99999 gives 65535.67, truncated to 65535 and accepted,
    // while 2 gives 65536 and is refused.
    const double word = std::trunc(require_real(argument, amp, expected) * 32768.0);
    // Written as a negated range so that a value that compares false with everything is refused
    // too.
    if (!(word >= 0.0 && word <= 65535.0)) refuse_value(argument, expected, amp);
}

// The silence units a width gives, as the record counts them: the nearest
// whole number of play_zero_step samples at OUTSrate, halves to even.
void require_silence(PyObject* width) {
    const Argument argument{"play_zero", "width"};
    const py::object config = config_table();
    const double rate = config_number(config.ptr(), key::OUTSrate);  // read first, as it always was
    // Length of one silence unit in seconds: samples per unit divided by samples per second.
    const double unit = cv::float_divide(config_number(config.ptr(), key::play_zero_step), rate);
    const auto expected = [unit] {
        return "a time of 0 to 4294967295 silence units of " + cv::float_text(unit) + " s";
    };
    // Only the rounded count is tested: a width worth 2.5 units counts as 2, one worth 3.5 as 4,
    // and one below half a unit as 0, which is accepted.
    const double units = std::nearbyint(cv::float_divide(require_real(argument, width, expected), unit));
    if (!(units >= 0.0 && units <= 4294967295.0)) refuse_value(argument, expected, width);
}

// A capture of at most the maximum capture width and of at most one probe
// record's 65535 capture steps, whose acquisition side starts no later than
// its length: the probe records then hold every count.
void require_capture(PyObject* width, PyObject* delay) {
    const py::object config = config_table();
    const double step = config_number(config.ptr(), key::capture_step);
    const double widest = config_number(config.ptr(), key::max_capture_width);
    const Argument width_argument{"capture", "width"};
    const auto widths = [widest] {
        return "a time from 0 to the maximum capture width " + cv::float_text(widest) + " s";
    };
    const double seconds = require_real(width_argument, width, widths);
    // The limit in seconds is tested before the one in steps, so a width beyond both is reported
    // against the maximum capture width.
    if (!(seconds >= 0.0 && seconds <= widest)) refuse_value(width_argument, widths, width);
    // The width in whole capture steps, halves to even; this rounded count is also the bound for
    // the delay below.
    const double length = std::nearbyint(cv::float_divide(seconds, step));
    if (length > 65535.0)
        refuse_value(width_argument, "at most 65535 capture steps of " + cv::float_text(step) + " s", width);
    // An omitted delay is recorded as 0 by capture(), which cannot exceed the length, so nothing
    // is left to test.
    if (delay == nullptr) return;
    const Argument delay_argument{"capture", "delay"};
    const auto delays = [length, step] {
        return "a time of at most the capture's " + std::to_string(static_cast<long long>(length)) +
               " capture steps of " + cv::float_text(step) + " s";
    };
    // The delay is rounded the same way as the width, so both are compared as whole steps. With a
    // length of 100 steps, a delay of 100.4 steps rounds to 100 and passes, while 101 is refused.
    const double steps = std::nearbyint(cv::float_divide(require_real(delay_argument, delay, delays), step));
    if (steps > length) refuse_value(delay_argument, delays, delay);
}

const cv::Signature play_wave_params("play_wave", {"wave", "amp", "freq", "phase"}, 1, false);

py::object play_wave(PyObject* self, cv::Args& args) {
    auto [wave, amp, freq, phase] = args.bind_n<4>(play_wave_params);
    if (!is_a(wave, Signal)) cv::runtime_error("The parameter wave should be Signal, not " + type_text(wave));
    static const Keys keys{"frame", "envelop", "amp", "attach_freq", "attach_phase", "tag"};
    // Defaults for the optional arguments: amplitude 1, attached frequency and phase 0. They are
    // named locals because append_new receives bare pointers, which have to stay valid until the
    // record is built.
    py::object one = cv::make_int(1), zero = cv::make_int(0);
    py::object frame = half_tag(wave, name::frame, Frame, "wave.frame", "a Frame");
    py::object envelope = half_tag(wave, name::envelope, Envelope, "wave.envelope", "an Envelope");
    // An omitted argument arrives as null, so only values the caller gave are checked.
    if (amp) require_amplitude(amp);
    if (freq) require_real({"play_wave", "freq"}, freq, "a finite frequency in Hz");
    if (phase) require_real({"play_wave", "phase"}, phase, "a finite number of radians");
    return append_new(self, QInsPlayWave, keys,
                      {frame.ptr(), envelope.ptr(), amp ? amp : one.ptr(), freq ? freq : zero.ptr(),
                       phase ? phase : zero.ptr()});
}

const cv::Signature play_zero_params("play_zero", {"width"}, 1, false);

py::object play_zero(PyObject* self, cv::Args& args) {
    auto [width] = args.bind_n<1>(play_zero_params);
    static const Keys keys{"width", "tag"};
    // The check converts to units only to test the range; the record keeps the width in seconds as
    // it was given.
    require_silence(width);
    return append_new(self, QInsPlayZero, keys, {width});
}

py::object end(PyObject* self, cv::Args& args) {
    args.none("end");
    static const Keys keys{"tag"};
    py::object last = cv::get_attr(self, name::last_ins);
    // On a new queue last_ins is None, which is not a wait, so end() there appends a wait and then
    // the end. After an explicit wait() it adds the end alone.
    if (!is_a(last.ptr(), QInsWait)) call(self, name::wait);
    return append_new(self, QInsEnd, keys, {});
}

const cv::Signature capture_params("capture", {"width", "delay"}, 1, false);

py::object capture(PyObject* self, cv::Args& args) {
    auto [width, delay] = args.bind_n<2>(capture_params);
    static const Keys keys{"width", "probe_delay", "tag"};
    py::object zero = cv::make_int(0);
    // Checked before append_new, so a refused capture takes no tag and leaves the program
    // unchanged.
    require_capture(width, delay);
    return append_new(self, QInsCapture, keys, {width, delay ? delay : zero.ptr()});
}

}  // namespace

// symbol_set[var], handing out the next register to a new name; the
// seventeenth name is refused (symbol_idx still moves on, as every later
// new name is refused too until clear()).
py::object map_variable(PyObject* self, PyObject* var) {
    // A known name returns its stored register without touching symbol_idx: the names a, b, a give
    // 0, 1, 0.
    py::object table = cv::get_attr(self, name::symbol_set);
    // The exact type is required because a dict subclass may define its own item lookup, which the
    // direct read would bypass; such a table takes the other branch.
    if (PyDict_CheckExact(table.ptr())) {  // a plain dict's item read from the dict itself
        PyObject* known = PyDict_GetItemWithError(table.ptr(), var);  // borrowed
        if (known != nullptr) return cv::borrow(known);
        // A null result means either an absent key or a failed lookup, and only the pending error
        // tells them apart.
        if (PyErr_Occurred()) throw py::error_already_set();
    } else {
        PyObject* known = PyObject_GetItem(table.ptr(), var);
        if (known != nullptr) return py::reinterpret_steal<py::object>(known);
        // KeyError is the normal answer for a new name and is cleared; anything else is a real
        // failure of the table.
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
        PyErr_Clear();
    }
    py::object last = cv::get_attr(self, name::symbol_idx);
    py::object next = cv::add(last.ptr(), cv::make_int(1).ptr());
    cv::set_attr(self, name::symbol_idx, next);
    py::object limit = cv::make_int(register_count);
    // The sixteenth name gets register 15 and passes; the next would be 16 and stops here, before
    // the table is written, so a refused name never appears in symbol_set.
    if (cv::check_status(PyObject_RichCompareBool(next.ptr(), limit.ptr(), Py_GE)))
        cv::runtime_error("Up to 16 variables can be configured");
    cv::check_status(PyObject_SetItem(table.ptr(), var, next.ptr()));
    return next;
}

// Needs GenTagMixin already bound, as it is the base class, so the command module has to be taken
// in first.
void define_InstructionQ(py::module_& module) {
    std::vector<cv::Member> members = {
        cv::method<queue_init, queue_init_params>("__init__"),
        cv::method<queue_enter>("__enter__", "Enter the queue's scope: yields the queue itself."),
        cv::method<queue_exit, queue_exit_params>("__exit__", "Leave the queue's scope; errors raised inside pass on."),
        cv::method<queue_clear>("clear", "Empty the program body, the register map and the first-trigger state."),
        cv::readonly<queue_length>("length", "The number of entries; a block counts as one."),
        cv::method<append_ins, append_ins_params>("_append_ins", "Append an entry and remember it as last_ins."),
        cv::method<map_var, map_var_params>("_map_var",
                                            "The register of a variable name, handing out the next one to a new name."),
        cv::method<refuse_frame, refuse_frame_params>("ins_frame",
                                                      "Refused on a plain queue: frames are declared on a channel."),
        cv::method<refuse_envelope, refuse_envelope_params>(
            "ins_envelope", "Refused on a plain queue: envelopes are declared on a channel."),
        cv::method<wait_for_trigger>("wait_for_trigger",
                                     "Append a trigger wait (after a wait, unless it is the first)."),
        cv::method<ins_variable, ins_variable_params>("ins_variable",
                                                      "Append register := value for the variable `reg`."),
        cv::method<ins_add, ins_add_params>("ins_add", "Append register += value for the variable `reg`."),
        cv::method<ins_reset_frame, ins_reset_frame_params>(
            "ins_reset_frame", "Append a reset (\"all\", \"single\" or \"phase\") of `frame`."),
        cv::method<inc_phase, inc_phase_params>("inc_phase", "Append a phase increment of `phase` radians on `frame`."),
        cv::method<play_wave, play_wave_params>(
            "play_wave", "Append a play of the Signal `wave` with amplitude and attached frequency and phase."),
        cv::method<play_zero, play_zero_params>("play_zero", "Append `width` seconds of silence."),
        cv::method<wait>("wait", "Append a wait until the channel's output is done."),
        cv::method<end>("end", "Append the end of the program (after a wait, unless the last entry is one)."),
        cv::method<capture, capture_params>(
            "capture", "Append a capture of `width` seconds, `delay` seconds late on the probe side."),
    };
    // The compile and envelope methods are defined elsewhere but belong to the same class, so they
    // are added before the member list is moved into the class definition.
    for (cv::Member& member : compile_members()) members.push_back(member);
    for (cv::Member& member : envelope_members()) members.push_back(member);
    define(module, InstructionQ,
              builder_class("InstructionQ", {GenTagMixin}, std::move(members),
                            "The instruction list of one channel program: each operation appends one command "
                            "record and returns it."));
    // Read back from the finished class, since the descriptors exist only once it is created.
    // keeps() compares against these two pointers to choose the native path.
    own_append_ins = cv::type_lookup(InstructionQ.type(), name::append_ins.get());
    own_map_var = cv::type_lookup(InstructionQ.type(), name::map_var.get());
}

}  // namespace builder
