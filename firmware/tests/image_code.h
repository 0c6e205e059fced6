// A firmware image read back as the chip will run it, through the cross binutils: a function's
// instructions as objdump shows them, what its straight run from the entry stores where, as far as
// the loads and bit operations before each store tell, and the words of a named object. For the
// tests that hold the image's own code and tables, not the sources' intent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace image_code {

/// The cross binutils the tests use, as the build found them ("" when missing).
struct binutils {
    std::string objdump;
    std::string nm;
};

/// Why the image cannot be read here, or "" when it can.
std::string missing_part(const binutils& tools, const std::string& image);

/// One instruction: "ldr", "r3, [pc, #136]" and objdump's comment "(8000254 <reset_handler+0x8c>)";
/// a literal word of the function is ".word" with its value as the operands.
struct instruction {
    uint32_t address;
    std::string mnemonic;
    std::string operands;
    std::string comment;
};

/// The disassembly of `symbol` in `image`, literal words included; empty when it has none.
std::vector<instruction> disassemble(const binutils& tools, const std::string& image, const std::string& symbol);

/// A word store of the straight run, with what is known of it: its address once the base register
/// held a known value, and the bits of the stored value that the run fixed (`known`, a mask) with
/// their values (`value`).
struct store {
    uint32_t instruction_at;
    std::optional<uint32_t> address;
    uint32_t known;
    uint32_t value;
};

/// Where the straight run ended: the first branch, call or conditional block (as in "cbz r1,
/// 80001fe"), or "" when the code ended first.
struct straight_run {
    std::vector<store> stores;
    std::string ended_at;
};

/// The word stores of `code` from its first instruction to the first that may not pass on to the
/// next: the code that surely runs first, in its order. Registers are followed through literal
/// loads, moves of constants and registers, and bic, orr and and with an immediate; any other
/// write leaves a register unknown, and a load gives an unknown value.
straight_run straight_run_stores(const std::vector<instruction>& code);

/// The `count` words at `symbol` in `image` (little-endian, as the chip reads them); empty when
/// the symbol is missing or smaller.
std::vector<uint32_t> words_at(const binutils& tools, const std::string& image, const std::string& symbol,
                               std::size_t count);

}  // namespace image_code
