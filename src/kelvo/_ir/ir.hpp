// Shared declarations of the IR module: the class family, the interned field
// names, the library classes other files build on, and the definition
// functions that module.cpp calls in catalogue order.
#pragma once

#include "catalogue.hpp"
#include "classes.hpp"
#include "facts.hpp"
#include "numerics.hpp"
#include "pyref.hpp"

#include <string_view>
#include <vector>

namespace ir {

inline constexpr const char* module_name = "corvane.kelvo._ir";

// The family's record holder (facts.hpp), made when the library loads,
// before any module's classes exist.
inline cv::Family& family() { return *ir_family; }

// ir.wait_time and ir.overhead: the library's C++ where it is the object's
// own operation, else attribute lookup (a user's override takes effect).
inline py::object wait_time_of(PyObject* ir) { return family().get(ir, Slot::wait_time); }
inline py::object overhead_of(PyObject* ir) { return family().get(ir, Slot::overhead); }

// `from corvane.kelvo._ir import *` into `module`: the IR module is loaded
// (so its classes exist) and each name of its export list bound, in order.
void import_into(PyObject* module);

// The library's own C++ member behind obj.<slot>: NULL unless type(obj) is
// exactly a library class whose operation is still the one it was created
// with. This is the one test of whether a stage may call an operation
// natively, or rely on the facts that the operation makes true; any other
// object goes through attribute lookup, so a user's override takes effect.
const cv::Member* own_operation(PyObject* obj, Slot slot);

// Field names.
namespace field {
inline const cv::Str tag{"tag"};
inline const cv::Str real_wait_time{"real_wait_time"};
inline const cv::Str line{"line"};
inline const cv::Str kernel{"kernel"};
inline const cv::Str index_map{"index_map"};
inline const cv::Str ir_sub{"ir_sub"};
inline const cv::Str irhead{"irhead"};
inline const cv::Str target{"target"};
inline const cv::Str cmd_idx{"cmd_idx"};
inline const cv::Str sim_ir_type{"sim_ir_type"};
inline const cv::Str compile_params{"compile_params"};
inline const cv::Str instr_target_map{"instr_target_map"};
inline const cv::Str wait_time_store{"_wait_time"};
inline const cv::Str idx{"idx"};
inline const cv::Str jumpaddr{"jumpaddr"};
inline const cv::Str placeholder{"placeholder"};
inline const cv::Str event_str{"event_str"};
}  // namespace field

// Keys of the kernel's compile_params that IR instructions read.
namespace param {
inline const cv::Str base_clock{"base_clock"};
inline const cv::Str da_srate{"da_srate"};
inline const cv::Str ad_srate{"ad_srate"};
inline const cv::Str target_chnl_type{"target_chnl_type"};
}  // namespace param

// The classes outside the IR family that the family builds on or raises;
// the family's own classes are in the catalogue.
extern cv::ClassRef AssemblyError;
extern cv::ClassRef GenTagMixin;

// Members of SimulationIR.SimIRType.
enum class SimType { NORMAL, WAIT, BRANCH, LOOP, JUMP, IGNORE };
PyObject* sim_type(SimType member);  // borrowed

// SimulationIR.__init__(self, **keywords), which the constructors of the
// simulated classes run once more after their chain: it draws a new tag and
// resets the IRBase fields and sim_ir_type.
void rerun_simulation_init(PyObject* self, const cv::Keywords& keywords);

// The module's standard-library objects, bound at load.
struct Library {
    py::object abc_meta;  // abc.ABCMeta
    py::object abc_base;  // abc.ABC
    py::object int_flag;  // enum.IntFlag
    py::object numpy;
};
const Library& library();

// The one-line docstring of the class `name` (docs.cpp), or NULL.
const char* class_doc(std::string_view name);

// A class of the IR family: module, owner type, native record and docstring
// (class_doc) filled in.
cv::ClassSpec ir_class(const char* name, std::vector<PyObject*> bases, std::vector<cv::Member> members);

// define(module, ref, definition): make the class, bind it in the module under its name, keep it in `ref`.
using cv::define;
// The same for a class of the IR family, which registers `facts` as its
// record (facts.hpp): `{}` where every fact takes its safe value.
void define(py::handle module, cv::ClassRef& ref, const cv::ClassSpec& definition, const ClassFacts& facts);

// The record of the catalogue class `ref`, made from `given` for its
// definition: its kinds and word count worked out, its state use required
// where it can be a member of an overlap run.
const ClassFacts* prepare_facts(const cv::ClassRef& ref, const cv::ClassSpec& definition, const ClassFacts& given);
// Once the class exists: the operations its record holds for.
void record_operations(const cv::ClassRef& ref, PyObject* cls);
// Once every class exists: each class of the catalogue has its record.
void check_records();


// str(ir): the instruction text, late resolution included.
py::object text_of(PyObject* ir);
// The same for an object whose text is the library's own (own_text gave
// `facts`): its _check_attr, then its _pack_cmd, called natively.
py::object own_text_of(PyObject* ir, const ClassFacts& facts);

// table[key], or `fallback` (borrowed) when the table has no such key; a dict
// is read as dict.get reads it. Compile parameters and address tables are
// read this way.
py::object table_entry(PyObject* table, PyObject* key, PyObject* fallback);

// A compile parameter of the object's kernel, read afresh at every use.
// `fallback` applies only when the kernel's table lacks the key (each read
// has its own); an object without a kernel cannot be timed and raises.
py::object compile_param(PyObject* self, const cv::Str& key, PyObject* fallback);
double compile_param(PyObject* self, const cv::Str& key, double fallback);
// The same for a key made at run time (say "<channel type>_srate").
py::object compile_param(PyObject* self, PyObject* key, PyObject* fallback);

// The kernel's table, read once for a value that needs several of its
// parameters; `first`, the key read first, is the one the error of an
// object without a kernel names, as compile_param's does.
class CompileParams {
public:
    CompileParams(PyObject* self, const cv::Str& first);
    double get(const cv::Str& key, double fallback) const;

private:
    py::object table_;
};

// The settable wait_time of instructions whose wait a rule overwrites: kept
// in _wait_time, stored and read back as it comes, without conversion.
py::object stored_wait_time(PyObject* self);
void store_wait_time(PyObject* self, PyObject* value);

// The channel-name tables for the instructions that name channels.
PyObject* trigger_table_holder();  // borrowed: the class K12MAPPING
py::object counter_table();       // COUNT_MAP.DIR
// The number of `name` in a channel table; 0 when the table lacks it (a name
// that cannot be a key raises the lookup's TypeError).
py::object channel_number(PyObject* table, PyObject* name);
// OR of 1 << number over the counter-channel names in `names` (any
// iterable), as a Python int: no width limit.
py::object counter_mask(PyObject* table, PyObject* names);

// IRBase.__str__: _check_attr(), then the result of _pack_cmd().
py::object base_str(PyObject* self, cv::Args& args);

// The fields IRBase.__init__ sets, in its order: a new tag, real_wait_time 0,
// `line`, `kernel` and a new index_map.
void set_base_fields(PyObject* self, PyObject* kernel, PyObject* line);

// IRNop() and IRDelay(width), then given `line` (NULL: the constructor's 0),
// as the timing rule's fill makes them. Where the class's construction is
// the library's own, the fields are set straight in, as its constructors
// would set them; else the class is called and line assigned afterwards.
py::object new_nop(PyObject* line);
py::object new_delay(PyObject* width, PyObject* line);

// The constructor of a class that has no parameters of its own: pass every
// named parameter up the chain from `cls`.
void chain_init(PyObject* self, PyObject* cls, cv::Args& args, const char* func);
// The same for a simulated class, with SimulationIR's constructor run once
// more after the chain (init_simulated_bases).
void chain_simulated_init(PyObject* self, PyObject* cls, cv::Args& args, const char* func);

// super(cls, self).__init__(**keywords) from a constructor of the family.
// Where every constructor after `cls` along type(self)'s resolution order,
// up to IRBase's that ends the chain, is a timing category's or IRBase's
// own as the library made it, their fields are set here in one walk, in the
// order the chain sets them; else the chain runs as it stands. Returns
// whether the walk ran, and then whether SimulationIR's fields were set.
struct BaseWalk {
    bool native = false;
    bool simulated = false;
};
BaseWalk init_bases(PyObject* self, PyObject* cls, const cv::Keywords& keywords);
// The same, then SimulationIR's constructor once more, as the simulated
// classes run it (rerun_simulation_init). After a walk that set
// SimulationIR's fields that run would set the same values again (a new
// tag in place of a new one), so it is left out.
void init_simulated_bases(PyObject* self, PyObject* cls, const cv::Keywords& keywords);

// The fields a timing category's constructor sets itself once the chain
// before it has run.
using FieldStep = void (*)(PyObject* self);
// Whether `init` is the constructor the category `cls` was made with; then
// `*fields` is what it sets itself (NULL: nothing). False for any other class.
bool category_constructor(PyObject* cls, const cv::Member* init, FieldStep* fields);
bool is_simulation_fields(FieldStep fields);
// Whether `init` is IRBase's constructor as made.
bool is_base_constructor(const cv::Member* init);

// Definitions, in the order module.cpp runs them.
void bind_library_names(py::module_& module);
void define_config(py::module_& module);
void define_AssemblyError(py::module_& module);
void define_GenTagMixin(py::module_& module);
void define_K12MAPPING(py::module_& module);
void define_COUNT_MAP(py::module_& module);
void define_IRBase(py::module_& module);
void define_categories(py::module_& module);  // PreIR ... JumpImmIR, with SimulationIR.SimIRType
void define_IRFrame(py::module_& module);
void define_IRArbWaveform(py::module_& module);
void define_IREnvelope(py::module_& module);
void define_IRNop(py::module_& module);
void define_IRProt(py::module_& module);
void define_IRPth(py::module_& module);
void define_IRDemodule(py::module_& module);
void define_IRWaveform(py::module_& module);
void define_IRFreqlist(py::module_& module);
void define_IRWaitTrig(py::module_& module);
void define_IRJumpImmediate(py::module_& module);
void define_IRJumpImmTiming(py::module_& module);
void define_IRTimingPlaceholder(py::module_& module);
void define_conditional_jumps(py::module_& module);  // IRJumpConditional, IRJumpConditionalNeq, Lt, Gt, Lte, Gte
void define_IRJumpInside(py::module_& module);
void define_IRLoadDDRImm(py::module_& module);
void define_IRPlayDDRImm(py::module_& module);
void define_IRPlayImm(py::module_& module);
void define_IRPlayContinue(py::module_& module);
void define_IRPlaycImm(py::module_& module);
void define_IRCapture(py::module_& module);
void define_waits(py::module_& module);  // IRWait, IRWaitPoints, IRDelay
void define_IRFrameAdd(py::module_& module);
void define_IRFrameRst(py::module_& module);
void define_IRAdd(py::module_& module);
void define_register_moves(py::module_& module);  // IRMov, IRMovReassign, IRNsw, IRNlw, IRJmov
void define_IRCtrdprotocol(py::module_& module);
void define_IRWaitDDR(py::module_& module);
void define_event_registers(py::module_& module);  // IRLoadEvent, IRClearEvent
void define_IRJumpEvent(py::module_& module);
void define_loops(py::module_& module);  // IRNativeLoop, IRLoop
void define_IRPlaceholder(py::module_& module);
void define_IRJumpImmNormal(py::module_& module);
void define_triggers(py::module_& module);  // IRTriggerConfigure, IRTrigger
void define_register_arithmetic(py::module_& module);  // IRADDIM, IRADD, IRSHBase, IRSHLI, IRSHRI, IRSHR, IRSHL
void define_match(py::module_& module);  // IRMatchHeader, IRMatch
void define_IRCaseEndJump(py::module_& module);
void define_IRMov2Debug(py::module_& module);
void define_counters(py::module_& module);  // IRStartCount, IRStopCount, IRCtrd, IRCrCheck, IRCtrd8ch, IRClrPulse,
                                            // IRRdRiEdge, IRRdPulseCnt, IRSlcPulseCntChnl
void define_IRSlcTrigSrc(py::module_& module);
void define_IRDbg(py::module_& module);
void bind_exports(py::module_& module);

}  // namespace ir
