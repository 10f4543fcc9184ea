// Parameter lists and docstrings of the members the class builder makes, in
// the form CPython reads them: `__text_signature__` for inspect.signature()
// and help(), `__doc__` for the one line that says what a member is.
//
// The parameter list is the Signature a member's table entry declares, the
// one its calls bind (args.hpp); one that reads its arguments itself shows
// `*args, **kwargs`, one that takes no arguments shows none.
#pragma once

#include "args.hpp"

#include <optional>
#include <string>
#include <vector>

namespace cv {

// The parameters after self, as Python shows them.
struct ParameterList {
    struct Parameter {
        std::string name;
        std::string shown_default;  // empty: required
        bool keyword_only = false;
    };
    std::vector<Parameter> params;
    bool extra_positionals = false;  // *args
    bool extra_keywords = false;     // **kwargs
};

// The parameters `signature` binds, as inspect shows them; an optional one
// without a shown default is shown as not given: "idx=<not given>".
ParameterList parameters_of(const Signature& signature);

// Extend a cooperative constructor's parameters by those of the next
// constructor of its chain, which it reaches with the keywords it does not
// bind itself: the new names follow as keyword-only, and the chain takes
// extra keywords as the next one does.
void extend_along_chain(ParameterList& chain, const ParameterList& next);

// A signature text without its bound receiver: "($self, a, b=1)" -> "(a, b=1)";
// a text without one ("(a, b)") is returned as it is.
std::string without_receiver(const std::string& text);
// The text without its first parameter, whatever it is: "(a, b)" -> "(b)".
std::string without_first_parameter(const std::string& text);

// "($self, a, b=1, *, c=None, **kwargs)": `receiver` names the bound first
// parameter ("$self" for methods, "$module" for module functions).
std::string signature_text(const ParameterList& list, const char* receiver);

// The C-level doc CPython splits into __text_signature__ and __doc__:
// "name(<signature>)\n--\n\n<doc>", or the doc alone. Kept for the life of
// the process (method definitions point at it); NULL when both are absent.
//
// A member that reads its arguments itself (no Signature names them) may
// spell its parameters at the head of its doc, as CPython's own do:
// "(*operands, line_num=-1, **named)\n--\n\nMake ...". That list, behind
// the receiver, is shown instead of the declared one.
const char* internal_doc(const char* name, const std::optional<ParameterList>& list, const char* receiver,
                         const char* doc);

}  // namespace cv
