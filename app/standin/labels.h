#pragma once
// The disassembler's label table until the disassembler lands.
#include <map>
#include <string>

inline std::map<int, std::string>& FirmwareLabelTable() {
    static std::map<int, std::string> table;
    return table;
}
inline void addLabel(const std::string& name, int address) { FirmwareLabelTable()[address & 0xFFFF] = name; }
