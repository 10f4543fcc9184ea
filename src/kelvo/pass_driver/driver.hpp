// The pass driver: one back-end pass over a kernel's IR list.
//
// The module loads nothing of the package: the kernel arrives as an
// argument, and every stage class arrives through the kernel's pass
// parameters.
#pragma once

#include "classes.hpp"
#include "pyref.hpp"

#include <vector>

namespace pass_driver {

inline constexpr const char* module_name = "corvane.kelvo.pass_driver";

// Names the driver reads of the kernel and its pass parameters.
namespace name {
inline const cv::Str kernel{"kernel"};
inline const cv::Str instruction_list{"instruction_list"};
inline const cv::Str pass_params{"pass_params"};
inline const cv::Str compile_params{"compile_params"};
inline const cv::Str with_error{"with_error"};
inline const cv::Str rules{"rules"};
inline const cv::Str checkers{"checkers"};
inline const cv::Str optimizers{"optimizers"};
inline const cv::Str translate{"translate"};
inline const cv::Str order_ins{"order_ins"};
inline const cv::Str check_ir{"check_ir"};
inline const cv::Str optimize_ir{"optimize_ir"};
inline const cv::Str translate_ir{"translate_ir"};
inline const cv::Str run{"run"};
}  // namespace name

// ---- Stages (stages.cpp) -------------------------------------------------

// pass_params[key]; a missing key raises KeyError.
py::object stage_entry(PyObject* pass_params, const cv::Str& key);
// pass_params[key], or NULL (no object) when the table has no such key.
py::object optional_stage_entry(PyObject* pass_params, const cv::Str& key);

// One object of each class of `classes`, in order, each made with no
// arguments, all of them before any is applied.
std::vector<py::object> make_stage_objects(PyObject* classes);

// The calls stage.<method>(ir_list, **kernel.compile_params, kernel=kernel)
// of one pass, each with the keywords compile_params holds when it is made.
// A plain dict of text keys goes as the names and values of a vector call,
// kept while the table holds the same entries; any other table is unpacked
// into a dict of the callee's own, as ** unpacks it.
class StageCalls {
public:
    explicit StageCalls(PyObject* kernel);
    py::object call(PyObject* stage, const cv::Str& method, PyObject* ir_list);

private:
    // Whether the kept keywords are those of `params` now.
    bool holds(PyObject* params) const;
    // Keep the keywords of `params`; false where it is no plain table.
    bool keep(const py::object& params);

    PyObject* kernel_;
    py::object params_;  // the table the keywords were read from
    py::object names_;   // its keys, then "kernel"
    std::vector<py::object> values_;
};

// stage.check_ir(ir_list), unpacked as `ir_list, records = ...`; the records
// are appended to `errors`. Returns the new ir_list.
py::object run_checker(PyObject* checker, PyObject* ir_list, PyObject* errors);

// ---- Classes (driver.cpp) -------------------------------------------------

void define_PassDriverBase(py::module_& module);
void define_PassDriver(py::module_& module);
void bind_pass_driver(py::module_& module);  // the module-level entry

}  // namespace pass_driver
