/*
 * Resolves operand text: register names to field numbers, event expressions to bit masks, values
 * and cache addresses to integers. The lookups are hand-written character tests, while two name
 * tables feed the read-only mappings for Python; the load check compares the two. Lookups report
 * failure by their return value, and the resolvers turn that into an error at the operand's site.
 * Numbers may come out wide, so callers need an open NumScope.
 */
#include "operands.hpp"

#include "errors.hpp"

#include <string>
#include <utility>

namespace vorel::assembler {

namespace {

// clang-format off
const std::pair<const char*, int> register_names[] = {
    {"%A0", 0},   {"%A1", 1},    {"%A2", 2},    {"%A3", 3},   {"%A4", 4},   {"%A5", 5},   {"%A6", 6},   {"%A7", 7},
    {"%S0", 8},   {"%PCD", 9},   {"%PDL", 10},  {"%PAL", 11}, {"%WS", 12},  {"%WL", 13},  {"%WP", 14},  {"%WA", 15},
    {"%A8", 16},  {"%A9", 17},   {"%A10", 18},  {"%A11", 19}, {"%A12", 20}, {"%A13", 21}, {"%A14", 22}, {"%A15", 23},
};
// The numbers are bit positions, and the second names share bits with the first: "!PLED" and "!E1"
// are both bit 1.
const std::pair<const char*, int> event_names[] = {
    {"!E0", 0},   {"!E1", 1},    {"!E2", 2},    {"!E3", 3},   {"!E4", 4},   {"!E5", 5},   {"!E6", 6},   {"!E7", 7},
    {"!E8", 8},   {"!E9", 9},    {"!E10", 10},  {"!E11", 11}, {"!E12", 12}, {"!E13", 13}, {"!E14", 14}, {"!E15", 15},
    {"!DRED", 0}, {"!PLED", 1},  {"!EVTG", 2},
};
// clang-format on

// "0".."15" without leading zeros, else -1.
int small_decimal(std::string_view digits) {
    if (digits.size() == 1 && digits[0] >= '0' && digits[0] <= '9') return digits[0] - '0';
    // Two digits must begin with "1", which shuts out "07" as well as "16"; "12" gives 10 + 2.
    if (digits.size() == 2 && digits[0] == '1' && digits[1] >= '0' && digits[1] <= '5') return 10 + digits[1] - '0';
    return -1;
}

py::object read_only_table(const std::pair<const char*, int>* names, std::size_t count, bool bits) {
    py::object table = cv::check(PyDict_New());
    for (std::size_t i = 0; i < count; ++i) {
        // With bits set, an entry holds the mask and not the position: "!E5" is stored as 32.
        const long long value = bits ? (1LL << names[i].second) : names[i].second;
        cv::check_status(PyDict_SetItemString(table.ptr(), names[i].first, cv::make_int(value).ptr()));
    }
    // The proxy keeps the dict alive, and no other reference to it leaves this function, so Python
    // code gets no writable view.
    return cv::check(PyDictProxy_New(table.ptr()));
}

}  // namespace

int register_number(std::string_view name) {
    // The shortest names have three characters and the longest, "%A15", four; the lower limit also
    // makes rest[1] valid below.
    if (name.size() < 3 || name.size() > 4 || name[0] != '%') return -1;
    const std::string_view rest = name.substr(1);
    switch (rest[0]) {
        case 'A': {
            const int k = small_decimal(rest.substr(1));
            // Numbers 8 to 15 belong to the other registers, so the A series jumps over them:
            // "%A7" is 7, "%A8" is 16 and "%A15" is 23.
            return k < 0 ? -1 : k < 8 ? k : k + 8;
        }
        case 'S': return rest == "S0" ? 8 : -1;
        case 'P': return rest == "PCD" ? 9 : rest == "PDL" ? 10 : rest == "PAL" ? 11 : -1;
        case 'W':
            if (rest.size() != 2) return -1;
            switch (rest[1]) {
                case 'S': return 12;
                case 'L': return 13;
                case 'P': return 14;
                case 'A': return 15;
                default: return -1;
            }
        default: return -1;
    }
}

int event_bit(std::string_view name) {
    if (name.size() < 3 || name[0] != '!') return -1;
    const std::string_view rest = name.substr(1);
    if (rest == "DRED") return 0;
    if (rest == "PLED") return 1;
    if (rest == "EVTG") return 2;
    return rest[0] == 'E' ? small_decimal(rest.substr(1)) : -1;
}

py::object register_table() {
    // Built on the first call; release() gives up ownership, so the table is never freed and no
    // destructor touches it at exit.
    static PyObject* table =
        read_only_table(register_names, std::size(register_names), false).release().ptr();
    return cv::borrow(table);
}

py::object event_table() {
    static PyObject* table = read_only_table(event_names, std::size(event_names), true).release().ptr();
    return cv::borrow(table);
}

// Walks the tables and asks the lookups, so a name added to a table alone stops the load. A new
// name must go into both places.
void check_symbol_tables() {
    for (const auto& [name, number] : register_names)
        if (register_number(name) != number) cv::runtime_error(std::string("register table disagrees at ") + name);
    for (const auto& [name, bit] : event_names)
        if (event_bit(name) != bit) cv::runtime_error(std::string("event table disagrees at ") + name);
}

Num resolve_register(const Site& site, std::string_view text) {
    const int number = register_number(text);
    if (number < 0) fail(site, piece::unknown_register(text));
    return Num(number);
}

bool number_value(std::string_view text, Num& out) {
    // The prefix test is case-sensitive and looks at the very first
    // characters: " 0x1F", "0X1F" and "-0x10" are read as decimals (and fail).
    int base = 10;
    if (text.starts_with("0b")) base = 2;
    else if (text.starts_with("0x")) base = 16;
    else if (text.starts_with("0o")) base = 8;
    // The prefix stays in the text, because parse_int skips one that matches its base.
    return parse_int(text, base, out);
}

Num resolve_number(const Site& site, std::string_view text) {
    Num value;
    if (!number_value(text, value)) fail(site, piece::bad_value(text));
    return value;
}

Num resolve_event(const Site& site, std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    // Drops spaces anywhere, even inside a name, but a tab stays and makes its name unknown.
    for (char c : text)
        if (c != ' ') compact += c;
    // "!E0 | !E4" gives 1 and then 1 | 16 = 17; a repeated name changes nothing.
    long long mask = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = compact.find('|', start);
        const std::string_view name =
            std::string_view(compact).substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // An empty name, as after the last bar in "!E1|", is no event and is reported like an
        // unknown one.
        const int bit = event_bit(name);
        if (bit < 0) fail(site, piece::unknown_event(name));
        mask |= 1LL << bit;
        if (bar == std::string::npos) return Num(mask);
        start = bar + 1;
    }
}

Num resolve_value(const Site& site, std::string_view text) {
    // Only the very first character decides, so " !E1" is read as a number and fails.
    return text.starts_with('!') ? resolve_event(site, text) : resolve_number(site, text);
}

Num resolve_cache(const Site& site, std::string_view text) {
    if (!text.starts_with('&')) fail(site, piece::bad_cache_address(text));
    const std::string_view address = text.substr(1);
    Num value;
    // "&0x10" gives 16. This error names the text after the "&", while a missing "&" reports the
    // whole operand.
    if (!number_value(address, value)) fail(site, piece::bad_cache_address(address));
    return value;
}

}  // namespace vorel::assembler
