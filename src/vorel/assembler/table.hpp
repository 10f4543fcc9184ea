// A flat hash table from short texts to values, for the two lookups every
// line makes: its mnemonic in the registry and its labels in the label table.
//
// Keys live in one character arena and slots in one array, so inserting
// allocates nothing per key and emptying costs nothing per entry. Lookups may
// fold ASCII letter case on the fly, which lets a mnemonic be found without
// first copying it lower-cased.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::assembler {

template <class Value>
class TextTable {
public:
    enum class Case { exact, fold_ascii };

    // The value under `key`, or nullptr. With fold_ascii, A-Z in `key` match
    // the lower-case letters of the stored keys.
    Value* find(std::string_view key, Case letters = Case::exact) {
        if (slots_.empty()) return nullptr;
        const std::uint64_t hash = hash_of(key, letters);
        for (std::size_t i = hash & mask(); ; i = (i + 1) & mask()) {
            Slot& slot = slots_[i];
            if (slot.generation != generation_) return nullptr;
            if (slot.hash == hash && same(stored(slot), key, letters)) return &values_[slot.value];
        }
    }
    const Value* find(std::string_view key, Case letters = Case::exact) const {
        return const_cast<TextTable*>(this)->find(key, letters);
    }

    // The value under `key` (stored lower-cased with fold_ascii), and
    // whether it is new.
    std::pair<Value*, bool> insert(std::string_view key, Case letters = Case::exact) {
        if (Value* found = find(key, letters)) return {found, false};
        if (2 * (count_ + 1) > slots_.size()) grow();
        const std::uint64_t hash = hash_of(key, letters);
        std::size_t i = hash & mask();
        while (slots_[i].generation == generation_) i = (i + 1) & mask();
        slots_[i] = Slot{hash, static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(key.size()),
                         static_cast<std::uint32_t>(values_.size()), generation_};
        for (char c : key) arena_ += folded(c, letters);
        values_.emplace_back();
        keys_.push_back(i);
        ++count_;
        return {&values_.back(), true};
    }

    // Forgets every entry, keeping the memory for the next use.
    void clear() {
        if (++generation_ == 0) {  // after 2**32 uses: no slot may look current
            slots_.assign(slots_.size(), Slot{});
            generation_ = 1;
        }
        arena_.clear();
        values_.clear();
        keys_.clear();
        count_ = 0;
    }

    std::size_t size() const { return count_; }
    // The n-th key inserted, and its value.
    std::string_view key(std::size_t n) const { return stored(slots_[keys_[n]]); }
    const Value& value(std::size_t n) const { return values_[n]; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t value = 0;
        std::uint32_t generation = 0;  // a slot is in use when it carries the table's
    };

    static char folded(char c, Case letters) {
        return (letters == Case::fold_ascii && c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    static std::uint64_t hash_of(std::string_view key, Case letters) {
        std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a
        for (char c : key) hash = (hash ^ static_cast<unsigned char>(folded(c, letters))) * 1099511628211ULL;
        return hash;
    }
    static bool same(std::string_view stored, std::string_view key, Case letters) {
        if (stored.size() != key.size()) return false;
        for (std::size_t i = 0; i < key.size(); ++i)
            if (stored[i] != folded(key[i], letters)) return false;
        return true;
    }
    std::string_view stored(const Slot& slot) const { return std::string_view(arena_).substr(slot.offset, slot.length); }
    std::size_t mask() const { return slots_.size() - 1; }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
        ++generation_;
        for (std::size_t n = 0; n < keys_.size(); ++n) {
            Slot slot = old[keys_[n]];
            slot.generation = generation_;
            std::size_t i = slot.hash & mask();
            while (slots_[i].generation == generation_) i = (i + 1) & mask();
            slots_[i] = slot;
            keys_[n] = i;
        }
    }

    std::vector<Slot> slots_;
    std::string arena_;
    std::vector<Value> values_;
    std::vector<std::size_t> keys_;  // slot of the n-th key inserted
    std::size_t count_ = 0;
    std::uint32_t generation_ = 1;
};

}  // namespace vorel::assembler
