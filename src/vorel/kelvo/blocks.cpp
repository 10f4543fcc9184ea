// The if, else and loop blocks, the channel operations that open them, and
// their expansion into wait and jump patterns. A block is a queue of its
// own; its variables, frames and envelopes are the root channel's, so a
// block never hands out a register the channel or a loop counter holds.
#include "builder.hpp"

#include "numerics.hpp"

#include <string_view>

namespace builder {

// Opens nested blocks as queues and flattens them into records with jumps. ins_if and ins_loop
// append a new block to the queue they are called on, while ins_else ties its block to the if
// block it pops from if_stack. Each block keeps the root channel, where variables, frames,
// envelopes and the looping flag live. On _compile, a block flattens its body, adds the end marker
// and jumps, and points the jumps at record tags. An if block needs its formula set before that,
// and a loop its times.
cv::ClassRef InsIF;
cv::ClassRef InsElse;
cv::ClassRef InsLoop;

namespace {

constexpr int judge_count = 6;  // FREQ_0 .. FREQ_5

bool is_block(PyObject* obj) { return is_a(obj, InsIF) || is_a(obj, InsElse) || is_a(obj, InsLoop); }

// The root channel of `self`: a block's channel, or the object itself when
// it is no block (any channel class, a user's subclass included) or a block
// without a channel (made on its own, or still being constructed).
py::object root_of(PyObject* self) {
    // One step is enough for blocks opened here: ins_if, ins_else and ins_loop store root_of(self)
    // as the channel, not the enclosing block.
    if (!is_block(self)) return cv::borrow(self);
    PyObject* channel = PyObject_GetAttr(self, name::channel.get());
    if (channel == nullptr) {
        // The constructors set the channel only after InsChannel's __init__ has run, so a lookup
        // during that call can find no attribute. Other errors are passed on.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw py::error_already_set();
        PyErr_Clear();
        return cv::borrow(self);
    }
    // Takes ownership before the None test, so that the reference is released on either return.
    py::object owned = py::reinterpret_steal<py::object>(channel);
    if (channel == Py_None) return cv::borrow(self);
    return owned;
}

// The class is called without arguments, so a subclass has to allow that. Its __init__ leaves the
// channel None, which is why the channel is set afterwards.
py::object new_block(PyObject* cls, PyObject* channel) {
    py::object block = cv::check(PyObject_CallNoArgs(cls));
    cv::set_attr(block.ptr(), name::channel, channel);
    return block;
}

// Each wait draws the next tag, so the order of these calls decides which record gets which tag.
void append_wait(PyObject* list, CompileTags& tags) { append(list, tagged(QInsWait, tags.next().ptr()).ptr()); }

// The list must not be empty, as the item is read unchecked. Both expansions append a record of
// their own to the body before they call this.
py::object first_tag(PyObject* records) { return cv::get_attr(PyList_GET_ITEM(records, 0), name::tag); }

// The values follow the order of the keys.
py::object jump_to(CompileTags& tags, PyObject* target) {
    static const Keys keys{"target", "tag"};
    return make_record(QInsJump, keys, {target, tags.next().ptr()});
}

// ---- constructors and from_channel ----------------------------------------

py::object channel_init_of(PyObject* self, cv::Args& args, const cv::Signature& signature) {
    auto [freqs, envelopes] = args.bind_n<2>(signature);
    static const cv::Str init{"__init__"};
    // Taken from InsChannel itself, not looked up on self, which would find the block's own
    // __init__ and recurse. The function is unbound, so self is passed as the first argument.
    py::object function = cv::get_attr(InsChannel, init);
    PyObject* argv[] = {self, freqs ? freqs : Py_None, envelopes ? envelopes : Py_None};
    return cv::check(PyObject_Vectorcall(function.ptr(), argv, 3, nullptr));
}

const cv::Signature if_init_params("InsIF.__init__", {"freqs", "envelopes"}, 0, false);

py::object if_init(PyObject* self, cv::Args& args) {
    // The base constructor runs first; the block's own attributes are set on top of what it
    // leaves.
    channel_init_of(self, args, if_init_params);
    cv::set_attr(self, name::channel, Py_None);
    // None means that no formula has been set, and if_compile refuses to expand the block in that
    // state.
    cv::set_attr(self, name::key_ins, Py_None);
    cv::set_attr(self, name::else_block, Py_None);
    return py::none();
}

const cv::Signature else_init_params("InsElse.__init__", {"freqs", "envelopes"}, 0, false);

py::object else_init(PyObject* self, cv::Args& args) {
    channel_init_of(self, args, else_init_params);
    cv::set_attr(self, name::channel, Py_None);
    // Filled in by ins_else with the if block it belongs to.
    cv::set_attr(self, name::if_, Py_None);
    return py::none();
}

const cv::Signature loop_init_params("InsLoop.__init__", {"freqs", "envelopes"}, 0, false);

py::object loop_init(PyObject* self, cv::Args& args) {
    channel_init_of(self, args, loop_init_params);
    cv::set_attr(self, name::channel, Py_None);
    cv::set_attr(self, name::times, Py_None);
    // A new tag serves as the variable name of the loop counter; loop_compile turns it into a
    // register through the root channel.
    cv::set_attr(self, name::var, new_tag(self));
    return py::none();
}

// cls.from_channel(channel), a class method: the block's module-level
// function receives the class first.
const cv::Signature from_channel_params("from_channel", {"cls", "channel"}, 2, false, false);

py::object from_channel(PyObject*, cv::Args& args) {
    auto [cls, channel] = args.bind_n<2>(from_channel_params);
    // The channel is where the block's variables, frames and envelopes go.
    if (channel != Py_None && !is_a(channel, InstructionQ))
        cv::type_error("from_channel: channel should be an InsChannel (or None), not " + cv::repr_of(channel));
    return new_block(cls, channel);
}

py::object make_from_channel() {
    py::object function = cv::function<from_channel, from_channel_params>(
        "from_channel", module(), "A new block of this class whose root channel is `channel`.");
    // The classmethod wrapper supplies the class as first argument, so a subclass that calls
    // from_channel gets a block of its own type.
    return cv::check(PyClassMethod_New(function.ptr()));
}

// ---- what a block does through its root channel ----------------------------

const cv::Signature block_map_var_params("_map_var", {"var"}, 1, false);

py::object block_map_var(PyObject* self, cv::Args& args) {
    auto [var] = args.bind_n<1>(block_map_var_params);
    py::object root = root_of(self);
    // A block without a channel keeps its own table. Calling the method by name on itself would
    // come straight back here without end, so the underlying function is used.
    if (root.ptr() == self) return map_variable(self, var);
    // Goes through the method, so an override in the root's class takes effect.
    return call(root.ptr(), name::map_var, {var});
}

const cv::Signature block_ins_frame_params("ins_frame", {"freq", "idx"}, 1, false);

py::object block_ins_frame(PyObject* self, cv::Args& args) {
    auto [freq, idx] = args.bind_n<2>(block_ins_frame_params);
    py::object root = root_of(self);
    if (root.ptr() == self) return declare_frame(self, freq, idx);
    // An index left out is passed on as None.
    return call(root.ptr(), name::ins_frame, {freq, idx ? idx : Py_None});
}

const cv::Signature block_ins_envelope_params("ins_envelope", {"envelope", "idx"}, 1, false);

py::object block_ins_envelope(PyObject* self, cv::Args& args) {
    auto [envelope, idx] = args.bind_n<2>(block_ins_envelope_params);
    py::object root = root_of(self);
    // The same split as for frames: the direct function when the block is its own root, the root's
    // method otherwise.
    if (root.ptr() == self) return declare_envelope(self, envelope, idx);
    return call(root.ptr(), name::ins_envelope, {envelope, idx ? idx : Py_None});
}

template <const char* Message>
const cv::Signature refuse_capture_params("capture", {"width", "delay"}, 1, false);

template <const char* Message>
py::object refuse_capture(PyObject*, cv::Args& args) {
    // Binding comes first, so a call with wrong arguments is told about those before it is told
    // that capture is refused.
    args.bind_n<2>(refuse_capture_params<Message>);
    cv::runtime_error(Message);
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char branch_capture[] = "Capture is not allowed to call in a branch structure";
constexpr char loop_capture[] = "Calling capture in a loop construct is not allowed";

// ---- the condition of an if block -------------------------------------------

py::object formula_get(PyObject* self) {
    // Reading is refused for every block; the message names the actual class, so a subclass
    // appears under its own name.
    py::object qualname = cv::check(PyType_GetName(Py_TYPE(self)));
    cv::runtime_error(cv::str_of(qualname.ptr()) + ".formula is a static property");
}

// An optional sign and decimal digits, as the condition's value.
py::object decimal_value(const std::string& text) {
    // The digits are checked here because PyLong_FromString alone also takes forms such as 1_000.
    // "+5" gives 5, while a lone sign or empty text is refused.
    std::size_t start = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    bool digits = text.size() > start;
    for (std::size_t i = start; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') digits = false;
    if (!digits) cv::value_error("invalid literal for int() with base 10: " + cv::repr_of(cv::make_str(text).ptr()));
    return cv::check(PyLong_FromString(text.c_str(), nullptr, 10));
}

py::object judge_table() {
    py::object table = new_dict();
    for (int i = 0; i < judge_count; ++i) {
        py::object key = cv::make_str("FREQ_" + std::to_string(i));
        // Each row is (mask, bit position): FREQ_3 gives (8, 3).
        py::object row = cv::make_tuple({cv::make_int(1 << i), cv::make_int(i)});
        cv::check_status(PyDict_SetItem(table.ptr(), key.ptr(), row.ptr()));
    }
    return table;
}

void formula_set(PyObject* self, PyObject* value) {
    if (!PyUnicode_Check(value)) cv::type_error("formula should be a str, not " + type_text(value));
    std::string text;
    cv::append_utf8(text, value);
    // Spaces are dropped everywhere, inside names too: "a b == 1" asks for the variable "ab". Tabs
    // and other white space stay.
    std::string condition;
    for (char c : text)
        if (c != ' ') condition += c;
    // Exactly one "==" is allowed, so "a==b==1" is refused here. "a===1" passes this test but
    // leaves "=1" as the value, which decimal_value refuses.
    const std::size_t split = condition.find("==");
    if (split == std::string::npos || condition.find("==", split + 2) != std::string::npos)
        cv::runtime_error("The format of formula should be [name] == [value]");
    const std::string variable = condition.substr(0, split);
    const std::string value_text = condition.substr(split + 2);
    py::object key = cv::make_str(variable);

    py::object root = root_of(self);
    py::object symbols = cv::get_attr(root.ptr(), name::symbol_set);
    // The root channel's variables come first, so one named FREQ_0 hides the judge entry of that
    // name.
    if (cv::check_status(PySequence_Contains(symbols.ptr(), key.ptr()))) {
        static const Keys keys{"reg", "value", "target", "tag"};
        py::object reg = cv::check(PyObject_GetItem(symbols.ptr(), key.ptr()));
        py::object number = decimal_value(value_text);
        // The value the register is compared with fills the jump's 32-bit field.
        require_integer({"InsIF.formula", ("the value of " + cv::repr_of(value)).c_str()}, number.ptr(), 0, 0xFFFFFFFF,
                        false);
        py::object tag = new_tag(self);
        // The target stays None until if_compile knows the first record of the body.
        cv::set_attr(self, name::key_ins,
                     make_record(QInsJumpWithReg, keys, {reg.ptr(), number.ptr(), Py_None, tag.ptr()}));
        return;
    }
    static const cv::Str judges{"ch_judge_name"};
    // Read through self, so a subclass may supply its own table.
    py::object table = cv::get_attr(self, judges);
    PyObject* row = PyDict_Check(table.ptr()) ? PyDict_GetItemWithError(table.ptr(), key.ptr()) : nullptr;
    if (row == nullptr && PyErr_Occurred()) throw py::error_already_set();
    if (row == nullptr) cv::runtime_error("The specified variable " + variable + " does not exist");
    // The dict lends the row. The calls below can run Python code that changes the dict, so a
    // reference is held.
    py::object row_ref = cv::borrow(row);
    py::object number = decimal_value(value_text);
    std::int64_t bit_value = 0;
    if (!cv::as_int64(number.ptr(), bit_value) || (bit_value != 0 && bit_value != 1))
        cv::runtime_error("The format of formula [name] == [value], value should in [0, 1], not " + value_text);
    static const Keys keys{"value", "mask", "target", "tag"};
    py::object mask = cv::check(PySequence_GetItem(row, 0));
    py::object bit = cv::check(PySequence_GetItem(row, 1));
    // For FREQ_3 the mask is 8, and the value to compare is 8 for "== 1" and 0 for "== 0".
    py::object shifted = cv::check(PyNumber_Lshift(number.ptr(), bit.ptr()));
    py::object tag = new_tag(self);
    cv::set_attr(self, name::key_ins,
                 make_record(QInsJumpWithJudge, keys, {shifted.ptr(), mask.ptr(), Py_None, tag.ptr()}));
}

// ---- expansions ---------------------------------------------------------------

// wait, condition jump to the if body, wait, wait, else body (3 records or
// more), wait, jump over the if body, wait, wait, if body, end marker.
py::object if_compile(PyObject* self, cv::Args& args) {
    // When the condition holds, the jump goes to the if body. Otherwise control falls through into
    // the else body and then jumps over the if body to the end marker.
    args.none("_compile");
    py::object condition = cv::get_attr(self, name::key_ins);
    if (condition.ptr() == Py_None) cv::runtime_error("The if block has no condition: set its formula first");
    py::object body = plain_flatten(self);
    py::object alt = new_list();
    py::object other = cv::get_attr(self, name::else_block);
    if (is_a(other.ptr(), InsElse)) {
        py::object records = call(other.ptr(), name::compile_);
        // Copied into a list of this call's own, so the padding below does not reach a list the
        // else block might keep.
        extend(alt.ptr(), cv::check(PySequence_List(records.ptr())).ptr());
    }
    // The else part is padded with waits to at least three records: a missing one gets three and a
    // single record gets two. The tags are drawn in the order padding, marker, jump over,
    // remaining waits, so moving a step changes the tags of the records.
    CompileTags tags(self, name::expansion_tags);
    while (PyList_GET_SIZE(alt.ptr()) < 3) append_wait(alt.ptr(), tags);
    py::object marker = tagged(QInsPlaceholder, tags.next().ptr());
    // Appended before first_tag is read, so an empty if body still has a target, the marker
    // itself.
    append(body.ptr(), marker.ptr());
    cv::set_attr(condition.ptr(), name::target, first_tag(body.ptr()));
    // The queue gets its own copy: a later compile assigns the block's
    // condition a new target, which must not reach a queue made earlier.
    py::object condition_copy = copy_record(condition.ptr());
    py::object over = jump_to(tags, cv::get_attr(marker.ptr(), name::tag).ptr());

    // With no else block and a body of one record this makes 13 records: four up to the waits
    // after the condition, three of padding, a wait, the jump over, two waits, the body and the
    // marker.
    py::object out = new_list();
    append_wait(out.ptr(), tags);
    append(out.ptr(), condition_copy.ptr());
    append_wait(out.ptr(), tags);
    append_wait(out.ptr(), tags);
    extend(out.ptr(), alt.ptr());
    append_wait(out.ptr(), tags);
    append(out.ptr(), over.ptr());
    append_wait(out.ptr(), tags);
    append_wait(out.ptr(), tags);
    extend(out.ptr(), body.ptr());
    return out;
}

// counter := 0, body, counter += 1, wait, exit jump when the counter equals
// times, wait, wait, jump back to the body, end marker, wait, wait.
py::object loop_compile(PyObject* self, cv::Args& args) {
    args.none("_compile");
    static const Keys move_keys{"reg", "value", "type", "tag"};
    static const Keys exit_keys{"reg", "value", "target", "tag"};
    py::object body = plain_flatten(self);
    py::object root = root_of(self);
    py::object counter_name = cv::get_attr(self, name::var);
    // The register comes from the root channel's table, the one that serves the channel's other
    // variables.
    py::object counter = call(root.ptr(), name::map_var, {counter_name.ptr()});
    py::object zero = cv::make_int(0), one = cv::make_int(1);
    py::object set = cv::make_str("="), add = cv::make_str("+");
    CompileTags tags(self, name::expansion_tags);
    py::object reset = make_record(QInsMov, move_keys, {counter.ptr(), zero.ptr(), set.ptr(), tags.next().ptr()});
    // The increment joins the body, so even an empty body has a first record for the back jump to
    // reach. The reset stays outside it, or every pass would start the count again.
    append(body.ptr(), make_record(QInsMov, move_keys, {counter.ptr(), one.ptr(), add.ptr(), tags.next().ptr()}).ptr());
    py::object marker = tagged(QInsPlaceholder, tags.next().ptr());
    py::object times = cv::get_attr(self, name::times);
    // The test follows the increment. With times 3 the counter reads 1 and 2 and the loop goes
    // back, then reads 3 and jumps to the marker after three passes.
    py::object exit =
        make_record(QInsJumpWithReg, exit_keys,
                    {counter.ptr(), times.ptr(), cv::get_attr(marker.ptr(), name::tag).ptr(), tags.next().ptr()});
    // Targets the first body record, past the reset.
    py::object back = jump_to(tags, first_tag(body.ptr()).ptr());

    py::object out = new_list();
    append(out.ptr(), reset.ptr());
    extend(out.ptr(), body.ptr());
    append_wait(out.ptr(), tags);
    append(out.ptr(), exit.ptr());
    append_wait(out.ptr(), tags);
    append_wait(out.ptr(), tags);
    append(out.ptr(), back.ptr());
    // Placed after the back jump, so that the exit jump leaves the loop.
    append(out.ptr(), marker.ptr());
    append_wait(out.ptr(), tags);
    append_wait(out.ptr(), tags);
    return out;
}

// The loop flag is the root channel's: set while a loop block's scope is
// open, cleared when it is left, however it is left.
void set_looping(PyObject* self, PyObject* flag) {
    py::object channel = cv::get_attr(self, name::channel);
    // A block without a channel has no root to flag, so nothing is set.
    if (channel.ptr() != Py_None) cv::set_attr(channel.ptr(), name::looping, flag);
}

py::object loop_enter(PyObject* self, cv::Args& args) {
    args.none("__enter__");
    // Entering the scope sets the flag, not ins_loop, so a loop block that is opened but not
    // entered does not count as looping.
    set_looping(self, Py_True);
    return cv::borrow(self);
}

const cv::Signature loop_exit_params("__exit__", {"exc_type", "exc_val", "exc_tb"}, 3, false);

py::object loop_exit(PyObject* self, cv::Args& args) {
    args.bind_n<3>(loop_exit_params);
    set_looping(self, Py_False);
    // None is false to Python, so an exception raised inside the scope carries on.
    return py::none();
}

// ---- opening blocks ---------------------------------------------------------

const cv::Signature ins_if_params("ins_if", {"formula"}, 1, false);

py::object ins_if(PyObject* self, cv::Args& args) {
    auto [formula] = args.bind_n<1>(ins_if_params);
    py::object root = root_of(self);
    py::object block = new_block(InsIF, root.ptr());
    // The formula is set before the block is appended, so a bad condition raises while the queue
    // is still unchanged.
    cv::set_attr(block.ptr(), name::formula, formula);
    // The block goes into the queue it was opened on, which may itself be a block, though its
    // channel is the root.
    call(self, name::append_ins, {block.ptr()});
    py::object stack = cv::get_attr(self, name::if_stack);
    // Remembered for ins_else, which takes the latest entry.
    cv::check(PyObject_CallMethod(stack.ptr(), "append", "O", block.ptr()));
    return block;
}

py::object ins_else(PyObject* self, cv::Args& args) {
    args.none("ins_else");
    py::object last = cv::get_attr(self, name::last_ins);
    // An else must directly follow its if block in the same queue; any other last entry is refused
    // before the stack is touched.
    if (!is_a(last.ptr(), InsIF))
        cv::runtime_error("The last call of ins_else must be ins_if, not " + type_text(last.ptr()));
    py::object stack = cv::get_attr(self, name::if_stack);
    if (size_of(stack.ptr()) == 0)
        cv::runtime_error("Please call if before calling else");
    py::object root = root_of(self);
    py::object opened = cv::check(PyObject_CallMethod(stack.ptr(), "pop", nullptr));
    py::object block = new_block(InsElse, root.ptr());
    // The two blocks refer to each other, and the else block is not appended to the queue:
    // if_compile reaches it through else_block.
    cv::set_attr(block.ptr(), name::if_, opened);
    cv::set_attr(opened.ptr(), name::else_block, block);
    return block;
}

// A loop count is a whole number of 1 to 2**32 - 1: a count of 0 would run
// until the 32-bit counter wraps, a larger one does not fit the exit jump's
// field, and a float would fail only when packed.
void check_loop_count(PyObject* times) {
    constexpr long long most = 0xFFFFFFFF;
    bool integral = (PyLong_Check(times) && !PyBool_Check(times)) || is_a(times, library().integer.ptr());
    if (integral) {
        // Compared as Python integers, so a count beyond 64 bits is refused by its value and does
        // not overflow.
        py::object one = cv::make_int(1);
        py::object top = cv::make_int(most);
        if (cv::check_status(PyObject_RichCompareBool(times, one.ptr(), Py_GE)) &&
            cv::check_status(PyObject_RichCompareBool(times, top.ptr(), Py_LE)))
            return;
    }
    cv::value_error("ins_loop: times should be an integer in 1.." + std::to_string(most) + ", not " +
                    cv::repr_of(times));
}

const cv::Signature ins_loop_params("ins_loop", {"times"}, 1, false);

py::object ins_loop(PyObject* self, cv::Args& args) {
    auto [times] = args.bind_n<1>(ins_loop_params);
    // The flag is read from the object the call is made on. This and the count are checked before
    // a block is made, so a refused call appends nothing.
    py::object looping = cv::get_attr(self, name::looping);
    if (cv::is_true(looping.ptr())) cv::runtime_error("The current object is already in the loop");
    check_loop_count(times);
    py::object root = root_of(self);
    py::object block = new_block(InsLoop, root.ptr());
    cv::set_attr(block.ptr(), name::times, times);
    call(self, name::append_ins, {block.ptr()});
    return block;
}

// The three members common to the block classes, which send declarations and variable lookups to
// the root channel.
std::vector<cv::Member> through_root() {
    return {
        cv::method<block_map_var, block_map_var_params>(
            "_map_var", "The register of a variable name, from the root channel's table."),
        cv::method<block_ins_frame, block_ins_frame_params>(
            "ins_frame", "Declare a frame; on a block it goes into the root channel's table."),
        cv::method<block_ins_envelope, block_ins_envelope_params>(
            "ins_envelope", "Declare an envelope; on a block it goes into the root channel's table."),
    };
}

std::vector<cv::Member> joined(std::vector<cv::Member> own) {
    // Added after the class's own members.
    for (cv::Member& member : through_root()) own.push_back(member);
    return own;
}

}  // namespace

std::vector<cv::Member> block_opening_members() {
    return {
        cv::method<ins_if, ins_if_params>("ins_if",
                                          "Open an if block on the condition \"name == value\" and return it."),
        cv::method<ins_else>("ins_else", "Open the else block of the latest if block that has none and return it."),
        cv::method<ins_loop, ins_loop_params>(
            "ins_loop", "Open a loop block whose body runs `times` times (an integer, at least 1) and return it."),
    };
}

// The classes derive from InsChannel, so it has to be defined first. The judge table is built once
// here and shared by the instances of InsIF.
void define_blocks(py::module_& module) {
    define(
        module, InsIF,
        builder_class("InsIF", {InsChannel},
                      joined({
                          cv::method<if_init, if_init_params>("__init__"),
                          cv::constant("from_channel", make_from_channel()),
                          cv::settable<formula_get, formula_set>(
                              "formula", "Write-only: the condition \"name == value\", which sets key_ins."),
                          cv::method<if_compile>(
                              "_compile",
                              "The if block's expansion: condition jump, else body, jump over, if body, end marker."),
                          cv::method<refuse_capture<branch_capture>, refuse_capture_params<branch_capture>>(
                              "capture", "Refused: a branch cannot capture."),
                          cv::constant("ch_judge_name", judge_table()),
                      }),
                      "Instructions that run when the block's condition holds; ins_else() gives the "
                      "alternative."));
    // Lists no _compile of its own, so the call that if_compile makes on the else block relies on
    // the inherited one.
    define(module, InsElse,
              builder_class("InsElse", {InsChannel},
                            joined({
                                cv::method<else_init, else_init_params>("__init__"),
                                cv::constant("from_channel", make_from_channel()),
                                cv::method<refuse_capture<branch_capture>, refuse_capture_params<branch_capture>>(
                                    "capture", "Refused: a branch cannot capture."),
                            }),
                            "The alternative of one if block, reached through it when the program is compiled."));
    define(module, InsLoop,
           builder_class(
               "InsLoop", {InsChannel},
               joined({
                   cv::method<loop_init, loop_init_params>("__init__"),
                   cv::method<loop_enter>("__enter__",
                                          "Enter the loop's scope: the channel is looping until it is left."),
                   cv::method<loop_exit, loop_exit_params>("__exit__",
                                                           "Leave the loop's scope: the channel is no longer looping."),
                   cv::constant("from_channel", make_from_channel()),
                   cv::method<refuse_capture<loop_capture>, refuse_capture_params<loop_capture>>(
                       "capture", "Refused: a loop cannot capture."),
                   cv::method<loop_compile>(
                       "_compile",
                       "The loop's expansion: counter reset, body, increment, exit jump, back jump, end marker."),
               }),
               "Instructions repeated `times` times; use it as a scope (with ...)."));
}

}  // namespace builder
