// Arguments of a call in the vectorcall layout, and binding them to a
// parameter list the way Python binds `def f(self, a, b, **kwargs)`.
//
// Keyword arguments a method binds are marked as taken; the rest travel on
// unchanged (Keywords) to the next constructor of a cooperative chain, with no
// dictionary built on the way.
#pragma once

#include "pyref.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace cv {

// The keyword arguments that are still to be passed on: a view into the
// caller's argument vector, minus those a constructor has taken.
class Keywords {
public:
    Keywords() = default;
    Keywords(PyObject* const* values, PyObject* names, std::uint64_t taken)
        : values_(values), names_(names), taken_(taken) {}

    Py_ssize_t size() const { return names_ ? PyTuple_GET_SIZE(names_) : 0; }
    bool taken(Py_ssize_t i) const { return (taken_ >> i) & 1u; }
    PyObject* name(Py_ssize_t i) const { return PyTuple_GET_ITEM(names_, i); }
    PyObject* value(Py_ssize_t i) const { return values_[i]; }

    // Borrowed value of the keyword `key` that is still to be passed on, or NULL.
    PyObject* find(PyObject* key) const;

    // callable(*leading, **remaining keywords).
    py::object call(PyObject* callable, std::initializer_list<PyObject*> leading) const;

    // The remaining keywords as a new dict.
    py::object to_dict() const;

    PyObject* const* values() const { return values_; }
    PyObject* names() const { return names_; }
    std::uint64_t taken_mask() const { return taken_; }

private:
    PyObject* const* values_ = nullptr;
    PyObject* names_ = nullptr;  // tuple of keyword names, or NULL
    std::uint64_t taken_ = 0;
};

// A parameter list: `def <func>(self, <params...>, **kwargs)` where the first
// `required` parameters have no default. With `extra_keywords` false, a
// keyword that names no parameter is refused as Python refuses it. The last
// `keyword_only` parameters are taken by keyword only.
//
// A parameter may be spelt "name=default": the text after "=" is the default
// that __text_signature__ shows (a Python literal); binding still leaves an
// absent parameter NULL, so the member applies that default itself. An
// optional parameter without one is shown as not given.
// Signatures live for the life of the process (declare them at namespace
// scope), as the names they bind.
//
// A member's calls come with the Signature it declares (`declared` below),
// and binding any other list is refused.
struct Signature {
    Signature(const char* func_name, std::initializer_list<const char*> names, std::size_t required_count,
              bool accepts_extra_keywords = true, bool bound_method = true, std::size_t keyword_only_count = 0);

    const char* func;  // qualified name for messages, e.g. "IRMov.__init__"
    std::vector<Str> params;
    std::vector<const char*> defaults;  // shown default of each parameter, or NULL
    std::size_t required;
    bool extra_keywords;
    bool method;  // counts `self` in messages, as Python does
    std::size_t keyword_only;
    bool extra_positionals = false;  // the member reads its positionals itself (*args)
};

// What members that bind no parameter of their own declare.
extern const Signature no_arguments;   // def f(self)
extern const Signature only_keywords;  // def f(self, **kwargs)
extern const Signature any_arguments;  // def f(self, *args, **kwargs)

class Args {
public:
    // `declared` is the parameter list of the member being called, which
    // every binding below must be; NULL where the caller binds a list it
    // makes itself (a record's fields).
    Args(PyObject* const* argv, Py_ssize_t npos, PyObject* kwnames, std::uint64_t taken = 0,
         const Signature* declared = nullptr)
        : argv_(argv), kwvalues_(argv + npos), npos_(npos), kwnames_(kwnames), taken_(taken), declared_(declared) {
        if (kwnames_ != nullptr && PyTuple_GET_SIZE(kwnames_) > 64) [[unlikely]]
            refuse_keyword_count();
    }
    explicit Args(const Keywords& keywords, const Signature* declared = nullptr)
        : Args(keywords.values(), 0, keywords.names(), keywords.taken_mask(), declared) {}

    // A member that reads its positionals itself takes `*args`.
    Py_ssize_t positional_count() const {
        expect_variadic();
        return npos_;
    }
    PyObject* positional(Py_ssize_t i) const { return argv_[i]; }

    // Bind the parameters of `sig`, which must be the declared list where
    // there is one; absent optional ones are NULL. The bound keywords are
    // taken; every positional must be bound.
    std::vector<PyObject*> bind(const Signature& sig);

    // The same into out[0 .. sig.params.size()), which the caller provides;
    // constructors bind through this on every call, without allocating.
    void bind_into(const Signature& sig, PyObject** out);

    template <std::size_t N>
    std::array<PyObject*, N> bind_n(const Signature& sig) {
        std::array<PyObject*, N> out{};
        if (sig.params.size() <= N) {
            bind_cleared(sig, out.data());
            return out;
        }
        std::vector<PyObject*> bound = bind(sig);
        for (std::size_t i = 0; i < N; ++i) out[i] = bound[i];
        return out;
    }

    // `def <func>(self, *args, **kwargs)` whose body reads none of them:
    // every argument is accepted and ignored.
    void accept_any() const { expect_variadic(); }
    // `def <func>(self, **kwargs)`: refuse positionals.
    void named_only(const char* func) const;
    // `def <func>(self)`: refuse every argument. Texts and checks call
    // this on every use, mostly with no argument at all.
    void none(const char* func) const {
        if (npos_ != 0 || kwnames_ != nullptr || (declared_ != nullptr && declared_ != &no_arguments))
            refuse_any(func);
    }

    Keywords rest() const { return Keywords(kwvalues_, kwnames_, taken_); }

private:
    // bind_into where out[] is all NULL already.
    void bind_cleared(const Signature& sig, PyObject** out);

    // A binding of another kind than the declared one is a fault of the
    // member's table entry, refused before anything is bound.
    void expect(const Signature& binding, const char* func) const {
        if (declared_ != nullptr && declared_ != &binding) refuse_binding(func);
    }
    [[noreturn]] static void refuse_binding(const char* func);
    // none() for a call that passed something, or a member declared otherwise.
    void refuse_any(const char* func) const;
    // The taken keywords are kept as bits of a 64-bit mask.
    [[noreturn]] static void refuse_keyword_count();
    void expect_variadic() const;

    PyObject* const* argv_;
    PyObject* const* kwvalues_;  // the keyword values follow the positionals
    Py_ssize_t npos_;
    PyObject* kwnames_;
    std::uint64_t taken_;
    const Signature* declared_;
};

// Equality of two keyword names (identity first: names are usually interned).
bool same_name(PyObject* a, PyObject* b);

}  // namespace cv
