#include "packing.hpp"
#include "assembler.hpp"

#include "messages.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace vorel::assembler {

struct Letter {
    char code;
    int width;  // bytes
    i128 low;
    i128 high;
    // The bounds as the 64-bit values of a Num compare against them ('Q'
    // reaches beyond; its larger values are wide Nums, tested exactly).
    std::int64_t low64 = static_cast<std::int64_t>(low);
    std::int64_t high64 = high > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(high);

    bool accepts(const Num& value) const {
        return value.is_small() ? value.small() >= low64 && value.small() <= high64 : value.in_range(low, high);
    }
};

namespace {

// clang-format off
const Letter letters_table[] = {
    {'b', 1, -128, 127},                  {'B', 1, 0, 255},
    {'h', 2, -32768, 32767},              {'H', 2, 0, 65535},
    {'i', 4, -2147483648LL, 2147483647},  {'I', 4, 0, 4294967295LL},
    {'l', 4, -2147483648LL, 2147483647},  {'L', 4, 0, 4294967295LL},
    {'q', 8, static_cast<i128>(INT64_MIN), INT64_MAX},
    {'Q', 8, 0, static_cast<i128>(UINT64_MAX)},
};
// clang-format on

const Letter* letter_of(char code) {
    for (const Letter& letter : letters_table)
        if (letter.code == code) return &letter;
    return nullptr;
}

std::string decimal(i128 value) {
    const bool negative = value < 0;
    auto magnitude = negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
}

// Built by appending: GCC 12 warns falsely (array-bounds) on a chain of + here.
std::string range_failure(const Letter& letter, std::size_t position, const Num& value) {
    std::string text = "'";
    text += letter.code;
    text += "' format requires " + decimal(letter.low);
    text += " <= number <= " + decimal(letter.high);
    text += " (field " + std::to_string(position + 1);
    text += " is " + value.decimal() + ")";
    return text;
}

std::string count_mismatch(std::size_t expected, std::size_t got) {
    return "pack expected " + std::to_string(expected) + " items for packing (got " + std::to_string(got) + ")";
}

// Writes a little-endian run of fields. Fields gather in a 64-bit word that
// is stored whole once full, so no field is written byte by byte; only a
// field that would straddle two words (in a format of a class defined in
// Python) goes a byte at a time.
class LittleEndianWriter {
public:
    explicit LittleEndianWriter(char* out) : out_(out), begin_(out) {}
    void put(std::uint64_t bits, int width) {
        if (filled_ + width > 8) {
            for (int k = 0; k < width; ++k) put((bits >> (8 * k)) & 0xFF, 1);
            return;
        }
        if (width < 8) bits &= (std::uint64_t{1} << (8 * width)) - 1;
        word_ |= bits << (8 * filled_);
        filled_ += width;
        if (filled_ == 8) {
            std::memcpy(out_, &word_, 8);
            out_ += 8;
            word_ = 0;
            filled_ = 0;
        }
    }
    // The bytes written, the last partial word included.
    std::size_t finish() {
        for (; filled_ > 0; --filled_, word_ >>= 8) *out_++ = static_cast<char>(word_ & 0xFF);
        return static_cast<std::size_t>(out_ - begin_);
    }

private:
    char* out_;
    char* begin_;
    std::uint64_t word_ = 0;
    int filled_ = 0;
};

enum class Order { little, big };

// The fields packed by `layout`; false with the first failure.
bool pack_fields(const Fields& fields, const Layout& layout, Order order, std::string& out,
                 std::string& failure) {
    const std::size_t n = fields.size();
    if (n != layout.size()) {
        failure = count_mismatch(layout.size(), n);
        return false;
    }
    char local[128];
    std::string wide;
    char* bytes = local;
    if (8 * n > sizeof local) {
        wide.resize(8 * n);
        bytes = wide.data();
    }
    LittleEndianWriter writer(bytes);
    const Num* values = fields.data();
    for (std::size_t i = 0; i < n; ++i) {
        const Letter& letter = layout[i];
        if (!letter.accepts(values[i])) {
            failure = range_failure(letter, i, values[i]);
            return false;
        }
        const std::uint64_t bits = values[i].low_bits();
        if (order == Order::little) {
            writer.put(bits, letter.width);
        } else {
            for (int k = letter.width - 1; k >= 0; --k) writer.put((bits >> (8 * k)) & 0xFF, 1);
        }
    }
    out.append(bytes, writer.finish());
    return true;
}

// ---- The object side: the byte image of an instruction object ---------------

const cv::Str& bytes_fmt_name = attr::bytes_fmt;
const cv::Str& abi_count_name = attr::abi_count;
const cv::Str& raw_name = attr::raw;

constexpr std::int64_t max_image_words = 1 << 20;

// The layout of bytes_fmt, repeated as the image packs it.
Layout object_layout(PyObject* self, Image image) {
    py::object format = cv::get_attr(self, bytes_fmt_name);
    if (!PyUnicode_Check(format.ptr()))
        cv::type_error(std::string("bytes_fmt must be a str, not ") + Py_TYPE(format.ptr())->tp_name);
    std::size_t repeats = 1;
    if (image != Image::gtsi) {
        Num count;
        py::object count_object = cv::get_attr(self, abi_count_name);
        if (!Num::from_index(count_object.ptr(), count))
            cv::type_error(std::string("abi_count must be an integer, not ") + Py_TYPE(count_object.ptr())->tp_name);
        // "iBBBB" * count: no letters for a count below 1; a count this image
        // cannot hold is said so, rather than compared with the values.
        if (!count.in_range(INT64_MIN, max_image_words))
            fail(ObjectSite(self), piece::packing("abi_count " + count.decimal() + " exceeds the " +
                                                  std::to_string(max_image_words) + " words of one instruction"));
        repeats = count.in_range(1, max_image_words) ? static_cast<std::size_t>(count.small()) : 0;
    }
    Layout layout;
    std::string failure;
    if (!layout.append(utf8_of(format.ptr()), repeats, failure)) fail(ObjectSite(self), piece::packing(failure));
    return layout;
}

// The values of self.raw; false (with a description) where one is not an integer.
bool object_fields(PyObject* self, std::size_t expected, Fields& fields, std::string& failure) {
    py::object raw = cv::get_attr(self, raw_name);
    if (Py_TYPE(raw.ptr())->tp_iter == nullptr && !PySequence_Check(raw.ptr()))
        cv::type_error("raw must be a sequence of integers");
    // A snapshot, as unpacking it into arguments would take: reading a value
    // may run code that changes the list itself.
    py::object items = cv::check(PySequence_Tuple(raw.ptr()));
    const auto count = static_cast<std::size_t>(PyTuple_GET_SIZE(items.ptr()));
    if (count != expected) {
        failure = count_mismatch(expected, count);
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        Num value;
        if (!Num::from_index(PyTuple_GET_ITEM(items.ptr(), static_cast<Py_ssize_t>(i)), value)) {
            failure = "required argument is not an integer";
            return false;
        }
        fields.push_back(value);
    }
    return true;
}

template <Image I>
py::object bytes_hook(PyObject* self, cv::Args& args) {
    args.none("__bytes__");
    const NumScope scope;
    const Layout layout = object_layout(self, I);
    Fields fields;
    std::string out;
    std::string failure;
    if (!object_fields(self, layout.size(), fields, failure) || !pack_image(I, fields, layout, out, failure))
        fail(ObjectSite(self), piece::packing(failure));
    return cv::check(PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size())));
}

template <std::size_t... I>
std::array<cv::Member, sizeof...(I)> bytes_members(std::index_sequence<I...>) {
    return {cv::method<&bytes_hook<static_cast<Image>(I)>>("__bytes__")...};
}

}  // namespace

bool Layout::append(std::string_view format, std::size_t repeats, std::string& failure) {
    std::vector<const Letter*> once;
    std::size_t count = 0;
    bool counted = false;
    for (char c : format) {
        if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
        if (c >= '0' && c <= '9') {
            count = std::min<std::size_t>(count * 10 + static_cast<std::size_t>(c - '0'), 1 << 20);
            counted = true;
            continue;
        }
        const Letter* letter = letter_of(c);
        if (letter == nullptr) {
            failure = "bad char in struct format";
            return false;
        }
        once.insert(once.end(), counted ? count : 1, letter);
        count = 0;
        counted = false;
    }
    if (counted) {
        failure = "repeat count given without format specifier";
        return false;
    }
    for (std::size_t k = 0; k < repeats; ++k) letters_.insert(letters_.end(), once.begin(), once.end());
    return true;
}

bool pack_image(Image image, const Fields& fields, const Layout& layout, std::string& out, std::string& failure) {
    if (image == Image::little_endian) return pack_fields(fields, layout, Order::little, out, failure);
    const std::size_t start = out.size();
    if (!pack_fields(fields, layout, Order::big, out, failure)) return false;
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

cv::Member bytes_member(Image image) {
    static const auto members = bytes_members(std::make_index_sequence<static_cast<std::size_t>(Image::count)>());
    return members[static_cast<std::size_t>(image)];
}

}  // namespace vorel::assembler
