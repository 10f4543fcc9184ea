// Match dispatch: a run-time match on a register becomes a case table of
// IRMatchHeader entries ("csei <value> $<address>") and one IRMatch
// dispatch ("jsw %A<register>"). A case entry finds its address through its
// own tag, which the kernel shares with the first instruction of the case
// body (or, for a value no case configures, with the marker after the match),
// so the translator's table maps it to where that value's code starts.
//
// Both classes accept an assignment to wait_time (kept in _wait_time, as
// HalfPreIR keeps it) but always read their own constant.
#include "ir.hpp"
#include "operands.hpp"

namespace ir {

cv::ClassRef IRMatchHeader;
cv::ClassRef IRMatch;

namespace {

using cv::constant_int;

const cv::Str case_num{"case_num"};
const cv::Str match_addr{"match_addr"};
const cv::Str register_idx{"register_idx"};

// match_addr is accepted and first stored, then cleared: the field gets its
// value only from _check_attr.
const cv::Signature header_init_params("IRMatchHeader.__init__", {"case_num", "match_addr=0"}, 1);

py::object header_init(PyObject* self, cv::Args& args) {
    auto [value, address] = args.bind_n<2>(header_init_params);
    init_bases(self, IRMatchHeader, args.rest());
    cv::set_field(self, case_num, value);
    cv::set_field(self, match_addr, address ? cv::borrow(address) : cv::make_int(0));
    cv::set_field(self, field::irhead, cv::make_int(1));
    cv::set_field(self, match_addr, Py_None);
    cv::set_field(self, field::wait_time_store, cv::make_int(3));
    return py::none();
}

// The address of the header's own tag, None when the table lacks it.
py::object header_check_attr(PyObject* self, cv::Args& args) {
    args.none("IRMatchHeader._check_attr");
    py::object tag = cv::get_field(self, field::tag);
    cv::set_field(self, match_addr, index_entry(self, tag.ptr(), Py_None));
    return py::none();
}

py::object header_text(PyObject* self, cv::Args& args) {
    return compose(self, args, {"csei ", case_num, " $", match_addr});
}

const cv::Signature match_init_params("IRMatch.__init__", {"register_idx"}, 1);

py::object match_init(PyObject* self, cv::Args& args) {
    auto [subject] = args.bind_n<1>(match_init_params);
    init_bases(self, IRMatch, args.rest());
    cv::set_field(self, register_idx, subject);
    cv::set_field(self, field::irhead, cv::make_int(1));
    return py::none();
}

py::object match_text(PyObject* self, cv::Args& args) { return compose(self, args, {"jsw %A", register_idx}); }

}  // namespace

// IRMatchHeader, IRMatch.
void define_match(py::module_& module) {
    define(module, IRMatchHeader,
           ir_class("IRMatchHeader", {HalfPreIR, OverlapIR},
                    {cv::method<header_init, header_init_params>("__init__"),
                     cv::readonly<constant_int<0>>("duration", "Length in samples for the timing simulator: 0."),
                     cv::method<header_check_attr>("_check_attr"), cv::readonly<constant_int<1>>("overhead"),
                     cv::settable<constant_int<5>, store_wait_time>("wait_time"),
                     cv::method<header_text>("_pack_cmd")}),
           {});
    define(module, IRMatch,
           ir_class("IRMatch", {HalfPreIR, OverlapIR},
                    {cv::method<match_init, match_init_params>("__init__"),
                     cv::readonly<constant_int<0>>("duration", "Length in samples for the timing simulator: 0."),
                     cv::readonly<constant_int<1>>("overhead"),
                     cv::settable<constant_int<4>, store_wait_time>("wait_time"), cv::method<match_text>("_pack_cmd")}),
           {});
}

}  // namespace ir
