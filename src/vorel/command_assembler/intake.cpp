// Channel intake: set_chnl_cmdq loads one drive channel's queue, in this
// order: envelope placement, frame numbering, linking (drive queue, probe
// mirror, merged probe delays, jumps) and the check of the mirror's timing.
//
// A load is all or nothing. Every step works on the load's own objects (the
// planned envelope memory contents, copies of the caller's records, new
// queues, symbol maps and statistics); only when all have succeeded are the
// channel's memory and tables, and its probe channel's, replaced. A failed
// load leaves the assembler exactly as it was, and the caller's envelope
// definitions with the placement they had, so assemble() never packs a
// half-loaded channel.
#include "assembler.hpp"

#include "errors.hpp"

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

}  // namespace

py::object set_chnl_cmdq(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Assembler.set_chnl_cmdq", {"ch_id", "cmdq"}, 2, false);
    auto [ch_id, cmdq] = args.bind_n<2>(signature);
    require_drive_channel(self, ch_id);
    py::object probe_ch = entry(table_of(self, table::drive2probe), ch_id);
    Tables tables(self);

    EnvelopePlan plan = plan_envelopes(self, ch_id, cmdq);
    SliceLog slices;
    try {
        slices.apply(plan);
        py::object frames = number_frames(plan.queue.ptr());
        Linked linked = link_queue(self, ch_id, plan.queue.ptr(), frames.ptr(), plan.symbol.ptr());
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
py::object divide_cmd(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("Assembler.divide_cmd", {"ch_id", "cmdq"}, 2, false);
    auto [ch_id, cmdq] = args.bind_n<2>(signature);
    py::object records = queue_snapshot(cmdq);
    py::object frames = entry(table_of(self, table::frame_symbol), ch_id);
    py::object envelopes = entry(table_of(self, table::envelop_symbol), ch_id);
    Linked linked = link_queue(self, ch_id, records.ptr(), frames.ptr(), envelopes.ptr());
    check_mirror_timing(ch_id, linked);
    add_link_statistics(self, ch_id, linked);
    return cv::check(PyTuple_Pack(4, linked.drive_queue.ptr(), linked.probe_queue.ptr(), linked.drive_symbol.ptr(),
                                  linked.probe_symbol.ptr()));
}

}  // namespace command::assembler
