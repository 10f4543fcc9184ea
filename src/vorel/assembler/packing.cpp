#include "packing.hpp"

#include "text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vorel::assembler {

namespace {

struct Letter {
    char code;
    int width;  // bytes
    i128 low;
    i128 high;
};

// clang-format off
constexpr Letter letters_table[] = {
    {'b', 1, -128, 127},                  {'B', 1, 0, 255},
    {'h', 2, -32768, 32767},              {'H', 2, 0, 65535},
    {'i', 4, -2147483648LL, 2147483647},  {'I', 4, 0, 4294967295LL},
    {'l', 4, -2147483648LL, 2147483647},  {'L', 4, 0, 4294967295LL},
    {'q', 8, static_cast<i128>(INT64_MIN), INT64_MAX},
    {'Q', 8, 0, static_cast<i128>(UINT64_MAX)},
};
// clang-format on

constexpr auto letters_by_code = [] {
    std::array<const Letter*, 128> table{};
    for (const Letter& letter : letters_table) table[static_cast<unsigned char>(letter.code)] = &letter;
    return table;
}();

const Letter* letter_of(char code) {
    const auto index = static_cast<unsigned char>(code);
    return index < letters_by_code.size() ? letters_by_code[index] : nullptr;
}

std::string decimal(i128 value) { return Num::exact(value).decimal(); }

std::string range_failure(const Letter& letter, std::size_t position, const Num& value) {
    return std::string("'") + letter.code + "' format requires " + decimal(letter.low) + " <= number <= " +
           decimal(letter.high) + " (field " + std::to_string(position + 1) + " is " + value.decimal() + ")";
}

enum class Order { little, big };

bool pack_fields(const Fields& fields, std::string_view letters, Order order, std::string& out,
                 std::string& failure) {
    if (fields.size() != letters.size()) {
        failure = count_mismatch(letters.size(), fields.size());
        return false;
    }
    const std::size_t start = out.size();
    out.resize(start + 8 * fields.size());  // room for the widest letters
    char* p = out.data() + start;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Letter& letter = *letter_of(letters[i]);
        const Num& value = fields[i];
        if (!value.in_range(letter.low, letter.high)) {
            out.resize(start);
            failure = range_failure(letter, i, value);
            return false;
        }
        auto bits = static_cast<std::uint64_t>(value.small());
        for (int k = 0; k < letter.width; ++k) {
            const int shift = order == Order::little ? 8 * k : 8 * (letter.width - 1 - k);
            *p++ = static_cast<char>((bits >> shift) & 0xFF);
        }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return true;
}

// ---- The object side: the byte image of an instruction object ---------------

const cv::Str bytes_fmt_name{"bytes_fmt"};
const cv::Str abi_count_name{"abi_count"};
const cv::Str raw_name{"raw"};

// The letters of bytes_fmt, repeated as the image packs them.
std::string object_letters(PyObject* self, Image image) {
    py::object format = cv::get_attr(self, bytes_fmt_name);
    if (!PyUnicode_Check(format.ptr()))
        cv::type_error(std::string("bytes_fmt must be a str, not ") + Py_TYPE(format.ptr())->tp_name);
    std::string letters;
    std::string failure;
    if (!format_letters(utf8_of(format.ptr()), letters, failure)) fail(ObjectSite(self), piece::packing(failure));
    if (image == Image::gtsi) return letters;
    Num count;
    py::object count_object = cv::get_attr(self, abi_count_name);
    if (!Num::from_index(count_object.ptr(), count))
        cv::type_error(std::string("abi_count must be an integer, not ") + Py_TYPE(count_object.ptr())->tp_name);
    std::string repeated;
    if (count.in_range(1, 1 << 20))
        for (i128 k = 0; k < count.small(); ++k) repeated += letters;
    return repeated;
}

// The values of self.raw; false (with a description) where one is not an integer.
bool object_fields(PyObject* self, std::size_t expected, Fields& fields, std::string& failure) {
    py::object raw = cv::get_attr(self, raw_name);
    py::object items = cv::check(PySequence_Fast(raw.ptr(), "raw must be a sequence of integers"));
    const auto count = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(items.ptr()));
    if (count != expected) {
        failure = count_mismatch(expected, count);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Num value;
        if (!Num::from_index(PySequence_Fast_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i)), value)) {
            failure = "required argument is not an integer";
            return false;
        }
        fields.push_back(std::move(value));
    }
    return true;
}

template <Image I>
py::object bytes_hook(PyObject* self, cv::Args& args) {
    args.none("__bytes__");
    const std::string letters = object_letters(self, I);
    Fields fields;
    std::string out;
    std::string failure;
    if (!object_fields(self, letters.size(), fields, failure) || !pack_image(I, fields, letters, out, failure))
        fail(ObjectSite(self), piece::packing(failure));
    return cv::check(PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

template <std::size_t... I>
std::array<cv::Member, sizeof...(I)> bytes_members(std::index_sequence<I...>) {
    return {cv::method<&bytes_hook<static_cast<Image>(I)>>("__bytes__")...};
}

}  // namespace

bool format_letters(std::string_view format, std::string& letters, std::string& failure) {
    letters.clear();
    std::size_t repeat = 0;
    bool counted = false;
    for (char c : format) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        if (c >= '0' && c <= '9') {
            repeat = std::min<std::size_t>(repeat * 10 + static_cast<std::size_t>(c - '0'), 1 << 20);
            counted = true;
            continue;
        }
        if (letter_of(c) == nullptr) {
            failure = "bad char in struct format";
            return false;
        }
        letters.append(counted ? repeat : 1, c);
        repeat = 0;
        counted = false;
    }
    if (counted) {
        failure = "repeat count given without format specifier";
        return false;
    }
    return true;
}

bool pack_little_endian(const Fields& fields, std::string_view letters, std::string& out, std::string& failure) {
    return pack_fields(fields, letters, Order::little, out, failure);
}

bool pack_image(Image image, const Fields& fields, std::string_view letters, std::string& out,
                std::string& failure) {
    if (image == Image::little_endian) return pack_little_endian(fields, letters, out, failure);
    const std::size_t start = out.size();
    if (!pack_fields(fields, letters, Order::big, out, failure)) return false;
    // Formats listed most significant field first become InstructionWords,
    // least significant byte first.
    auto begin = out.begin() + static_cast<std::ptrdiff_t>(start);
    if (image == Image::gtg) {
        std::reverse(begin, out.end());
    } else {
        auto split = out.size() - start > 8 ? begin + 8 : out.end();
        std::reverse(begin, split);
        std::reverse(split, out.end());
    }
    return true;
}

std::string count_mismatch(std::size_t expected, std::size_t got) {
    return "pack expected " + std::to_string(expected) + " items for packing (got " + std::to_string(got) + ")";
}

cv::Member bytes_member(Image image) {
    static const auto members = bytes_members(std::make_index_sequence<static_cast<std::size_t>(Image::count)>());
    return members[static_cast<std::size_t>(image)];
}

}  // namespace vorel::assembler
