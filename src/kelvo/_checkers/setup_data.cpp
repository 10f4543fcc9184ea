// Checks of set-up data: frame frequencies up to 10 GHz, probe waveforms of
// two rows (frequencies and points), rotation factors up to 1.0, and at
// most 20480 IR objects in a program.
#include "checkers.hpp"
#include "walks.hpp"

namespace checkers {

namespace {

// Tests set-up data against fixed limits: frame frequency, waveform shape, rotation size and
// program length. Each check takes the list from its arguments, walks it with a visitor that
// filters items by kind, and collects records in a fresh error list. It returns the incoming list
// itself, not a copy, paired with those records, so an empty second element means nothing was
// found. No state is carried from one call to the next.
constexpr double highest_frequency = 1e10;      // Hz
constexpr Py_ssize_t waveform_rows = 2;         // frequencies and points
constexpr long long unit_rotation = 32768;      // 1.0 in fixed point
constexpr long long instruction_limit = 20480;  // IR objects per program

cv::ClassRef FmsiChecker;
cv::ClassRef WaveformChecker;
cv::ClassRef ProtChecker;
cv::ClassRef IRNumberChecker;

// The size of the first dimension; an array without dimensions has no rows.
Py_ssize_t rows_of(PyObject* wave) {
    const Py_ssize_t rows = PyObject_Length(wave);
    if (rows >= 0) return rows;
    // Only a TypeError, which len() raises for an object without a length, counts as zero rows.
    // Any other failure is passed on as an exception and does not become a record.
    if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw py::error_already_set();
    // The error indicator must be cleared before returning normally, or later Python calls would
    // run with a stale exception set.
    PyErr_Clear();
    return 0;
}

py::object fmsi_check_ir(PyObject*, cv::Args& args) {
    static const cv::Signature sig("FmsiChecker.check_ir", {"ir_list"}, 1, false);
    PyObject* ir_list = list_param(args, sig);
    py::object error = new_list();
    py::object limit = cv::check(PyFloat_FromDouble(highest_frequency));
    walk_one_level(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        // The kind test comes first because freq is read only from frames; other items need not
        // have it. The limit is inclusive: 1e10 passes, 10000000001 is reported.
        if (is_a(item, Kind::IRFrame) && greater(cv::get_attr(item, field::freq).ptr(), limit.ptr()))
            append_record(list, index, error.ptr(), "Additional frequencies exceed 10GHz", PlayError);
    });
    return result_pair(ir_list, error.ptr());
}

py::object waveform_check_ir(PyObject*, cv::Args& args) {
    static const cv::Signature sig("WaveformChecker.check_ir", {"ir_list"}, 1, false);
    PyObject* ir_list = list_param(args, sig);
    py::object error = new_list();
    // Only top-level items are visited here; waveforms inside a block's ir_sub are not tested,
    // unlike the items in the other three checks.
    walk_top(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        if (!is_a(item, Kind::IRWaveform)) return;
        // Only the first dimension matters: an array of shape (2, 500) passes, while (500, 2)
        // counts as 500 rows and is reported. A scalar array gives 0 and is reported too.
        if (rows_of(cv::get_attr(item, field::wave).ptr()) != waveform_rows)
            append_record(list, index, error.ptr(), "dimensions of Probe waveform is should be [freq, points]",
                          PlayError);
    });
    return result_pair(ir_list, error.ptr());
}

py::object prot_check_ir(PyObject*, cv::Args& args) {
    static const cv::Signature sig("ProtChecker.check_ir", {"ir_list"}, 1, false);
    PyObject* ir_list = list_param(args, sig);
    py::object error = new_list();
    py::object limit = cv::make_int(unit_rotation);
    walk_one_level(ir_list, [&](PyObject* list, Py_ssize_t index, PyObject* item) {
        if (!is_a(item, Kind::IRProt)) return;
        // Real and imaginary parts are compared separately, not as a magnitude, so 30000 in both
        // passes.
        for (const cv::Str* component : {&field::rotation_real, &field::rotation_imag})
            if (greater(cv::get_attr(item, *component).ptr(), limit.ptr()))
                append_record(list, index, error.ptr(), "Rotation factor exceed 1", PlayError);
    });
    return result_pair(ir_list, error.ptr());
}

py::object number_check_ir(PyObject*, cv::Args& args) {
    static const cv::Signature sig("IRNumberChecker.check_ir", {"ir_list"}, 1, false);
    PyObject* ir_list = list_param(args, sig);
    py::object error = new_list();
    long long count = 0;
    // A block head and its members all count: a head with three members adds four. Members of a
    // head nested inside a block are not reached.
    walk_one_level(ir_list, [&](PyObject*, Py_ssize_t, PyObject* item) {
        if (is_a(item, Kind::IRBase)) ++count;
    });
    // Exactly 20480 objects pass and 20481 fail. The excess belongs to no single item, so one
    // record is made for the whole program, with the first top-level item standing as the
    // offending one and None before it.
    if (count > instruction_limit)
        append_record(ir_list, 0, error.ptr(), "The number of instructions exceeds 20K", PlayError);
    return result_pair(ir_list, error.ptr());
}

}  // namespace

void define_FmsiChecker(py::module_& module) {
    define_checker(module, FmsiChecker, "FmsiChecker",
                   cv::method<checker_init<FmsiChecker, "FmsiChecker.__init__">>("__init__"),
                   cv::method<fmsi_check_ir>("check_ir"), "Reports frames whose frequency is above 10 GHz.");
}

void define_WaveformChecker(py::module_& module) {
    define_checker(module, WaveformChecker, "WaveformChecker",
                   cv::method<checker_init<WaveformChecker, "WaveformChecker.__init__">>("__init__"),
                   cv::method<waveform_check_ir>("check_ir"),
                   "Reports probe waveforms whose array does not have two rows.");
}

void define_ProtChecker(py::module_& module) {
    define_checker(
        module, ProtChecker, "ProtChecker", cv::method<checker_init<ProtChecker, "ProtChecker.__init__">>("__init__"),
        cv::method<prot_check_ir>("check_ir"), "Reports rotation factors whose real or imaginary part is above 1.0.");
}

void define_IRNumberChecker(py::module_& module) {
    define_checker(module, IRNumberChecker, "IRNumberChecker",
                   cv::method<checker_init<IRNumberChecker, "IRNumberChecker.__init__">>("__init__"),
                   cv::method<number_check_ir>("check_ir"), "Reports programs of more than 20480 IR objects.");
}

}  // namespace checkers
