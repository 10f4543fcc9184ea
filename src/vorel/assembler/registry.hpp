// The registry of instruction classes (Abi.abi_map) and the native record
// of every library class.
//
// Abi.compile assembles a line natively when the class registered for its
// mnemonic is a library class that nobody has changed since loading; any
// other class (one defined in Python, or a library class whose attributes
// were reassigned) is built and packed as a Python object, so that what it
// defines takes effect.
#pragma once

#include "encoders.hpp"
#include "hooks.hpp"
#include "instruction_set.hpp"
#include "packing.hpp"
#include "table.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vorel::assembler {

enum class Role : std::uint8_t { instruction, comment, section };

// A library class as the native path uses it, resolved along its bases.
struct Native {
    const Instruction* row = nullptr;
    PyObject* cls = nullptr;
    Role role = Role::instruction;
    const HookSpec* hook = nullptr;
    const EncoderSpec* encoder = nullptr;
    Image image = Image::little_endian;
    Layout layout;                       // the field letters its image packs
    std::array<std::int8_t, max_operands> slot{};  // encoder field -> hook field
    std::size_t needed = 0;              // operand tokens its hook reads
    bool plain_hook = false;             // a hook that only stores its operands
    bool pristine = true;                // no attribute of it or a base reassigned
};

struct Registered {
    PyObject* cls;   // borrowed: the registry's dict holds it
    Native* native;  // nullptr for a class that is not the library's
};

class Registry {
public:
    // Abi.__new__'s registration of `cls` under `key` (already lower-cased);
    // refuses a key that is registered.
    void add(PyObject* key, PyObject* cls);
    // Ties a library class to its native record.
    void attach(Native& native);
    // The class registered for a line's mnemonic, written in any case.
    const Registered* find(std::string_view mnemonic) const;
    // Abi.abi_map: a read-only view of the registry.
    py::object mapping();
    // An attribute of `cls` was set or deleted: it and its library
    // subclasses are assembled through Python from now on.
    void modified(PyObject* cls);

private:
    py::object classes();

    py::object classes_;  // dict: key -> class
    py::object view_;
    TextTable<Registered> index_;  // key -> class
    std::vector<Native*> natives_;
};

Registry& registry();

// The native records of the two marker classes that parse() makes for
// comment and label lines.
const Native& comment_class();
const Native& section_class();

}  // namespace vorel::assembler
