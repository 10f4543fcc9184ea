// Linking: one drive channel's records become two programs that run side by
// side from the same trigger.
//
// The drive queue is the records in order, except that a capture is replaced
// by silence of its length (it keeps the capture's tag, so a jump to the
// capture lands there) and that the channel's drive delay, when it is not
// zero, follows every trigger wait as silence holding the delay's QNumber.
//
// The probe queue is a straight-line mirror in time of the drive queue: it
// opens with a trigger wait, mirrors every drive record by a delay as long
// as the record, takes over every capture (with a new tag), answers every
// trigger wait with its own followed by the probe delay, and closes with a
// jump back to its start. Each run of mirrored delays then becomes at most
// one delay, before the record that ended the run.
//
// Two things keep the two sides in step over a whole shot:
// - the silence in a capture's place lasts as long as the capture's probe
//   records: L steps, or L + D when the acquisition side starts D steps
//   later;
// - a merged delay carries the rounding of the ones before it: it holds the
//   16 ns steps that bring the probe's time since its last trigger wait to
//   the nearest step of the drive's time plus the probe delay, and one
//   longer than a delay record holds is split into records of the same total.
//   The records a delay splits into are counted before any is built, and a
//   delay whose records would not fit a probe command memory is refused.
//
// Frame and envelope references are resolved on the way, jump targets last.
#include "assembler.hpp"

#include "compat.hpp"
#include "errors.hpp"
#include "packing.hpp"
#include "numerics.hpp"
#include "records.hpp"

#include <cmath>

namespace command::assembler {

namespace {

// Probe delay records count steps of exactly 16 ns; one holds at most 65535.
constexpr double delay_step = 1.6e-08;
constexpr std::int64_t delay_record_steps = 0xFFFF;
constexpr double exact_integers = 9007199254740992.0;  // 2**53

py::object make_float(double x) { return cv::check(PyFloat_FromDouble(x)); }

// The delay records of a positive number of steps: full records, then the rest.
std::int64_t records_of(std::int64_t steps) { return (steps + delay_record_steps - 1) / delay_record_steps; }

void append(const py::object& list, PyObject* item) { cv::check_status(PyList_Append(list.ptr(), item)); }

Py_ssize_t last_index(const py::object& list) { return PyList_GET_SIZE(list.ptr()) - 1; }

// Enter `record` as the last record of `queue` in its symbol map; what has
// no tag is no record.
void enter_last(const py::object& symbol, const py::object& queue, const RecordData& record) {
    py::object tag = record.optional(field::tag);
    if (!tag)
        cv::type_error("a record of a queue must have a tag, not " + cv::repr_and_type(record.object()));
    py::object index = cv::make_int(last_index(queue));
    cv::check_status(PyDict_SetItem(symbol.ptr(), tag.ptr(), index.ptr()));  // the symbol maps are new dicts
}

// Where the probe side of linking goes: straight into a queue, one delay
// record per mirrored record, or merged run by run.
class ProbeSink {
public:
    explicit ProbeSink(PyObject* self) : self_(self) {}
    virtual ~ProbeSink() = default;

    // A mirrored delay of `seconds` (a number or a QNumber).
    virtual void delay(PyObject* seconds) = 0;
    // Whether the sink takes a delay as its seconds alone, and the delay so.
    virtual bool takes_seconds() const { return false; }
    virtual void delay_seconds(double) {}
    // Any other probe record; a trigger wait starts the probe's time anew.
    virtual void record(PyObject* record, bool trigger_wait) = 0;
    // After the last record.
    virtual void finish() {}

    py::object queue = cv::check(PyList_New(0));
    py::object symbol = cv::check(PyDict_New());

protected:
    void put(PyObject* record) {
        append(queue, record);
        enter_last(symbol, queue, RecordData(record));
    }
    py::object delay_record(PyObject* seconds) {
        return cv::new_record(QInsPTrigDelay, {new_tag(self_).ptr(), seconds});
    }

    PyObject* self_;
};

class StraightSink final : public ProbeSink {
public:
    using ProbeSink::ProbeSink;
    void delay(PyObject* seconds) override { put(delay_record(seconds).ptr()); }
    void record(PyObject* record, bool) override { put(record); }
};

class MergingSink final : public ProbeSink {
public:
    MergingSink(PyObject* self, std::string owner) : ProbeSink(self), owner_(std::move(owner)) {}

    void delay(PyObject* seconds) override { delay_seconds(cv::to_double(seconds)); }

    bool takes_seconds() const override { return true; }
    void delay_seconds(double seconds) override {
        run_ += seconds;
        pending_ = true;
    }

    void record(PyObject* record, bool trigger_wait) override {
        flush();
        put(record);
        if (trigger_wait) carry_ = 0.0;
    }

    void finish() override { flush(); }

private:
    // A run that sums to 0 leaves no record; its carry waits for the next.
    void flush() {
        if (!pending_) return;
        const double run = run_;
        run_ = 0.0;
        pending_ = false;
        if (run == 0.0) return;
        emit(carry_ + run);
    }

    void emit(double seconds) {
        const double quotient = seconds / delay_step;
        if (!std::isfinite(quotient) || std::fabs(quotient) >= exact_integers) {
            if (quotient > 0.0) check_room(seconds);
            put(delay_record(make_float(seconds).ptr()).ptr());  // its packing refuses it
            return;
        }
        const auto steps = static_cast<std::int64_t>(std::nearbyint(quotient));
        if (steps > delay_record_steps) {
            check_room(seconds);
            split_records_ += records_of(steps);
        }
        carry_ = seconds - static_cast<double>(steps) * delay_step;
        if (steps <= delay_record_steps) {
            put(delay_record(make_float(seconds).ptr()).ptr());
            return;
        }
        for (std::int64_t left = steps; left > 0; left -= delay_record_steps) {
            const std::int64_t part = left < delay_record_steps ? left : delay_record_steps;
            put(delay_record(make_float(static_cast<double>(part) * delay_step).ptr()).ptr());
        }
    }

    // Before a long delay's records are built: they must fit, with those
    // of the long delays before it.
    void check_room(double seconds) const {
        const std::string where = "in " + owner_ + " after its record " + std::to_string(last_index(queue));
        check_delay_room(seconds, split_records_, where);
    }

    double run_ = 0.0;
    bool pending_ = false;
    double carry_ = 0.0;  // drive time not yet mirrored, in seconds
    std::string owner_;   // whose probe program, for a refusal
    std::int64_t split_records_ = 0;  // records of the delays split so far
};

// The frame and envelope definitions of the channel, searched in this order.
struct Definitions {
    PyObject* frames;
    PyObject* envelopes;

    py::object find(PyObject* tag) const {
        for (PyObject* map : {frames, envelopes}) {
            if (PyDict_CheckExact(map)) {
                PyObject* found = PyDict_GetItemWithError(map, tag);
                if (found != nullptr) return cv::borrow(found);
                if (PyErr_Occurred()) throw py::error_already_set();
                continue;
            }
            PyObject* found = PyObject_GetItem(map, tag);
            if (found != nullptr) return cv::check(found);
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw py::error_already_set();
            PyErr_Clear();
        }
        return py::object();
    }

    // Both maps plain dicts, whose lookups by a str run no Python code.
    bool plain() const { return PyDict_CheckExact(frames) && PyDict_CheckExact(envelopes); }
};

std::string reference_head(const char* kind, PyObject* record) {
    return std::string("The ") + kind + " tag required by instruction " +
           cv::repr_of(record);
}

[[noreturn]] void refuse_reference(const char* kind, PyObject* record, PyObject* drive_ch) {
    raise_assembly_error(reference_head(kind, record) + " does not exist in the instruction queue of channel " +
                         cv::str_of(drive_ch));
}

// The tag names a definition of the other kind: a frame's tag where an
// envelope goes, or an envelope's where a frame goes.
[[noreturn]] void refuse_kind(const char* kind, PyObject* record, PyObject* found, PyObject* drive_ch) {
    py::object tag = cv::get_attr(found, field::tag);
    raise_assembly_error(reference_head(kind, record) + " names the " + Py_TYPE(found)->tp_name + " " +
                         cv::repr_of(tag.ptr()) +
                         " in the instruction queue of channel " + cv::str_of(drive_ch) + ", which is no " + kind +
                         " definition");
}

// Steps a and b: a frame reference (frame_idx with frame), then an envelope
// reference (envelop_slice with envelop), copied from the definition. True
// where that ran no Python code: no reference, or each named by a str and
// found as a library record in a plain map; `data` then still reads the
// record.
bool resolve_references(const RecordData& data, const Definitions& definitions, PyObject* drive_ch) {
    PyObject* record = data.object();
    struct Reference {
        const DataName& copied;
        const DataName& named_by;
        const char* kind;
    };
    bool plain = family().exact(record) != nullptr;
    for (const Reference& reference : {Reference{field::frame_idx, field::frame, "frame"},
                                       Reference{field::envelop_slice, field::envelop, "envelop"}}) {
        // After Python code ran the record is read afresh.
        const RecordData& reading = plain ? data : RecordData(record);
        if (!reading.optional(reference.copied) || !reading.optional(reference.named_by)) continue;
        py::object tag = cv::get_attr(record, reference.named_by);
        py::object found = definitions.find(tag.ptr());
        if (!found) refuse_reference(reference.kind, record, drive_ch);
        py::object copied = optional_attr(found.ptr(), reference.copied);
        if (!copied) refuse_kind(reference.kind, record, found.ptr(), drive_ch);
        cv::set_attr(record, reference.copied, copied);
        plain = plain && PyUnicode_CheckExact(tag.ptr()) && definitions.plain() && family().exact(found.ptr());
    }
    return plain;
}

// The seconds a capture occupies: its length L in capture steps, and, when
// its acquisition side starts D > 0 steps later, L + D for its records.
struct CaptureTime {
    double width;    // L steps, as the capture statistics record it
    double silence;  // the drive's silence in its place
};

CaptureTime capture_time(PyObject* capture) {
    const Py_ssize_t length = PyObject_Length(capture);
    if (length < 0) throw py::error_already_set();
    const double step = config_double(key::capture_step);
    py::object probe_delay = cv::get_attr(capture, field::probe_delay);
    const double delay = std::nearbyint(cv::float_divide(cv::to_double(probe_delay.ptr()), step));
    const double width = static_cast<double>(length) * step;
    // A delay that cannot be packed is refused when the capture is.
    if (!std::isfinite(delay) || delay <= 0.0) return {width, width};
    return {width, (static_cast<double>(length) + delay) * step};
}

class Linker {
public:
    Linker(PyObject* self, PyObject* drive_ch, const Definitions& definitions, ProbeSink& probe, bool gather)
        : self_(self), drive_ch_(drive_ch), definitions_(definitions), probe_(probe), gather_(gather) {
        probe_ch_ = entry(table_of(self, table::drive2probe), drive_ch);
        drive_delay_ = entry(table_of(self, table::da_delay), drive_ch);
        probe_delay_ = entry(table_of(self, table::ad_delay), probe_ch_.ptr());
    }

    void run(PyObject* queue) {
        config_.refresh();  // as it is now, after whatever the tables ran
        // About one drive record per queued record: the map is filled without resizing.
        if (PyList_Check(queue)) drive_symbol = cv::check(cv::new_presized_dict(PyList_GET_SIZE(queue)));
        py::object opening = cv::new_record(QInsPWaitTrig, {new_tag(self_).ptr()});
        probe_.record(opening.ptr(), true);
        open_segment();
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(queue); ++i) {
            PyObject* record = PyList_GET_ITEM(queue, i);
            const RecordData data(record);
            bool plain = resolve_references(data, definitions_, drive_ch_);
            if (PyObject_TypeCheck(record, QInsCapture.type())) {
                capture(record);
                plain = false;
            } else if (PyObject_TypeCheck(record, QInsWaitTrig.type())) {
                trigger_wait(record);
                plain = false;
            } else {
                plain = other(data, plain) && plain;
            }
            if (!plain) config_.refresh();  // Python code may have changed the configuration
        }
        py::object first_tag = cv::get_attr(opening.ptr(), field::tag);
        py::object closing = cv::new_record(QInsPJump, {new_tag(self_).ptr(), first_tag.ptr()});
        probe_.record(closing.ptr(), false);
        probe_.finish();
    }

    py::object drive_queue = cv::check(PyList_New(0));
    py::object drive_symbol = cv::check(PyDict_New());
    py::object capture_count = cv::check(PyList_New(0));
    py::object capture_points = cv::check(PyList_New(0));
    LinkFacts facts;

private:
    // `data`, where given, still reads the record.
    void to_drive(PyObject* record, bool timed, const RecordData* data = nullptr) {
        append(drive_queue, record);
        enter_last(drive_symbol, drive_queue, data != nullptr ? *data : RecordData(record));
        if (gather_) facts.timed.push_back(timed ? 1 : 0);
    }

    void open_segment() {
        append(capture_count, cv::make_int(0).ptr());
        append(capture_points, cv::check(PyList_New(0)).ptr());
    }

    void capture(PyObject* record) {
        const CaptureTime time = capture_time(record);
        py::object original_tag = cv::get_attr(record, field::tag);
        py::object silence = cv::new_record(QInsPlayZero, {original_tag.ptr(), make_float(time.silence).ptr()});
        cv::set_attr(record, field::tag, new_tag(self_));
        to_drive(silence.ptr(), time.silence > 0.0);
        if (gather_) facts.captures.push_back({last_index(drive_queue), cv::borrow(record), original_tag});
        probe_.record(record, false);

        const Py_ssize_t last = last_index(capture_count);
        py::object count = cv::add(PyList_GET_ITEM(capture_count.ptr(), last), cv::make_int(1).ptr());
        cv::check_status(PyList_SetItem(capture_count.ptr(), last, count.release().ptr()));
        append(cv::borrow(PyList_GET_ITEM(capture_points.ptr(), last)), make_float(time.width).ptr());
    }

    void trigger_wait(PyObject* record) {
        open_segment();
        to_drive(record, true);
        if (gather_) facts.trigger_waits.push_back(last_index(drive_queue));
        py::object wait = cv::new_record(QInsPWaitTrig, {new_tag(self_).ptr()});
        probe_.record(wait.ptr(), true);
        if (cv::is_true(drive_delay_.ptr())) {
            py::object silence = cv::new_record(QInsPlayZero, {new_tag(self_).ptr(), drive_delay_.ptr()});
            to_drive(silence.ptr(), true);
        }
        if (cv::is_true(probe_delay_.ptr())) probe_.delay(probe_delay_.ptr());
    }

    // True where the record's overhead was taken natively, running no Python
    // code; `plain`: nothing ran since `data` was made.
    bool other(const RecordData& data, bool plain) {
        PyObject* record = data.object();
        double seconds = 0.0;
        const bool native = probe_.takes_seconds() && overhead_natively(record, config_, seconds);
        py::object overhead;
        if (!native) {
            overhead = family().get(record, Slot::overhead);
            if (gather_) seconds = cv::to_double(overhead.ptr());
        }
        to_drive(record, gather_ && seconds > 0.0, native && plain ? &data : nullptr);
        if (gather_ && PyObject_TypeCheck(record, QInsEnd.type())) facts.ends.push_back(last_index(drive_queue));
        if (native)
            probe_.delay_seconds(seconds);
        else
            probe_.delay(overhead.ptr());
        return native;
    }

    PyObject* self_;
    PyObject* drive_ch_;
    const Definitions& definitions_;
    ProbeSink& probe_;
    bool gather_;
    py::object probe_ch_, drive_delay_, probe_delay_;
    PlainConfig config_;
};

// Set ins_idx of every jump (a record with ins_idx and target) of `queue` to
// its target's index; a target not in `symbol` raises KeyError for the tag.
void link_jumps(PyObject* queue, PyObject* symbol, std::vector<Py_ssize_t>* jumps) {
    py::object records = cv::check(PySequence_List(queue));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.ptr()); ++i) {
        PyObject* record = PyList_GET_ITEM(records.ptr(), i);
        if (!optional_attr(record, field::ins_idx) || !optional_attr(record, field::target)) continue;
        py::object target = cv::get_attr(record, field::target);
        cv::set_attr(record, field::ins_idx, cv::check(PyObject_GetItem(symbol, target.ptr())));
        if (jumps) jumps->push_back(i);
    }
}

py::object merged(PyObject* queue, ProbeSink& sink) {
    py::object records = queue_snapshot(queue);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.ptr()); ++i) {
        PyObject* record = PyList_GET_ITEM(records.ptr(), i);
        if (PyObject_TypeCheck(record, QInsPTrigDelay.type()))
            sink.delay(cv::get_attr(record, field::delay).ptr());
        else
            sink.record(record, PyObject_TypeCheck(record, QInsPWaitTrig.type()));
    }
    sink.finish();
    return cv::check(PyTuple_Pack(2, sink.queue.ptr(), sink.symbol.ptr()));
}

// The linking statistics of one queue, added to the probe channel's.
void add_statistics(PyObject* self, PyObject* drive_ch, const py::object& count, const py::object& points) {
    py::object probe_ch = entry(table_of(self, table::drive2probe), drive_ch);
    for (auto [name, segments] :
         {std::pair{&table::capture_count, &count}, std::pair{&table::capture_points, &points}}) {
        py::object kept = entry(table_of(self, *name), probe_ch.ptr());
        cv::check(PyNumber_InPlaceAdd(kept.ptr(), segments->ptr()));  // list += list extends it
    }
}

}  // namespace

void check_delay_room(double seconds, std::int64_t taken, const std::string& where) {
    const double quotient = seconds / delay_step;
    if (std::isnan(quotient) || quotient <= static_cast<double>(delay_record_steps)) return;
    const double room = static_cast<double>(probe_memory_records - taken) * static_cast<double>(delay_record_steps);
    if (quotient < room + 0.5) return;
    const std::string steps =
        std::isfinite(quotient) ? cv::str_of(cv::check(PyLong_FromDouble(std::nearbyint(quotient))).ptr()) : "inf";
    std::string taken_text;
    if (taken > 0) taken_text = ", with the " + std::to_string(taken) + " records of its earlier long delays,";
    cv::value_error("A delay of " + cv::str_of(make_float(seconds).ptr()) + " s " + where + " is " + steps +
                    " steps of 16 ns: its delay records of at most 65535 steps" + taken_text +
                    " would pass the " + std::to_string(probe_memory_records) + " records (" +
                    std::to_string(probe_memory_words) + " words) a probe command memory holds");
}

Linked link_queue(PyObject* self, PyObject* drive_ch, PyObject* queue, PyObject* frames, PyObject* envelopes) {
    const Definitions definitions{frames, envelopes};
    MergingSink probe(self, "the probe program of channel " + cv::str_of(drive_ch));
    Linker linker(self, drive_ch, definitions, probe, true);
    linker.run(queue);
    Linked linked{linker.drive_queue, probe.queue, linker.drive_symbol, probe.symbol,
                  linker.capture_count, linker.capture_points, std::move(linker.facts)};
    link_jumps(linked.drive_queue.ptr(), linked.drive_symbol.ptr(), &linked.facts.jumps);
    link_jumps(linked.probe_queue.ptr(), linked.probe_symbol.ptr(), nullptr);
    return linked;
}

void add_link_statistics(PyObject* self, PyObject* drive_ch, const Linked& linked) {
    add_statistics(self, drive_ch, linked.capture_count, linked.capture_points);
}

const cv::Signature link_wave_params("Assembler._link_wave", {"drive_ch", "cmdq"}, 2, false);

py::object link_wave(PyObject* self, cv::Args& args) {
    auto [drive_ch, cmdq] = args.bind_n<2>(link_wave_params);
    check_channel(self, table::drive2probe, drive_ch, {"Assembler._link_wave", "drive_ch", "drive channel"});
    py::object records = queue_snapshot(cmdq);
    require_records(records.ptr());
    py::object frames = entry(table_of(self, table::frame_symbol), drive_ch);
    py::object envelopes = entry(table_of(self, table::envelop_symbol), drive_ch);
    const Definitions definitions{frames.ptr(), envelopes.ptr()};
    StraightSink probe(self);
    Linker linker(self, drive_ch, definitions, probe, false);
    linker.run(records.ptr());
    add_statistics(self, drive_ch, linker.capture_count, linker.capture_points);
    return cv::check(PyTuple_Pack(4, linker.drive_queue.ptr(), probe.queue.ptr(), linker.drive_symbol.ptr(),
                                  probe.symbol.ptr()));
}

const cv::Signature optimize_drive_q_params("Assembler._optimize_drive_q", {"queue", "symbol"}, 2, false);

py::object optimize_drive_q(PyObject*, cv::Args& args) {
    auto [queue, symbol] = args.bind_n<2>(optimize_drive_q_params);
    return cv::check(PyTuple_Pack(2, queue, symbol));
}

const cv::Signature optimize_probe_q_params("Assembler._optimize_probe_q", {"queue"}, 1, false);

py::object optimize_probe_q(PyObject* self, cv::Args& args) {
    auto [queue] = args.bind_n<1>(optimize_probe_q_params);
    MergingSink sink(self, "the probe queue");
    return merged(queue, sink);
}

const cv::Signature link_jump_params("Assembler._link_jump",
                                     {"drive_queue", "probe_queue", "drive_symbol", "probe_symbol"}, 4, false);

py::object link_jump(PyObject*, cv::Args& args) {
    auto [drive_queue, probe_queue, drive_symbol, probe_symbol] = args.bind_n<4>(link_jump_params);
    link_jumps(drive_queue, drive_symbol, nullptr);
    link_jumps(probe_queue, probe_symbol, nullptr);
    return cv::check(PyTuple_Pack(2, drive_queue, probe_queue));
}

}  // namespace command::assembler
