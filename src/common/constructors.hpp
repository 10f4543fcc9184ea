// The descriptor of a class's native __init__.
//
// A method descriptor binds only instances of the type it was made for.
// From 3.13 on, inspect.signature(cls) and help(cls) look a class's __init__
// up statically and bind it to the class itself, as they would a function
// (bound, it drops its receiver); a method descriptor refuses that
// ("descriptor '__init__' for 'GenTagMixin' objects doesn't apply to a
// 'ABCMeta' object"). This wrapper binds as a function does: to an
// instance as the method descriptor it wraps, to any other object as a bound
// method whose call that descriptor refuses in its own words. Calls (unbound
// and fast, as a method descriptor's), attributes and text are the wrapped
// descriptor's.
#pragma once

#include "pyref.hpp"

namespace cv {

py::object wrap_constructor(py::object method_descriptor);

// The method descriptor a constructor wrapper holds; any other object as it is.
PyObject* unwrap_constructor(PyObject* descriptor);

}  // namespace cv
