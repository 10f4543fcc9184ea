// The assembler driver: program text into machine code in two passes.
//
// The first pass splits every line into tokens, checks its operand count and
// records its position and labels; the second resolves the operands of every
// instruction and packs its words. Lines whose class is a library class are
// kept as tokens and packed natively, with no Python object per line; a line
// of any other class becomes an instruction object, built in the first pass
// and asked for its bytes in the second, exactly where it stands.
#include "driver.hpp"

#include "assembler.hpp"
#include "labels.hpp"
#include "operands.hpp"
#include "registry.hpp"
#include "text.hpp"

#include <cstring>
#include <string>
#include <vector>

namespace vorel::assembler {

namespace {

const cv::Str& line_num_name = attr::line_num;
const cv::Str& abi_count_name = attr::abi_count;
const cv::Str& flag_name = attr::flag;
const cv::Str header_name{"header_instructions"};

// The tokens of a line, one at a time. Only the blank and the comma
// separate tokens; runs of them add none.
class Splitter {
public:
    explicit Splitter(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

    bool next(std::string_view& token) {
        while (p_ < end_ && separates(*p_)) ++p_;
        if (p_ == end_) return false;
        const char* const start = p_;
        p_ = next_separator(p_ + 1);
        token = std::string_view(start, static_cast<std::size_t>(p_ - start));
        return true;
    }
    // What is left of the line, not yet split.
    std::string_view rest() const { return std::string_view(p_, static_cast<std::size_t>(end_ - p_)); }

private:
    // ' ' and ',' are both below '-': most characters fail the first test.
    static bool separates(char c) { return c <= ',' && (c == ' ' || c == ','); }

    // The first blank or comma from `p` on, or the end: eight characters at
    // a time, since tokens are mostly shorter than that.
    const char* next_separator(const char* p) const {
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (end_ - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            const std::uint64_t blanks = word ^ (ones * ' ');
            const std::uint64_t commas = word ^ (ones * ',');
            // (x - ones) & ~x & highs flags the zero bytes of x; its lowest
            // flag is always exact, and only the lowest one is used.
            const std::uint64_t found = (((blanks - ones) & ~blanks) | ((commas - ones) & ~commas)) & highs;
            if (found != 0) return p + __builtin_ctzll(found) / 8;
            p += 8;
        }
        while (p < end_ && !separates(*p)) ++p;
        return p;
    }

    const char* p_;
    const char* end_;
};

void split_all(std::string_view text, std::vector<std::string_view>& out) {
    Splitter split(text);
    std::string_view token;
    while (split.next(token)) out.push_back(token);
}

std::string tag_of(const char* name) {
    py::object tag = cv::check(PyObject_GetAttrString(Abi, name));
    if (!PyUnicode_Check(tag.ptr())) cv::type_error(std::string("Abi.") + name + " must be a str");
    return utf8_of(tag.ptr());
}

// A line tag: a token begins with it. Tags are one character as a rule.
class Tag {
public:
    explicit Tag(const char* name) : text_(tag_of(name)) {}
    bool begins(std::string_view token) const {
        return text_.size() == 1 ? token[0] == text_[0] : token.starts_with(text_);
    }

private:
    std::string text_;
};

// The class-level conventions a call reads once: the line tags.
struct Conventions {
    Tag comment_tag{"comment_tag"};
    Tag section_tag{"section_tag"};
};

// "\n".join(header_instructions), and the number of its entries.
py::object joined_header(std::int64_t& count) {
    py::object lines = cv::get_attr(Abi, header_name);
    count = PyObject_Length(lines.ptr());
    if (count < 0) throw py::error_already_set();
    return cv::check(PyUnicode_Join(cv::make_str("\n").ptr(), lines.ptr()));
}

// A line the driver assembles natively, reported with its class's mnemonic
// and the line's operand tokens. The operands its instruction needs are
// split in the first pass; the surplus ones (a trailing comment) only when a
// message names them.
class LineSite final : public Site {
public:
    LineSite(std::int64_t index, std::string_view mnemonic, const std::string_view* operands, std::size_t count,
             std::string_view surplus)
        : index_(index), mnemonic_(mnemonic), operands_(operands), count_(count), surplus_(surplus) {}
    std::string prefix() const override {
        std::vector<std::string_view> all(operands_, operands_ + count_);
        split_all(surplus_, all);
        return operand_prefix(std::to_string(index_), mnemonic_, all);
    }

private:
    std::int64_t index_;
    std::string_view mnemonic_;
    const std::string_view* operands_;
    std::size_t count_;
    std::string_view surplus_;
};

// The operands of a natively assembled line, resolved as the field list
// asks for them.
class LineOperands final : public Operands {
public:
    LineOperands(const Native& native, std::int64_t index, const std::string_view* operands, std::size_t count,
                 std::string_view surplus)
        : Operands(*native.encoder), native_(native), site_(index, native.row->key, operands, count, surplus),
          operands_(operands) {}

    std::string prefix() const override { return site_.prefix(); }
    Num reg(int field) override { return resolve_register(*this, text(field)); }
    Num value(int field) override {
        const std::string_view operand = text(field);
        Num quick;
        return plain_number(operand, quick) ? quick : resolve_value(*this, operand);
    }
    Num event(int field) override { return resolve_event(*this, text(field)); }
    Num cache(int field) override { return resolve_cache(*this, text(field)); }
    Num target(int field) override { return resolve_target(*this, text(field)); }
    Num integer(int field) override {
        Num value;
        parse_int(text(field), 10, value);  // the first pass has checked it
        return value;
    }
    std::size_t padding() override {
        const int words = native_.row->words;
        return words > 1 ? native_.row->format.size() * static_cast<std::size_t>(words - 1) : 0;
    }

private:
    Num class_constant(Constant which) override {
        const Constants& constants = native_.row->constants;
        switch (which) {
            case Constant::op_id: return Num(constants.op_id);
            case Constant::op_code: return Num(constants.op_code);
            case Constant::loop_reg: return Num(constants.loop_reg);
            case Constant::long_id: return Num(constants.long_id);
        }
        return Num(unset);
    }

    // The text the hook would have stored in the encoder's field `field`.
    std::string_view text(int field) {
        const StoredField& stored =
            native_.hook->fields[static_cast<std::size_t>(native_.slot[static_cast<std::size_t>(field)])];
        if (stored.how == Store::fixed) return stored.text;
        const std::string_view operand = operands_[stored.operand];
        if (stored.how != Store::upper) return operand;
        upper_ = upper(operand);
        return upper_;
    }

    const Native& native_;
    LineSite site_;
    const std::string_view* operands_;
    std::string upper_;
};

// cls(*operands, line_num=line_num), with its line_num set afterwards, as
// parse() builds the object of an instruction line.
py::object make_instruction(PyObject* cls, const std::string_view* operands, std::size_t count, PyObject* line_num) {
    std::vector<py::object> texts;
    std::vector<PyObject*> argv;
    for (std::size_t i = 0; i < count; ++i) {
        texts.push_back(text_object(operands[i]));
        argv.push_back(texts.back().ptr());
    }
    argv.push_back(line_num);
    static PyObject* keyword = cv::check(Py_BuildValue("(s)", "line_num")).release().ptr();
    py::object obj = cv::check(PyObject_Vectorcall(cls, argv.data(), count, keyword));
    cv::set_attr(obj.ptr(), line_num_name, line_num);
    return obj;
}

// The text with every carriage return removed, wherever it stands.
std::string_view without_returns(std::string_view text, std::string& storage) {
    if (std::memchr(text.data(), '\r', text.size()) == nullptr) return text;
    storage.clear();
    storage.reserve(text.size());
    for (char c : text)
        if (c != '\r') storage += c;
    return storage;
}

// Refuses a compile that starts while another runs (a Python hook calling
// Abi.compile, or a second thread): both would share the label table.
class OneAtATime {
public:
    OneAtATime() {
        if (running_)
            cv::runtime_error("Abi.compile is already running: compiles share the label table and must not overlap");
        running_ = true;
    }
    ~OneAtATime() { running_ = false; }
    OneAtATime(const OneAtATime&) = delete;
    OneAtATime& operator=(const OneAtATime&) = delete;

private:
    static inline bool running_ = false;
};

struct Line {
    const Native* native = nullptr;  // nullptr: the object at `object` packs itself
    std::size_t first = 0;           // the operand tokens it needs
    std::size_t count = 0;
    std::string_view surplus;        // the rest of the line, not split
    std::int64_t index = 0;
    std::size_t object = 0;
    std::int64_t words = 0;          // that the object claimed in the first pass
};

// An instruction object's image must fill the words its class claims, eight
// bytes each: a shorter or longer one would shift every later word away
// from the address that labels and jumps count for it.
void require_whole_words(PyObject* obj, std::int64_t words, Py_ssize_t size) {
    if (size == 8 * words) return;
    py::object mnemonic = cv::check(PyObject_Str(cv::get_attr(obj, attr::mnemonic).ptr()));
    cv::type_error(utf8_of(mnemonic.ptr()) + ": an instruction of " + std::to_string(words) +
                   (words == 1 ? " word" : " words") + " must pack into " + std::to_string(8 * words) +
                   " bytes, eight for each word, not " + std::to_string(size));
}

// The token and line lists of a compile. They keep their capacity from one
// compile to the next, so a sweep of compiles does not allocate them anew.
struct Workspace {
    std::vector<std::string_view> tokens;
    std::vector<Line> lines;
};

Workspace& workspace() {
    static auto* kept = new Workspace();
    return *kept;
}

class Assembly {
public:
    explicit Assembly(std::int64_t header_count)
        : header_count_(header_count), tokens_(workspace().tokens), lines_(workspace().lines) {
        tokens_.clear();
        lines_.clear();
    }
    // The lists stay for the next compile, but not at the size of an
    // exceptionally long program.
    ~Assembly() {
        if (tokens_.capacity() > kept_tokens) std::vector<std::string_view>().swap(tokens_);
        if (lines_.capacity() > kept_lines) std::vector<Line>().swap(lines_);
    }
    Assembly(const Assembly&) = delete;
    Assembly& operator=(const Assembly&) = delete;

    // Reads every line of `text` (already without carriage returns).
    void read(std::string_view text) {
        const char* p = text.data();
        const char* const end = p + text.size();
        while (true) {
            const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (eol == nullptr) eol = end;
            read_line(std::string_view(p, static_cast<std::size_t>(eol - p)));
            ++index_;
            if (eol == end) return;
            p = eol + 1;
        }
    }

    py::object pack() {
        std::string out;
        out.reserve(8 * native_words_);  // the objects' own images come on top
        Fields fields;
        std::string failure;
        for (const Line& line : lines_) {
            if (line.native == nullptr) {
                py::object image = cv::check(PyObject_Bytes(objects_[line.object].ptr()));
                require_whole_words(objects_[line.object].ptr(), line.words, PyBytes_GET_SIZE(image.ptr()));
                out.append(PyBytes_AS_STRING(image.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(image.ptr())));
                continue;
            }
            LineOperands operands(*line.native, line.index, tokens_.data() + line.first, line.count, line.surplus);
            fields.clear();
            line.native->encoder->build(operands, fields);
            if (!pack_image(line.native->image, fields, line.native->layout, out, failure))
                operands.refuse(failure);
        }
        return cv::check(PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
    }

private:
    static constexpr std::size_t kept_tokens = 1 << 20;
    static constexpr std::size_t kept_lines = 1 << 18;
    static constexpr std::int64_t max_words = std::int64_t{1} << 40;  // of one instruction

    void read_line(std::string_view line) {
        Splitter split(line);
        std::string_view head;
        if (!split.next(head)) return;
        if (conventions_.comment_tag.begins(head)) {
            if (!comment_class().pristine) object_line(cv::check(PyObject_CallNoArgs(CommentFlag)));
            return;
        }
        if (conventions_.section_tag.begins(head)) {
            if (section_class().pristine) {
                check_label_name(LineSite(index_, "sectionflag", &head, 1, {}), head);
                position();
                labels_.add_label(head, counter_);
            } else {
                object_line(cv::check(PyObject_CallOneArg(SectionFlag, text_object(head).ptr())));
            }
            return;
        }
        const Registered* registered = registry().find(head);
        if (registered == nullptr) raise_unknown_mnemonic(std::to_string(index_), line, head);
        const std::size_t first = tokens_.size();
        std::string_view token;
        if (registered->native != nullptr && registered->native->pristine) {
            const Native& native = *registered->native;
            while (tokens_.size() - first < native.needed && split.next(token)) tokens_.push_back(token);
            native_line(native, first, split.rest());
        } else {
            while (split.next(token)) tokens_.push_back(token);
            object_line(construct(registered->cls, first));
        }
    }

    void native_line(const Native& native, std::size_t first, std::string_view surplus) {
        const std::string_view* operands = tokens_.data() + first;
        const std::size_t count = tokens_.size() - first;
        if (!native.plain_hook || count < native.needed) {
            const LineSite site(index_, native.row->key, operands, count, surplus);
            check_operands(*native.hook, site, native.row->key, operands, count);
        }
        switch (native.role) {
            case Role::comment: break;
            case Role::section:
                position();
                labels_.add_label(operands[0], counter_);
                break;
            case Role::instruction:
                position();
                counter_ += native.row->words;
                native_words_ += static_cast<std::size_t>(native.row->words);
                if (native.row->words > 0) {
                    Line& line = lines_.emplace_back();
                    line.native = &native;
                    line.first = first;
                    line.count = count;
                    line.surplus = surplus;
                    line.index = index_;
                    return;  // its tokens stay for the second pass
                }
                break;
        }
        tokens_.resize(first);
    }

    // The object of a line whose class is not assembled natively.
    py::object construct(PyObject* cls, std::size_t first) {
        const py::object line_num = cv::make_int(index_);
        py::object obj = make_instruction(cls, tokens_.data() + first, tokens_.size() - first, line_num.ptr());
        tokens_.resize(first);
        return obj;
    }

    // An object made by its class: dropped, a label, or packed in the second pass.
    void object_line(py::object obj) {
        if (cv::check_status(PyObject_IsInstance(obj.ptr(), CommentFlag))) return;
        position();
        const std::int64_t before = counter_;
        counter_ = counter_after(obj.ptr());
        if (cv::check_status(PyObject_IsInstance(obj.ptr(), SectionFlag))) {
            py::object flag = cv::get_attr(obj.ptr(), flag_name);
            py::object key = cv::check(PyObject_CallMethod(flag.ptr(), "lower", nullptr));
            if (!PyUnicode_Check(key.ptr())) cv::type_error("a label must be a str");
            const std::string name = utf8_of(key.ptr());
            check_label_name(ObjectSite(obj.ptr(), "sectionflag"), name);
            labels_.add_label(name, counter_);
            return;
        }
        objects_.push_back(std::move(obj));
        lines_.push_back({nullptr, 0, 0, {}, index_, objects_.size() - 1, counter_ - before});
    }

    void position() {
        if (index_ >= header_count_) labels_.add_position(counter_ - header_count_);
    }

    // The word counter after the object's words: a count its class gives,
    // which may be anything.
    std::int64_t counter_after(PyObject* obj) const {
        py::object count = cv::get_attr(obj, abi_count_name);
        const std::string refusal = "abi_count must be a word count, not ";
        Num words;
        if (!Num::from_index(count.ptr(), words)) cv::type_error(refusal + cv::str_of(count.ptr()));
        if (!words.in_range(0, max_words)) cv::value_error(refusal + cv::str_of(count.ptr()));
        std::int64_t after = 0;
        if (__builtin_add_overflow(counter_, words.small(), &after))
            cv::value_error("the program counts more words than a machine code can hold");
        return after;
    }

    Conventions conventions_;
    LabelTable& labels_ = labels();
    std::int64_t header_count_;
    std::int64_t index_ = 0;    // of the line in the header-prefixed text
    std::int64_t counter_ = 0;  // absolute index of the next word
    std::size_t native_words_ = 0;  // of the lines packed natively
    std::vector<std::string_view>& tokens_;
    std::vector<Line>& lines_;
    std::vector<py::object> objects_;
};

std::string_view program_text(PyObject* program, py::object& keep) {
    if (!PyUnicode_Check(program)) cv::check(PyUnicode_Concat(cv::make_str("").ptr(), program));  // str's own error
    return utf8_view(program, keep);
}

}  // namespace

py::object add_header(PyObject* program) {
    std::int64_t count = 0;
    py::object header = joined_header(count);
    py::object with_break = cv::check(PyUnicode_Concat(header.ptr(), cv::make_str("\n").ptr()));
    return cv::check(PyUnicode_Concat(with_break.ptr(), program));
}

py::object compile(PyObject* program) {
    const OneAtATime guard;
    const NumScope scope;
    std::int64_t header_count = 0;
    py::object header = joined_header(header_count);
    py::object keep_program, keep_header;
    std::string header_storage, program_storage;
    const std::string_view program_view = without_returns(program_text(program, keep_program), program_storage);
    const std::string_view header_view = without_returns(utf8_view(header.ptr(), keep_header), header_storage);

    labels().clear(header_count);
    Assembly assembly(header_count);
    // The header, a line break and the program: the lines of the one are
    // followed by the lines of the other.
    assembly.read(header_view);
    assembly.read(program_view);
    return assembly.pack();
}

py::object parse(PyObject* raw_line, PyObject* line_num) {
    if (!PyUnicode_Check(raw_line)) cv::type_error("parse() argument 'raw_line' must be str");
    py::object keep;
    const std::string_view line = utf8_view(raw_line, keep);
    std::vector<std::string_view> tokens;
    split_all(line, tokens);
    const Conventions conventions;
    if (tokens.empty() || conventions.comment_tag.begins(tokens[0])) return cv::check(PyObject_CallNoArgs(CommentFlag));
    if (conventions.section_tag.begins(tokens[0]))
        return cv::check(PyObject_CallOneArg(SectionFlag, text_object(tokens[0]).ptr()));

    const std::string line_text = utf8_of(cv::check(PyObject_Str(line_num)).ptr());
    const Registered* registered = registry().find(tokens[0]);
    if (registered == nullptr) raise_unknown_mnemonic(line_text, line, tokens[0]);
    return make_instruction(registered->cls, tokens.data() + 1, tokens.size() - 1, line_num);
}

}  // namespace vorel::assembler
