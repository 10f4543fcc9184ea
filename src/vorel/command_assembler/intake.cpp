// Channel intake: set_chnl_cmdq loads one drive channel's queue, in this
// order: envelope placement, frame numbering, linking (drive queue, probe
// mirror, merged probe delays, jumps), the check that the drive queue fits
// its memory row and the check of the mirror's timing.
//
// A load is all or nothing. Every step works on the load's own objects (the
// planned envelope memory contents, copies of the caller's records, new
// queues, symbol maps and statistics); only when all have succeeded are the
// channel's memory and tables, and its probe channel's, replaced. A failed
// load leaves the assembler exactly as it was, and the caller's envelope
// definitions with the placement they had, so assemble() never packs a
// half-loaded channel.
//
// On an object of a subclass the steps are its operations, called by name,
// so that its overrides take part: _clear_drive_cache, extract_envelop,
// extract_frame and divide_cmd, which calls _link_wave, _optimize_drive_q,
// _optimize_probe_q and _link_jump. Those steps write the tables as they go
// (the envelope memory, the statistics, the frame and envelope maps that
// linking reads), so the load keeps what it replaces and puts it back when
// a step fails; the linked queues and their maps are still stored last.
#include "assembler.hpp"

#include "collector.hpp"
#include "errors.hpp"
#include "unpack.hpp"

namespace command::assembler {

namespace {

void require_drive_channel(PyObject* self, PyObject* ch_id) {
    py::object drive2probe = table_of(self, table::drive2probe);
    if (cv::check_status(PySequence_Contains(drive2probe.ptr(), ch_id)) == 0)
        raise_assembly_error("OUT channel " + cv::str_of(ch_id) + " does not exist");
}

// The tables a load replaces entries of, fetched before anything changes.
struct Tables {
    explicit Tables(PyObject* self)
        : capture_count(table_of(self, table::capture_count)),
          capture_points(table_of(self, table::capture_points)),
          raw_cmdq(table_of(self, table::raw_cmdq)),
          envelop_symbol(table_of(self, table::envelop_symbol)),
          frame_symbol(table_of(self, table::frame_symbol)),
          drive_cmdq(table_of(self, table::drive_cmdq)),
          probe_cmdq(table_of(self, table::probe_cmdq)),
          drive_symbol(table_of(self, table::drive_symbol)),
          probe_symbol(table_of(self, table::probe_symbol)) {}

    py::object capture_count, capture_points, raw_cmdq, envelop_symbol, frame_symbol, drive_cmdq, probe_cmdq,
        drive_symbol, probe_symbol;
};

namespace operation {
const cv::Str clear_drive_cache{"_clear_drive_cache"};
const cv::Str extract_envelop{"extract_envelop"};
const cv::Str extract_frame{"extract_frame"};
const cv::Str divide_cmd{"divide_cmd"};
const cv::Str link_wave{"_link_wave"};
const cv::Str optimize_drive_q{"_optimize_drive_q"};
const cv::Str optimize_probe_q{"_optimize_probe_q"};
const cv::Str link_jump{"_link_jump"};
}  // namespace operation

bool is_library_object(PyObject* self) { return Py_TYPE(self) == Assembler.type(); }

// self.<name>(arguments...)
template <typename... Arguments>
py::object call(PyObject* self, const cv::Str& name, Arguments... arguments) {
    return cv::check(PyObject_CallMethodObjArgs(self, name.get(), arguments..., nullptr));
}

// Table entries a load through a subclass's operations may replace, kept
// with what they held, and put back in reverse order when the load fails.
class EntryLog {
public:
    void keep(const py::object& table, PyObject* key) {
        py::object value = entry(table, key);
        py::object contents = PyList_Check(value.ptr()) ? cv::check(PySequence_List(value.ptr())) : py::object();
        saved_.push_back({table, cv::borrow(key), value, contents});
    }

    void undo() noexcept {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->contents &&
                PyList_SetSlice(it->value.ptr(), 0, PY_SSIZE_T_MAX, it->contents.ptr()) < 0)
                PyErr_Clear();
            if (PyObject_SetItem(it->table.ptr(), it->key.ptr(), it->value.ptr()) < 0) PyErr_Clear();
        }
        saved_.clear();
    }

private:
    struct Saved {
        py::object table, key, value, contents;  // contents: a list's items
    };
    std::vector<Saved> saved_;
};

// The load through the object's own operations, in their order; the
// channel as it was is put back if any of them fails.
void load_through_operations(PyObject* self, PyObject* ch_id, PyObject* cmdq, const py::object& probe_ch,
                             const Tables& tables) {
    EntryLog entries;
    entries.keep(tables.capture_count, probe_ch.ptr());
    entries.keep(tables.capture_points, probe_ch.ptr());
    entries.keep(tables.raw_cmdq, ch_id);
    entries.keep(tables.envelop_symbol, ch_id);
    entries.keep(tables.frame_symbol, ch_id);
    MemoryBackup memory(entry(table_of(self, table::envelop_cache), ch_id));
    SliceLog slices;
    slices.keep(cmdq);
    try {
        call(self, operation::clear_drive_cache, ch_id);
        set_entry(tables.raw_cmdq, ch_id, cmdq);
        auto [envelopes, queue] = cv::unpack_pair(call(self, operation::extract_envelop, ch_id, cmdq).ptr());
        set_entry(tables.envelop_symbol, ch_id, envelopes.ptr());
        py::object frames = call(self, operation::extract_frame, queue.ptr());
        set_entry(tables.frame_symbol, ch_id, frames.ptr());
        auto [drive_queue, probe_queue, drive_symbol, probe_symbol] =
            cv::unpack<4>(call(self, operation::divide_cmd, ch_id, queue.ptr()).ptr());
        check_drive_row_room(ch_id, drive_queue.ptr());

        // Every step has succeeded: commit.
        set_entry(tables.drive_cmdq, ch_id, drive_queue.ptr());
        set_entry(tables.probe_cmdq, probe_ch.ptr(), probe_queue.ptr());
        set_entry(tables.drive_symbol, ch_id, drive_symbol.ptr());
        set_entry(tables.probe_symbol, probe_ch.ptr(), probe_symbol.ptr());
    } catch (...) {
        slices.undo();
        memory.restore();
        entries.undo();
        throw;
    }
}

// divide_cmd through the object's own linking operations, in their order.
py::object divide_through_operations(PyObject* self, PyObject* ch_id, PyObject* cmdq) {
    std::vector<CaptureSite> captures = captures_before_linking(cmdq);
    auto [drive_queue, probe_queue, drive_symbol, linked_probe_symbol] =
        cv::unpack<4>(call(self, operation::link_wave, ch_id, cmdq).ptr());
    std::tie(drive_queue, drive_symbol) =
        cv::unpack_pair(call(self, operation::optimize_drive_q, drive_queue.ptr(), drive_symbol.ptr()).ptr());
    auto [merged_queue, probe_symbol] =
        cv::unpack_pair(call(self, operation::optimize_probe_q, probe_queue.ptr()).ptr());
    auto [linked_drive, linked_probe] = cv::unpack_pair(call(self, operation::link_jump, drive_queue.ptr(),
                                                             merged_queue.ptr(), drive_symbol.ptr(), probe_symbol.ptr())
                                                            .ptr());
    check_linked_timing(ch_id, linked_drive.ptr(), std::move(captures));
    return cv::check(
        PyTuple_Pack(4, linked_drive.ptr(), linked_probe.ptr(), drive_symbol.ptr(), probe_symbol.ptr()));
}

}  // namespace

const cv::Signature set_chnl_cmdq_params("Assembler.set_chnl_cmdq", {"ch_id", "cmdq"}, 2, false);

py::object set_chnl_cmdq(PyObject* self, cv::Args& args) {
    auto [ch_id, cmdq] = args.bind_n<2>(set_chnl_cmdq_params);
    const cv::CollectorPause pause;  // the copies, linked queues and tag maps are built whole, and stay alive
    check_channel(self, table::drive2probe, ch_id, {"Assembler.set_chnl_cmdq", "ch_id", "drive channel"});
    require_drive_channel(self, ch_id);
    py::object probe_ch = entry(table_of(self, table::drive2probe), ch_id);
    Tables tables(self);
    if (!is_library_object(self)) {
        load_through_operations(self, ch_id, cmdq, probe_ch, tables);
        return py::none();
    }

    EnvelopePlan plan = plan_envelopes(self, ch_id, cmdq);
    check_drive_row_room(ch_id, plan.queue.ptr());  // linking only adds records
    SliceLog slices;
    try {
        slices.apply(plan);
        py::object frames = number_frames(plan.queue.ptr());
        Linked linked = link_queue(self, ch_id, plan.queue.ptr(), frames.ptr(), plan.symbol.ptr());
        check_drive_row_room(ch_id, linked.drive_queue.ptr());
        check_mirror_timing(ch_id, linked);

        // Every step has succeeded: commit.
        set_entry(tables.capture_count, probe_ch.ptr(), linked.capture_count.ptr());
        set_entry(tables.capture_points, probe_ch.ptr(), linked.capture_points.ptr());
        set_entry(tables.raw_cmdq, ch_id, cmdq);
        write_envelopes(plan);
        set_entry(tables.envelop_symbol, ch_id, plan.symbol.ptr());
        set_entry(tables.frame_symbol, ch_id, frames.ptr());
        set_entry(tables.drive_cmdq, ch_id, linked.drive_queue.ptr());
        set_entry(tables.probe_cmdq, probe_ch.ptr(), linked.probe_queue.ptr());
        set_entry(tables.drive_symbol, ch_id, linked.drive_symbol.ptr());
        set_entry(tables.probe_symbol, probe_ch.ptr(), linked.probe_symbol.ptr());
    } catch (...) {
        slices.undo();
        throw;
    }
    return py::none();
}

// The linking pipeline on its own: the queue's records are linked in place
// and the results returned, not stored; the probe channel's statistics gain
// this queue's segments.
const cv::Signature divide_cmd_params("Assembler.divide_cmd", {"ch_id", "cmdq"}, 2, false);

py::object divide_cmd(PyObject* self, cv::Args& args) {
    auto [ch_id, cmdq] = args.bind_n<2>(divide_cmd_params);
    check_channel(self, table::drive2probe, ch_id, {"Assembler.divide_cmd", "ch_id", "drive channel"});
    if (!is_library_object(self)) return divide_through_operations(self, ch_id, cmdq);
    py::object records = queue_snapshot(cmdq);
    require_records(records.ptr());
    py::object frames = entry(table_of(self, table::frame_symbol), ch_id);
    py::object envelopes = entry(table_of(self, table::envelop_symbol), ch_id);
    Linked linked = link_queue(self, ch_id, records.ptr(), frames.ptr(), envelopes.ptr());
    check_mirror_timing(ch_id, linked);
    add_link_statistics(self, ch_id, linked);
    return cv::check(PyTuple_Pack(4, linked.drive_queue.ptr(), linked.probe_queue.ptr(), linked.drive_symbol.ptr(),
                                  linked.probe_symbol.ptr()));
}

}  // namespace command::assembler
