// The instruction classes: BaseAbi, the two marker classes and the 95
// encoders, made through Abi in the order of the instruction-set table, each
// with the operations it defines itself.
#include "assembler.hpp"
#include "registry.hpp"
#include "text.hpp"

#include <string>
#include <utility>
#include <vector>

namespace vorel::assembler {

cv::ClassRef BaseAbi;
cv::ClassRef CommentFlag;
cv::ClassRef SectionFlag;

namespace {

// BaseAbi's own members (base_members()) are the root row's.
static_assert(instruction_set[0].hook == Hook::base && instruction_set[0].encoder == Encoder::base &&
              instruction_set[0].image == Image::little_endian);

// The rows of the classes the driver names.
constexpr int comment_row = row_of_class("CommentFlag");
constexpr int section_row = row_of_class("SectionFlag");
static_assert(comment_row != no_row && section_row != no_row);

Native natives[instruction_count];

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
        if (value != unset && value != inherited) members.push_back(cv::constant(name, cv::make_int(value)));
    }
}

// A class keeps every constant of its base: a class body cannot unset one.
constexpr bool constants_kept_along_bases() {
    for (std::size_t i = 1; i < instruction_count; ++i) {
        const Constants& own = instruction_set[i].constants;
        const Constants& base = instruction_set[base_rows[i]].constants;
        for (const auto& [mine, inherited] :
             {std::pair{own.op_id, base.op_id}, std::pair{own.op_code, base.op_code},
              std::pair{own.loop_reg, base.loop_reg}, std::pair{own.long_id, base.long_id},
              std::pair{own.enable_judg, base.enable_judg}})
            if (mine == unset && inherited != unset) return false;
    }
    return true;
}
static_assert(constants_kept_along_bases(), "a row lost a constant of its base");

// The native record: the row's hook, encoder and image, the letters of the
// image and where each field the encoder reads is stored by the hook.
void resolve(Native& native, std::size_t index, const Native* base) {
    const Instruction& row = *native.row;
    native.hook = &hook_spec(row.hook);
    native.encoder = &encoder_spec(row.encoder);
    native.image = row.image;
    native.role = index == comment_row   ? Role::comment
                  : index == section_row ? Role::section
                  : base                 ? base->role
                                         : Role::instruction;

    native.needed = native.hook->kind == HookSpec::section_label ? 1 : native.hook->operands.size();
    native.plain_hook = native.hook->kind == HookSpec::stores && !native.hook->converts;

    std::string failure;
    const auto repeats = static_cast<std::size_t>(native.image == Image::gtsi ? 1 : row.words);
    if (!native.layout.append(row.format, repeats, failure)) cv::runtime_error(failure);

    // Every field is found: the encoder table checks it at compile time.
    const auto& reads = native.encoder->reads;
    for (std::size_t i = 0; i < reads.size(); ++i)
        native.slot[i] = static_cast<std::int8_t>(stored_field(*native.hook, reads[i]));
}

// A class body defines the operations whose row differs from its base's.
std::vector<cv::Member> members_of(const Instruction& row, const Instruction* base) {
    if (!base) return base_members();
    std::vector<cv::Member> members;
    add_constants(row, base, members);
    if (row.hook != base->hook) members.push_back(init_member(row.hook));
    if (row.encoder != base->encoder) members.push_back(raw_member(row.encoder));
    if (row.image != base->image) members.push_back(bytes_member(row.image));
    return members;
}

}  // namespace

namespace {
const Native* comment_native = nullptr;
const Native* section_native = nullptr;
}  // namespace

const Native& comment_class() { return *comment_native; }
const Native& section_class() { return *section_native; }

void define_instruction_classes(py::module_& module) {
    for (std::size_t i = 0; i < instruction_count; ++i) {
        const Instruction& row = instruction_set[i];
        Native& native = natives[i];
        native.row = &row;
        const Native* base = base_rows[i] == no_row ? nullptr : &natives[base_rows[i]];

        // Names handed to the class builder must outlive it: the table's
        // texts are literals.
        cv::ClassSpec definition{row.class_name.data(),
                                 module_name,
                                 Abi.get(),
                                 {},
                                 members_of(row, base ? base->row : nullptr)};
        definition.doc = class_doc(row.class_name);
        if (base) {
            definition.bases.push_back(base->cls);
            definition.owner = BaseAbi.type();
        }
        py::object cls = cv::make_class(definition);
        cv::set_attr(module, row.class_name.data(), cls);
        native.cls = cls.release().ptr();
        resolve(native, i, base);
        registry().attach(native);

        if (i == 0) BaseAbi.set(cv::borrow(native.cls));
        if (i == comment_row) {
            CommentFlag.set(cv::borrow(native.cls));
            comment_native = &native;
        }
        if (i == section_row) {
            SectionFlag.set(cv::borrow(native.cls));
            section_native = &native;
        }
    }
}

}  // namespace vorel::assembler
