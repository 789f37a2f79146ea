// Every instruction form, assembled by the engine and by two independent Z80 assemblers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "asm_helpers.h"
#include "temp_dir.h"

namespace {

// Written in the syntax all three accept: 0x hex, "a," on add/adc/sbc, ixh-style halves,
// one literal displacement, relative targets as $+n.
std::vector<std::string> everyForm() {
    // Order matters: compareByForm walks this same list and adds up lengths to find where each
    // form starts in the output.
    std::vector<std::string> f;
    const std::vector<std::string> r = {"b", "c", "d", "e", "h", "l", "a"};
    const std::vector<std::string> halves = {"ixh", "ixl", "iyh", "iyl"};
    // The displacements include both ends of the signed byte range, 0x7f (127) and -0x80 (-128).
    const std::vector<std::string> mem = {"(hl)", "(ix+5)", "(iy-3)", "(ix+0x7f)", "(iy-0x80)"};
    const std::vector<std::string> cc = {"nz", "z", "nc", "c", "po", "pe", "p", "m"};
    auto add = [&](const std::string& s) { f.push_back(s); };

    for (const char* op : {"nop", "halt", "di", "ei", "rlca", "rrca", "rla", "rra", "daa", "cpl", "scf", "ccf",
                           "exx", "neg", "reti", "retn", "rld", "rrd", "ldi", "ldir", "ldd", "lddr", "cpi", "cpir",
                           "cpd", "cpdr", "ini", "inir", "ind", "indr", "outi", "otir", "outd", "otdr"})
        add(op);
    // Memory operands are paired with registers only, because the opcode slot for "ld (hl),(hl)"
    // is HALT on the Z80.
    for (const auto& d : r) {
        for (const auto& s : r) add("ld " + d + "," + s);
        add("ld " + d + ",0x12");
        for (const auto& m : mem) {
            add("ld " + d + "," + m);
            add("ld " + m + "," + d);
        }
    }
    for (const auto& m : mem) add("ld " + m + ",0x34");
    for (const char* s : {"ld a,(bc)", "ld a,(de)", "ld (bc),a", "ld (de),a", "ld a,(0x1234)", "ld (0x1234),a",
                          "ld a,i", "ld a,r", "ld i,a", "ld r,a", "ld sp,hl", "ld sp,ix", "ld sp,iy"})
        add(s);
    // "ld hl,(nn)" and its store have both a short and an ED-prefixed encoding, so a match also
    // requires all tools to pick the same one.
    for (const char* rr : {"bc", "de", "hl", "sp", "ix", "iy"}) {
        add(std::string("ld ") + rr + ",0x1234");
        add(std::string("ld ") + rr + ",(0x1234)");
        add(std::string("ld (0x1234),") + rr);
    }
    // Plain h and l are left out, since an index prefix turns them into the halves of ix or iy.
    // For the same reason a half pairs only with halves of its own register: "ixh" gives "ix",
    // then "ixh" and "ixl".
    for (const auto& h : halves) {
        const std::string other = h.substr(0, 2);
        for (const char* s : {"b", "c", "d", "e", "a"}) {
            add("ld " + h + "," + s);
            add(std::string("ld ") + s + "," + h);
        }
        add("ld " + h + "," + other + "h");
        add("ld " + h + "," + other + "l");
        add("ld " + h + ",0x12");
    }
    for (const char* rr : {"bc", "de", "hl", "af", "ix", "iy"}) {
        add(std::string("push ") + rr);
        add(std::string("pop ") + rr);
    }
    for (const char* s : {"ex af,af'", "ex de,hl", "ex (sp),hl", "ex (sp),ix", "ex (sp),iy"}) add(s);
    // Only add, adc and sbc are written with "a,"; the other five take the operand alone.
    for (const char* op : {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"}) {
        const std::string o = op;
        const std::string pre = (o == "add" || o == "adc" || o == "sbc") ? o + " a," : o + " ";
        for (const auto& s : r) add(pre + s);
        for (const auto& s : halves) add(pre + s);
        for (const auto& s : mem) add(pre + s);
        add(pre + "0x12");
    }
    for (const char* rr : {"bc", "de", "hl", "sp"}) {
        add(std::string("add hl,") + rr);
        add(std::string("adc hl,") + rr);
        add(std::string("sbc hl,") + rr);
    }
    // "self" stands for the index register being added to, giving "add ix,ix" and "add iy,iy"; the
    // Z80 has no "add ix,hl".
    for (const char* x : {"ix", "iy"})
        for (const std::string s : {"bc", "de", "self", "sp"}) add(std::string("add ") + x + "," + (s == "self" ? x : s));
    for (const char* op : {"inc", "dec"}) {
        const std::string o = std::string(op) + " ";
        for (const auto& s : r) add(o + s);
        for (const auto& s : halves) add(o + s);
        for (const auto& s : mem) add(o + s);
        for (const char* rr : {"bc", "de", "hl", "sp", "ix", "iy"}) add(o + rr);
    }
    for (const char* op : {"rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"}) {
        for (const auto& s : r) add(std::string(op) + " " + s);
        for (const auto& s : mem) add(std::string(op) + " " + s);
    }
    // The largest group: 3 operations, 8 bit numbers and 12 operands make 288 forms.
    for (const char* op : {"bit", "res", "set"})
        for (int b = 0; b < 8; ++b) {
            for (const auto& s : r) add(std::string(op) + " " + std::to_string(b) + "," + s);
            for (const auto& s : mem) add(std::string(op) + " " + std::to_string(b) + "," + s);
        }
    add("jp 0x1234");
    add("call 0x1234");
    add("ret");
    for (const auto& c : cc) {
        add("jp " + c + ",0x1234");
        add("call " + c + ",0x1234");
        add("ret " + c);
    }
    // The stored displacement counts from the end of the two-byte instruction. So $+0x81 stores
    // 127 and $-0x7e stores -128, the two limits, while a jump to $ stores -2.
    for (const char* s : {"jp (hl)", "jp (ix)", "jp (iy)", "jr $+5", "jr $-3", "jr $+0x81", "jr $-0x7e",
                          "djnz $+2", "djnz $-0x7e", "jr nz,$+2", "jr z,$", "jr nc,$+0x10", "jr c,$-0x10"})
        add(s);
    for (int t = 0; t < 64; t += 8) add("rst " + std::to_string(t));
    add("in a,(0x12)");
    add("out (0x12),a");
    for (const auto& s : r) {
        add("in " + s + ",(c)");
        add("out (c)," + s);
    }
    for (const char* s : {"im 0", "im 1", "im 2"}) add(s);
    return f;
}

// Relies on a POSIX shell, where "command -v" exits with 0 only if the name resolves.
bool onPath(const std::string& tool) {
    return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// List order is preference order. Returns an empty string when no name is found, which the caller
// has to check.
std::string firstOnPath(std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (onPath(n)) return n;
    return {};
}

// Reading through unsigned char keeps bytes above 0x7F in 128..255, the same range bytesOf yields,
// so the vectors can be compared directly.
std::vector<int> readBytes(const std::filesystem::path& p) {
    std::vector<int> out;
    for (unsigned char c : ReadFileBytes(p)) out.push_back(c);
    return out;
}

// Reports the first form whose bytes differ, with both encodings.
void compareByForm(const std::vector<std::string>& forms, const std::vector<int>& ours,
                   const std::vector<int>& theirs, const std::string& tool) {
    // Reassembling form by form is needed only to locate a mismatch.
    if (ours == theirs) return;
    size_t offset = 0;
    for (const std::string& form : forms) {
        // The org gives $ the address this form had in the full source, which starts at 0.
        const auto one = asmtest::bytesOf(asmtest::assemble(" org " + std::to_string(offset) + "\n " + form + "\n"));
        for (size_t k = 0; k < one.size(); ++k) {
            // Running past the end of the other output counts as a difference too.
            if (offset + k >= theirs.size() || theirs[offset + k] != one[k]) {
                // Both ends are clamped so a short output cannot push an iterator past its end.
                // With offset 10, a two-byte form and 11 bytes of output, the single byte at 10 is
                // shown.
                std::vector<int> other(theirs.begin() + std::min(offset, theirs.size()),
                                       theirs.begin() + std::min(offset + one.size(), theirs.size()));
                // FAIL returns from the function, so only the first difference is reported; after
                // a length mismatch the later offsets would no longer line up.
                FAIL() << tool << " differs at \"" << form << "\": ours " << asmtest::hex(one) << ", " << tool << " "
                       << asmtest::hex(other);
            }
        }
        offset += one.size();
    }
    // Reached when no single form differs, for example when the tool's output has extra bytes
    // after the last form.
    FAIL() << tool << " output has " << theirs.size() << " bytes, ours " << ours.size();
}

TEST(EncoderCrossCheck, EveryFormMatchesPasmoAndGnuAs) {
    const std::vector<std::string> forms = everyForm();
    std::ostringstream src;
    // The leading tab keeps the mnemonic out of the label column.
    for (const auto& f : forms) src << "\t" << f << "\n";

    const auto ours = asmtest::assemble(src.str());
    ASSERT_TRUE(ours.ok) << asmtest::messagesOf(ours);
    const std::vector<int> ourBytes = asmtest::bytesOf(ours);

    const std::string pasmo = firstOnPath({"pasmo"});
    const std::string gas = firstOnPath({"z80-unknown-coff-as", "z80-elf-as", "z80-unknown-elf-as"});
    // A missing tool fails the test instead of skipping it.
    ASSERT_FALSE(pasmo.empty()) << "pasmo is not installed (Debian package pasmo)";
    ASSERT_FALSE(gas.empty()) << "GNU as for Z80 (z80-unknown-coff-as) is not installed (Debian package binutils-z80)";
    // Drops the trailing "as" and keeps the target prefix: "z80-elf-as" becomes "z80-elf-objcopy".
    // The emptiness check above must come first, as size() - 2 would wrap on an empty name.
    const std::string objcopy = gas.substr(0, gas.size() - 2) + "objcopy";
    ASSERT_TRUE(onPath(objcopy)) << objcopy << " is not installed (Debian package binutils-z80)";

    TempDir dir;
    const auto srcPath = dir.path() / "forms.s";
    {
        // The inner scope closes the stream, so the file is fully written before the external
        // tools read it.
        std::ofstream out(srcPath);
        out << src.str();
    }
    const std::string q = "'";
    const auto pasmoOut = dir.path() / "pasmo.bin";
    ASSERT_EQ(std::system((pasmo + " --bin " + q + srcPath.string() + q + " " + q + pasmoOut.string() + q +
                           " >" + q + (dir.path() / "pasmo.log").string() + q + " 2>&1")
                              .c_str()),
              0)
        << "pasmo failed on the generated forms";
    const auto obj = dir.path() / "forms.o";
    const auto gasOut = dir.path() / "gas.bin";
    // The assembler produces an object file, which objcopy reduces to raw bytes. Joining them with
    // && lets one exit status cover both steps. "+full" enables undocumented instructions such as
    // sll and those on ixh.
    ASSERT_EQ(std::system((gas + " -march=z80+full " + q + srcPath.string() + q + " -o " + q + obj.string() + q +
                           " >/dev/null 2>&1 && " + objcopy + " -O binary " + q + obj.string() + q + " " + q +
                           gasOut.string() + q)
                              .c_str()),
              0)
        << gas << " failed on the generated forms";

    // A fatal failure inside the helper ends only the helper, so the second tool is compared even
    // if the first differs.
    compareByForm(forms, ourBytes, readBytes(pasmoOut), "pasmo");
    compareByForm(forms, ourBytes, readBytes(gasOut), "GNU as");
    // Guards against the list shrinking unnoticed, since fewer forms would still compare equal.
    // The loops currently yield 916.
    EXPECT_GT(forms.size(), 900u);
}

} // namespace
