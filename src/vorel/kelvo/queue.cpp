// InstructionQ: the append-only instruction list of one channel program,
// with its frame and envelope tables, the register map of its variables and
// the history that decides where waits are inserted implicitly.
#include "builder.hpp"

#include "numerics.hpp"

namespace builder {

cv::ClassRef InstructionQ;

namespace {

constexpr long long register_count = 16;

py::object items_or_empty(PyObject* items) {
    if (items == nullptr || items == Py_None) return new_list();
    return cv::check(PySequence_List(items));
}

py::object queue_init(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("InstructionQ.__init__", {"freqs", "envelopes"}, 0, false);
    auto [freqs, envelopes] = args.bind_n<2>(signature);
    py::object freq_list = items_or_empty(freqs);
    py::object envelope_list = items_or_empty(envelopes);
    cv::set_attr(self, name::i_set, new_list());
    cv::set_attr(self, name::f_set, new_dict());
    cv::set_attr(self, name::e_set, new_dict());
    cv::set_attr(self, name::symbol_set, new_dict());
    cv::set_attr(self, name::symbol_idx, cv::make_int(-1));
    cv::set_attr(self, name::is_first_trig, Py_True);
    cv::set_attr(self, name::last_ins, Py_None);
    for (py::handle freq : py::reinterpret_borrow<py::list>(freq_list)) call(self, name::ins_frame, {freq.ptr()});
    for (py::handle envelope : py::reinterpret_borrow<py::list>(envelope_list))
        call(self, name::ins_envelope, {envelope.ptr()});
    return py::none();
}

py::object queue_enter(PyObject* self, cv::Args& args) {
    args.none("__enter__");
    return cv::borrow(self);
}

py::object queue_exit(PyObject*, cv::Args& args) {
    static const cv::Signature signature("__exit__", {"exc_type", "exc_val", "exc_tb"}, 3, false);
    args.bind_n<3>(signature);
    return py::none();
}

py::object queue_clear(PyObject* self, cv::Args& args) {
    args.none("clear");
    py::object entries = cv::get_attr(self, name::i_set);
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

py::object append_ins(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("_append_ins", {"cmd"}, 1, false);
    auto [cmd] = args.bind_n<1>(signature);
    cv::set_attr(self, name::last_ins, cmd);
    py::object entries = cv::get_attr(self, name::i_set);
    if (PyList_Check(entries.ptr()))
        cv::check_status(PyList_Append(entries.ptr(), cmd));
    else
        cv::check(PyObject_CallMethod(entries.ptr(), "append", "O", cmd));
    return py::none();
}

py::object map_var(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("_map_var", {"var"}, 1, false);
    auto [var] = args.bind_n<1>(signature);
    return map_variable(self, var);
}

py::object refuse_frame(PyObject*, cv::Args& args) {
    static const cv::Signature signature("ins_frame", {"freq", "idx"}, 1, false);
    args.bind_n<2>(signature);
    cv::runtime_error("Cannot create a new frame in the branch");
}

py::object refuse_envelope(PyObject*, cv::Args& args) {
    static const cv::Signature signature("ins_envelope", {"envelope", "idx"}, 1, false);
    args.bind_n<2>(signature);
    cv::runtime_error("Cannot create a new envelope in the branch");
}

// Take a tag, make the record, append it through _append_ins, return it.
py::object append_new(PyObject* self, PyObject* cls, const Keys& keys, std::initializer_list<PyObject*> values) {
    py::object tag = new_tag(self);
    std::vector<PyObject*> all(values);
    all.push_back(tag.ptr());
    if (all.size() != keys.size()) cv::runtime_error("append_new: keyword names and values differ in number");
    py::object record = cv::check(PyObject_Vectorcall(cls, all.data(), 0, keys.get()));
    call(self, name::append_ins, {record.ptr()});
    return record;
}

py::object tag_of(PyObject* obj) { return cv::get_attr(obj, name::tag); }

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
    if (!cv::is_true(first.ptr())) call(self, name::wait);
    py::object record = append_new(self, QInsWaitTrig, keys, {});
    cv::set_attr(self, name::is_first_trig, Py_False);
    return record;
}

py::object move(PyObject* self, cv::Args& args, const cv::Signature& signature, const char* type) {
    auto [reg, value] = args.bind_n<2>(signature);
    static const Keys keys{"reg", "value", "type", "tag"};
    py::object number = call(self, name::map_var, {reg});
    py::object kind = cv::make_str(type);
    return append_new(self, QInsMov, keys, {number.ptr(), value, kind.ptr()});
}

py::object ins_variable(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("ins_variable", {"reg", "value"}, 2, false);
    return move(self, args, signature, "=");
}

py::object ins_add(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("ins_add", {"reg", "value"}, 2, false);
    return move(self, args, signature, "+");
}

py::object ins_reset_frame(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("ins_reset_frame", {"flag", "frame"}, 2, false);
    auto [flag, frame] = args.bind_n<2>(signature);
    static const Keys keys{"type", "frame", "tag"};
    py::object frame_tag = tag_of(frame);
    return append_new(self, QInsResetF, keys, {flag, frame_tag.ptr()});
}

py::object inc_phase(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("inc_phase", {"frame", "phase"}, 2, false);
    auto [frame, phase] = args.bind_n<2>(signature);
    static const Keys keys{"phase", "frame", "tag"};
    py::object frame_tag = tag_of(frame);
    return append_new(self, QInsIncPhase, keys, {phase, frame_tag.ptr()});
}

// The tag of a signal's frame or envelope; a half the signal lacks is named.
py::object half_tag(PyObject* wave, const cv::Str& half) {
    py::object part = cv::get_attr(wave, half);
    if (part.ptr() == Py_None) cv::runtime_error(std::string("The parameter wave has no ") + half.text());
    return tag_of(part.ptr());
}

py::object play_wave(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("play_wave", {"wave", "amp", "freq", "phase"}, 1, false);
    auto [wave, amp, freq, phase] = args.bind_n<4>(signature);
    if (!is_a(wave, Signal)) cv::runtime_error("The parameter wave should be Signal, not " + type_text(wave));
    static const Keys keys{"frame", "envelop", "amp", "attach_freq", "attach_phase", "tag"};
    py::object one = cv::make_int(1), zero = cv::make_int(0);
    py::object frame_tag = half_tag(wave, name::frame);
    py::object envelope_tag = half_tag(wave, name::envelope);
    return append_new(self, QInsPlayWave, keys,
                      {frame_tag.ptr(), envelope_tag.ptr(), amp ? amp : one.ptr(), freq ? freq : zero.ptr(),
                       phase ? phase : zero.ptr()});
}

py::object play_zero(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("play_zero", {"width"}, 1, false);
    auto [width] = args.bind_n<1>(signature);
    static const Keys keys{"width", "tag"};
    return append_new(self, QInsPlayZero, keys, {width});
}

py::object end(PyObject* self, cv::Args& args) {
    args.none("end");
    static const Keys keys{"tag"};
    py::object last = cv::get_attr(self, name::last_ins);
    if (!is_a(last.ptr(), QInsWait)) call(self, name::wait);
    return append_new(self, QInsEnd, keys, {});
}

py::object capture(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("capture", {"width", "delay"}, 1, false);
    auto [width, delay] = args.bind_n<2>(signature);
    static const Keys keys{"width", "probe_delay", "tag"};
    py::object zero = cv::make_int(0);
    return append_new(self, QInsCapture, keys, {width, delay ? delay : zero.ptr()});
}

}  // namespace

// symbol_set[var], handing out the next register to a new name; the
// seventeenth name is refused (symbol_idx still moves on, as every later
// new name is refused too until clear()).
py::object map_variable(PyObject* self, PyObject* var) {
    py::object table = cv::get_attr(self, name::symbol_set);
    PyObject* known = PyObject_GetItem(table.ptr(), var);
    if (known != nullptr) return py::reinterpret_steal<py::object>(known);
    if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
    PyErr_Clear();
    py::object last = cv::get_attr(self, name::symbol_idx);
    py::object next = cv::add(last.ptr(), cv::make_int(1).ptr());
    cv::set_attr(self, name::symbol_idx, next);
    py::object limit = cv::make_int(register_count);
    if (cv::check_status(PyObject_RichCompareBool(next.ptr(), limit.ptr(), Py_GE)))
        cv::runtime_error("Up to 16 variables can be configured");
    cv::check_status(PyObject_SetItem(table.ptr(), var, next.ptr()));
    return next;
}

void define_InstructionQ(py::module_& module) {
    std::vector<cv::Member> members = {
        cv::method<queue_init>("__init__"),
        cv::method<queue_enter>("__enter__", "Enter the queue's scope: yields the queue itself."),
        cv::method<queue_exit>("__exit__", "Leave the queue's scope; errors raised inside pass on."),
        cv::method<queue_clear>("clear", "Empty the program body, the register map and the first-trigger state."),
        cv::readonly<queue_length>("length", "The number of entries; a block counts as one."),
        cv::method<append_ins>("_append_ins", "Append an entry and remember it as last_ins."),
        cv::method<map_var>("_map_var", "The register of a variable name, handing out the next one to a new name."),
        cv::method<refuse_frame>("ins_frame", "Refused on a plain queue: frames are declared on a channel."),
        cv::method<refuse_envelope>("ins_envelope", "Refused on a plain queue: envelopes are declared on a channel."),
        cv::method<wait_for_trigger>("wait_for_trigger", "Append a trigger wait (after a wait, unless it is the first)."),
        cv::method<ins_variable>("ins_variable", "Append register := value for the variable `reg`."),
        cv::method<ins_add>("ins_add", "Append register += value for the variable `reg`."),
        cv::method<ins_reset_frame>("ins_reset_frame", "Append a reset (\"all\", \"single\" or \"phase\") of `frame`."),
        cv::method<inc_phase>("inc_phase", "Append a phase increment of `phase` radians on `frame`."),
        cv::method<play_wave>("play_wave", "Append a play of the Signal `wave` with amplitude and attached frequency and phase."),
        cv::method<play_zero>("play_zero", "Append `width` seconds of silence."),
        cv::method<wait>("wait", "Append a wait until the channel's output is done."),
        cv::method<end>("end", "Append the end of the program (after a wait, unless the last entry is one)."),
        cv::method<capture>("capture", "Append a capture of `width` seconds, `delay` seconds late on the probe side."),
    };
    for (cv::Member& member : compile_members()) members.push_back(member);
    for (cv::Member& member : envelope_members()) members.push_back(member);
    define_in(module, InstructionQ,
              builder_class("InstructionQ", {GenTagMixin}, std::move(members),
                            "The instruction list of one channel program: each operation appends one command "
                            "record and returns it."));
}

}  // namespace builder
