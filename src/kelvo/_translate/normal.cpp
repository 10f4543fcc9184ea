// NormalTranslator: the default translator. It takes the data-only objects
// out of the top level of the list into the envelope, waveform,
// frequency-list and demodulation tables and prints what remains; its
// result, TranslateResult, is the tuple of the four tables and the
// ProgramText. The extractors and gen_program are called on the object, so
// a derived translator may replace any of them.
#include "translate.hpp"

#include "unpack.hpp"

namespace translate {

cv::ClassRef NormalTranslator;

namespace {

const cv::Str kernel_name{"kernel"};

// self.<extractor>(ir_list), unpacked into (table, remaining list).
std::pair<py::object, py::object> extract(PyObject* self, const cv::Str& extractor, PyObject* ir_list) {
    py::object result = cv::check(PyObject_CallMethodOneArg(self, extractor.get(), ir_list));
    return cv::unpack_pair(result.ptr());
}

py::object translate_ir(PyObject* self, cv::Args& args) {
    static const cv::Signature signature("NormalTranslator.translate_ir", {"ir_list"}, 1);
    auto [ir_list] = args.bind_n<1>(signature);
    require_list(ir_list, "NormalTranslator.translate_ir", "ir_list");
    PyObject* kernel = required_kernel(args);

    auto [envelopes, after_envelopes] = extract(self, method::get_envelope, ir_list);
    auto [waveforms, after_waveforms] = extract(self, method::get_waveform, after_envelopes.ptr());
    auto [freq_lists, after_freq_lists] = extract(self, method::get_freqlist, after_waveforms.ptr());
    auto [demodulations, instructions] = extract(self, method::get_demodulation, after_freq_lists.ptr());
    py::object program = cv::check(
        PyObject_CallMethodObjArgs(self, method::gen_program.get(), instructions.ptr(), kernel, nullptr));
    return cv::check(PyTuple_Pack(5, envelopes.ptr(), waveforms.ptr(), freq_lists.ptr(), demodulations.ptr(),
                                  program.ptr()));
}

}  // namespace

PyObject* required_kernel(cv::Args& args) {
    PyObject* kernel = args.rest().find(kernel_name);
    if (kernel == nullptr || kernel == Py_None) cv::runtime_error("kernel is None");
    return kernel;
}

void define_NormalTranslator(py::module_& module) {
    py::object longest = cv::check(PyStaticMethod_New(
        cv::function<get_longest_len>("get_longest_len", module.ptr(), "The length of the longest text in ir_list.")
            .ptr()));
    cv::ClassSpec definition{"NormalTranslator", module_name, reinterpret_cast<PyObject*>(&PyType_Type), {},
                             {cv::constant("get_longest_len", longest),
                              cv::method<gen_program>("gen_program",
                                                      "The program text of ir_list: its addresses published in the "
                                                      "kernel's instr_target_map, one numbered line per instruction."),
                              cv::method<get_envelope>("get_envelope",
                                                       "(envelope table, the rest of ir_list): every envelope's "
                                                       "samples, back to back."),
                              cv::method<get_waveform>("get_waveform", "(waveform table, the rest of ir_list)."),
                              cv::method<get_freqlist>("get_freqlist", "(frequency-list table, the rest of ir_list)."),
                              cv::method<get_demodulation>("get_demodulation",
                                                           "(demodulation table, the rest of ir_list)."),
                              cv::method<translate_ir>("translate_ir",
                                                       "Translate ir_list: the data tables and the program text.")}};
    definition.doc = "Translates an IR list into the envelope, waveform, frequency-list and demodulation tables "
                     "and the program text.";
    cv::define(module, NormalTranslator, definition);
}

}  // namespace translate
