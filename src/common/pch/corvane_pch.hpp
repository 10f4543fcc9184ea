// The precompiled header of the package's C++: Python.h and the
// object-model headers that nearly every file includes.
// The compiler reads it once per build instead of once per file; the files
// still include what they use, so each builds without it as well.

#include <Python.h>

#include "classes.hpp"
#include "errors.hpp"
#include "numerics.hpp"
#include "pyref.hpp"
