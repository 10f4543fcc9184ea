/*
 * Matches the arguments of one vectorcall to a declared parameter list and raises TypeErrors in
 * Python's wording. Binding places positionals from the front, then keywords by name, then looks
 * for required parameters still empty. Each bound keyword sets its bit in a mask that is copied
 * into Keywords, so whatever is unset can travel on to the next callable. Values are borrowed from
 * the caller's argument vector, which must outlive their use.
 */
#include "args.hpp"

#include "errors.hpp"

#include <algorithm>
#include <cstring>
#include <string>

namespace cv {

namespace {

// "2 positional arguments" / "1 positional argument", as Python words it.
std::string count_words(Py_ssize_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

[[noreturn]] void too_many_positional(const char* func, std::size_t accepted, Py_ssize_t given, bool method) {
    // For a method Python counts `self` on both sides.
    const Py_ssize_t self = method ? 1 : 0;
    const Py_ssize_t takes = static_cast<Py_ssize_t>(accepted) + self;
    type_error(std::string(func) + "() takes " + count_words(takes, "positional argument") + " but " +
               std::to_string(given + self) + (given + self == 1 ? " was" : " were") + " given");
}

[[noreturn]] void missing(const char* func, const std::vector<const char*>& names) {
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) list += (i + 1 == names.size()) ? (names.size() > 2 ? ", and " : " and ") : ", ";
        list += "'" + std::string(names[i]) + "'";
    }
    type_error(std::string(func) + "() missing " +
               count_words(static_cast<Py_ssize_t>(names.size()), "required positional argument") + ": " +
               list);
}

}  // namespace

Signature::Signature(const char* func_name, std::initializer_list<const char*> names, std::size_t required_count,
                     bool accepts_extra_keywords, bool bound_method, std::size_t keyword_only_count)
    : func(func_name),
      required(required_count),
      extra_keywords(accepts_extra_keywords),
      method(bound_method),
      keyword_only(keyword_only_count) {
    // A spelling such as "kernel=None" splits at the first "=": six characters are copied as the
    // name, while the default stays a pointer into the caller's string, which must therefore live
    // as long as the Signature. Both lists get an entry per name, so one index serves them.
    for (const char* name : names) {
        const char* equals = std::strchr(name, '=');
        if (equals == nullptr) {
            params.emplace_back(name);
            defaults.push_back(nullptr);
            continue;
        }
        // The bare name is kept as long as the process, as the literal is.
        const std::size_t length = static_cast<std::size_t>(equals - name);
        char* bare = new char[length + 1];
        std::memcpy(bare, name, length);
        bare[length] = '\0';
        params.emplace_back(bare);
        defaults.push_back(equals + 1);
    }
}

namespace {

Signature variadic() {
    Signature any(nullptr, {}, 0);
    any.extra_positionals = true;
    return any;
}

}  // namespace

// Args::expect compares addresses, not contents, so a member must declare these very objects; an
// equal copy would be refused. Their func is null, which is why the checks take the name
// separately.
const Signature no_arguments(nullptr, {}, 0, false);
const Signature only_keywords(nullptr, {}, 0);
const Signature any_arguments = variadic();

bool same_name(PyObject* a, PyObject* b) {
    if (a == b) return true;
    // Equal strs hash alike: two known hashes that differ settle it without
    // a look at the characters.
    if (PyUnicode_Check(a) && PyUnicode_Check(b)) {
        const Py_hash_t hash_a = reinterpret_cast<PyASCIIObject*>(a)->hash;
        const Py_hash_t hash_b = reinterpret_cast<PyASCIIObject*>(b)->hash;
        if (hash_a != -1 && hash_b != -1 && hash_a != hash_b) return false;
    }
    int cmp = PyUnicode_Compare(a, b);
    // PyUnicode_Compare returns -1 both for "less than" and for failure; only the error indicator
    // tells them apart.
    if (cmp == -1 && PyErr_Occurred()) throw py::error_already_set();
    return cmp == 0;
}

PyObject* Keywords::find(PyObject* key) const {
    for (Py_ssize_t i = 0; i < size(); ++i)
        if (!taken(i) && same_name(name(i), key)) return value(i);
    return nullptr;
}

py::object Keywords::call(PyObject* callable, std::initializer_list<PyObject*> leading) const {
    std::vector<PyObject*> argv(leading.begin(), leading.end());
    // Only the leading arguments count as positionals, so the size is read before keyword values
    // are appended. With one leading argument and keywords a, b, c of which b is taken, argv
    // becomes {leading, a, c}, names is (a, c) and npos is 1.
    const std::size_t npos = argv.size();
    py::object names;
    Py_ssize_t kept = 0;
    for (Py_ssize_t i = 0; i < size(); ++i) kept += taken(i) ? 0 : 1;
    if (kept > 0) {
        names = check(PyTuple_New(kept));
        Py_ssize_t k = 0;
        for (Py_ssize_t i = 0; i < size(); ++i) {
            if (taken(i)) continue;
            Py_INCREF(name(i));
            PyTuple_SET_ITEM(names.ptr(), k++, name(i));
            argv.push_back(value(i));
        }
    }
    return check(PyObject_Vectorcall(callable, argv.data(), npos, kept > 0 ? names.ptr() : nullptr));
}

py::object Keywords::to_dict() const {
    py::object dict = check(PyDict_New());
    for (Py_ssize_t i = 0; i < size(); ++i)
        if (!taken(i)) check_status(PyDict_SetItem(dict.ptr(), name(i), value(i)));
    return dict;
}

void Args::refuse_keyword_count() { type_error("too many keyword arguments (at most 64)"); }

std::vector<PyObject*> Args::bind(const Signature& sig) {
    std::vector<PyObject*> bound(sig.params.size(), nullptr);
    bind_cleared(sig, bound.data());
    return bound;
}

void Args::refuse_binding(const char* func) {
    raise(PyExc_SystemError,
          std::string(func ? func : "a member") + "() binds other parameters than its table entry declares");
}

void Args::expect_variadic() const {
    if (declared_ != nullptr && !declared_->extra_positionals)
        raise(PyExc_SystemError, std::string(declared_->func ? declared_->func : "a member") +
                                     "() reads its arguments itself but its table entry declares a parameter list");
}

namespace {

// The parameter of `sig` that the keyword `name` names, or the parameter
// count when none does. Both sides are usually interned, so identity is
// tried first, starting at `hint` (keywords mostly come in parameter
// order); equality only after.
std::size_t parameter_named(const Signature& sig, PyObject* name, std::size_t hint) {
    const std::size_t count = sig.params.size();
    // With four parameters and a hint of 2 the order is 2, 3, 0, 1; a hint past the end starts at
    // 0.
    for (std::size_t i = 0, p = hint < count ? hint : 0; i < count; ++i, p = p + 1 == count ? 0 : p + 1)
        if (sig.params[p].get() == name) return p;
    // The parameter names are interned, and an interned str is the one
    // object of its text: an interned keyword no parameter is is none.
    if (PyUnicode_CheckExact(name) && PyUnicode_CHECK_INTERNED(name)) return count;
    for (std::size_t p = 0; p < count; ++p)
        if (same_name(name, sig.params[p].get())) return p;
    return count;
}

}  // namespace

void Args::bind_into(const Signature& sig, PyObject** bound) {
    // Leftover pointers would be read by bind_cleared as parameters already bound and raise a
    // false "multiple values" error.
    for (std::size_t p = 0; p < sig.params.size(); ++p) bound[p] = nullptr;
    bind_cleared(sig, bound);
}

void Args::bind_cleared(const Signature& sig, PyObject** bound) {
    expect(sig, sig.func);
    const std::size_t nparams = sig.params.size();
    // Five parameters with two keyword-only leave three for positionals; the min keeps the
    // unsigned subtraction from wrapping. The check that follows must precede the copy, since
    // bound is only promised room for nparams pointers.
    const std::size_t positional = nparams - std::min(sig.keyword_only, nparams);
    if (static_cast<std::size_t>(npos_) > positional) too_many_positional(sig.func, positional, npos_, sig.method);
    for (Py_ssize_t i = 0; i < npos_; ++i) bound[static_cast<std::size_t>(i)] = argv_[i];

    // This is a snapshot of the mask: bits set in taken_ below do not show in kw, so a parameter
    // given twice is caught through bound instead.
    const Keywords kw(kwvalues_, kwnames_, taken_);
    std::size_t hint = static_cast<std::size_t>(npos_);
    for (Py_ssize_t k = 0; k < kw.size(); ++k) {
        if (kw.taken(k)) continue;
        // The parameter count comes back for a name that is not in the list; where extra keywords
        // are accepted, such a name keeps its bit clear and rest() hands it on.
        const std::size_t p = parameter_named(sig, kw.name(k), hint);
        if (p < nparams) {
            if (bound[p] != nullptr)
                type_error(std::string(sig.func) + "() got multiple values for argument '" + sig.params[p].text() +
                           "'");
            bound[p] = kw.value(k);
            // k is at most 63, as the constructor refuses more than 64 keywords. The mask is
            // updated as the loop goes, so an error on a later keyword leaves the earlier bits
            // set.
            taken_ |= std::uint64_t{1} << k;
            hint = p + 1;
        } else if (!sig.extra_keywords) {
            type_error(std::string(sig.func) + "() got an unexpected keyword argument '" + str_of(kw.name(k)) + "'");
        }
    }

    std::vector<const char*> absent;
    for (std::size_t p = 0; p < sig.required; ++p)
        if (bound[p] == nullptr) absent.push_back(sig.params[p].text());
    if (!absent.empty()) missing(sig.func, absent);
    // kwvalues_ was fixed at construction, so clearing npos_ does not shift the keyword values.
    npos_ = 0;  // every positional is bound now
}

void Args::named_only(const char* func) const {
    expect(only_keywords, func);
    if (npos_ > 0) too_many_positional(func, 0, npos_, true);
}

// An empty name tuple, or one whose keywords are all taken already, passes without error.
void Args::refuse_any(const char* func) const {
    expect(no_arguments, func);
    if (npos_ > 0) too_many_positional(func, 0, npos_, true);
    const Keywords kw = rest();
    for (Py_ssize_t k = 0; k < kw.size(); ++k)
        if (!kw.taken(k))
            type_error(std::string(func) + "() got an unexpected keyword argument '" + str_of(kw.name(k)) + "'");
}

}  // namespace cv
