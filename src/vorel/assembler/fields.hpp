// The field list of one instruction: its integer field values in order.
//
// The library's longest list (15 values) fits the inline space, so building
// one allocates nothing; a longer list (from a class defined in Python) moves
// to the heap. The storage is reused from one instruction to the next.
#pragma once

#include "number.hpp"

#include <cstddef>
#include <vector>

namespace vorel::assembler {

class Fields {
public:
    Fields() = default;
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    void clear() { size_ = 0; }
    [[gnu::always_inline]] void push_back(const Num& value) {
        if (size_ == capacity_) grow();
        data_[size_++] = value;
    }
    // Appends `count` zeros.
    void append_zeros(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) push_back(Num(0));
    }

    std::size_t size() const { return size_; }
    const Num* data() const { return data_; }
    const Num& operator[](std::size_t i) const { return data_[i]; }

private:
    // Out of line and cold: the inline space holds every list of the
    // library's own encoders, and push_back stays small enough to inline.
    [[gnu::noinline, gnu::cold]] void grow() {
        std::vector<Num> larger(data_, data_ + size_);
        larger.resize(2 * capacity_);
        heap_ = std::move(larger);
        data_ = heap_.data();
        capacity_ *= 2;
    }

    static constexpr std::size_t inline_capacity = 16;
    Num inline_[inline_capacity];
    std::vector<Num> heap_;
    Num* data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = inline_capacity;
};

}  // namespace vorel::assembler
