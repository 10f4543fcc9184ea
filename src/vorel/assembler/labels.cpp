/*
 * Keeps line positions and labels in native containers and builds the Python mapping of them only
 * when it is read. clear has to run before entries are added, because the header count it sets
 * shifts the slot of each position. add_position and add_label then fill the table, and
 * resolve_target reads it through find, all on the one table that labels() returns. Positions are
 * held as program words, but labels and the results of find are absolute words.
 */
#include "labels.hpp"

#include "text.hpp"

#include <algorithm>
#include <charconv>
#include <string>

namespace vorel::assembler {

namespace {

// The digits of a position key as str(int) writes them: no sign but "-", no
// leading zeros, at most 18 digits (no program is that long).
bool position_of(std::string_view digits, std::int64_t& out) {
    const bool negative = digits.starts_with('-');
    const std::string_view magnitude = negative ? digits.substr(1) : digits;
    // With at most 18 digits, each checked below, from_chars can neither overflow nor stop early,
    // so its result needs no test.
    if (magnitude.empty() || magnitude.size() > 18) return false;
    // "0" passes, while "007" and "-0" are refused, because recorded keys are never spelled that
    // way.
    if (magnitude[0] == '0' && (magnitude.size() > 1 || negative)) return false;
    for (char c : magnitude)
        if (c < '0' || c > '9') return false;
    std::int64_t value = 0;
    std::from_chars(magnitude.data(), magnitude.data() + magnitude.size(), value);
    out = negative ? -value : value;
    return true;
}

PyObject* descriptor_get(PyObject*, PyObject*, PyObject*) {
    return cv::guard([] { return labels().view(); });
}

}  // namespace

void LabelTable::clear(std::int64_t header_count) {
    header_count_ = header_count;
    positions_.clear();
    by_word_.clear();  // keeps its memory; growing zero-fills what it reuses
    first_unmapped_ = INT64_MAX;
    labels_.clear();
    label_after_.clear();
    changed();
}

void LabelTable::add_position(std::int64_t word) {
    // Word counts are never negative, so a line begins where the previous
    // one did or further on.
    if (!positions_.empty() && positions_.back() >= word) return;
    positions_.push_back(word);
    changed();
    const std::int64_t index = word + header_count_;
    // The new word is already counted, so the first line may use slots up to 16 + 4096 - 1 = 4111.
    // The first word outside the limit becomes first_unmapped_, and later words skip the map too.
    // Because words increase, that one value splits mapped from unmapped positions.
    const auto mappable = static_cast<std::int64_t>(16 * positions_.size() + 4096);
    if (first_unmapped_ == INT64_MAX && index >= 0 && index < mappable) {
        const auto slot = static_cast<std::size_t>(index);
        if (slot >= by_word_.size()) by_word_.resize(slot + 1 + slot / 2, 0);
        by_word_[slot] = 1;
    } else if (first_unmapped_ == INT64_MAX) {
        first_unmapped_ = word;
    }
}

void LabelTable::add_label(std::string_view label, std::int64_t word) {
    auto [value, added] = is_ascii(label) ? labels_.insert(label, TextTable<std::int64_t>::Case::fold_ascii)
                                          : labels_.insert(lower(label));
    *value = word;
    // A label written again takes the new word but keeps its first place, as a key of a Python
    // dict does.
    if (added) label_after_.push_back(positions_.size());
    changed();
}

bool LabelTable::find(std::string_view tag, std::int64_t& word) const {
    if (tag.starts_with('$')) {
        std::int64_t position = 0;
        if (!position_of(tag.substr(1), position)) return false;
        if (position < first_unmapped_) {
            const std::int64_t index = position + header_count_;
            if (index < 0 || static_cast<std::uint64_t>(index) >= by_word_.size() ||
                !by_word_[static_cast<std::size_t>(index)])
                return false;
        } else if (!std::binary_search(positions_.begin(), positions_.end(), position)) {
            return false;
        }
        // With three header lines "$5" gives 8; labels are stored as absolute words and need no
        // such shift.
        word = position + header_count_;
        return true;
    }
    const std::int64_t* found = is_ascii(tag) ? labels_.find(tag, TextTable<std::int64_t>::Case::fold_ascii)
                                              : labels_.find(lower(tag));
    if (found == nullptr) return false;
    word = *found;
    return true;
}

py::object LabelTable::view() const {
    if (view_) return view_;
    py::object table = cv::check(PyDict_New());
    auto put = [&](const std::string& key, std::int64_t value) {
        cv::check_status(PyDict_SetItem(table.ptr(), text_object(key).ptr(), cv::make_int(value).ptr()));
    };
    // label_after_ never decreases, so one pass merges both lists: positions 0, 1, 4 with
    // label_after_ {0, 2} give first label, "$0", "$1", second label, "$4".
    std::size_t label = 0;
    std::size_t positions = 0;
    auto labels_up_to_here = [&] {
        for (; label < labels_.size() && label_after_[label] <= positions; ++label)
            put(std::string(labels_.key(label)), labels_.value(label));
    };
    labels_up_to_here();
    for (const std::int64_t word : positions_) {
        put("$" + std::to_string(word), word);
        ++positions;
        labels_up_to_here();
    }
    view_ = cv::check(PyDictProxy_New(table.ptr()));
    return view_;
}

LabelTable& labels() {
    // Never freed, so no destructor releases view_ at process exit, when the interpreter may
    // already be gone.
    static auto* table = new LabelTable();
    return *table;
}

Num resolve_target(const Site& site, std::string_view tag) {
    std::int64_t word = 0;
    // A tag that starts with neither "$" nor "." is refused before the lookup, even if such a
    // label exists.
    if ((!tag.starts_with('$') && !tag.starts_with('.')) || !labels().find(tag, word))
        fail(site, piece::bad_jump_target(tag));
    return Num(word);
}

py::object jump_symbol_descriptor() {
    static PyType_Slot slots[] = {
        {Py_tp_descr_get, reinterpret_cast<void*>(descriptor_get)},
        {0, nullptr},
    };
    static PyType_Spec type_spec = {"corvane.compiler.assembler.jump_symbol_table", sizeof(PyObject), 0,
                               Py_TPFLAGS_DEFAULT, slots};
    static PyTypeObject* type = reinterpret_cast<PyTypeObject*>(cv::check(PyType_FromSpec(&type_spec)).release().ptr());
    return cv::check(type->tp_alloc(type, 0));
}

}  // namespace vorel::assembler
