#include "tags.hpp"

#include "errors.hpp"

#include <random>

namespace cv {

namespace {

constexpr std::uint64_t half_mask = (std::uint64_t{1} << 20) - 1;
constexpr std::uint64_t tag_space = std::uint64_t{1} << 40;

// A keyed mixing function of a 20-bit half (the round function of the
// Feistel network; it need not be invertible).
std::uint64_t mix(std::uint64_t half, std::uint64_t key) {
    std::uint64_t z = half ^ key;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return (z ^ (z >> 31)) & half_mask;
}

struct TagSource {
    std::uint64_t keys[6];
    std::uint64_t counter = 0;

    TagSource() {
        std::random_device device;
        for (auto& key : keys) key = (std::uint64_t{device()} << 32) ^ device();
    }
};

// A balanced Feistel network over two 20-bit halves is a bijection of the
// 40-bit space whatever the round function. Inline, as every tag runs it.
inline std::uint64_t feistel(std::uint64_t counter, const std::uint64_t (&keys)[6]) {
    std::uint64_t left = (counter >> 20) & half_mask;
    std::uint64_t right = counter & half_mask;
    for (std::uint64_t key : keys) {
        std::uint64_t next = left ^ mix(right, key);
        left = right;
        right = next;
    }
    return (left << 20) | right;
}

// The two digits of each byte value, so that a tag takes five steps; made at
// compile time, so drawing a tag asks no guard of a static.
struct DigitPairs {
    char pairs[256][2];
    constexpr DigitPairs() : pairs() {
        constexpr char digits[] = "0123456789abcdef";
        for (int i = 0; i < 256; ++i) {
            pairs[i][0] = digits[i >> 4];
            pairs[i][1] = digits[i & 0xF];
        }
    }
};
constexpr DigitPairs digit_pairs;

}  // namespace

std::uint64_t permute40(std::uint64_t counter, const std::uint64_t (&keys)[6]) { return feistel(counter, keys); }

py::object next_tag() {
    static TagSource source;
    if (source.counter >= tag_space) runtime_error("tag space exhausted: 2**40 tags drawn in this process");
    std::uint64_t value = feistel(source.counter++, source.keys);
    // Written straight into a new ASCII str: every object made draws one,
    // so no UTF-8 decoding on the way.
    PyObject* tag = PyUnicode_New(10, 127);
    if (tag == nullptr) throw py::error_already_set();
    Py_UCS1* text = PyUnicode_1BYTE_DATA(tag);
    for (int i = 8; i >= 0; i -= 2) {
        const char* pair = digit_pairs.pairs[value & 0xFF];
        text[i] = static_cast<Py_UCS1>(pair[0]);
        text[i + 1] = static_cast<Py_UCS1>(pair[1]);
        value >>= 8;
    }
    return py::reinterpret_steal<py::object>(tag);
}

}  // namespace cv
