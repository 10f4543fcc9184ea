// The instruction classes: BaseAbi, the two marker classes and the 95
// encoders, made through Abi in the order of the instruction-set table, each
// with the operations it defines itself.
#include "assembler.hpp"
#include "registry.hpp"
#include "text.hpp"

#include <optional>

namespace vorel::assembler {

cv::ClassRef BaseAbi;
cv::ClassRef CommentFlag;
cv::ClassRef SectionFlag;

namespace {

// What a class defines itself beyond its constants: its operand hook, its
// field list and its byte image. Everything else it takes from its base.
struct Behaviour {
    std::string_view class_name;
    std::optional<Hook> hook;
    std::optional<Encoder> encoder;
    std::optional<Image> image;
};

// Rows name only what a class defines; the rest is inherited.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
// clang-format off
const Behaviour behaviours[] = {
    // class                 _init                    _raw                          __bytes__
    {"BaseAbi",              Hook::base,              Encoder::base,                Image::little_endian},
    {"SectionFlag",          Hook::section},
    {"NopAbi",               {},                      Encoder::nop},
    {"StopAbi",              {},                      Encoder::stop},
    {"MovAbi",               Hook::mov,               Encoder::mov},
    {"MoviAbi",              Hook::movi,              Encoder::movi},
    {"DbgAbi",               Hook::dbg,               Encoder::dbg},
    {"SwiAbi",               Hook::swi,               Encoder::swi},
    {"SwAbi",                Hook::target_offset,     Encoder::sw},
    {"LwAbi",                Hook::target_offset,     Encoder::lw},
    {"AddAbi",               Hook::add,               Encoder::add},
    {"AddiAbi",              Hook::addi,              Encoder::addi},
    {"NotAbi",               Hook::target_src,        Encoder::not_},
    {"JalAbi",               Hook::reg,               Encoder::jal},
    {"JaliAbi",              Hook::addr,              Encoder::jali},
    {"JrAbi",                {},                      Encoder::jr},
    {"JAbi",                 {},                      Encoder::j},
    {"BltAbi",               Hook::blt,               Encoder::blt},
    {"BltiAbi",              Hook::blti,              Encoder::blti},
    {"JeqAbi",               Hook::jeq,               Encoder::jeq},
    {"JeqiAbi",              Hook::value_addr,        Encoder::jeqi},
    {"JjAbi",                {},                      Encoder::jj},
    {"JjiAbi",               {},                      Encoder::jji},
    {"CseAbi",               Hook::cse},
    {"CseiAbi",              Hook::value_addr,        Encoder::csei},
    {"JswAbi",               Hook::reg,               Encoder::jsw},
    {"WtgAbi",               Hook::no_operands,       Encoder::wtg},
    {"GtsiAbi",              Hook::gtsi,              Encoder::gtsi,                Image::gtsi},
    {"GtgAbi",               Hook::gtg,               Encoder::gtg,                 Image::gtg},
    {"WitAbi",               Hook::no_operands,       Encoder::wit},
    {"WitiAbi",              Hook::num,               Encoder::witi},
    {"WntAbi",               Hook::no_operands,       Encoder::wnt},
    {"LopAbi",               Hook::lop,               Encoder::lop},
    {"LopiAbi",              Hook::value_addr,        Encoder::lopi},
    {"JmovAbi",              Hook::target,            Encoder::jmov},
    {"ElwAbi",               Hook::target,            Encoder::elw},
    {"EclrAbi",              Hook::mask,              Encoder::eclr},
    {"NlwAbi",               Hook::target,            Encoder::nlw},
    {"CtrdAbi",              Hook::reg_value,         Encoder::ctrd},
    {"CtmovAbi",             Hook::reg_value,         Encoder::ctmov},
    {"NswAbi",               Hook::src,               Encoder::nsw},
    {"WjrAbi",               {},                      Encoder::wjr},
    {"CapSetAbi",            Hook::caps,              Encoder::caps},
    {"CapAbi",               Hook::cap,               Encoder::cap},
    {"CapiAbi",              Hook::capi,              Encoder::capi},
    {"Capi16Abi",            Hook::capi,              Encoder::capi16},
    {"PthAbi",               Hook::pth,               Encoder::pth},
    {"ProtAbi",              Hook::prot,              Encoder::prot},
    {"FmsAbi",               Hook::fms},
    {"FmsiAbi",              Hook::fmsi,              Encoder::fmsi},
    {"PlyAbi",               Hook::ply},
    {"PlyiAbi",              Hook::plyi,              Encoder::plyi},
    {"PlyiDDRAbi",           Hook::plyiddr,           Encoder::plyiddr},
    {"LodiDDRAbi",           Hook::lodiddr},
    {"FrstAbi",              {},                      Encoder::frst},
    {"DrstAbi",              {},                      Encoder::drst},
    {"CtenAbi",              Hook::chnl,              Encoder::cten},
    {"CtdisAbi",             Hook::chnl,              Encoder::ctdis},
    {"CtstoAbi",             Hook::value,             Encoder::ctsto},
    {"ClrPulseAbi",          {},                      Encoder::clrpulse},
    {"RdRiEdgeAbi",          {},                      Encoder::rdriedge},
    {"RdPulseCntAbi",        {},                      Encoder::rdpulsecnt},
    {"SlcPulseCntChnlAbi",   Hook::chnl_integer,      Encoder::slcpulsecntchnl},
    {"SlcTrigSrcAbi",        Hook::src_mode_integer,  Encoder::slctrigsrc},
};
// clang-format on
#pragma GCC diagnostic pop

const Behaviour* behaviour_of(std::string_view class_name) {
    for (const Behaviour& behaviour : behaviours)
        if (behaviour.class_name == class_name) return &behaviour;
    return nullptr;
}

Native natives[instruction_count];

Native& native_named(std::string_view class_name) {
    for (Native& native : natives)
        if (native.row != nullptr && native.row->class_name == class_name) return native;
    cv::runtime_error("no library class " + std::string(class_name));
}

// The class constants its body sets: those that differ from the base's,
// and those the table says it restates.
void add_constants(const Instruction& row, const Instruction* base, std::vector<cv::Member>& members) {
    if (row.key != lower(row.class_name)) members.push_back(cv::constant("mnemonic", text_object(row.key)));
    if (!base || row.words != base->words || (row.restates & restates_words))
        members.push_back(cv::constant("abi_count", cv::make_int(row.words)));
    if (!base || row.format != base->format || (row.restates & restates_format))
        members.push_back(cv::constant("bytes_fmt", text_object(row.format)));
    const std::pair<const char*, int Constants::*> constants[] = {
        {"op_id", &Constants::op_id},       {"op_code", &Constants::op_code},
        {"loop_reg", &Constants::loop_reg}, {"long_id", &Constants::long_id},
        {"enable_judg", &Constants::enable_judg},
    };
    for (const auto& [name, field] : constants) {
        const int value = row.constants.*field;
        const int inherited = base ? base->constants.*field : unset;
        if (value == unset && inherited != unset)
            cv::runtime_error(std::string(row.class_name) + " loses the " + name + " of its base");
        if (value != unset && value != inherited) members.push_back(cv::constant(name, cv::make_int(value)));
    }
}

// The native record: the behaviour resolved along the bases, the letters of
// the image and where each field the encoder reads is stored by the hook.
void resolve(Native& native, const Behaviour* own, const Native* base) {
    native.hook = own && own->hook ? &hook_spec(*own->hook) : base->hook;
    native.encoder = own && own->encoder ? &encoder_spec(*own->encoder) : base->encoder;
    native.image = own && own->image ? *own->image : base->image;
    native.role = native.row->class_name == "CommentFlag" ? Role::comment
                  : native.row->class_name == "SectionFlag" ? Role::section
                  : base ? base->role : Role::instruction;

    native.needed = native.hook->kind == HookSpec::section_label ? 1 : native.hook->operands.size();
    native.plain_hook = native.hook->kind == HookSpec::stores && !native.hook->converts;

    std::string failure;
    const auto repeats = static_cast<std::size_t>(native.image == Image::gtsi ? 1 : native.row->words);
    if (!native.layout.append(native.row->format, repeats, failure)) cv::runtime_error(failure);

    const auto& reads = native.encoder->reads;
    if (reads.size() > native.slot.size()) cv::runtime_error("encoder reads too many fields");
    for (std::size_t i = 0; i < reads.size(); ++i) {
        const auto& fields = native.hook->fields;
        std::size_t k = 0;
        while (k < fields.size() && std::string_view(fields[k].name) != reads[i]) ++k;
        if (k == fields.size())
            cv::runtime_error(std::string(native.row->class_name) + " stores no field " + reads[i]);
        native.slot[i] = static_cast<std::int8_t>(k);
    }
}

std::vector<cv::Member> members_of(const Instruction& row, const Instruction* base, const Behaviour* own) {
    if (!base) return base_members();
    std::vector<cv::Member> members;
    add_constants(row, base, members);
    if (own && own->hook) members.push_back(init_member(*own->hook));
    if (own && own->encoder) members.push_back(raw_member(*own->encoder));
    if (own && own->image) members.push_back(bytes_member(*own->image));
    return members;
}

}  // namespace

namespace {
const Native* comment_native = nullptr;
const Native* section_native = nullptr;
}  // namespace

void define(py::module_& module, cv::ClassRef& ref, const cv::ClassSpec& definition) {
    py::object cls = cv::make_class(definition);
    module.attr(definition.name) = cls;
    ref.set(std::move(cls));
}

const Native& comment_class() { return *comment_native; }
const Native& section_class() { return *section_native; }

void define_instruction_classes(py::module_& module) {
    for (std::size_t i = 0; i < instruction_count; ++i) {
        const Instruction& row = instruction_set[i];
        Native& native = natives[i];
        native.row = &row;
        const Native* base = row.base.empty() ? nullptr : &native_named(row.base);
        const Behaviour* own = behaviour_of(row.class_name);

        // Names handed to the class builder must outlive it: the table's
        // texts are literals.
        cv::ClassSpec definition{row.class_name.data(), module_name, Abi.get(), {}, members_of(row, base ? base->row : nullptr, own)};
        definition.doc = class_doc(row.class_name);
        if (base) {
            definition.bases.push_back(base->cls);
            definition.owner = BaseAbi.type();
        }
        py::object cls = cv::make_class(definition);
        module.attr(row.class_name.data()) = cls;
        native.cls = cls.release().ptr();
        resolve(native, own, base);
        registry().attach(native);

        if (row.class_name == "BaseAbi") BaseAbi.set(cv::borrow(native.cls));
        if (row.class_name == "CommentFlag") {
            CommentFlag.set(cv::borrow(native.cls));
            comment_native = &native;
        }
        if (row.class_name == "SectionFlag") {
            SectionFlag.set(cv::borrow(native.cls));
            section_native = &native;
        }
    }
    for (const Behaviour& behaviour : behaviours) native_named(behaviour.class_name);  // no stray rows
}

}  // namespace vorel::assembler
