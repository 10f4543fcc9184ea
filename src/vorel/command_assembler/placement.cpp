// Envelope placement: the envelope definitions of a queue go one after
// another into the channel's envelope memory, behind a 16-sample header:
//
//   samples 0 .. 15     global_config['envelope_head'], written at every load
//   samples 16 .. N-1   the data region: each envelope at a multiple of
//                       envelope_step bytes from the region's start, every
//                       sample no envelope covers 0
//
// Each envelope's envelop_slice is (start, stop, length) in bytes of the data
// region: stop is start plus the length rounded up to envelope_step, and the
// next envelope starts there. The slice goes on the caller's QInsEnvelop
// record itself; every other record of the queue is handed on as a shallow
// copy, for linking to write into.
//
// An envelope's byte form holds samples of envelope_dtype; the memory holds
// 16-bit integers. Samples of another type are written by value (a float cut
// toward zero, as the byte form cuts a float into an integer type), never as
// the raw bytes of that type, and a sample the memory cannot hold is refused.
//
// Everything is worked out and checked first (byte forms, placement, the
// bounds of the memory) and the memory is written only afterwards, so an
// envelope that does not fit leaves the memory as it was.
#include "assembler.hpp"

#include "errors.hpp"
#include "records.hpp"

#include <cstring>

namespace command::assembler {

namespace {

const cv::Str align_name{"_align_envelope_step"};

// A writable view of a channel's envelope memory: 16-bit samples in one block.
class MemoryView {
public:
    explicit MemoryView(PyObject* memory) {
        cv::check_status(PyObject_GetBuffer(memory, &view_, PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS));
        if (view_.itemsize != 2) {
            PyBuffer_Release(&view_);
            cv::type_error("an envelope memory must hold 16-bit samples, not items of " +
                           std::to_string(view_.itemsize) + " bytes");
        }
    }
    ~MemoryView() { PyBuffer_Release(&view_); }
    MemoryView(const MemoryView&) = delete;
    MemoryView& operator=(const MemoryView&) = delete;

    char* bytes() const { return static_cast<char*>(view_.buf); }
    Py_ssize_t size() const { return view_.len; }  // in bytes

private:
    Py_buffer view_{};
};

constexpr Py_ssize_t header_bytes = 2 * header_samples;

// The configured header as 16 samples of the memory's type.
py::object header_bytes_now() {
    const py::object& np = library().numpy;
    py::object configured = config(key::envelope_head);
    py::object plain = plain_int16_bytes(configured.ptr());
    if (plain && PyBytes_GET_SIZE(plain.ptr()) == header_bytes) return plain;
    py::object head = cv::call_method(np, "ascontiguousarray", {configured, cv::get_attr(np, "int16")});
    py::object size = cv::get_attr(head, "size");
    if (PyLong_AsSsize_t(size.ptr()) != header_samples)
        cv::value_error("global_config['envelope_head'] must hold 16 samples, not " + cv::str_of(size.ptr()));
    return cv::call_method(head, "tobytes");
}

std::int64_t aligned(const std::int64_t length) {
    py::object align = cv::get_attr(module(), align_name);
    py::object stop = cv::check(PyObject_CallOneArg(align.ptr(), cv::make_int(length).ptr()));
    std::int64_t result = 0;
    if (!cv::as_int64(stop.ptr(), result)) cv::value_error("an aligned envelope length does not fit 64 bits");
    return result;
}

std::string tag_text(PyObject* record) {
    py::object tag = cv::get_attr(record, field::tag);
    return cv::repr_of(tag.ptr());
}

// The byte form as the memory's little-endian 16-bit samples.
py::object memory_samples(PyObject* ch_id, PyObject* record, py::object bytes) {
    // numpy.int16 in little-endian order is the memory's own type.
    if (config(key::envelope_dtype).ptr() == library().int16.ptr()) return bytes;
    const py::object& np = library().numpy;
    py::object little = cv::make_str("<");
    py::object dtype =
        cv::call_method(cv::call_method(np, "dtype", {config(key::envelope_dtype)}), "newbyteorder", {little});
    py::object int16 = cv::call_method(np, "dtype", {cv::make_str("<i2")});
    if (cv::is_true(cv::call_method(dtype, "__eq__", {int16}).ptr())) return bytes;
    const std::string type_name = cv::str_of(cv::get_attr(dtype, "name").ptr());
    const std::string kind = cv::str_of(cv::get_attr(dtype, "kind").ptr());
    if (kind.find_first_of("biuf") == std::string::npos)
        cv::value_error("The envelope " + tag_text(record) + " of channel " + cv::str_of(ch_id) +
                        " holds samples of envelope_dtype " + type_name +
                        ", which cannot be written by value into the envelope memory's 16-bit samples");
    py::object values = cv::call_method(np, "frombuffer", {bytes, dtype});
    py::object whole = kind == "f" ? cv::call_method(np, "trunc", {values}) : values;
    py::object bad = cv::call_method(np, "logical_or",
                                     {cv::call_method(whole, "__lt__", {cv::make_int(-32768)}),
                                      cv::call_method(whole, "__gt__", {cv::make_int(32767)})});
    if (kind == "f") {
        py::object finite = cv::call_method(np, "isfinite", {values});
        bad = cv::call_method(np, "logical_or", {bad, cv::call_method(np, "logical_not", {finite})});
    }
    if (cv::is_true(cv::call_method(bad, "any").ptr())) {
        py::object first = cv::call_method(cv::call_method(np, "flatnonzero", {bad}), "__getitem__", {cv::make_int(0)});
        py::object value = cv::call_method(cv::call_method(values, "__getitem__", {first}), "item");
        cv::value_error("The envelope " + tag_text(record) + " of channel " + cv::str_of(ch_id) + " has sample " +
                        cv::str_of(first.ptr()) + " = " + cv::repr_of(value.ptr()) + " as envelope_dtype " + type_name +
                        ", which the envelope memory's 16-bit samples cannot hold (-32768..32767)");
    }
    return cv::call_method(cv::call_method(whole, "astype", {int16}), "tobytes");
}

[[noreturn]] void refuse_overflow(PyObject* ch_id, const EnvelopePlan::Placed& placed, Py_ssize_t memory_bytes) {
    cv::value_error("The envelope " + tag_text(placed.record.ptr()) + " of channel " +
                    cv::str_of(ch_id) + " does not fit its envelope memory: its " + std::to_string(placed.length) +
                    " bytes at byte " + std::to_string(placed.start) + " of the data region end at byte " +
                    std::to_string(placed.start + placed.length) + ", and the data region holds " +
                    std::to_string(memory_bytes - header_bytes) + " bytes (" + std::to_string(memory_bytes / 2) +
                    " samples, 16 of them the header)");
}

}  // namespace

EnvelopePlan plan_envelopes(PyObject* self, PyObject* ch_id, PyObject* cmdq) {
    py::object records = queue_snapshot(cmdq);
    require_records(records.ptr());
    EnvelopePlan plan;
    plan.queue = cv::check(PyList_New(0));
    plan.symbol = cv::check(PyDict_New());
    std::vector<py::object> envelopes;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.ptr()); ++i) {
        PyObject* record = PyList_GET_ITEM(records.ptr(), i);
        if (PyObject_TypeCheck(record, QInsEnvelop.type()))
            envelopes.push_back(cv::borrow(record));
        else
            cv::check_status(PyList_Append(plan.queue.ptr(), cv::copy_record(record).ptr()));
    }

    plan.memory = entry(table_of(self, table::envelop_cache), ch_id);
    const Py_ssize_t memory_bytes = plan.memory_bytes = MemoryView(plan.memory.ptr()).size();
    if (memory_bytes < header_bytes)
        cv::value_error("the envelope memory of channel " + cv::str_of(ch_id) + " holds " +
                        std::to_string(memory_bytes / 2) + " samples, fewer than its 16-sample header");
    plan.header = header_bytes_now();

    std::int64_t start = 0;
    for (py::object& record : envelopes) {
        py::object bytes = memory_samples(ch_id, record.ptr(), cv::check(PyObject_Bytes(record.ptr())));
        const std::int64_t length = PyBytes_GET_SIZE(bytes.ptr());
        EnvelopePlan::Placed placed{record, bytes, start, start + aligned(length), length};
        // Only the samples must fit: the rounded-up stop may pass the end.
        if (start < 0 || start + length > memory_bytes - header_bytes) refuse_overflow(ch_id, placed, memory_bytes);
        start = placed.stop;
        py::object tag = cv::get_attr(record.ptr(), field::tag);
        set_entry(plan.symbol, tag.ptr(), record.ptr());
        plan.placed.push_back(std::move(placed));
    }
    return plan;
}

void SliceLog::apply(const EnvelopePlan& plan) {
    for (const EnvelopePlan::Placed& placed : plan.placed) {
        saved_.emplace_back(placed.record, optional_attr(placed.record.ptr(), field::envelop_slice));
        py::object start = cv::make_int(placed.start);
        py::object stop = cv::make_int(placed.stop);
        py::object length = cv::make_int(placed.length);
        py::object slice = cv::check(PySlice_New(start.ptr(), stop.ptr(), length.ptr()));
        cv::set_attr(placed.record.ptr(), field::envelop_slice, slice);
    }
}

void SliceLog::keep(PyObject* queue) {
    if (!PyList_Check(queue)) return;
    py::object records = queue_snapshot(queue);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.ptr()); ++i) {
        PyObject* record = PyList_GET_ITEM(records.ptr(), i);
        if (PyObject_TypeCheck(record, QInsEnvelop.type()))
            saved_.emplace_back(cv::borrow(record), optional_attr(record, field::envelop_slice));
    }
}

// Runs while a failure unwinds; the failure's Python error is held by its
// C++ exception, so the calls here start from a clear error state.
void SliceLog::undo() noexcept {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        PyObject* old = it->second ? it->second.ptr() : nullptr;
        if (PyObject_SetAttr(it->first.ptr(), field::envelop_slice.get(), old) < 0) PyErr_Clear();
    }
    saved_.clear();
}

MemoryBackup::MemoryBackup(py::object memory) : memory_(std::move(memory)) {
    MemoryView view(memory_.ptr());
    bytes_.assign(view.bytes(), static_cast<std::size_t>(view.size()));
}

// Runs while a failure unwinds, as SliceLog::undo does.
void MemoryBackup::restore() noexcept {
    try {
        MemoryView view(memory_.ptr());
        if (static_cast<std::size_t>(view.size()) == bytes_.size())
            std::memcpy(view.bytes(), bytes_.data(), bytes_.size());
    } catch (...) {
        PyErr_Clear();
    }
}

void write_envelopes(const EnvelopePlan& plan) {
    MemoryView memory(plan.memory.ptr());
    if (memory.size() != plan.memory_bytes) cv::runtime_error("an envelope memory changed its size during a load");
    char* out = memory.bytes();
    std::memcpy(out, PyBytes_AS_STRING(plan.header.ptr()), header_bytes);
    std::memset(out + header_bytes, 0, static_cast<std::size_t>(memory.size() - header_bytes));
    for (const EnvelopePlan::Placed& placed : plan.placed)
        std::memcpy(out + header_bytes + placed.start, PyBytes_AS_STRING(placed.bytes.ptr()),
                    static_cast<std::size_t>(placed.length));
}

const cv::Signature extract_envelop_params("Assembler.extract_envelop", {"ch_id", "cmdq"}, 2, false);

py::object extract_envelop(PyObject* self, cv::Args& args) {
    auto [ch_id, cmdq] = args.bind_n<2>(extract_envelop_params);
    check_channel(self, table::envelop_cache, ch_id, {"Assembler.extract_envelop", "ch_id", "drive channel"});
    EnvelopePlan plan = plan_envelopes(self, ch_id, cmdq);
    SliceLog slices;
    slices.apply(plan);
    write_envelopes(plan);
    return cv::check(PyTuple_Pack(2, plan.symbol.ptr(), plan.queue.ptr()));
}

}  // namespace command::assembler
