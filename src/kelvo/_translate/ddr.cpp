// PlayDDRTranslator: the translator of kernels that play waveforms out of
// the DDR waveform store. It lays the DDR waveform declarations out back to
// back, writes each one's byte offset into it, and returns their names in
// DDR order with the program text (PlayDDRTranslateResult). The other
// data-only objects are no instruction and get no line.
#include "translate.hpp"

#include "numerics.hpp"
#include "unpack.hpp"

namespace translate {

namespace {

const cv::Str bandwidth_name{"ddr_play_bwidth"};

// The number of samples of a waveform array, all dimensions counted.
py::object element_count(PyObject* waveform) {
    static PyObject* size = cv::check(PyObject_GetAttrString(cv::import("numpy").ptr(), "size")).release().ptr();
    return cv::check(PyObject_CallOneArg(size, waveform));
}

const cv::Signature get_arb_params("get_arb", {"ir_list", "b_width"}, 2, false, false);

py::object get_arb(PyObject*, cv::Args& args) {
    auto [ir_list, b_width] = args.bind_n<2>(get_arb_params);
    py::object items = cv::check(PySequence_List(ir_list));  // a snapshot
    py::object names = cv::check(PyList_New(0));
    py::object remaining = cv::check(PyList_New(0));
    py::object offset = cv::make_int(0);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        if (!is_a(item, Kind::IRArbWaveform)) {
            cv::check_status(PyList_Append(remaining.ptr(), item));
            continue;
        }
        cv::set_field(item, field::offset, offset);
        py::object samples = element_count(cv::get_field(item, field::waveform).ptr());
        offset = cv::add(offset.ptr(), cv::multiply(samples.ptr(), b_width).ptr());
        cv::check_status(PyList_Append(names.ptr(), cv::get_field(item, field::name).ptr()));
    }
    return cv::check(PyTuple_Pack(2, names.ptr(), remaining.ptr()));
}

// An envelope, waveform, DDR waveform, frequency list or demodulation: data
// that the program refers to, with no instruction of its own.
bool data_only(PyObject* item) {
    const ir::ClassFacts* facts = ir::facts_of(item);
    if (facts == nullptr) return false;
    for (Kind kind : {Kind::IREnvelope, Kind::IRWaveform, Kind::IRArbWaveform, Kind::IRFreqlist, Kind::IRDemodule})
        if (facts->is(kind)) return true;
    return false;
}

// The list without its data-only objects, whose text is no instruction.
py::object instructions_only(PyObject* ir_list) {
    py::object items = cv::check(PySequence_List(ir_list));
    py::object kept = cv::check(PyList_New(0));
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.ptr()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.ptr(), i);
        if (!data_only(item)) cv::check_status(PyList_Append(kept.ptr(), item));
    }
    return kept;
}

const cv::Signature ddr_translate_ir_params("PlayDDRTranslator.translate_ir", {"ir_list"}, 1);

py::object ddr_translate_ir(PyObject* self, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(ddr_translate_ir_params);
    require_list(ir_list, "PlayDDRTranslator.translate_ir", "ir_list");
    PyObject* kernel = required_kernel(args);
    PyObject* given = args.rest().find(bandwidth_name);
    py::object b_width = given ? cv::borrow(given) : cv::make_int(2);

    py::object result = cv::check(
        PyObject_CallMethodObjArgs(self, method::get_arb.get(), ir_list, b_width.ptr(), nullptr));
    auto [names, remaining] = cv::unpack_pair(result.ptr());
    py::object instructions = instructions_only(remaining.ptr());
    py::object program = cv::check(
        PyObject_CallMethodObjArgs(self, method::gen_program.get(), instructions.ptr(), kernel, nullptr));
    return cv::check(PyTuple_Pack(2, names.ptr(), program.ptr()));
}

}  // namespace

void define_PlayDDRTranslator(py::module_& module) {
    py::object arb = cv::check(PyStaticMethod_New(
        cv::function<get_arb, get_arb_params>("get_arb", module.ptr(),
                                              "(DDR waveform names, the rest of ir_list), each waveform given its byte "
                                              "offset at b_width bytes a sample.")
            .ptr()));
    cv::ClassSpec definition{
        "PlayDDRTranslator",
        module_name,
        reinterpret_cast<PyObject*>(&PyType_Type),
        {NormalTranslator},
        {cv::constant("get_arb", arb), cv::method<ddr_translate_ir, ddr_translate_ir_params>("translate_ir")}};
    definition.doc = "Translates the IR list of a DDR waveform kernel into the names of its DDR waveforms, in "
                     "DDR order, and the program text.";
    cv::set_attr(module, "PlayDDRTranslator", cv::make_class(definition));
}

}  // namespace translate
