// Assembler: the command assembler of the builder tool chain. One object
// serves a group of channels: a channel map from each probe (input) channel
// to its drive (output) channels, and per-channel tables derived from it
// once, in the constructor. This file holds the object and its tables, the
// two delay setters, the clearing of a probe channel's capture statistics,
// the numbering of frame definitions and the class definition; the stages
// live in the files assembler.hpp lists.
#include "assembler.hpp"

#include "compat.hpp"
#include "errors.hpp"
#include "tags.hpp"

#include <functional>

namespace command {

cv::ClassRef Assembler;

namespace assembler {

namespace {

const cv::Str generate_tag_name{"generate_tag"};

// The channel map read once: each probe channel with its drive channels.
struct ChannelGroup {
    py::object probe;
    std::vector<py::object> drives;
};

std::vector<ChannelGroup> groups_of(PyObject* ch_map) {
    std::vector<ChannelGroup> groups;
    py::object keys = cv::check(PyObject_GetIter(ch_map));
    while (PyObject* key = PyIter_Next(keys.ptr())) {
        ChannelGroup group{cv::check(key), {}};
        py::object drives = cv::check(PyObject_GetItem(ch_map, key));
        py::object items = cv::check(PyObject_GetIter(drives.ptr()));
        while (PyObject* drive = PyIter_Next(items.ptr())) group.drives.push_back(cv::check(drive));
        if (PyErr_Occurred()) throw py::error_already_set();
        groups.push_back(std::move(group));
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return groups;
}

py::object default_ch_map() {
    py::object map = cv::check(PyDict_New());
    const std::pair<long long, long long> ranges[] = {{1, 3}, {2, 11}};  // probe channel, first drive channel
    for (auto [probe, first] : ranges) {
        py::object drives = cv::check(PyList_New(0));
        for (long long drive = first; drive < first + 6; ++drive)
            cv::check_status(PyList_Append(drives.ptr(), cv::make_int(drive).ptr()));
        cv::check_status(PyDict_SetItem(map.ptr(), cv::make_int(probe).ptr(), drives.ptr()));
    }
    return map;
}

using Maker = std::function<py::object()>;

py::object new_list() { return cv::check(PyList_New(0)); }
py::object new_dict() { return cv::check(PyDict_New()); }
py::object new_qnumber() { return cv::check(PyObject_CallNoArgs(QNumber)); }

py::object probe_table(const std::vector<ChannelGroup>& groups, const Maker& make) {
    py::object table = new_dict();
    for (const ChannelGroup& group : groups) set_entry(table, group.probe.ptr(), make().ptr());
    return table;
}

py::object drive_table(const std::vector<ChannelGroup>& groups, const Maker& make) {
    py::object table = new_dict();
    for (const ChannelGroup& group : groups)
        for (const py::object& drive : group.drives) set_entry(table, drive.ptr(), make().ptr());
    return table;
}

// The samples of one envelope memory: envelope_cache // 2, read now.
py::object envelope_samples() {
    py::object bytes = config(key::envelope_cache);
    return cv::floor_divide(bytes.ptr(), cv::make_int(2).ptr());
}

const cv::Signature assembler_init_params("Assembler.__init__", {"ch_map=None"}, 0, false);

py::object assembler_init(PyObject* self, cv::Args& args) {
    auto [given] = args.bind_n<1>(assembler_init_params);
    cv::init_next(self, Assembler, args.rest());

    py::object ch_map = given == nullptr || given == Py_None ? default_ch_map() : cv::borrow(given);
    cv::set_attr(self, table::ch_map, ch_map);
    const std::vector<ChannelGroup> groups = groups_of(ch_map.ptr());

    cv::set_attr(self, table::ad_delay, probe_table(groups, new_qnumber));
    cv::set_attr(self, table::da_delay, drive_table(groups, new_qnumber));
    cv::set_attr(self, table::capture_count, probe_table(groups, new_list));
    cv::set_attr(self, table::capture_points, probe_table(groups, new_list));

    py::object drive2probe = new_dict();
    for (const ChannelGroup& group : groups)
        for (const py::object& drive : group.drives) set_entry(drive2probe, drive.ptr(), group.probe.ptr());
    cv::set_attr(self, table::drive2probe, drive2probe);

    cv::set_attr(self, table::raw_cmdq, drive_table(groups, new_list));
    cv::set_attr(self, table::probe_cmdq, probe_table(groups, new_list));
    cv::set_attr(self, table::drive_cmdq, drive_table(groups, new_list));

    py::object count = envelope_samples();
    py::object zeros = cv::get_attr(library().numpy, "zeros");
    py::object int16 = cv::get_attr(library().numpy, "int16");
    cv::set_attr(self, table::envelop_cache, drive_table(groups, [&] { return cv::call(zeros, {count, int16}); }));

    cv::set_attr(self, table::frame_symbol, drive_table(groups, new_dict));
    cv::set_attr(self, table::envelop_symbol, drive_table(groups, new_dict));
    cv::set_attr(self, table::drive_symbol, drive_table(groups, new_dict));
    cv::set_attr(self, table::probe_symbol, probe_table(groups, new_dict));
    return py::none();
}

// The setters change only the number inside the channel's QNumber: records
// that already hold it follow at the next packing.
void set_delay(PyObject* self, const cv::Str& name, PyObject* ch_id, PyObject* delay) {
    py::object box = entry(table_of(self, name), ch_id);
    cv::set_attr(box.ptr(), field::value, delay);
}

const cv::Signature set_drive_delay_params("Assembler.set_drive_delay", {"ch_id", "delay"}, 2, false);

py::object set_drive_delay(PyObject* self, cv::Args& args) {
    auto [ch_id, delay] = args.bind_n<2>(set_drive_delay_params);
    check_channel(self, table::da_delay, ch_id, {"Assembler.set_drive_delay", "ch_id", "drive channel"});
    set_delay(self, table::da_delay, ch_id, delay);
    return py::none();
}

// A probe delay is split into delay records at every load: one whose records
// would not fit a probe command memory is refused now, before any is built.
// A false delay (0, None) adds no delay at a load and is taken as it is.
void check_probe_delay(PyObject* ch_id, PyObject* delay) {
    if (!cv::is_true(delay)) return;
    // As linking reads it: a real number, not text that spells one.
    const double value = PyFloat_AsDouble(delay);
    if (value == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
        PyErr_Clear();
        cv::type_error("Assembler.set_probe_delay() argument 'delay' must be a number of seconds, not " +
                       cv::repr_and_type(delay));
    }
    check_delay_room(value, 0, "given to Assembler.set_probe_delay for probe channel " + cv::str_of(ch_id));
}

const cv::Signature set_probe_delay_params("Assembler.set_probe_delay", {"ch_id", "delay"}, 2, false);

py::object set_probe_delay(PyObject* self, cv::Args& args) {
    auto [ch_id, delay] = args.bind_n<2>(set_probe_delay_params);
    check_channel(self, table::ad_delay, ch_id, {"Assembler.set_probe_delay", "ch_id", "probe channel"});
    check_probe_delay(ch_id, delay);
    set_delay(self, table::ad_delay, ch_id, delay);
    return py::none();
}

// New empty lists: a caller that kept the old ones keeps their contents.
const cv::Signature clear_drive_cache_params("Assembler._clear_drive_cache", {"drive_ch"}, 1, false);

py::object clear_drive_cache(PyObject* self, cv::Args& args) {
    auto [drive_ch] = args.bind_n<1>(clear_drive_cache_params);
    check_channel(self, table::drive2probe, drive_ch, {"Assembler._clear_drive_cache", "drive_ch", "drive channel"});
    py::object probe_ch = entry(table_of(self, table::drive2probe), drive_ch);
    set_entry(table_of(self, table::capture_count), probe_ch.ptr(), new_list().ptr());
    set_entry(table_of(self, table::capture_points), probe_ch.ptr(), new_list().ptr());
    return py::none();
}

const cv::Signature extract_frame_params("extract_frame", {"cmdq"}, 1, false, false);

py::object extract_frame(PyObject*, cv::Args& args) {
    auto [cmdq] = args.bind_n<1>(extract_frame_params);
    return number_frames(queue_snapshot(cmdq).ptr());
}

}  // namespace

py::object table_of(PyObject* self, const cv::Str& name) { return cv::get_attr(self, name); }

py::object entry(const py::object& table, PyObject* key) { return cv::check(PyObject_GetItem(table.ptr(), key)); }

void set_entry(const py::object& table, PyObject* key, PyObject* value) {
    cv::check_status(PyObject_SetItem(table.ptr(), key, value));
}

py::object new_tag(PyObject* self) {
    if (Py_TYPE(self) == Assembler.type()) return cv::next_tag();
    return cv::get_attr(self, generate_tag_name);
}

// Linking asks every record for several attributes most of them lack. Where
// the class keeps generic lookup and defines nothing of the name, the
// instance dict alone holds the answer.
py::object optional_attr(PyObject* obj, const cv::Str& name) {
    bool known = false;
    if (PyObject* found = dict_field(obj, name, known)) return cv::borrow(found);
    return known ? py::object() : looked_up(obj, name);
}

py::object optional_attr(PyObject* obj, const DataName& name) { return RecordData(obj).optional(name); }

py::object queue_snapshot(PyObject* cmdq) {
    if (!PyList_Check(cmdq))
        cv::type_error(std::string("argument 'cmdq' must be a list of command records, not ") + Py_TYPE(cmdq)->tp_name);
    return cv::check(PyList_GetSlice(cmdq, 0, PyList_GET_SIZE(cmdq)));
}

// An object of another class that has what linking reads of a record it
// does not know, a tag and an overhead, is taken as a record, as it always
// was.
void require_records(PyObject* records) {
    static const cv::Str overhead{"overhead"};
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records); ++i) {
        PyObject* record = PyList_GET_ITEM(records, i);
        // A subclass is an instance as isinstance() says; only other objects
        // need its full check (their __class__).
        if (PyObject_TypeCheck(record, CRVCommand.type())) continue;
        if (cv::check_status(PyObject_IsInstance(record, CRVCommand.get())) == 1) continue;
        if (optional_attr(record, field::tag) && optional_attr(record, overhead)) continue;
        cv::type_error("argument 'cmdq' item " + std::to_string(i) + " must be a command record, not " +
                       cv::repr_and_type(record));
    }
}

// Frames are numbered by their place among the frame definitions; a later
// frame with the same tag takes the map entry, both keep their numbers.
py::object number_frames(PyObject* queue) {
    py::object frames = new_dict();
    long long number = 0;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(queue); ++i) {
        PyObject* record = PyList_GET_ITEM(queue, i);
        if (!PyObject_TypeCheck(record, QInsFrame.type())) continue;
        cv::set_attr(record, field::frame_idx, cv::make_int(number++));
        py::object tag = cv::get_attr(record, field::tag);
        set_entry(frames, tag.ptr(), record);
    }
    return frames;
}

namespace {

// The operations in the order of definition, each with its one-line doc.
std::vector<cv::Member> operations(py::module_& module) {
    py::object extract_frame_function = cv::function<extract_frame, extract_frame_params>(
        "extract_frame", module.ptr(), "Number the queue's frame definitions 0, 1, ...: a new map of tag to record.");
    py::object extract_frame_static = cv::check(PyStaticMethod_New(extract_frame_function.ptr()));
    return {
        cv::method<assembler_init, assembler_init_params>("__init__"),
        cv::method<probe_points, probe_points_params>(
            "probe_points", "Seconds of every capture of the probe channel's program, summed; 0 when there is none."),
        cv::method<longest_points, longest_points_params>(
            "longest_points", "Seconds of the probe channel's longest capture; 0 when there is none."),
        cv::method<probe_count, probe_count_params>("probe_count",
                                                    "The number of captures of the probe channel's program."),
        cv::method<probe_list, probe_list_params>(
            "probe_list", "A new list of the seconds of the probe channel's captures that are not 0."),
        cv::method<trigger_count, trigger_count_params>(
            "trigger_count", "The capture segments of the probe channel's program: trigger waits + 1, 0 unloaded."),
        cv::method<set_drive_delay, set_drive_delay_params>(
            "set_drive_delay", "Set the drive channel's delay after each trigger wait, in seconds."),
        cv::method<set_probe_delay, set_probe_delay_params>(
            "set_probe_delay", "Set the probe channel's delay after each trigger wait, in seconds."),
        cv::method<set_chnl_cmdq, set_chnl_cmdq_params>(
            "set_chnl_cmdq", "Load a drive channel's queue: envelopes placed, frames numbered, programs linked."),
        cv::method<clear_drive_cache, clear_drive_cache_params>(
            "_clear_drive_cache", "Give the drive channel's probe channel new, empty capture statistics."),
        cv::method<extract_envelop, extract_envelop_params>(
            "extract_envelop", "Place the queue's envelopes in the channel's memory: (tag map, copies of the rest)."),
        cv::constant("extract_frame", extract_frame_static),
        cv::method<divide_cmd, divide_cmd_params>(
            "divide_cmd", "Link a queue: (drive queue, probe queue, drive tag map, probe tag map), not stored."),
        cv::method<link_wave, link_wave_params>(
            "_link_wave", "Build the drive queue and its probe mirror, a probe delay per record."),
        cv::method<link_jump, link_jump_params>("_link_jump",
                                                "Set each jump's ins_idx to its target's index in its queue."),
        cv::method<optimize_probe_q, optimize_probe_q_params>(
            "_optimize_probe_q", "Merge each run of probe delays into 16 ns steps: (queue, tag map)."),
        cv::method<optimize_drive_q, optimize_drive_q_params>("_optimize_drive_q",
                                                              "The drive queue and its tag map, unchanged."),
        cv::method<assemble>("assemble",
                             "Pack every linked queue: (envelope, drive, probe memories), each by probe channel."),
    };
}

}  // namespace

void define_Assembler(py::module_& module) {
    cv::ClassSpec definition{"Assembler", module_name, reinterpret_cast<PyObject*>(&PyType_Type), {GenTagMixin},
                             operations(module)};
    definition.owner = GenTagMixin.type();
    definition.doc = "The command assembler: loads, links and packs drive channel queues into memory images.";
    cv::define(module, Assembler, definition);
}

}  // namespace assembler

}  // namespace command
