// corvane.kelvo._translate: the translators, the last stage of a pass.
//
// Besides the two translator classes, the module holds unfold_ir (the
// unfolding of timing blocks that program-text generation uses), the word
// counts MULTI_WORD, and the names of the result types.
#include "module.hpp"
#include "translate.hpp"

#include "numpy_import.hpp"

namespace {

void bind_result_types(py::module_& module) {
    py::object typing = cv::import("typing");
    py::object str_type = cv::borrow(reinterpret_cast<PyObject*>(&PyUnicode_Type));
    py::object int_type = cv::borrow(reinterpret_cast<PyObject*>(&PyLong_Type));
    py::object ndarray = cv::numpy_attr(cv::import_numpy(), "ndarray");
    py::object any = cv::get_attr(typing, "Any");
    // typing.<generic>[arguments]
    auto generic = [&](const char* name, py::handle arguments) {
        return cv::check(PyObject_GetItem(cv::get_attr(typing, name).ptr(), arguments.ptr()));
    };
    cv::set_attr(module, "TagAddressMap", generic("Dict", cv::make_tuple({str_type, int_type})));
    cv::set_attr(module, "ProgramText", str_type);
    cv::set_attr(module, "TranslateResult", generic("Tuple", cv::make_tuple({ndarray, any, any, any, str_type})));
    cv::set_attr(module, "PlayDDRTranslateResult",
                 generic("Tuple", cv::make_tuple({generic("List", str_type), str_type})));
}

}  // namespace

CORVANE_MODULE(_translate, module) {
    using namespace translate;
    cv::set_doc(module,
                "The translators of the kernel tool chain, the last stage of a pass: IR list to data tables "
                "and program text.");
    py::object exported = cv::make_list();
    for (const char* name : {"NormalTranslator", "PlayDDRTranslator"}) cv::list_append(exported, cv::make_str(name));
    cv::set_attr(module, "__all__", exported);
    cv::import("corvane.kelvo._ir");  // the IR classes the translators meet exist from here on
    bind_result_types(module);
    cv::set_attr(module, "MULTI_WORD", multi_word_table());
    cv::set_attr(
        module, "unfold_ir",
        cv::function<unfold_ir>(
            "unfold_ir", module.ptr(),
            "The timing blocks of ir_list flattened into program order, without waits and jump-target markers."));
    define_NormalTranslator(module);
    define_PlayDDRTranslator(module);
}
