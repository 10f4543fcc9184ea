// The module's error type, the tag source and the abstract IR base class.
#include "ir.hpp"
#include "tags.hpp"

namespace ir {

// Builds the root of the IR class family for Python and the behaviour its subclasses inherit.
// Constructors pass their named parameters along the bases through chain_init or
// chain_simulated_init until base_init ends the chain and set_base_fields stores the shared state.
// Text is produced on demand by base_str, which lets an instruction resolve its late values before
// it is packed. GenTagMixin has to be defined before IRBase, which lists it as a base.
cv::ClassRef AssemblyError;
cv::ClassRef GenTagMixin;
cv::ClassRef IRBase;

namespace {

// Nothing is stored, so reading this property leaves the object's own tag field as it was.
py::object generate_tag(PyObject*) { return cv::next_tag(); }

// IRBase(*, kernel=None, **kwargs): keeps `kernel`, ignores every other
// named parameter and ends the cooperative constructor chain.
const cv::Signature base_init_params("IRBase.__init__", {"kernel=None"}, 0, true, true, 1);

py::object base_init(PyObject* self, cv::Args& args) {
    auto [kernel] = args.bind_n<1>(base_init_params);
    // An omitted kernel arrives as a null pointer and is stored as None; the null line becomes 0.
    set_base_fields(self, kernel ? kernel : Py_None, nullptr);
    return py::none();
}

py::object base_repr(PyObject* self, cv::Args& args) {
    args.none("IRBase.__repr__");
    cv::Text repr;
    repr.add("<").add(Py_TYPE(self)->tp_name).add(": ");
    // The stored tag is read here, not a new one, so repeated reprs of one object agree on it.
    repr.add(cv::get_field(self, field::tag)).add(">: ").add(text_of(self));
    return repr.result();
}

const cv::Signature base_format_params("IRBase.__format__", {"format_spec"}, 1, false);

py::object base_format(PyObject* self, cv::Args& args) {
    auto [format_spec] = args.bind_n<1>(base_format_params);
    // The spec applies to the text, not the object: ">8" on a text "nop" gives five spaces and
    // then "nop".
    return cv::format(text_of(self).ptr(), format_spec);
}

py::object base_len(PyObject* self, cv::Args& args) {
    args.none("IRBase.__len__");
    py::object text = text_of(self);
    // Counts code points, not bytes. An empty text gives 0, which makes the object false in a
    // Python condition unless its class defines __bool__.
    return cv::make_int(PyUnicode_GET_LENGTH(text.ptr()));
}

// Bodies of the abstract operations, reached only through super(): no
// text, no effect, no cycles.
using cv::constant_int;
using cv::constant_text;
using cv::no_effect;

}  // namespace

// Each call gives a new tag and an empty index_map, so running it again on an object discards both
// earlier values.
void set_base_fields(PyObject* self, PyObject* kernel, PyObject* line) {
    static PyObject* const zero = cv::make_int(0).release().ptr();  // kept for the process
    cv::set_field(self, field::tag, cv::next_tag());
    cv::set_field(self, field::real_wait_time, zero);
    cv::set_field(self, field::line, line != nullptr ? line : zero);
    cv::set_field(self, field::kernel, kernel);
    // A dict per object, since a shared one would leak entries between instructions.
    cv::set_field(self, field::index_map, cv::check(PyDict_New()));
}

// The text: late resolution first, then the instruction line; never cached.
py::object base_str(PyObject* self, cv::Args& args) {
    args.none("__str__");
    // When own_text yields facts, the text is built directly and neither slot below is called.
    if (const ClassFacts* facts = own_text(self)) return own_text_of(self, *facts);
    // Must precede packing: JumpImmIR, for example, sets cmd_idx in this step.
    family().call(self, Slot::check_attr);
    return family().call(self, Slot::pack_cmd);
}

// cls is the class whose constructor is running, not the type of self, which may be a subclass.
void chain_init(PyObject* self, PyObject* cls, cv::Args& args, const char* func) {
    args.named_only(func);
    init_bases(self, cls, args.rest());
}

// Differs from chain_init only in continuing through init_simulated_bases, as IRCapture's
// constructor does directly.
void chain_simulated_init(PyObject* self, PyObject* cls, cv::Args& args, const char* func) {
    args.named_only(func);
    init_simulated_bases(self, cls, args.rest());
}

bool is_base_constructor(const cv::Member* init) {
    // Compares function identity, so a class with its own __init__ gives false, as does a null
    // member.
    return init != nullptr && init->kind == cv::Member::Kind::method && init->method == base_init;
}

void define_AssemblyError(py::module_& module) {
    // Deriving from RuntimeError lets callers catch it as either type.
    cv::ClassSpec definition{"AssemblyError", module_name, reinterpret_cast<PyObject*>(&PyType_Type),
                       {PyExc_RuntimeError}, {}};
    definition.doc = class_doc(definition.name);
    define(module, AssemblyError, definition);
}

void define_GenTagMixin(py::module_& module) {
    // The root of the IR family: a plain class whose instances carry the
    // __dict__ and weak-reference slot that every IR object shares.
    cv::ClassSpec definition{"GenTagMixin",
                             module_name,
                             reinterpret_cast<PyObject*>(&PyType_Type),
                             {},
                             {cv::readonly<generate_tag>(
                                 "generate_tag", "A new tag on every read: ten lower-case hexadecimal characters.")}};
    definition.doc = class_doc(definition.name);
    define(module, GenTagMixin, definition);
}

void define_IRBase(py::module_& module) {
    // The last four members are abstract, so a subclass must override all of them to be
    // instantiated.
    define(module, IRBase,
           ir_class(
               "IRBase", {GenTagMixin, library().abc_base.ptr()},
               {
                   cv::method<base_init, base_init_params>(
                       "__init__",
                       "Set tag, real_wait_time, line, kernel (the named parameter kernel, "
                       "else None) and index_map; other named parameters are ignored."),
                   cv::method<base_repr>("__repr__", "\"<Class: tag>: \" followed by the instruction text."),
                   cv::method<base_str>("__str__",
                                        "The instruction text: runs _check_attr(), then returns _pack_cmd()."),
                   cv::method<base_format, base_format_params>(
                       "__format__", "The instruction text formatted as a str under format_spec."),
                   cv::method<base_len>("__len__", "The number of characters of the instruction text."),
                   cv::abstract_method<constant_text<"">>("_pack_cmd",
                                                          "Build the one-line instruction text from the fields."),
                   cv::abstract_method<no_effect>("_check_attr",
                                                  "Late resolution before each text, such as a jump's target address."),
                   cv::abstract_readonly<constant_int<0>>(
                       "overhead", "Clock cycles the instruction itself takes in the instruction stream."),
                   cv::abstract_readonly<constant_int<0>>(
                       "wait_time", "Clock cycles from the instruction's start until the next one may take effect."),
               }),
           {});
}

}  // namespace ir
