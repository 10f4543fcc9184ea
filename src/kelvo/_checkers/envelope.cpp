// The envelope check: no envelope sample beyond full scale (absolute value
// above 1.0), and at most 131072 envelope samples in the whole program.
#include "checkers.hpp"
#include "walks.hpp"

#include <cmath>
#include <cstring>

namespace checkers {

namespace {

constexpr long long total_samples_limit = 131072;

// Whether some sample lies beyond full scale: its absolute value is above
// 1.0, or it is no number at all (NaN). An envelope without samples has none.
bool beyond_full_scale_doubles(const Py_buffer& view) {
    const auto* samples = static_cast<const double*>(view.buf);
    const Py_ssize_t count = view.len / static_cast<Py_ssize_t>(sizeof(double));
    for (Py_ssize_t i = 0; i < count; ++i)
        if (!(std::fabs(samples[i]) <= 1.0)) return true;
    return false;
}

bool beyond_full_scale_any(PyObject* samples) {
    py::object one = cv::check(PyFloat_FromDouble(1.0));
    py::object iterator = cv::check(PyObject_GetIter(samples));
    while (PyObject* raw = PyIter_Next(iterator.ptr())) {
        py::object sample = cv::check(raw);
        py::object magnitude = cv::check(PyNumber_Absolute(sample.ptr()));
        if (cv::check_status(PyObject_RichCompareBool(magnitude.ptr(), one.ptr(), Py_LE)) == 0) return true;
    }
    if (PyErr_Occurred()) throw py::error_already_set();
    return false;
}

bool beyond_full_scale(PyObject* samples) {
    // The usual envelope is a contiguous array of float64: read it in place.
    if (PyObject_CheckBuffer(samples)) {
        Py_buffer view;
        if (PyObject_GetBuffer(samples, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) == 0) {
            const bool doubles = view.format != nullptr && std::strcmp(view.format, "d") == 0;
            const bool answer = doubles && beyond_full_scale_doubles(view);
            PyBuffer_Release(&view);
            if (doubles) return answer;
        } else {
            PyErr_Clear();  // not a plain buffer: read it sample by sample
        }
    }
    return beyond_full_scale_any(samples);
}

// Tests the envelope at `index`; returns its number of samples.
Py_ssize_t check_one(PyObject* ir_list, Py_ssize_t index, PyObject* item, PyObject* error) {
    py::object envelope = cv::borrow(item);
    const Py_ssize_t samples = PyObject_Length(envelope.ptr());
    if (samples < 0) throw py::error_already_set();
    py::object values = cv::get_attr(envelope.ptr(), field::envelope);
    if (beyond_full_scale(values.ptr()))
        append_record(ir_list, index, error, "Envelope amplitude is more than 1", PlayError);
    return samples;
}

const cv::Signature check_envelope_params("check_envelope", {"ir_list", "index", "error"}, 3, false, false);

py::object check_envelope(PyObject*, cv::Args& args) {
    auto [ir_list, index, error] = args.bind_n<3>(check_envelope_params);
    list_arg(ir_list, check_envelope_params.func, "ir_list");
    list_arg(error, check_envelope_params.func, "error");
    Py_ssize_t position = index_arg(index, check_envelope_params.func, "index");
    if (position >= PyList_GET_SIZE(ir_list))
        cv::raise(PyExc_IndexError, "check_envelope() argument 'index' is past the end of 'ir_list'");
    Py_ssize_t samples = check_one(ir_list, position, PyList_GET_ITEM(ir_list, position), error);
    py::object count = cv::check(PyLong_FromSsize_t(samples));
    return cv::check(PyTuple_Pack(2, error, count.ptr()));
}

cv::ClassRef EnvelopeChecker;

const cv::Signature envelope_check_ir_params("EnvelopeChecker.check_ir", {"ir_list"}, 1, false);

py::object envelope_check(PyObject*, PyObject* ir_list, const Scan* scan, PyObject* error) {
    py::object checked = new_list();
    long long total = 0;
    walk_top(ir_list, scan ? &scan->top : nullptr,
             [&](PyObject* list, Py_ssize_t index, PyObject* item, const ir::Kinds& kinds) {
                 if (has(kinds, Kind::IREnvelope)) total += check_one(list, index, item, error);
                 cv::check_status(PyList_Append(checked.ptr(), item));
             });
    // The record names the item at position 1; a one-item list has only
    // position 0, and the violation must not be lost there.
    const Py_ssize_t size = PyList_GET_SIZE(ir_list);
    if (total > total_samples_limit && size > 0)
        append_record(ir_list, size > 1 ? 1 : 0, error, "The total length of the envelope is more than 131072 points",
                      PlayError);
    return checked;
}

}  // namespace

void define_EnvelopeChecker(py::module_& module) {
    define_checker<envelope_check, envelope_check_ir_params>(
                   module, EnvelopeChecker, "EnvelopeChecker",
                   cv::method<checker_init<EnvelopeChecker, "EnvelopeChecker.__init__">>("__init__"),
                   "Reports envelopes beyond full scale and programs of more than 131072 envelope samples.");
}

void define_check_envelope(py::module_& module) {
    define_function<check_envelope, check_envelope_params>(
        module, "check_envelope", "Test the envelope at index of ir_list; returns (error, its number of samples).");
}

}  // namespace checkers
