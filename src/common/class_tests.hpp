// Instance tests against a fixed table of classes, answered once per type.
//
// The back-end stages ask, for every item of a long list, which of a dozen
// categories it belongs to. Most categories are abc classes, whose negative
// answers go through abc's registry; here the answers for one type are worked
// out once, as a bit set, and kept while they can be trusted: a type keeps
// its version tag until it or a base changes, and abc's cache token changes
// whenever any class is registered as a virtual subclass.
#pragma once

#include "pyref.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace cv {

class ClassTests {
public:
    using Bits = std::uint64_t;
    static constexpr std::size_t capacity = 64;

    // Bit `position` answers isinstance(obj, cls); `cls` is borrowed and
    // must live as long as this table (a library class lives for the process).
    void set(std::size_t position, PyObject* cls);

    // Read abc's cache token again; call at the start of each pass, so
    // classes registered before it are seen.
    void refresh();

    // The answers for `obj`, one bit per class. An object that reports
    // another __class__ than its type is answered for its type.
    Bits of(PyObject* obj);

    bool is(PyObject* obj, std::size_t position) { return (of(obj) >> position) & 1u; }

private:
    struct Entry {
        unsigned int version = 0;
        long long token = 0;
        Bits bits = 0;
    };
    Bits compute(PyObject* obj) const;

    std::vector<PyObject*> classes_;
    std::unordered_map<const PyTypeObject*, Entry> cache_;
    long long token_ = 0;
    PyObject* token_source_ = nullptr;  // abc.get_cache_token, kept for the process
};

}  // namespace cv
