// The memory images: assemble() packs every linked queue and returns, keyed
// by probe channel in the channel map's order, three maps:
//   envelope memories   int16, (drive channels, N): a copy of each drive
//                       channel's envelope memory, row by row
//   drive memories      uint32, (drive channels, 81920): row i holds the
//                       32-byte records of drive channel ch_map[pch][i] as
//                       little-endian words, then zeros (10240 records fit)
//   probe memories      int32, one dimension: the probe queue's byte forms
//                       as little-endian words
// Every array is new and the caller's; the assembler's state is only read.
// Packing happens here, so what a record reads when packed (a QNumber, the
// configuration) is taken now. All drive rows are packed before any probe
// queue.
#include "assembler.hpp"

#include "collector.hpp"
#include "compat.hpp"
#include "errors.hpp"
#include "packing.hpp"

#include <bit>
#include <cstring>
#include <optional>

namespace command::assembler {

namespace {

constexpr Py_ssize_t row_bytes = drive_row_words * 4;

// A view of a new C-contiguous array's whole memory.
class ArrayView {
public:
    ArrayView(PyObject* array, int flags) { cv::check_status(PyObject_GetBuffer(array, &view_, flags)); }
    ~ArrayView() { PyBuffer_Release(&view_); }
    ArrayView(const ArrayView&) = delete;
    ArrayView& operator=(const ArrayView&) = delete;

    char* bytes() const { return static_cast<char*>(view_.buf); }
    Py_ssize_t size() const { return view_.len; }
    Py_ssize_t itemsize() const { return view_.itemsize; }

private:
    Py_buffer view_{};
};

// Byte forms are little-endian words; the arrays hold native ones.
void little_endian_words(char* bytes, Py_ssize_t count) {
    if constexpr (std::endian::native == std::endian::big) {
        for (Py_ssize_t i = 0; i < count; ++i) {
            std::uint32_t word;
            std::memcpy(&word, bytes + 4 * i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(bytes + 4 * i, &word, 4);
        }
    } else {
        (void)bytes;
        (void)count;
    }
}

py::object new_array(PyObject* shape, const char* dtype, const char* maker) {
    const py::object& np = library().numpy;
    return cv::call_method(np, maker, {shape, cv::get_attr(np, dtype)});
}

py::object shape_of(Py_ssize_t rows, Py_ssize_t columns) {
    return cv::check(Py_BuildValue("(nn)", rows, columns));
}

// bytes(record), with the byte form of a library class called natively:
// every record of every queue passes here.
py::object bytes_of(PyObject* record) {
    static const cv::Str bytes_name("__bytes__");
    PyObject* descriptor = cv::type_lookup(Py_TYPE(record), bytes_name.get());  // borrowed, sets no error
    const cv::Member* member = descriptor != nullptr ? cv::native_member(descriptor) : nullptr;
    // Called natively only where bytes() would call it: a method of ours, for
    // an instance of the class it belongs to.
    const bool applies = member != nullptr && member->kind == cv::Member::Kind::method &&
                         Py_TYPE(descriptor) == &PyMethodDescr_Type &&
                         PyObject_TypeCheck(record, PyDescr_TYPE(descriptor));
    if (!applies) return cv::check(PyObject_Bytes(record));
    cv::Args none(nullptr, 0, nullptr, 0, member->signature);
    py::object bytes = member->method(record, none);
    if (!PyBytes_Check(bytes.ptr()))
        cv::type_error(std::string("__bytes__ returned non-bytes (type ") + Py_TYPE(bytes.ptr())->tp_name + ")");
    return bytes;
}

// A record's byte form, appended to `out` (a drive record's written there
// directly). A value that does not fit its field fails the packing with
// struct.error; here it becomes a ValueError that names the record, its
// place and its channel.
void append_byte_form(PyObject* record, Py_ssize_t index, const char* which, PyObject* channel, PlainConfig& config,
                      std::string& out) {
    std::optional<py::error_already_set> caught;
    try {
        if (append_drive_bytes(record, config, out)) return;
        py::object bytes = bytes_of(record);
        config.refresh();
        out.append(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
        return;
    } catch (py::error_already_set& failure) {
        caught.emplace(std::move(failure));
    }
    py::error_already_set& failure = *caught;
    if (!failure.matches(library().struct_error)) throw failure;
    const std::string message = "The record " + std::to_string(index) + " of the " + which + " queue of channel " +
                                cv::str_of(channel) + ", " + cv::repr_of(record) +
                                ", cannot be packed: " + cv::str_of(failure.value().ptr());
    cv::set_error_from(failure, PyExc_ValueError, message.c_str());
    throw py::error_already_set();
}

// The byte forms of `queue`, in order, checked to make whole words.
struct Packed {
    std::string bytes;
    Py_ssize_t size() const { return static_cast<Py_ssize_t>(bytes.size()); }
};

Packed packed(PyObject* queue, PyObject* channel, const char* which, Py_ssize_t room) {
    py::object records = cv::check(PySequence_List(queue));
    Packed result;
    result.bytes.reserve(static_cast<std::size_t>(PyList_GET_SIZE(records.ptr())) * drive_record_size);
    PlainConfig config;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(records.ptr()); ++i) {
        append_byte_form(PyList_GET_ITEM(records.ptr(), i), i, which, channel, config, result.bytes);
        if (result.size() > room)
            cv::value_error("The byte forms of the " + std::string(which) + " queue of channel " +
                            cv::str_of(channel) + " pass the " + std::to_string(room) +
                            " bytes of its command memory at record " + std::to_string(i));
    }
    if (result.size() % 4 != 0)
        cv::value_error("The byte forms of the " + std::string(which) + " queue of channel " + cv::str_of(channel) +
                        " come to " + std::to_string(result.size()) + " bytes, not a whole number of 32-bit words");
    return result;
}

void copy_words(const Packed& packed, char* out) {
    if (packed.bytes.empty()) return;
    std::memcpy(out, packed.bytes.data(), packed.bytes.size());
    little_endian_words(out, packed.size() / 4);
}

void pack_drive_row(PyObject* queue, PyObject* channel, char* row) {
    check_drive_row_room(channel, queue);
    copy_words(packed(queue, channel, "drive", row_bytes), row);
}

py::object drive_memory(const py::object& drive_cmdq, const std::vector<py::object>& channels) {
    const auto rows = static_cast<Py_ssize_t>(channels.size());
    py::object memory = new_array(shape_of(rows, drive_row_words).ptr(), "uint32", "zeros");
    ArrayView view(memory.ptr(), PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS);
    for (Py_ssize_t row = 0; row < rows; ++row) {
        PyObject* channel = channels[static_cast<std::size_t>(row)].ptr();
        py::object queue = entry(drive_cmdq, channel);
        pack_drive_row(queue.ptr(), channel, view.bytes() + row * row_bytes);
    }
    return memory;
}

// Samples of one envelope memory row: those of any drive channel's memory
// (all are made alike), or the configured size when there is none.
Py_ssize_t row_samples(const py::object& envelop_cache, const std::vector<py::object>& channels) {
    py::object sample;
    if (!channels.empty()) {
        sample = entry(envelop_cache, channels.front().ptr());
    } else {
        py::object values = cv::check(PyObject_CallMethod(envelop_cache.ptr(), "values", nullptr));
        py::object items = cv::check(PyObject_GetIter(values.ptr()));
        sample = py::reinterpret_steal<py::object>(PyIter_Next(items.ptr()));
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    if (sample) {
        const Py_ssize_t length = PyObject_Length(sample.ptr());
        if (length < 0) throw py::error_already_set();
        return length;
    }
    py::object count = cv::floor_divide(config(key::envelope_cache).ptr(), cv::make_int(2).ptr());
    const Py_ssize_t length = PyNumber_AsSsize_t(count.ptr(), PyExc_OverflowError);
    if (length < 0 && PyErr_Occurred()) throw py::error_already_set();
    return length;
}

py::object envelope_memory(const py::object& envelop_cache, const std::vector<py::object>& channels) {
    const auto rows = static_cast<Py_ssize_t>(channels.size());
    const Py_ssize_t samples = row_samples(envelop_cache, channels);
    py::object memory = new_array(shape_of(rows, samples).ptr(), "int16", "empty");
    ArrayView view(memory.ptr(), PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS);
    for (Py_ssize_t row = 0; row < rows; ++row) {
        PyObject* channel = channels[static_cast<std::size_t>(row)].ptr();
        py::object source = entry(envelop_cache, channel);
        ArrayView from(source.ptr(), PyBUF_C_CONTIGUOUS);
        if (from.itemsize() != 2 || from.size() != 2 * samples)
            cv::value_error("The envelope memory of channel " + cv::str_of(channel) + " holds " +
                            std::to_string(from.size()) + " bytes in items of " + std::to_string(from.itemsize()) +
                            ", where the rows of its image hold " + std::to_string(samples) + " 16-bit samples");
        std::memcpy(view.bytes() + row * 2 * samples, from.bytes(), static_cast<std::size_t>(2 * samples));
    }
    return memory;
}

py::object probe_memory(PyObject* queue, PyObject* channel) {
    const Packed words = packed(queue, channel, "probe", PY_SSIZE_T_MAX);
    py::object count = cv::check(PyLong_FromSsize_t(words.size() / 4));
    py::object memory = new_array(count.ptr(), "int32", "empty");
    ArrayView view(memory.ptr(), PyBUF_WRITABLE | PyBUF_C_CONTIGUOUS);
    copy_words(words, view.bytes());
    return memory;
}

std::vector<py::object> items_of(PyObject* iterable) {
    std::vector<py::object> items;
    py::object iterator = cv::check(PyObject_GetIter(iterable));
    while (PyObject* item = PyIter_Next(iterator.ptr())) items.push_back(cv::check(item));
    if (PyErr_Occurred()) throw py::error_already_set();
    return items;
}

}  // namespace

void check_drive_row_room(PyObject* channel, PyObject* drive_queue) {
    const Py_ssize_t count = PyObject_Length(drive_queue);
    if (count < 0) throw py::error_already_set();
    if (count > drive_row_records)
        cv::value_error("The drive queue of channel " + cv::str_of(channel) + " holds " + std::to_string(count) +
                        " records, more than the " + std::to_string(drive_row_records) +
                        " a drive command memory row holds");
}

py::object assemble(PyObject* self, cv::Args& args) {
    args.none("Assembler.assemble");
    // Packing makes and drops a command list per record: left running, the
    // collector would walk every live record again and again meanwhile.
    const cv::CollectorPause pause;
    py::object ch_map = table_of(self, table::ch_map);
    py::object drive_cmdq = table_of(self, table::drive_cmdq);
    py::object envelop_cache = table_of(self, table::envelop_cache);
    py::object probe_cmdq = table_of(self, table::probe_cmdq);

    py::object envelopes = cv::check(PyDict_New());
    py::object drives = cv::check(PyDict_New());
    for (const py::object& probe_ch : items_of(ch_map.ptr())) {
        py::object listed = entry(ch_map, probe_ch.ptr());
        const std::vector<py::object> channels = items_of(listed.ptr());
        set_entry(drives, probe_ch.ptr(), drive_memory(drive_cmdq, channels).ptr());
        set_entry(envelopes, probe_ch.ptr(), envelope_memory(envelop_cache, channels).ptr());
    }

    py::object probes = cv::check(PyDict_New());
    for (const py::object& probe_ch : items_of(probe_cmdq.ptr())) {
        py::object queue = entry(probe_cmdq, probe_ch.ptr());
        set_entry(probes, probe_ch.ptr(), probe_memory(queue.ptr(), probe_ch.ptr()).ptr());
    }
    return cv::check(PyTuple_Pack(3, envelopes.ptr(), drives.ptr(), probes.ptr()));
}

}  // namespace command::assembler
