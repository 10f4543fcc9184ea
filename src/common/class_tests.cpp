/*
 * Packs the instance tests of an object against a set of classes into one bitmask and caches the
 * mask per type. A cached mask counts only while the type's version tag and the abc token both
 * match; refresh() must run again for later abc registrations to be noticed, since of() compares
 * with the token read last.
 */
#include "class_tests.hpp"

#include "classes.hpp"
#include "errors.hpp"

namespace cv {

void ClassTests::set(std::size_t position, PyObject* cls) {
    if (position >= capacity) runtime_error("ClassTests: more classes than bits");
    // Skipped positions stay null and compute() leaves their bits 0; a first set(3) makes three
    // such gaps.
    if (classes_.size() <= position) classes_.resize(position + 1, nullptr);
    classes_[position] = cls;
    cache_.clear();
}

void ClassTests::refresh() {
    if (token_source_ == nullptr) token_source_ = get_attr(import("abc").ptr(), Str("get_cache_token")).release().ptr();
    py::object token = check(PyObject_CallNoArgs(token_source_));
    long long value = PyLong_AsLongLong(token.ptr());
    if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
    token_ = value;
}

ClassTests::Bits ClassTests::compute(PyObject* obj) const {
    Bits bits = 0;
    for (std::size_t i = 0; i < classes_.size(); ++i)
        if (classes_[i] != nullptr && is_instance(obj, classes_[i])) bits |= Bits{1} << i;
    return bits;
}

ClassTests::Bits ClassTests::of(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    const bool tagged = (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) != 0;
    if (tagged) {
        auto found = cache_.find(type);
        if (found != cache_.end() && found->second.version == type->tp_version_tag && found->second.token == token_)
            return found->second.bits;
    }
    Bits bits = compute(obj);
    // A lookup through the type cache gives the type a version tag if it has
    // none; without one the answers are worked out again at every use.
    static const Str probe("__init__");
    if (!tagged) (void)_PyType_Lookup(type, probe.get());
    // The flag is read again because the lookup may just have assigned a tag.
    if (type->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) cache_[type] = Entry{type->tp_version_tag, token_, bits};
    return bits;
}

}  // namespace cv
