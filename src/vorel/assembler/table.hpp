// A flat hash table from short texts to values, for the two lookups every
// line makes: its mnemonic in the registry and its labels in the label table.
//
// Keys live in one character arena and slots in one array, so inserting
// allocates nothing per key and emptying costs nothing per entry. Lookups may
// fold ASCII letter case on the fly, which lets a mnemonic be found without
// first copying it lower-cased.
#pragma once

#include "text.hpp"

#include <array>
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
        const Probe probe = probe_of(key, letters);
        for (std::size_t i = probe.hash & mask(); ; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_) return nullptr;
            if (slot.hash == probe.hash && slot.head == probe.head && slot.length == key.size() &&
                (key.size() <= 8 || same_tail(slot, key, letters)))
                return &values_[slot.value];
        }
    }
    const Value* find(std::string_view key, Case letters = Case::exact) const {
        return const_cast<TextTable*>(this)->find(key, letters);
    }

    // A key of at most eight bytes, given as those bytes (already folded),
    // the first in the lowest byte.
    const Value* find_short(std::uint64_t head, std::size_t size) const {
        if (slots_.empty()) return nullptr;
        const std::uint64_t hash = mix(0x9E3779B97F4A7C15ULL ^ size, head);
        for (std::size_t i = hash & mask(); ; i = (i + 1) & mask()) {
            const Slot& slot = slots_[i];
            if (slot.generation != generation_) return nullptr;
            if (slot.hash == hash && slot.head == head && slot.length == size) return &values_[slot.value];
        }
    }

    // The value under `key` (stored lower-cased with fold_ascii), and
    // whether it is new.
    std::pair<Value*, bool> insert(std::string_view key, Case letters = Case::exact) {
        if (Value* found = find(key, letters)) return {found, false};
        if (2 * (count_ + 1) > slots_.size()) grow();
        const Probe probe = probe_of(key, letters);
        std::size_t i = probe.hash & mask();
        while (slots_[i].generation == generation_) i = (i + 1) & mask();
        slots_[i] = Slot{probe.hash, probe.head, static_cast<std::uint32_t>(arena_.size()),
                         static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(values_.size()),
                         generation_};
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
        std::uint64_t head = 0;  // the key's first eight bytes
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t value = 0;
        std::uint32_t generation = 0;  // a slot is in use when it carries the table's
    };
    struct Probe {
        std::uint64_t hash;
        std::uint64_t head;
    };

    static char folded(char c, Case letters) {
        return (letters == Case::fold_ascii && c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }

    // Eight bytes at a time: most keys are no longer than that, and their
    // first eight bytes alone tell them apart.
    static std::uint64_t chunk(std::string_view key, std::size_t start, Case letters) {
        std::uint64_t bytes = 0;
        const std::size_t end = key.size() < start + 8 ? key.size() : start + 8;
        for (std::size_t i = end; i-- > start;) {
            const auto c = static_cast<unsigned char>(key[i]);
            bytes = (bytes << 8) | (letters == Case::fold_ascii ? ascii_lower[c] : c);
        }
        return bytes;
    }
    static std::uint64_t mix(std::uint64_t hash, std::uint64_t bytes) {
        hash = (hash ^ bytes) * 0xFF51AFD7ED558CCDULL;
        return hash ^ (hash >> 32);
    }
    static Probe probe_of(std::string_view key, Case letters) {
        const std::uint64_t head = chunk(key, 0, letters);
        std::uint64_t hash = mix(0x9E3779B97F4A7C15ULL ^ key.size(), head);
        for (std::size_t i = 8; i < key.size(); i += 8) hash = mix(hash, chunk(key, i, letters));
        return {hash, head};
    }
    bool same_tail(const Slot& slot, std::string_view key, Case letters) const {
        const std::string_view kept = stored(slot);
        for (std::size_t i = 8; i < key.size(); ++i)
            if (kept[i] != folded(key[i], letters)) return false;
        return true;
    }
    std::string_view stored(const Slot& slot) const {
        return std::string_view(arena_).substr(slot.offset, slot.length);
    }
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
