/*
 * Runs objdump and nm on a built firmware image and turns their text into instructions, stores and
 * data words that a test can check without the board. disassemble yields one symbol's
 * instructions, and straight_run_stores follows register contents through them up to the first
 * possible branch, noting where each store goes and what it writes as far as that is known.
 * words_at finds a symbol's address through nm and reads its contents from a dump. A tool that
 * fails gives empty text, which parses to an empty result, so a caller has to tell "nothing found"
 * from a pass; missing_part gives the reason when a tool or the image was not configured.
 */
#include "image_code.h"

#include "test_support.h"

#include <array>
#include <cctype>
#include <sstream>

namespace image_code {

namespace {

using namespace std::chrono_literals;

// The output of one run of `program`, or "" when it failed or did not end in time.
std::string output_of(const std::string& program, const std::vector<std::string>& args)
{
    kvo_test::child_process tool = kvo_test::spawn_with_pipes(program, args);
    // The exit code is asked for only once the wait has succeeded. A timeout and a non-zero exit
    // look the same to the caller.
    if (!kvo_test::wait_exit(tool, 30s) || kvo_test::exit_code(tool) != 0) {
        return "";
    }
    return tool.out_text;
}

std::string trimmed(const std::string& text)
{
    const auto begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return "";
    }
    // The length is last + 1 - begin: for "  ab " begin is 2 and last is 3, so two characters are
    // kept.
    return text.substr(begin, text.find_last_not_of(" \t") + 1 - begin);
}

// The operands at the top level: "r2, [r3, #4]" is "r2" and "[r3, #4]"; a list in braces is one.
std::vector<std::string> operands_of(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    // Counts open brackets and braces, so a comma splits only at depth 0 and "{r4, r5, pc}" stays
    // whole.
    int depth = 0;
    for (const char c : text) {
        if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        }
        if (c == ',' && depth == 0) {
            parts.push_back(trimmed(part));
            part.clear();
        } else {
            part += c;
        }
    }
    // The last operand has no comma after it. Empty text adds nothing here, so an instruction
    // without operands gives an empty list.
    if (!trimmed(part).empty()) {
        parts.push_back(trimmed(part));
    }
    return parts;
}

// A core register's number, or -1: objdump names r9 to r12 sb, sl, fp and ip.
int register_number(const std::string& name)
{
    // The index in this table is the register's number, so the order must stay.
    static const std::array<const char*, 16> names = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                                      "r8", "sb", "sl", "fp", "ip", "sp", "lr", "pc"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (name == names[i]) {
            return static_cast<int>(i);
        }
    }
    // Takes the plain spellings r9 to r12, which the table lacks, and a base with write-back:
    // "r3!" gives 3, as stoi stops at the "!".
    if (name.size() >= 2 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1])) != 0) {
        const int number = std::stoi(name.substr(1));
        return number < 16 ? number : -1;
    }
    return -1;
}

// "#262144" or "#0x40000": the immediate; nothing for a register or anything else.
std::optional<uint32_t> immediate(const std::string& operand)
{
    if (operand.empty() || operand[0] != '#') {
        return std::nullopt;
    }
    // Base 0 takes decimal and 0x alike. A negative offset wraps to 32 bits: "#-4" becomes
    // 0xfffffffc, and adding that to an address subtracts 4.
    return static_cast<uint32_t>(std::stoll(operand.substr(1), nullptr, 0));
}

// The mnemonic without its width (.w, .n) and, for the operations followed, the flags' s.
std::string base_mnemonic(const std::string& mnemonic)
{
    std::string base = mnemonic.substr(0, mnemonic.find('.'));
    static const std::array<const char*, 8> with_flags = {"movs", "bics", "orrs", "ands",
                                                          "adds", "subs", "lsls", "lsrs"};
    // Only listed names lose their s. Cutting it from any mnemonic would turn the branch "bls"
    // into "bl".
    for (const char* name : with_flags) {
        if (base == name) {
            base.pop_back();
        }
    }
    return base;
}

bool is_condition(const std::string& text)
{
    static const std::array<const char*, 17> conditions = {"eq", "ne", "cs", "hs", "cc", "lo", "mi", "pl", "vs",
                                                           "vc", "hi", "ls", "ge", "lt", "gt", "le", "al"};
    for (const char* c : conditions) {
        if (text == c) {
            return true;
        }
    }
    return false;
}

// Whether the instruction may pass control elsewhere than to the next one, or make the next ones
// conditional.
bool leaves_straight_run(const std::string& base, const std::vector<std::string>& operands)
{
    // A call ends the run too, since the callee may change registers and memory. The prefix "it"
    // also covers itt, ite and the longer forms.
    if (base == "b" || base == "bl" || base == "blx" || base == "bx" || base == "cbz" || base == "cbnz" ||
        base == "tbb" || base == "tbh" || base.rfind("it", 0) == 0) {
        return true;
    }
    // "beq" is b with a condition, while "bic" has the same shape but "ic" is no condition, so it
    // is followed as an operation.
    if (base.size() == 3 && base[0] == 'b' && is_condition(base.substr(1))) {
        return true;
    }
    // pc written: loaded from a list (pop, ldm) or as the destination (mov pc, ldr pc, add pc).
    for (const std::string& operand : operands) {
        if (operand.front() == '{' && operand.find("pc") != std::string::npos) {
            return true;
        }
    }
    return !operands.empty() && operands[0] == "pc";
}

// A register's contents bit by bit, as a mask operation can settle some bits of an unknown word.
// The default knows nothing, and value means something only where known has a 1.
struct known_value {
    uint32_t known = 0;  // a mask of the bits known
    uint32_t value = 0;
};

constexpr uint32_t all_bits = 0xffffffffu;

// The literal's address in objdump's comment of a load relative to pc: "(8000254 <...>)" or
// "8000254 <...>".
std::optional<uint32_t> literal_address(const std::string& comment)
{
    // Skips an opening parenthesis; stoul then stops at the space before the symbol, so "(8000254
    // <...>)" gives 0x8000254.
    const auto begin = comment.find_first_of("0123456789abcdef");
    if (begin == std::string::npos) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(std::stoul(comment.substr(begin), nullptr, 16));
}

}  // namespace

// Looks only at whether the configured paths are empty and runs nothing. An empty answer means
// that no part is missing.
std::string missing_part(const binutils& tools, const std::string& image)
{
    if (image.empty()) {
        return "arm-none-eabi-g++ was not found when the build was configured, so there is no firmware "
               "image (scripts/install-deps firmware, then configure again)";
    }
    if (tools.objdump.empty() || tools.nm.empty()) {
        return "arm-none-eabi-objdump or arm-none-eabi-nm was not found when the build was configured "
               "(scripts/install-deps firmware, then configure again)";
    }
    return "";
}

std::vector<instruction> disassemble(const binutils& tools, const std::string& image, const std::string& symbol)
{
    std::vector<instruction> code;
    std::istringstream lines(output_of(tools.objdump, {"-d", "--no-show-raw-insn", "--disassemble=" + symbol, image}));
    std::string line;
    while (std::getline(lines, line)) {
        // " 80001ca:\tldr\tr3, [pc, #136]\t@ (8000254 <reset_handler+0x8c>)"
        const auto colon = line.find(":\t");
        // An instruction line has only blanks and hex digits before its colon. This drops headings
        // and the symbol's own label line.
        if (colon == std::string::npos || line.find_first_not_of(" 0123456789abcdef") != colon) {
            continue;
        }
        std::istringstream fields(line.substr(colon + 2));
        instruction one{static_cast<uint32_t>(std::stoul(line.substr(0, colon), nullptr, 16)), "", "", ""};
        std::getline(fields, one.mnemonic, '\t');
        std::string rest;
        std::getline(fields, rest);
        // objdump's comment starts at "@". Without one, at is npos and substr takes the whole rest
        // as operands.
        const auto at = rest.find('@');
        one.operands = trimmed(rest.substr(0, at));
        if (at != std::string::npos) {
            one.comment = trimmed(rest.substr(at + 1));
        }
        code.push_back(one);
    }
    return code;
}

straight_run straight_run_stores(const std::vector<instruction>& code)
{
    // The literals are gathered in a pass of their own because the pool lies behind the code that
    // loads from it.
    std::vector<std::pair<uint32_t, uint32_t>> literals;
    for (const instruction& i : code) {
        if (i.mnemonic == ".word") {
            literals.emplace_back(i.address, static_cast<uint32_t>(std::stoul(i.operands, nullptr, 0)));
        }
    }
    const auto literal = [&](uint32_t address) -> known_value {
        for (const auto& [at, word] : literals) {
            if (at == address) {
                return {all_bits, word};
            }
        }
        // An address outside this symbol's own pool gives an unknown value, not a guess.
        return {};
    };

    straight_run run;
    std::array<known_value, 16> regs{};
    for (const instruction& i : code) {
        // The pool marks the end of the code. ended_at is set only when an instruction ends the
        // run, so here it keeps its initial state.
        if (i.mnemonic == ".word") {
            return run;
        }
        const std::string base = base_mnemonic(i.mnemonic);
        const std::vector<std::string> ops = operands_of(i.operands);
        if (leaves_straight_run(base, ops)) {
            run.ended_at = i.mnemonic + " " + i.operands;
            return run;
        }
        const int rd = ops.empty() ? -1 : register_number(ops[0]);
        if (base == "str" || base == "strb" || base == "strh" || base == "strd" || base.rfind("stm", 0) == 0) {
            // Starts with target and value unknown, so a store that cannot be followed still
            // appears in the result.
            store s{i.address, std::nullopt, 0, 0};
            if (base.rfind("stm", 0) == 0) {
                const bool stack = ops.size() > 0 && ops[0].rfind("sp", 0) == 0;
                if (!stack) {
                    run.stores.push_back(s);  // the base's value is not followed through a list
                }
                continue;
            }
            const std::string target = ops.size() > 1 ? ops[1] : "";
            // Takes what stands between the brackets: "[r3, #4]!" gives "r3" and "#4". For strd
            // the second operand is a register, so inner stays empty and the target unknown.
            const std::vector<std::string> inner =
                target.size() > 2 ? operands_of(target.substr(1, target.find(']') - 1)) : std::vector<std::string>{};
            const int rn = inner.empty() ? -1 : register_number(inner[0]);
            if (rn == 13) {
                continue;  // the stack's own
            }
            const bool post_index = ops.size() > 2;
            const std::optional<uint32_t> offset = inner.size() > 1 ? immediate(inner[1]) : std::optional<uint32_t>{0};
            // The target needs a fully known base and an immediate offset; "[r3, r2]" and "[r3,
            // r2, lsl #2]" leave it unset. With post-indexing, as in "[r3], #4", the store goes to
            // the base itself.
            if (rn >= 0 && regs[rn].known == all_bits && offset && (post_index || inner.size() <= 2)) {
                s.address = regs[rn].value + (post_index ? 0 : *offset);
            }
            // Only a whole-word str reports its value; strb and strh are recorded with no bits
            // known.
            if (base == "str" && rd >= 0) {
                s.known = regs[rd].known;
                s.value = regs[rd].value;
            }
            run.stores.push_back(s);
            // Write-back changes the base, so its old value must not serve a later store. A valid
            // rn implies that target is not empty, which back() needs.
            if (rn >= 0 && (post_index || target.back() == '!')) {
                regs[rn] = {};
            }
            continue;
        }
        // These write no register that is followed, or their first operand is none, so the tracked
        // values stay.
        if (base == "push" || base == "cmp" || base == "cmn" || base == "tst" || base == "teq" || base == "nop" ||
            rd < 0 || rd == 13) {
            continue;
        }
        // The source: the second operand of three, or the destination itself in the short form.
        const std::string& last = ops.back();
        // "orr r3, r2, #1" starts from r2, while "add r3, #4" starts from r3 itself.
        const known_value source =
            ops.size() > 2 ? (register_number(ops[1]) >= 0 ? regs[register_number(ops[1])] : known_value{}) : regs[rd];
        const std::optional<uint32_t> imm = immediate(last);
        known_value result{};
        if (base == "ldr" && ops.size() > 1 && ops[1].rfind("[pc", 0) == 0) {
            const std::optional<uint32_t> at = literal_address(i.comment);
            result = at ? literal(*at) : known_value{};
        } else if ((base == "mov" || base == "movw") && ops.size() == 2) {
            if (imm) {
                result = {all_bits, *imm};
            } else if (register_number(ops[1]) >= 0) {
                result = regs[register_number(ops[1])];
            }
        } else if (base == "movt" && imm) {
            // movt sets the upper half and keeps the lower: 0x3800 in r3, then movt with 0x4002,
            // gives 0x40023800. The upper half is known even if the lower is not.
            result = {regs[rd].known | 0xffff0000u, (regs[rd].value & 0xffffu) | (*imm << 16)};
        } else if (base == "bic" && imm) {
            // Cleared bits become known zeros whatever the source held: bic with 0xf0 on an
            // unknown register leaves known at 0xf0.
            result = {source.known | *imm, source.value & ~*imm};
        } else if (base == "orr" && imm) {
            // Set bits become known ones, and the others stay as known or unknown as they were.
            result = {source.known | *imm, source.value | *imm};
        } else if (base == "and" && imm) {
            // Bits outside the mask become known zeros: and with 0xf on an unknown register makes
            // known 0xfffffff0.
            result = {(source.known & *imm) | ~*imm, source.value & *imm};
        } else if ((base == "add" || base == "sub") && imm && source.known == all_bits) {
            // Needs the whole source, since a carry or borrow from an unknown bit could change any
            // bit above it.
            result = {all_bits, base == "add" ? source.value + *imm : source.value - *imm};
        }
        // Anything else, a load from memory among them, leaves its destination unknown.
        regs[rd] = result;
        // ldm and ldrd write more registers than the first operand names, so everything is
        // forgotten.
        if (base.rfind("ldm", 0) == 0 || base == "pop" || base == "ldrd") {
            regs = {};
        }
    }
    return run;
}

std::vector<uint32_t> words_at(const binutils& tools, const std::string& image, const std::string& symbol,
                               std::size_t count)
{
    // "08000194 00000010 T fault_clocks", names demangled so that a static's is its own.
    std::istringstream symbols(output_of(tools.nm, {"-S", "-C", image}));
    std::string line;
    std::optional<uint32_t> address;
    while (std::getline(symbols, line)) {
        std::istringstream fields(line);
        std::string at;
        std::string size;
        std::string type;
        std::string name;
        fields >> at >> size >> type;
        std::getline(fields, name);
        // Symbols without a size have one column fewer, so the type letter lands in size. A letter
        // such as "d" also reads as hex, hence the check that type is a single character.
        const bool sized =
            !size.empty() && size.find_first_not_of("0123456789abcdef") == std::string::npos && type.size() == 1;
        // The symbol must hold at least count words, or the dump would run on into its neighbour.
        if (sized && trimmed(name) == symbol && std::stoul(size, nullptr, 16) >= 4 * count) {
            address = static_cast<uint32_t>(std::stoul(at, nullptr, 16));
        }
    }
    if (!address) {
        return {};
    }
    // " 8000194 ce040000 7f710200 67020000 ff380100  ....": the bytes in the order they lie in.
    std::istringstream dump(
        output_of(tools.objdump, {"-s", "--start-address=" + std::to_string(*address),
                                  "--stop-address=" + std::to_string(*address + 4 * count), image}));
    std::vector<uint32_t> bytes;
    while (std::getline(dump, line)) {
        // Data lines start with one blank and a hex digit; the dump's headings do not.
        if (line.size() < 2 || line[0] != ' ' || std::isxdigit(static_cast<unsigned char>(line[1])) == 0) {
            continue;
        }
        // Two blanks separate the hex groups from the text column, which is cut off because its
        // characters could pass for hex.
        std::istringstream fields(line.substr(0, line.find("  ")));
        std::string group;
        fields >> group;  // the address
        while (fields >> group) {
            for (std::size_t i = 0; i + 1 < group.size(); i += 2) {
                bytes.push_back(static_cast<uint32_t>(std::stoul(group.substr(i, 2), nullptr, 16)));
            }
        }
    }
    std::vector<uint32_t> words;
    // A last group of fewer than four bytes is dropped, so the result can be shorter than count.
    for (std::size_t i = 0; i + 3 < bytes.size() && words.size() < count; i += 4) {
        // The lowest byte comes first: "ce040000" is 0x000004ce, or 1230. The bytes are held as
        // uint32_t so that the shift by 24 stays unsigned.
        words.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24);
    }
    return words;
}

}  // namespace image_code
