// Instance tests of many objects against one fixed set of classes.
//
// A pipeline stage that walks an IR list asks the same few questions of
// every item (is it a block head? a marker? padding?). The answers depend
// on the item's type only, so they are worked out once per type, through
// is_instance() (abc registrations included), and kept while the stage runs.
// A ClassTests object lives for one stage call.
#pragma once

#include "classes.hpp"

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace cv {

class ClassTests {
public:
    // The classes (borrowed; at most 32) that bit 0, 1, ... of an answer stand for.
    explicit ClassTests(std::initializer_list<PyObject*> classes) : classes_(classes) {
        if (classes_.size() > 32) runtime_error("ClassTests: at most 32 classes");
    }
    ~ClassTests() {
        for (auto& [type, bits] : seen_) Py_DECREF(type);
    }
    ClassTests(const ClassTests&) = delete;
    ClassTests& operator=(const ClassTests&) = delete;

    // Bit i is set when obj is an instance of the i-th class.
    std::uint32_t of(PyObject* obj) {
        PyTypeObject* type = Py_TYPE(obj);
        for (const auto& [seen, bits] : seen_)
            if (seen == type) return bits;
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < classes_.size(); ++i)
            if (is_instance(obj, classes_[i])) bits |= std::uint32_t{1} << i;
        // The type is kept alive so that its address cannot be reused by
        // another type while the answer is cached.
        Py_INCREF(type);
        seen_.emplace_back(type, bits);
        return bits;
    }

    bool is(PyObject* obj, std::size_t which) { return (of(obj) >> which) & 1u; }

private:
    std::vector<PyObject*> classes_;
    std::vector<std::pair<PyTypeObject*, std::uint32_t>> seen_;
};

}  // namespace cv
