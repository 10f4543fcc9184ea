// Operand kinds and their resolution: register names, numbers, event
// expressions and cache addresses (jump targets live with the label table).
//
// Each resolver turns one operand text into an integer or raises the
// AsmSyntaxError of its kind at `site`.
#pragma once

#include "messages.hpp"
#include "number.hpp"

#include <string_view>

namespace vorel::assembler {

// The register table: "%A0" .. "%A15", "%S0", "%PCD", ... ; exact names.
int register_number(std::string_view name);  // -1 when not a register
// The event table: "!E0" .. "!E15" and the second names "!DRED", "!PLED", "!EVTG".
int event_bit(std::string_view name);  // -1 when not an event

// The two tables as read-only mappings, shared by every instruction object.
py::object register_table();
py::object event_table();

Num resolve_register(const Site& site, std::string_view text);
// A number in one of its forms: "0b", "0x", "0o" prefixed, else decimal.
// Returns false where the text is none.
bool number_value(std::string_view text, Num& out);
Num resolve_number(const Site& site, std::string_view text);
Num resolve_event(const Site& site, std::string_view text);
// A value operand: an event expression when it begins with "!", else a number.
Num resolve_value(const Site& site, std::string_view text);
Num resolve_cache(const Site& site, std::string_view text);

// Checks the fast lookups against the tables once, at load.
void check_symbol_tables();

}  // namespace vorel::assembler
