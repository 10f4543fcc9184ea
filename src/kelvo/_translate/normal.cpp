// NormalTranslator: the default translator. It takes the data-only objects
// out of the top level of the list into the envelope, waveform,
// frequency-list and demodulation tables and prints what remains; its
// result, TranslateResult, is the tuple of the four tables and the
// ProgramText. The extractors and gen_program are called on the object, so
// a derived translator may replace any of them.
#include "translate.hpp"

#include "compat.hpp"
#include "unpack.hpp"

#include <tuple>

namespace translate {

cv::ClassRef NormalTranslator;

namespace {

const cv::Str kernel_name{"kernel"};

// self.<extractor>(ir_list), unpacked into (table, remaining list).
std::pair<py::object, py::object> extract(PyObject* self, const cv::Str& extractor, PyObject* ir_list) {
    py::object result = cv::check(PyObject_CallMethodOneArg(self, extractor.get(), ir_list));
    return cv::unpack_pair(result.ptr());
}

// Whether self.<name> is the library's own method: the class's entry is the
// one NormalTranslator defines and the object holds no attributes of its own.
bool library_method(PyObject* self, const cv::Str& name) {
    PyObject* own = cv::type_lookup(NormalTranslator.type(), name.get());
    return own != nullptr && cv::type_lookup(Py_TYPE(self), name.get()) == own && holds_no_attributes(self);
}

// The tables natively in one walk where the four extractors are the
// library's own and the list holds only library objects; else each
// extractor called on the object, in order, on what the one before left.
DataTables data_tables(PyObject* self, PyObject* ir_list) {
    if (library_method(self, method::get_envelope) && library_method(self, method::get_waveform) &&
        library_method(self, method::get_freqlist) && library_method(self, method::get_demodulation)) {
        std::optional<DataTables> tables = library_tables(ir_list);
        if (tables) return std::move(*tables);
    }
    DataTables tables;
    py::object rest;
    std::tie(tables.envelopes, rest) = extract(self, method::get_envelope, ir_list);
    std::tie(tables.waveforms, rest) = extract(self, method::get_waveform, rest.ptr());
    std::tie(tables.freq_lists, rest) = extract(self, method::get_freqlist, rest.ptr());
    std::tie(tables.demodulations, tables.instructions) = extract(self, method::get_demodulation, rest.ptr());
    return tables;
}

const cv::Signature translate_ir_params("NormalTranslator.translate_ir", {"ir_list"}, 1);

py::object translate_ir(PyObject* self, cv::Args& args) {
    auto [ir_list] = args.bind_n<1>(translate_ir_params);
    require_list(ir_list, "NormalTranslator.translate_ir", "ir_list");
    PyObject* kernel = required_kernel(args);

    const DataTables tables = data_tables(self, ir_list);
    py::object program = cv::check(
        PyObject_CallMethodObjArgs(self, method::gen_program.get(), tables.instructions.ptr(), kernel, nullptr));
    return cv::check(PyTuple_Pack(5, tables.envelopes.ptr(), tables.waveforms.ptr(), tables.freq_lists.ptr(),
                                  tables.demodulations.ptr(), program.ptr()));
}

}  // namespace

PyObject* required_kernel(cv::Args& args) {
    PyObject* kernel = args.rest().find(kernel_name);
    if (kernel == nullptr || kernel == Py_None) cv::runtime_error("kernel is None");
    return kernel;
}

void define_NormalTranslator(py::module_& module) {
    py::object longest =
        cv::check(PyStaticMethod_New(cv::function<get_longest_len, get_longest_len_params>(
                                         "get_longest_len", module.ptr(), "The length of the longest text in ir_list.")
                                         .ptr()));
    cv::ClassSpec definition{
        "NormalTranslator",
        module_name,
        reinterpret_cast<PyObject*>(&PyType_Type),
        {},
        {cv::constant("get_longest_len", longest),
         cv::method<gen_program, gen_program_params>("gen_program",
                                                     "The program text of ir_list: its addresses published in the "
                                                     "kernel's instr_target_map, one numbered line per instruction."),
         cv::method<get_envelope, get_envelope_params>("get_envelope",
                                                       "(envelope table, the rest of ir_list): every envelope's "
                                                       "samples, back to back."),
         cv::method<get_waveform, get_waveform_params>("get_waveform", "(waveform table, the rest of ir_list)."),
         cv::method<get_freqlist, get_freqlist_params>("get_freqlist", "(frequency-list table, the rest of ir_list)."),
         cv::method<get_demodulation, get_demodulation_params>("get_demodulation",
                                                               "(demodulation table, the rest of ir_list)."),
         cv::method<translate_ir, translate_ir_params>("translate_ir",
                                                       "Translate ir_list: the data tables and the program text.")}};
    definition.doc = "Translates an IR list into the envelope, waveform, frequency-list and demodulation tables "
                     "and the program text.";
    cv::define(module, NormalTranslator, definition);
}

}  // namespace translate
