// corvane.kelvo._checkers: the checks over a kernel's ordered IR list.
//
// Loading binds the IR module's public names, the shallow-copy module and
// the error classes, then defines the module's functions and classes in the
// order the system fixes, and last the export list (classes only).
#include "module.hpp"
#include "checkers.hpp"

CORVANE_MODULE(_checkers, module) {
    using namespace checkers;
    cv::set_doc(
        module,
        "Checks over a kernel's ordered IR list. Each checker's check_ir(ir_list) returns the list and its error "
        "records: [message, previous IR, offending IR, next IR, error class, error code].");
    import_ir(module);
    import_errors(module);

    define_count_nops(module);
    define_ir_calculate_time(module);
    define_append_error(module);
    define_check_wait_time(module);
    define_check_overlap_time(module);
    define_check_limit(module);
    define_drst_before_check(module);
    define_two_capi_check(module);
    define_BaseChecker(module);
    define_OverlapChecker(module);
    define_SequenceChecker(module);
    define_EnvelopeChecker(module);
    define_PlyChecker(module);
    define_check_envelope(module);
    define_check_ply(module);
    define_DrstChecker(module);
    define_CapiChecker(module);
    define_FmsiChecker(module);
    define_IRNumberChecker(module);
    define_TwoCapiChecker(module);
    define_WaveformChecker(module);
    define_ProtChecker(module);
    define_EmptyWtgChecker(module);
    bind_exports(module);
}
