// A list of at most N items held in place, for the rows of the constant
// tables (hooks, encoders): it can be built and read at compile time, which
// lets those tables be checked by static_assert. The tables are built at
// compile time only, so an overfull list is a compile error.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>

namespace vorel::assembler {

template <class T, std::size_t N>
class ShortList {
public:
    constexpr ShortList() = default;
    constexpr ShortList(std::initializer_list<T> items) {
        if (items.size() > N) throw "ShortList: too many items";  // a compile error in a constant table
        for (const T& item : items) items_[size_++] = item;
    }

    constexpr void push_back(const T& item) {
        if (size_ == N) throw "ShortList: full";
        items_[size_++] = item;
    }

    constexpr std::size_t size() const { return size_; }
    constexpr bool empty() const { return size_ == 0; }
    constexpr const T& operator[](std::size_t i) const { return items_[i]; }
    constexpr const T* begin() const { return items_.data(); }
    constexpr const T* end() const { return items_.data() + size_; }

private:
    std::array<T, N> items_{};
    std::size_t size_ = 0;
};

}  // namespace vorel::assembler
