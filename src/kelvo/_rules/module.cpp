// corvane.kelvo._rules: the ordering rules of the kernel tool chain.
//
// Loading binds the standard-library names and every exported name of the IR
// module, then the module functions of the timing rule, then the rule
// classes in definition order, and last the export list.
#include "module.hpp"
#include "rules.hpp"

namespace {

const char* const export_list[] = {
    "BaseRule",  "BranchRule", "TimingRule",  "EnvelopeRule",       "AddJumpRule",
    "WitiRule",  "HalfPreTimingRule", "ReTagRule", "PreConfigRule", "WtgAlign",
    "PlayDDRRule", "SelectJumpTypeRule", "TrigWitiRule", "AddWtgRule", "KernelRule",
};

}  // namespace

CORVANE_MODULE(_rules, module) {
    using namespace rules;
    cv::set_doc(module,
                "The ordering rules of the kernel tool chain: they reorder the IR list, split it into timing "
                "blocks and pad it with no-operations and delays.");
    cv::set_attr(module, "copy", cv::get_attr(cv::import("copy"), "copy"));
    ir::import_into(module.ptr());
    cv::set_attr(module, "wraps", cv::get_attr(cv::import("functools"), "wraps"));

    define_timing_functions(
        module);  // acq_olp_index, order_unfxir, order_process, calculate_real_wait_time, set_kernel
    define_BaseRule(module);
    define_BranchRule(module);
    define_TimingRule(module);
    define_PreConfigRule(module);
    define_EnvelopeRule(module);
    define_AddJumpRule(module);
    define_AddWtgRule(module);
    define_JumpRule(module);
    define_WitiRule(module);
    define_WtgAlign(module);
    define_ReTagRule(module);
    define_PlayDDRRule(module);
    define_LoopRule(module);
    define_SelectJumpTypeRule(module);
    define_TrigRule(module);
    define_TrigWitiRule(module);
    define_HalfPreTimingRule(module);
    define_KernelRule(module);

    py::object exported = cv::make_list();
    for (const char* name : export_list) cv::list_append(exported, cv::make_str(name));
    cv::set_attr(module, "__all__", exported);
}
