// Runs the machine without a window, as fast as it goes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cartridge.h"
#include "cpc.h"
#include "headless.h"
#include "safe_file.h"
#include "tick.h"

namespace {

// Holds one run's settings. The option table's apply functions fill it during Parse, and main then
// copies the model, expansion, CRTC type and data folder into globals before CPC::Init. The
// initial values here are what a run without arguments uses, so the defaults quoted in the help
// texts have to be changed along with them.
struct Options {
    std::string dataDir = VELMORA_DEFAULT_DATA_DIR;
    int model = CPC6128;
    bool expansion = false;
    int crtcType = 0;
    int frames = 150;
    // Kept apart from text so that an empty --type still counts as typing: TypeText is called with
    // an empty string and the settle frames run.
    bool typing = false;
    std::string text;
    std::string screenshot;
    bool screenText = false;
    bool speed = false;
    // Frames run after successful typing; without --type this number is not used.
    int settle = 25;
    // Index 0 is drive A and index 1 is drive B, the same numbers InsertMedia passes as the unit.
    std::string disc[2];
    std::string cartridge;
    std::string tape;
};

struct Option {
    const char* name;
    const char* argument;  // null: a flag
    const char* help;
    // Gets an empty value for a flag. On false it must have set the error string, because main
    // prints that string as the reason.
    std::function<bool(Options&, const std::string&, std::string*)> apply;
};

// Accepts a decimal number only if the whole string is used up and lo <= v <= hi. With 0 to 4, "3"
// gives 3, while "3x" stops at the x and "5" is out of range. On false, *out keeps its old value.
bool ParseInt(const std::string& s, int lo, int hi, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end || errno || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// Turns backslash-n into a newline and a double backslash into a single one. A backslash before
// another character, or at the very end, stays as it is. The extra ++i skips the second character
// of a pair, so two backslashes followed by n become one backslash and a plain n, not a newline.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[i + 1];
            if (n == 'n') { out += '\n'; ++i; continue; }
            if (n == '\\') { out += '\\'; ++i; continue; }
        }
        out += s[i];
    }
    return out;
}

bool MediaFile(const std::string& v, const char* option, std::string* out, std::string* e) {
    // The comma expression stores the message first and then returns false; the option table uses
    // the same form.
    if (v.empty()) return *e = std::string(option) + " needs a file name", false;
    *out = v;
    return true;
}

// Puts the media given on the command line into the machine; false with the reason.
bool InsertMedia(const Options& o, std::string* error) {
    // Stops at the first medium that fails, so error names that one and the later ones are not
    // tried.
    for (int unit = 0; unit < 2; ++unit)
        if (!o.disc[unit].empty() && !CPC::fdc.InsertDisc(unit, o.disc[unit].c_str(), error)) return false;
    if (!o.cartridge.empty() && !CPC::LoadCartridgeFile(o.cartridge.c_str(), error)) return false;
    if (!o.tape.empty() && !CPC::tape.Load(o.tape, error)) return false;
    return true;
}

// Writes modified discs and the cartridge back to their files.
bool WriteBack(const Options& o, std::string* error) {
    bool ok = CPC::fdc.SaveDirtyDiscs(error);
    // A separate string, so that a failing cartridge does not overwrite the message of a failed
    // disc save. Both saves are attempted either way, and the first failure is the one reported.
    std::string cartError;
    if (!o.cartridge.empty() && !CPC::SaveCartridgeIfDirty(o.cartridge.c_str(), &cartError)) {
        if (ok) *error = cartError;
        ok = false;
    }
    return ok;
}

// The single table behind both Parse and Usage, so one new entry makes an option work and appear
// in the help. It is built on the first call and lives until the program ends, which keeps Parse's
// pointers into it valid.
const std::vector<Option>& AllOptions() {
    static const std::vector<Option> options = {
        {"--model", "464|664|6128", "the machine (default 6128)",
         [](Options& o, const std::string& v, std::string* e) {
             if (v == "464") o.model = CPC464;
             else if (v == "664") o.model = CPC664;
             else if (v == "6128") o.model = CPC6128;
             else return *e = "--model takes 464, 664 or 6128, not \"" + v + "\"", false;
             return true;
         }},
        {"--512k", nullptr, "fit the 512k RAM expansion",
         [](Options& o, const std::string&, std::string*) { return o.expansion = true; }},
        {"--crtc", "N", "CRTC type 0 to 4 (default 0)",
         [](Options& o, const std::string& v, std::string* e) {
             if (ParseInt(v, 0, 4, &o.crtcType)) return true;
             return *e = "--crtc takes a type from 0 to 4, not \"" + v + "\"", false;
         }},
        {"--frames", "N", "frames to run before typing (default 150, 3 seconds)",
         [](Options& o, const std::string& v, std::string* e) {
             if (ParseInt(v, 0, 1000000, &o.frames)) return true;
             return *e = "--frames takes a number of frames from 0 to 1000000, not \"" + v + "\"", false;
         }},
        {"--type", "TEXT", "type TEXT after the boot (\\n is Return)",
         [](Options& o, const std::string& v, std::string*) {
             o.typing = true;
             // Appends, so repeated --type options join up: "A" then "B" types "AB". For the other
             // options with a value, the last one given wins.
             o.text += Unescape(v);
             return true;
         }},
        {"--screenshot", "FILE.png", "write the 768x544 picture as PNG",
         [](Options& o, const std::string& v, std::string* e) {
             if (v.empty()) return *e = "--screenshot needs a file name", false;
             o.screenshot = v;
             return true;
         }},
        {"--screen-text", nullptr, "print the text on the screen",
         [](Options& o, const std::string&, std::string*) { return o.screenText = true; }},
        {"--speed", nullptr, "print emulated seconds per wall second",
         [](Options& o, const std::string&, std::string*) { return o.speed = true; }},
        {"--wait", "N", "frames to run after the typing (default 25)",
         [](Options& o, const std::string& v, std::string* e) {
             if (ParseInt(v, 0, 1000000, &o.settle)) return true;
             return *e = "--wait takes a number of frames from 0 to 1000000, not \"" + v + "\"", false;
         }},
        {"--disc-a", "FILE", "insert the disc image FILE into drive A",
         [](Options& o, const std::string& v, std::string* e) { return MediaFile(v, "--disc-a", &o.disc[0], e); }},
        {"--disc-b", "FILE", "insert the disc image FILE into drive B",
         [](Options& o, const std::string& v, std::string* e) { return MediaFile(v, "--disc-b", &o.disc[1], e); }},
        {"--cartridge", "FILE", "insert the cartridge FILE (.cpr or raw)",
         [](Options& o, const std::string& v, std::string* e) { return MediaFile(v, "--cartridge", &o.cartridge, e); }},
        {"--tape", "FILE", "load the tape FILE (.cdt or .wav)",
         [](Options& o, const std::string& v, std::string* e) { return MediaFile(v, "--tape", &o.tape, e); }},
        {"--data-dir", "DIR", "data folder with the firmware under ROM/",
         [](Options& o, const std::string& v, std::string* e) {
             if (v.empty()) return *e = "--data-dir needs a folder", false;
             o.dataDir = v;
             return true;
         }},
    };
    return options;
}

void Usage(std::FILE* to) {
    std::fprintf(to, "usage: velmora-headless [options]\n");
    for (const Option& o : AllOptions()) {
        std::string left = std::string(o.name) + (o.argument ? std::string(" ") + o.argument : "");
        std::fprintf(to, "  %-26s %s\n", left.c_str(), o.help);
    }
}

// Takes values as "--wait 5" or "--wait=5". It stops at the first bad argument, and by then the
// options before it have already been applied to o.
bool Parse(int argc, char** argv, Options& o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool inlineValue = false;
        // Splits at the first equals sign only, so "--type=A=B" has the value "A=B".
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        const Option* found = nullptr;
        for (const Option& opt : AllOptions())
            if (arg == opt.name) found = &opt;
        if (!found) return *error = "unknown option \"" + arg + "\"", false;
        if (found->argument && !inlineValue) {
            if (i + 1 >= argc) return *error = arg + " needs " + found->argument, false;
            // Takes the next argument whatever it looks like, and ++i keeps the loop from reading
            // it again as an option.
            value = argv[++i];
        } else if (!found->argument && inlineValue) {
            return *error = arg + " takes no value", false;
        }
        if (!found->apply(o, value, error)) return false;
    }
    return true;
}

}  // namespace

// Exit status: 0 for success, 1 for a bad command line or failed typing, 2 for incomplete
// firmware, 3 for an unwritten screenshot, 4 for media that could not be inserted or written back.
int main(int argc, char** argv) {
    IgnoreFileSizeSignal();
    // Looked for before Parse, so the help appears even when other arguments are wrong.
    for (int i = 1; i < argc; ++i)
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            Usage(stdout);
            return 0;
        }
    Options o;
    std::string error;
    if (!Parse(argc, argv, o, &error)) {
        std::fprintf(stderr, "velmora-headless: %s\n", error.c_str());
        Usage(stderr);
        return 1;
    }

    // CPC::Init takes no arguments, so the choices reach the machine through these globals and
    // must be in place before the call.
    dataDir = o.dataDir;
    CPC::cpcType = o.model;
    CPC::has512kExpansion = o.expansion;
    CPC::crtc.type = u8(o.crtcType);
    if (!CPC::Init()) {
        std::fprintf(stderr, "velmora-headless: the firmware of the CPC%s is incomplete in %s/ROM:\n",
                     o.model == CPC464 ? "464" : o.model == CPC664 ? "664" : "6128", o.dataDir.c_str());
        for (const auto& e : CPC::initErrors) std::fprintf(stderr, "  %s\n", e.c_str());
        CPC::Finalize();
        return 2;
    }
    if (!InsertMedia(o, &error)) {
        std::fprintf(stderr, "velmora-headless: %s\n", error.c_str());
        CPC::Finalize();
        return 4;
    }
    CPC::Reset();

    auto start = std::chrono::steady_clock::now();
    u64 tStates = 0;
    u32 lastT = CPC::z80.tStates;
    auto account = [&] {
        // The unsigned 32-bit difference stays right when the counter wraps: from 4294967290 to 10
        // it gives 16. At 4 MHz a wrap comes after about 1074 emulated seconds, which a large
        // --frames can exceed, so the total is 64 bits wide and is updated after each frame.
        tStates += u32(CPC::z80.tStates - lastT);
        lastT = CPC::z80.tStates;
    };
    for (int i = 0; i < o.frames; ++i) {
        CPC::RunFrame(nullptr);
        account();
    }
    int status = 0;
    if (o.typing) {
        if (!Headless::TypeText(o.text, &error)) {
            std::fprintf(stderr, "velmora-headless: %s\n", error.c_str());
            // Failed typing skips the settle frames and all output below, but the media are still
            // written back.
            status = 1;
        } else {
            for (int i = 0; i < o.settle; ++i) {
                CPC::RunFrame(nullptr);
                account();
            }
        }
    }
    // Picks up T-states spent in TypeText when no settle frame followed to count them.
    account();
    // Measured before the output, so PNG encoding and file writing do not lower the reported
    // speed.
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (status == 0 && o.screenText) std::fputs(Headless::ScreenText().c_str(), stdout);
    if (status == 0 && !o.screenshot.empty()) {
        auto png = Headless::EncodePNG(Headless::kShotWidth, Headless::kShotHeight, Headless::Screenshot());
        if (!Headless::WriteFile(o.screenshot, png, &error)) {
            std::fprintf(stderr, "velmora-headless: %s\n", error.c_str());
            status = 3;
        }
    }
    if (status == 0 && o.speed) {
        // The Z80 runs at 4 MHz: 12,000,000 T-states are 3 emulated seconds, and done in 0.1 s of
        // wall time they print as 30.00.
        double emulated = double(tStates) / 4e6;
        std::printf("speed: %.2f emulated seconds per wall second (%.2f s in %.3f s)\n",
                    wall > 0 ? emulated / wall : 0.0, emulated, wall);
    }
    // Runs whatever the status is, so changes to discs and cartridge are not dropped because
    // typing or the screenshot failed.
    if (!WriteBack(o, &error)) {
        std::fprintf(stderr, "velmora-headless: %s\n", error.c_str());
        // An earlier failure keeps its own exit status; the write-back message is printed in both
        // cases.
        if (status == 0) status = 4;
    }
    CPC::Finalize();
    return status;
}
