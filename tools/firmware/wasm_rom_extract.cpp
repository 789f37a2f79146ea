// Rebuilds a WebAssembly module's initial linear memory from its data section and
// writes 16 KiB slices of it to files. Usage:
//   wasm-rom-extract MODULE.wasm OFFSET:FILE [OFFSET:FILE ...]
// Offsets are linear-memory addresses (decimal or 0x-hex). Only active segments of
// memory 0 with an i32.const offset are placed; bytes no segment writes are zero.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Each output file has exactly this length, however little of the slice the module fills.
constexpr size_t kSlice = 16384;
constexpr uint64_t kMaxMemory = 1ull << 32;

// A cursor over bytes pos to end of b, which it only refers to, so b must outlive it. The first
// failed read clears ok and nothing sets it again, so a caller may do several reads and test ok
// once afterwards.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t pos;
    size_t end;
    bool ok = true;

    uint8_t byte() {
        if (pos >= end) { ok = false; return 0; }
        return b[pos++];
    }
    // Unsigned LEB128: seven bits per byte, lowest group first, with the top bit set while more
    // follow. 80 80 01 gives 1 << 14 = 16384. More than ten bytes, or running out of input, clears
    // ok and yields 0.
    uint64_t uleb() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t c = byte();
            if (!ok) return 0;
            v |= uint64_t(c & 0x7F) << shift;
            if (!(c & 0x80)) return v;
        }
        ok = false;
        return 0;
    }
    int64_t sleb() {
        int64_t v = 0;
        int shift = 0;
        uint8_t c;
        do {
            c = byte();
            if (!ok || shift >= 64) { ok = false; return 0; }
            v |= int64_t(c & 0x7F) << shift;
            shift += 7;
        } while (c & 0x80);
        // Sign extension: bit 6 of the last byte is the sign. A single 7F gives v = 127 and shift
        // = 7, and or-ing in -128 makes it -1.
        if (shift < 64 && (c & 0x40)) v |= -(int64_t(1) << shift);
        return v;
    }
};

int fail(const std::string& what) {
    std::fprintf(stderr, "wasm-rom-extract: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: wasm-rom-extract MODULE.wasm OFFSET:FILE...");
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return fail(std::string("cannot open ") + argv[1]);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8 || bytes[0] != 0 || bytes[1] != 'a' || bytes[2] != 's' || bytes[3] != 'm')
        return fail("not a WebAssembly module");

    std::vector<uint8_t> memory;
    bool sawData = false;
    Reader r{bytes, 8, bytes.size()};
    while (r.ok && r.pos < bytes.size()) {
        uint8_t id = r.byte();
        uint64_t size = r.uleb();
        // Comparing with the bytes left, rather than adding size to pos, keeps a huge size from
        // wrapping round. The same form guards the segment lengths below.
        if (!r.ok || size > bytes.size() - r.pos) return fail("truncated section");
        size_t sectionEnd = r.pos + size_t(size);
        if (id == 11) {
            sawData = true;
            Reader s{bytes, r.pos, sectionEnd};
            uint64_t count = s.uleb();
            for (uint64_t i = 0; i < count && s.ok; ++i) {
                uint64_t flags = s.uleb();
                if (flags == 1) {  // passive segment: not placed in memory
                    uint64_t len = s.uleb();
                    if (len > sectionEnd - s.pos) return fail("truncated passive segment");
                    s.pos += size_t(len);
                    continue;
                }
                // Flags 2 carries an explicit memory index before the offset, flags 0 implies
                // memory 0. The index is read only for flags 2, or the offset expression would be
                // parsed one field off.
                if (flags == 2 && s.uleb() != 0) return fail("segment for another memory");
                if (flags > 2) return fail("unknown segment flags");
                if (s.byte() != 0x41) return fail("segment offset is not i32.const");
                int64_t offset = s.sleb();
                if (s.byte() != 0x0B) return fail("segment offset expression not ended");
                uint64_t len = s.uleb();
                if (!s.ok || len > sectionEnd - s.pos) return fail("truncated data segment");
                // i32.const is signed, so addresses from 2 GiB up decode as negative. The cast
                // brings them back: -65536 becomes 0xFFFF0000.
                uint64_t start = uint64_t(uint32_t(offset));
                if (start + len > kMaxMemory) return fail("segment outside 4 GiB");
                // Memory grows only to the highest segment end so far, and the gaps are zero.
                // Segments are copied in file order, so a later one overwrites an earlier one
                // where they overlap.
                if (memory.size() < start + len) memory.resize(size_t(start + len), 0);
                std::copy(bytes.begin() + long(s.pos), bytes.begin() + long(s.pos + len), memory.begin() + long(start));
                s.pos += size_t(len);
            }
            if (!s.ok) return fail("malformed data section");
        }
        // Continues at the declared end, which skips the sections that are not read here.
        r.pos = sectionEnd;
    }
    if (!sawData) return fail("module has no data section");

    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // The first colon splits the argument, so the file name may itself contain colons.
        size_t colon = arg.find(':');
        if (colon == std::string::npos) return fail("bad slice " + arg);
        uint64_t offset = std::strtoull(arg.substr(0, colon).c_str(), nullptr, 0);
        std::vector<uint8_t> slice(kSlice, 0);
        // Bytes beyond the rebuilt memory stay zero, so a slice that starts past its end is
        // written as 16 KiB of zeros.
        for (size_t k = 0; k < kSlice; ++k)
            if (offset + k < memory.size()) slice[k] = memory[size_t(offset + k)];
        std::ofstream out(arg.substr(colon + 1), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(slice.data()), std::streamsize(slice.size()));
        if (!out) return fail("cannot write " + arg.substr(colon + 1));
    }
    return 0;
}
