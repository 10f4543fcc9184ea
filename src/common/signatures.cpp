/*
 * Builds the signature and doc text that CPython parses out of a C-level docstring. A declared
 * Signature becomes a ParameterList through parameters_of, extend_along_chain can widen that list
 * for cooperating constructors, and signature_text renders it behind a receiver. internal_doc
 * joins name, parameters and prose, preferring a list spelt at the head of the doc over the
 * declared one. The two without_ functions work the other way, cutting a leading parameter from
 * finished text.
 */
#include "signatures.hpp"

#include <algorithm>
#include <string_view>

namespace cv {

namespace {

// The text that stands for "not given", made once. inspect evaluates the
// defaults of a text signature and takes a name only where its value is a
// str, int, float, bytes, bool or None; the one shown here is a str of its
// own type whose repr says what it means, kept in the package.
PyObject* not_given_repr(PyObject*) { return PyUnicode_FromString("<not given>"); }

const char* not_given() {
    // If a step throws, the static stays uninitialised, so the next call tries again.
    static const char* const text = [] {
        static PyType_Slot slots[] = {{Py_tp_repr, reinterpret_cast<void*>(not_given_repr)}, {0, nullptr}};
        // Basic size 0 makes the new type inherit the instance layout of str.
        static PyType_Spec type_layout = {"corvane.NotGiven", 0, 0, Py_TPFLAGS_DEFAULT, slots};
        py::object bases = check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(&PyUnicode_Type)));
        py::object type = check(PyType_FromSpecWithBases(&type_layout, bases.ptr()));
        py::object empty = make_str("");
        py::object marker = check(PyObject_CallOneArg(type.ptr(), empty.ptr()));
        py::object package = import("corvane");
        check_status(PyObject_SetAttrString(package.ptr(), "_not_given", marker.ptr()));
        return "corvane._not_given";
    }();
    return text;
}

}  // namespace

ParameterList parameters_of(const Signature& signature) {
    ParameterList list;
    const std::size_t count = signature.params.size();
    // Keyword-only parameters are the last ones: with 5 parameters and keyword_only 2, indexes 3
    // and 4 are marked. The min keeps the unsigned subtraction from wrapping.
    const std::size_t positional = count - std::min(signature.keyword_only, count);
    for (std::size_t i = 0; i < count; ++i) {
        ParameterList::Parameter parameter;
        parameter.name = signature.params[i].text();
        // Parameters from index `required` on are optional and must show some default, since an
        // empty shown_default renders as required.
        if (i >= signature.required)
            parameter.shown_default = signature.defaults[i] ? signature.defaults[i] : not_given();
        parameter.keyword_only = i >= positional;
        list.params.push_back(std::move(parameter));
    }
    list.extra_positionals = signature.extra_positionals;
    list.extra_keywords = signature.extra_keywords;
    return list;
}

std::string signature_text(const ParameterList& list, const char* receiver) {
    std::string text = "(";
    text += receiver;
    auto add = [&](const ParameterList::Parameter& parameter) {
        text += ", " + parameter.name;
        if (!parameter.shown_default.empty()) text += "=" + parameter.shown_default;
    };
    for (const ParameterList::Parameter& parameter : list.params)
        if (!parameter.keyword_only) add(parameter);
    // Keyword-only parameters follow *args, or a bare "*" without it.
    bool star_written = false;
    if (list.extra_positionals) {
        text += ", *args";
        star_written = true;
    }
    for (const ParameterList::Parameter& parameter : list.params) {
        if (!parameter.keyword_only) continue;
        if (!star_written) text += ", *";
        star_written = true;
        add(parameter);
    }
    if (list.extra_keywords) text += ", **kwargs";
    return text + ")";
}

void extend_along_chain(ParameterList& chain, const ParameterList& next) {
    for (const ParameterList::Parameter& parameter : next.params) {
        bool known = false;
        for (const ParameterList::Parameter& have : chain.params) known = known || have.name == parameter.name;
        // A name already in the chain keeps its earlier place and default; a repeated name would
        // make the signature invalid.
        if (known) continue;
        ParameterList::Parameter keyword = parameter;
        keyword.keyword_only = true;
        chain.params.push_back(std::move(keyword));
    }
    // Assigned, not or-ed: the chain's own **kwargs only forwards to `next`, so `next` decides
    // whether unknown names are accepted.
    chain.extra_keywords = next.extra_keywords;
}

std::string without_first_parameter(const std::string& text) {
    if (text.size() < 2 || text[0] != '(') return text;
    const std::size_t comma = text.find(", ");
    // No separator means at most one parameter, so "($self)" becomes "()".
    if (comma == std::string::npos) return "()";
    return "(" + text.substr(comma + 2);
}

std::string without_receiver(const std::string& text) {
    if (text.size() < 2 || text[1] != '$') return text;
    return without_first_parameter(text);
}

namespace {

constexpr std::string_view end_of_signature = ")\n--\n\n";

// The parameter list a doc spells at its head, "(...)", or empty.
std::string_view spelt_parameters(const char* doc) {
    if (doc == nullptr || doc[0] != '(') return {};
    const std::string_view text(doc);
    const std::size_t end = text.find(end_of_signature);
    // end + 1 keeps the closing parenthesis, the first character of the marker.
    return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace

const char* internal_doc(const char* name, const std::optional<ParameterList>& list, const char* receiver,
                         const char* doc) {
    if (!list && doc == nullptr) return nullptr;
    std::string text;
    const std::string_view spelt = spelt_parameters(doc);
    if (!spelt.empty()) {
        const std::string_view inner = spelt.substr(1, spelt.size() - 2);
        text = std::string(name) + "(" + receiver + (inner.empty() ? "" : ", ") + std::string(inner) + ")\n--\n\n";
        // Skips the spelt head. The closing parenthesis is counted in both sizes, hence the -1:
        // for "(a)" it is 3 + 6 - 1 = 8 characters, leaving doc at the prose.
        doc += spelt.size() + end_of_signature.size() - 1;
    } else if (list) {
        text = std::string(name) + signature_text(*list, receiver) + "\n--\n\n";
    }
    if (doc != nullptr) text += doc;
    // Definitions refer to their doc for the life of the process.
    return (new std::string(std::move(text)))->c_str();
}

}  // namespace cv
