// The data tables: the data-only IR objects taken out of the top level of
// the list. Each extractor returns its table and a new list of every item
// it did not take, in order; the contents of blocks are not looked at.
//
// EnvelopeTable: the samples of every envelope as float64, back to back, in
// a read-only array over one byte string; each envelope's envelope_slice is
// set to its place there. Samples of another type are converted to float64
// by value. The other tables are the field of the last object of their
// kind, shared, or a new empty list when there is none.
#include "translate.hpp"

#include "compat.hpp"
#include "numerics.hpp"

namespace translate {

namespace {

// A snapshot of the list: code run by a class test or an attribute cannot
// change it under the walk.
py::object items_of(PyObject* ir_list) { return cv::check(PySequence_List(ir_list)); }

py::object pair(py::object first, py::object second) {
    return cv::check(PyTuple_Pack(2, first.ptr(), second.ptr()));
}

py::handle numpy() {
    static PyObject* module = cv::import("numpy").release().ptr();  // kept for the life of the process
    return module;
}

// What the envelope table takes of numpy, looked up once for the life of
// the process.
struct NumpyParts {
    PyObject* float64;       // numpy.float64
    PyObject* float64_type;  // numpy.dtype(numpy.float64)
    PyObject* asarray;
    PyObject* frombuffer;
};

const NumpyParts& numpy_parts() {
    static const NumpyParts parts = [] {
        py::handle np = numpy();
        py::object float64 = cv::get_attr(np, "float64");
        py::object float64_type = cv::call_method(np, "dtype", {float64});
        return NumpyParts{float64.release().ptr(), float64_type.release().ptr(),
                          cv::get_attr(np, "asarray").release().ptr(), cv::get_attr(np, "frombuffer").release().ptr()};
    }();
    return parts;
}

// The bytes of the samples as float64 in the machine's byte order, in
// row-major element order.
py::object float64_bytes(PyObject* samples) {
    const NumpyParts& np = numpy_parts();
    py::object array = cv::check(PyObject_CallOneArg(np.asarray, samples));
    py::object dtype = cv::get_attr(array, "dtype");
    if (cv::check_status(PyObject_RichCompareBool(dtype.ptr(), np.float64_type, Py_EQ)) == 0)
        array = cv::call_method(array, "astype", {np.float64_type}, {{"casting", cv::make_str("same_kind")}});
    return cv::call_method(array, "tobytes");
}

py::object envelope_table(const std::vector<py::object>& sample_arrays) {
    py::object parts = cv::check(PyList_New(0));
    for (const py::object& samples : sample_arrays)
        cv::check_status(PyList_Append(parts.ptr(), float64_bytes(samples.ptr()).ptr()));
    py::object empty = cv::check(PyBytes_FromStringAndSize(nullptr, 0));
    py::object joined = cv::check(cv::bytes_join(empty.ptr(), parts.ptr()));
    return cv::call(numpy_parts().frombuffer, {joined}, {{"dtype", numpy_parts().float64}});
}

struct TableKind {
    Kind kind;
    const cv::Str& field;
    const char* func;
};

const TableKind waveform_kind{Kind::IRWaveform, field::wave, "NormalTranslator.get_waveform"};
const TableKind freqlist_kind{Kind::IRFreqlist, field::freq_list, "NormalTranslator.get_freqlist"};
const TableKind demodulation_kind{Kind::IRDemodule, field::wave, "NormalTranslator.get_demodulation"};

// The table of the objects of one kind: the field of the last of them,
// read of every one in order; a new empty list when there is none.
py::object last_field(const std::vector<PyObject*>& objects, const cv::Str& name) {
    py::object table = cv::check(PyList_New(0));
    for (PyObject* obj : objects) table = cv::get_field(obj, name);
    return table;
}

// The envelope table of the envelopes in order, each one's envelope_slice
// set to its place there.
py::object take_envelopes(const std::vector<PyObject*>& envelopes) {
    std::vector<py::object> sample_arrays;
    py::object address = cv::make_int(0);
    py::object step = cv::make_int(1);
    for (PyObject* item : envelopes) {
        const Py_ssize_t samples = PyObject_Length(item);
        if (samples < 0) throw py::error_already_set();
        py::object end = cv::add(address.ptr(), cv::make_int(samples).ptr());
        cv::set_field(item, field::envelope_slice, cv::check(PySlice_New(address.ptr(), end.ptr(), step.ptr())));
        sample_arrays.push_back(cv::get_field(item, field::envelope));
        address = std::move(end);
    }
    return envelope_table(sample_arrays);
}

// The objects of `items` of the kind, and a new list of the others in order.
py::object split_by_kind(PyObject* items, Kind kind, std::vector<PyObject*>& taken) {
    py::object remaining = cv::check(PyList_New(0));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
        PyObject* item = PyList_GET_ITEM(items, i);
        if (is_a(item, kind))
            taken.push_back(item);
        else
            cv::check_status(PyList_Append(remaining.ptr(), item));
    }
    return remaining;
}

template <const TableKind& K, const cv::Signature& S>
py::object last_of_kind(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(S);
    py::object items = items_of(ir_list);  // holds the objects taken
    std::vector<PyObject*> taken;
    py::object remaining = split_by_kind(items.ptr(), K.kind, taken);
    return pair(last_field(taken, K.field), std::move(remaining));
}

}  // namespace

const cv::Signature get_envelope_params("NormalTranslator.get_envelope", {"ir_list"}, 1, false);

py::object get_envelope(PyObject*, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(get_envelope_params);
    py::object items = items_of(ir_list);  // holds the envelopes taken
    std::vector<PyObject*> envelopes;
    py::object remaining = split_by_kind(items.ptr(), Kind::IREnvelope, envelopes);
    return pair(take_envelopes(envelopes), std::move(remaining));
}

std::optional<DataTables> library_tables(PyObject* ir_list) {
    py::object items = items_of(ir_list);  // holds every object taken
    std::vector<PyObject*> envelopes, waveforms, freq_lists, demodulations;
    py::object instructions = cv::check(PyList_New(0));
    PyTypeObject* library_type = nullptr;  // the class of the last item, a library class
    const ir::ClassFacts* facts = nullptr;  // its record
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        if (Py_TYPE(item) != library_type) {
            const cv::ClassRecord* record = ir::ir_family->exact(item);
            if (record == nullptr || record->data == nullptr) return std::nullopt;
            library_type = Py_TYPE(item);
            facts = static_cast<const ir::ClassFacts*>(record->data);
        }
        if (facts->is(Kind::IREnvelope))
            envelopes.push_back(item);
        else if (facts->is(waveform_kind.kind))
            waveforms.push_back(item);
        else if (facts->is(freqlist_kind.kind))
            freq_lists.push_back(item);
        else if (facts->is(demodulation_kind.kind))
            demodulations.push_back(item);
        else
            cv::check_status(PyList_Append(instructions.ptr(), item));
    }
    // In the order the four extractors run one after the other.
    DataTables tables;
    tables.envelopes = take_envelopes(envelopes);
    tables.waveforms = last_field(waveforms, waveform_kind.field);
    tables.freq_lists = last_field(freq_lists, freqlist_kind.field);
    tables.demodulations = last_field(demodulations, demodulation_kind.field);
    tables.instructions = std::move(instructions);
    return tables;
}

const cv::Signature get_waveform_params(waveform_kind.func, {"ir_list"}, 1, false);
const cv::Signature get_freqlist_params(freqlist_kind.func, {"ir_list"}, 1, false);
const cv::Signature get_demodulation_params(demodulation_kind.func, {"ir_list"}, 1, false);

py::object get_waveform(PyObject* self, cv::Args& args) {
    return last_of_kind<waveform_kind, get_waveform_params>(self, args);
}
py::object get_freqlist(PyObject* self, cv::Args& args) {
    return last_of_kind<freqlist_kind, get_freqlist_params>(self, args);
}
py::object get_demodulation(PyObject* self, cv::Args& args) {
    return last_of_kind<demodulation_kind, get_demodulation_params>(self, args);
}

}  // namespace translate
