// corvane.compiler.assembler: program text into sequencer machine code.
//
// Loading defines the error type, the metaclass Abi and then every
// instruction class in the order of the instruction-set table; each class is
// registered under its mnemonic the moment it is made.
#include "module.hpp"
#include "assembler.hpp"
#include "operands.hpp"

CORVANE_MODULE(assembler, module) {
    using namespace vorel::assembler;
    cv::set_doc(module,
                "The program-text assembler: program text into sequencer machine code (64-bit little-endian "
                "instruction words).");
    check_symbol_tables();
    define_AsmSyntaxError(module);
    define_Abi(module);
    define_instruction_classes(module);
}
