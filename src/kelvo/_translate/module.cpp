// corvane.kelvo._translate: the translators, the last stage of a pass.
//
// Besides the two translator classes, the module holds unfold_ir (the
// unfolding of timing blocks that program-text generation uses), the word
// counts MULTI_WORD, and the names of the result types.
#include "translate.hpp"

#include "numpy_import.hpp"

namespace {

void bind_result_types(py::module_& module) {
    py::object typing = cv::import("typing");
    py::object str_type = cv::borrow(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    py::object int_type = cv::borrow(reinterpret_cast<PyObject*>(&PyLong_Type));
    py::object ndarray = cv::numpy_attr(cv::import_numpy(), "ndarray");
    module.attr("TagAddressMap") = typing.attr("Dict")[py::make_tuple(str_type, int_type)];
    module.attr("ProgramText") = str_type;
    module.attr("TranslateResult") =
        typing.attr("Tuple")[py::make_tuple(ndarray, typing.attr("Any"), typing.attr("Any"), typing.attr("Any"), str_type)];
    module.attr("PlayDDRTranslateResult") = typing.attr("Tuple")[py::make_tuple(typing.attr("List")[str_type], str_type)];
}

}  // namespace

PYBIND11_MODULE(_translate, module) {
    using namespace translate;
    module.doc() = "The translators of the kernel tool chain, the last stage of a pass: IR list to data tables "
                   "and program text.";
    py::list exported;
    for (const char* name : {"NormalTranslator", "PlayDDRTranslator"}) exported.append(name);
    module.attr("__all__") = exported;
    load_ir_classes();
    bind_result_types(module);
    module.attr("MULTI_WORD") = multi_word_table();
    module.attr("unfold_ir") = cv::function<unfold_ir>(
        "unfold_ir", module.ptr(),
        "The timing blocks of ir_list flattened into program order, without waits and jump-target markers.");
    define_NormalTranslator(module);
    define_PlayDDRTranslator(module);
}
