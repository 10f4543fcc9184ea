// The capture queries: what linking recorded for a probe channel, one entry
// per capture segment (the records before the first trigger wait, then each
// trigger wait's part). capture_count holds the number of captures of each
// segment, capture_points their widths in seconds, quantised to the capture
// step. The figures describe the drive channel loaded last for the probe
// channel. Widths and sums are seconds, whatever the names say.
#include "assembler.hpp"

#include "numerics.hpp"

namespace command::assembler {

namespace {

py::object segments_of(PyObject* self, const cv::Str& name, PyObject* probe_ch) {
    return entry(table_of(self, name), probe_ch);
}

// Every width of every segment, in queue order.
std::vector<py::object> widths_of(PyObject* self, PyObject* probe_ch) {
    py::object segments = cv::check(PySequence_List(segments_of(self, table::capture_points, probe_ch).ptr()));
    std::vector<py::object> widths;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(segments.ptr()); ++i) {
        py::object iterator = cv::check(PyObject_GetIter(PyList_GET_ITEM(segments.ptr(), i)));
        while (PyObject* width = PyIter_Next(iterator.ptr())) widths.push_back(cv::check(width));
        if (PyErr_Occurred()) throw py::error_already_set();
    }
    return widths;
}

PyObject* bind_probe_ch(PyObject* self, cv::Args& args, const cv::Signature& signature) {
    PyObject* probe_ch = args.bind_n<1>(signature)[0];
    check_channel(self, table::capture_count, probe_ch, {signature.func, "probe_ch", "probe channel"});
    return probe_ch;
}

}  // namespace

// Each query takes one probe channel.
const cv::Signature probe_points_params("Assembler.probe_points", {"probe_ch"}, 1, false);
const cv::Signature longest_points_params("Assembler.longest_points", {"probe_ch"}, 1, false);
const cv::Signature probe_count_params("Assembler.probe_count", {"probe_ch"}, 1, false);
const cv::Signature probe_list_params("Assembler.probe_list", {"probe_ch"}, 1, false);
const cv::Signature trigger_count_params("Assembler.trigger_count", {"probe_ch"}, 1, false);

// The sum, added in queue order from 0; the integer 0 when there is no width.
py::object probe_points(PyObject* self, cv::Args& args) {
    PyObject* probe_ch = bind_probe_ch(self, args, probe_points_params);
    py::object total = cv::make_int(0);
    for (const py::object& width : widths_of(self, probe_ch)) total = cv::add(total.ptr(), width.ptr());
    return total;
}

// The largest width; the integer 0 when there is none.
py::object longest_points(PyObject* self, cv::Args& args) {
    PyObject* probe_ch = bind_probe_ch(self, args, longest_points_params);
    py::object longest;
    for (const py::object& width : widths_of(self, probe_ch))
        if (!longest || cv::check_status(PyObject_RichCompareBool(width.ptr(), longest.ptr(), Py_GT)) == 1)
            longest = width;
    return longest ? longest : cv::make_int(0);
}

// The number of captures, those of length 0 included.
py::object probe_count(PyObject* self, cv::Args& args) {
    PyObject* probe_ch = bind_probe_ch(self, args, probe_count_params);
    py::object counts = cv::check(PySequence_List(segments_of(self, table::capture_count, probe_ch).ptr()));
    py::object total = cv::make_int(0);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(counts.ptr()); ++i)
        total = cv::add(total.ptr(), PyList_GET_ITEM(counts.ptr(), i));
    return total;
}

// A new list of the widths that are not zero.
py::object probe_list(PyObject* self, cv::Args& args) {
    PyObject* probe_ch = bind_probe_ch(self, args, probe_list_params);
    py::object result = cv::check(PyList_New(0));
    for (const py::object& width : widths_of(self, probe_ch))
        if (cv::is_true(width.ptr())) cv::check_status(PyList_Append(result.ptr(), width.ptr()));
    return result;
}

// The number of capture segments: trigger waits + 1 once a drive channel of
// the probe channel has been loaded, 0 before.
py::object trigger_count(PyObject* self, cv::Args& args) {
    PyObject* probe_ch = bind_probe_ch(self, args, trigger_count_params);
    const Py_ssize_t count = PyObject_Length(segments_of(self, table::capture_count, probe_ch).ptr());
    if (count < 0) throw py::error_already_set();
    return cv::check(PyLong_FromSsize_t(count));
}

}  // namespace command::assembler
