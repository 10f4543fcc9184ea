// Tags: ten lower-case hexadecimal digits that identify an IR object or a
// command record and link jumps to their targets.
//
// A repeated tag would silently redirect a jump, and 40 random bits repeat
// after about a million draws. Tags are therefore a randomly keyed
// permutation of a 40-bit counter: unpredictable from run to run, and never
// repeated within a process until 2**40 tags have been drawn.
#pragma once

#include "pyref.hpp"

#include <cstdint>
#include <string>

namespace cv {

// The next tag as a Python str.
py::object next_tag();

// The permutation itself, for tests: distinct inputs below 2**40 give
// distinct outputs below 2**40.
std::uint64_t permute40(std::uint64_t counter, const std::uint64_t (&keys)[6]);

}  // namespace cv
