// The per-instruction vectors measured on silicon: every register, flag, MEMPTR, the
// memory and the bus accesses must match, and so must the T-state totals.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "z80_fixture.h"

namespace {

using z80test::Bench;
using z80test::BusEvent;
using z80test::Ev;

// Used for the state before and after. The fields are unsigned rather than bytes because a stream
// would read a byte-sized field as a character, not as a number.
struct Regs {
    unsigned af = 0, bc = 0, de = 0, hl = 0, af_ = 0, bc_ = 0, de_ = 0, hl_ = 0, ix = 0, iy = 0, sp = 0, pc = 0,
             memptr = 0;
    // In the input, tstates is the count the plain run must reach before it stops; in the expected
    // state it is the exact total.
    unsigned i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0, tstates = 0;
};

struct Block {
    unsigned addr;
    std::vector<u8> bytes;
};

// memOut lists what differs from the starting memory, so it has meaning only on top of the fill
// pattern and memIn.
struct Vector {
    std::string name;
    Regs in, out;
    std::vector<Block> memIn, memOut;
    std::vector<BusEvent> events;
};

// Reads the fields in file order. Extraction skips newlines, so both register lines are taken in
// one go, and the stream stops just before the second line's newline. A missing or malformed field
// gives false.
bool ReadRegs(std::istream& s, Regs& r) {
    s >> std::hex >> r.af >> r.bc >> r.de >> r.hl >> r.af_ >> r.bc_ >> r.de_ >> r.hl_ >> r.ix >> r.iy >> r.sp >>
        r.pc >> r.memptr;
    s >> r.i >> r.r >> std::dec >> r.iff1 >> r.iff2 >> r.im >> r.halted >> r.tstates;
    return bool(s);
}

// The two files end their memory lists differently: a line with -1 in the inputs, where blank
// lines are skipped, and a blank line in the expected results.
bool ReadBlocks(std::istream& s, std::vector<Block>& out, bool untilBlankLine) {
    std::string line;
    while (std::getline(s, line)) {
        if (line.empty()) {
            if (untilBlankLine) return true;
            continue;
        }
        std::istringstream ls(line);
        // Signed, so that the end mark -1 can be told from an address.
        int addr;
        ls >> std::hex >> addr;
        if (addr == -1) return true;
        Block b{unsigned(addr), {}};
        int v;
        while (ls >> std::hex >> v && v != -1) b.bytes.push_back(u8(v));
        out.push_back(b);
    }
    // The last expected record may end with the file instead of a blank line; an input list must
    // have had its -1.
    return untilBlankLine;
}

std::string Dir() { return std::string(VELMORA_TESTDATA_DIR) + "/z80-fuse/"; }

// Reads all inputs first, then attaches each expected record by name, so the two files need not
// share an order. An unknown name or a bad register block gives false.
bool LoadVectors(std::vector<Vector>& vs) {
    std::ifstream in(Dir() + "tests.in"), ex(Dir() + "tests.expected");
    if (!in || !ex) return false;
    std::string name;
    while (in >> name) {
        Vector v;
        v.name = name;
        if (!ReadRegs(in, v.in)) return false;
        std::string rest;
        // ReadRegs left the tail of its line unread; taking it here lets ReadBlocks begin on the
        // memory lines.
        std::getline(in, rest);
        if (!ReadBlocks(in, v.memIn, false)) return false;
        vs.push_back(std::move(v));
    }
    // Built once vs has stopped growing, and by position.
    std::map<std::string, size_t> index;
    for (size_t k = 0; k < vs.size(); ++k) index[vs[k].name] = k;
    std::string line;
    while (std::getline(ex, line)) {
        if (line.empty()) continue;
        auto it = index.find(line);
        if (it == index.end()) return false;
        Vector& v = vs[it->second];
        // Events: indented lines.
        std::string regs1;
        while (std::getline(ex, line) && !line.empty() && line[0] == ' ') {
            std::istringstream ls(line);
            unsigned t, addr, data = 0;
            std::string kind;
            ls >> std::dec >> t >> kind >> std::hex >> addr;
            // Events of other kinds are dropped, so the data byte is read after the kind is known.
            Ev k;
            if (kind == "MR") k = Ev::MR;
            else if (kind == "MW") k = Ev::MW;
            else if (kind == "PR") k = Ev::PR;
            else if (kind == "PW") k = Ev::PW;
            else continue;
            ls >> std::hex >> data;
            v.events.push_back({k, u16(addr), u8(data), t});
        }
        std::string regs2;
        std::getline(ex, regs2);
        // The event loop ended by reading the first register line, so that line is joined to the
        // second before parsing.
        std::istringstream rs(line + "\n" + regs2);
        if (!ReadRegs(rs, v.out)) return false;
        if (!ReadBlocks(ex, v.memOut, true)) return false;
    }
    return true;
}

// Every vector's T-state total matches the silicon's; none needs an exception. (Kept as
// the place to list one, with its reason, should the bus model ever differ.)
const std::set<std::string> kTimingExceptions = {};

// The vectors' log leaves out the offset read of a relative jump that is not taken
// (the byte is fetched on the bus all the same); such reads are dropped before comparing.
bool UntakenJumpRead(const BusEvent& e, const std::vector<BusEvent>& ours, size_t at) {
    // Recognises DJNZ or a conditional JR by its opcode in the read just before, at the preceding
    // address. It can't tell whether the jump was taken; the caller asks only about reads that the
    // vector doesn't list at that point.
    if (e.kind != Ev::MR || at == 0) return false;
    const BusEvent& prev = ours[at - 1];
    return prev.kind == Ev::MR && (prev.data == 0x10 || prev.data == 0x20 || prev.data == 0x28 ||
                                   prev.data == 0x30 || prev.data == 0x38) &&
           prev.addr + 1 == e.addr;
}

std::string Hex(unsigned v, int w = 4) {
    char b[16];
    std::snprintf(b, sizeof b, "%0*x", w, v);
    return b;
}

// Runs one vector. With cpcPattern, /WAIT follows the CPC's grid and the same number of
// instructions runs (*instructions, counted by the plain run); everything but the
// T-state total must come out the same.
std::string RunVector(const Vector& v, bool cpcPattern, int* instructions) {
    Bench bench;
    bench.logEvents = true;
    bench.cpcPattern = cpcPattern;
    Z80& z = bench.z;
    // Bench memory is static and keeps the previous vector's writes, so all 64 KiB are refilled
    // before memIn goes on top.
    for (unsigned a = 0; a < 0x10000; a += 4) {
        Bench::Mem(u16(a)) = 0xde;
        Bench::Mem(u16(a + 1)) = 0xad;
        Bench::Mem(u16(a + 2)) = 0xbe;
        Bench::Mem(u16(a + 3)) = 0xef;
    }
    for (const Block& b : v.memIn)
        for (size_t k = 0; k < b.bytes.size(); ++k) Bench::Mem(u16(b.addr + k)) = b.bytes[k];
    static u8 image[65536];
    // The expected memory is the starting memory with memOut applied, so a stray write anywhere
    // shows as a difference.
    for (unsigned a = 0; a < 0x10000; ++a) image[a] = Bench::Mem(u16(a));
    for (const Block& b : v.memOut)
        for (size_t k = 0; k < b.bytes.size(); ++k) image[(b.addr + k) & 0xFFFF] = b.bytes[k];

    const Regs& r = v.in;
    z.AF.set(u16(r.af));
    // The core works on decoded flags: F must be unpacked after AF is set, and packed again by
    // EncodeF before AF is compared.
    z.DecodeF();
    z.BC.set(u16(r.bc));
    z.DE.set(u16(r.de));
    z.HL.set(u16(r.hl));
    z.AF_.set(u16(r.af_));
    z.BC_.set(u16(r.bc_));
    z.DE_.set(u16(r.de_));
    z.HL_.set(u16(r.hl_));
    z.IX.set(u16(r.ix));
    z.IY.set(u16(r.iy));
    z.SP = u16(r.sp);
    z.PC = u16(r.pc);
    z.WZ.set(u16(r.memptr));
    z.I = u8(r.i);
    z.R = u8(r.r);
    z.IFF1 = u8(r.iff1);
    z.IFF2 = u8(r.iff2);
    z.IM = u8(r.im);
    z.halted = u8(r.halted);
    z.tStates = 0;

    if (cpcPattern) {
        // Waits lengthen the instructions, so stopping at the T-state limit could end this run
        // earlier than the plain one.
        for (int k = 0; k < *instructions; ++k) bench.Step();
    } else {
        *instructions = 0;
        // Whole instructions run until the limit is reached or passed: with a limit of 1, a NOP
        // runs its 4 T-states and the loop ends.
        while (z.tStates < r.tstates) {
            bench.Step();
            ++*instructions;
        }
    }

    std::string err;
    auto check = [&](const char* what, unsigned got, unsigned want, int w = 4) {
        if (got != want) err += std::string(" ") + what + "=" + Hex(got, w) + " want " + Hex(want, w);
    };
    z.EncodeF();
    const Regs& o = v.out;
    check("AF", z.AF.get(), o.af);
    check("BC", z.BC.get(), o.bc);
    check("DE", z.DE.get(), o.de);
    check("HL", z.HL.get(), o.hl);
    check("AF'", z.AF_.get(), o.af_);
    check("BC'", z.BC_.get(), o.bc_);
    check("DE'", z.DE_.get(), o.de_);
    check("HL'", z.HL_.get(), o.hl_);
    check("IX", z.IX.get(), o.ix);
    check("IY", z.IY.get(), o.iy);
    check("SP", z.SP, o.sp);
    check("PC", z.PC, o.pc);
    check("MEMPTR", z.WZ.get(), o.memptr);
    check("I", z.I, o.i, 2);
    check("R", z.R, o.r, 2);
    check("IFF1", z.IFF1, o.iff1, 1);
    check("IFF2", z.IFF2, o.iff2, 1);
    check("IM", z.IM, o.im, 1);
    check("halted", z.halted, o.halted, 1);
    if (!cpcPattern && !kTimingExceptions.count(v.name)) check("T", z.tStates, o.tstates, 1);
    for (unsigned a = 0; a < 0x10000; ++a)
        if (Bench::Mem(u16(a)) != image[a]) {
            err += " mem[" + Hex(a) + "]=" + Hex(Bench::Mem(u16(a)), 2) + " want " + Hex(image[a], 2);
            break;
        }
    const std::vector<BusEvent>& ours = bench.events;
    // Drop our untaken-jump offset reads where the vectors have none.
    std::vector<BusEvent> filtered;
    size_t j = 0;
    for (size_t k = 0; k < ours.size(); ++k) {
        // A match is tried first, so the offset read of a taken jump, which the vector lists, is
        // kept. Other unmatched events stay in the list too and make the comparison fail.
        if (j < v.events.size() && ours[k] == v.events[j]) {
            filtered.push_back(ours[k]);
            ++j;
        } else if (!UntakenJumpRead(ours[k], ours, k)) {
            filtered.push_back(ours[k]);
        }
    }
    // The sizes go first, because std::equal reads as many expected events as there are filtered
    // ones.
    if (filtered.size() != v.events.size() || !std::equal(filtered.begin(), filtered.end(), v.events.begin())) {
        err += " bus events differ:";
        size_t n = std::max(filtered.size(), v.events.size());
        for (size_t k = 0; k < n; ++k) {
            bool same = k < filtered.size() && k < v.events.size() && filtered[k] == v.events[k];
            if (same) continue;
            // Indexed by the value of Ev, so the order must follow that enumeration.
            static const char* names[] = {"MR", "MW", "PR", "PW"};
            err += " #" + std::to_string(k);
            if (k < filtered.size())
                err += std::string(" got ") + names[int(filtered[k].kind)] + " " + Hex(filtered[k].addr) + " " +
                       Hex(filtered[k].data, 2);
            if (k < v.events.size())
                err += std::string(" want ") + names[int(v.events[k].kind)] + " " + Hex(v.events[k].addr) + " " +
                       Hex(v.events[k].data, 2);
            break;
        }
    }
    return err;
}

TEST(Z80Vectors, EveryVectorMatchesSilicon) {
    std::vector<Vector> vs;
    if (!LoadVectors(vs) || vs.empty()) GTEST_SKIP() << "Z80 test vectors not found in " << Dir();
    EXPECT_EQ(vs.size(), 1356u);
    int failed = 0;
    size_t events = 0;
    for (const Vector& v : vs) {
        events += v.events.size();
        int instructions = 0;
        std::string err = RunVector(v, false, &instructions);
        if (!err.empty()) {
            ++failed;
            ADD_FAILURE() << v.name << ":" << err;
            // The CPC run depends on the plain run's instruction count, so it is left out after a
            // failure, and a vector counts as failed once at most.
            continue;
        }
        err = RunVector(v, true, &instructions);
        if (!err.empty()) {
            ++failed;
            ADD_FAILURE() << v.name << " with CPC wait states:" << err;
        }
    }
    EXPECT_EQ(failed, 0);
    // Guards against a parser that silently drops event lines.
    EXPECT_GT(events, 4000u);
}

}  // namespace
