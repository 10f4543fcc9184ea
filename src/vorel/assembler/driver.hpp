// The assembler driver: Abi.compile, Abi.parse and Abi.add_header.
#pragma once

#include "pyref.hpp"

namespace vorel::assembler {

// The header lines, a line break, then `program`.
py::object add_header(PyObject* program);

// One line into one object: a CommentFlag, a SectionFlag or an instruction.
py::object parse(PyObject* raw_line, PyObject* line_num);

// The machine code of `program` behind the header instructions.
py::object compile(PyObject* program);

}  // namespace vorel::assembler
