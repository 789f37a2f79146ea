/*
 * Encodes one Z80 statement at a time: operands are parsed into tagged Operand values first, then
 * the mnemonic and the operand kinds together select the opcode bytes. parseInstruction drives
 * this, matching the operand-less table, encoding jumps, I/O and some others itself, and passing
 * loads, stack, INC/DEC, ALU and CB-prefixed work to the enc helpers. Parsing advances the shared
 * token index, and all output goes through emitByte and emitWord in instruction order. Range
 * checks on displacements and 8-bit loads wait for pass 2, because symbols may still be unresolved
 * in pass 1; the bytes are emitted in both passes.
 */
#include <QHash>

#include "asm_core.h"

namespace vasm {
namespace {

using Op = Core::Operand;

// A register or condition name counts as such only when one of these tokens follows it. In "c+1"
// the plus sign sends the name to the expression parser as a symbol instead.
bool operandEnd(Tk t) {
    return t == Tk::End || t == Tk::Newline || t == Tk::Comma || t == Tk::Colon || t == Tk::RParen;
}

int reg8Code(const QString& n) {
    static const QHash<QString, int> map = {
        {"b", 0}, {"c", 1}, {"d", 2}, {"e", 3}, {"h", 4}, {"l", 5}, {"a", 7}, {"i", -1}, {"r", -2},
        {"ixh", 100}, {"xh", 100}, {"hx", 100}, {"ixl", 101}, {"xl", 101}, {"lx", 101},
        {"iyh", 102}, {"yh", 102}, {"hy", 102}, {"iyl", 103}, {"yl", 103}, {"ly", 103},
    };
    return map.value(n, -100);
}

// The value is the three-bit condition field that callers shift into bits 3 to 5 with 8 * cc. The
// entry for "c" is shadowed in parseOperand, where the register lookup comes first.
int condCode(const QString& n) {
    static const QHash<QString, int> map = {{"nz", 0}, {"z", 1}, {"nc", 2}, {"c", 3},
                                            {"po", 4}, {"pe", 5}, {"p", 6}, {"m", 7}};
    return map.value(n, -1);
}

bool isReg8(const Op& o, int r) { return o.kind == OperandKind::Reg8 && o.reg8 == r; }
bool isReg16(const Op& o, int r) { return o.kind == OperandKind::Reg16 && o.reg16 == r; }
// Index halves start at 100, so their raw code must not be added to an opcode; reg8WithPrefix
// translates it first.
bool isIndexHalf(const Op& o) { return o.kind == OperandKind::Reg8 && o.reg8 >= 100; }
bool isIorR(const Op& o) { return o.kind == OperandKind::Reg8 && o.reg8 < 0; }
bool isPlainReg8(const Op& o) { return o.kind == OperandKind::Reg8 && o.reg8 >= 0 && o.reg8 <= 7; }
// Matches the memory operand (HL), not the register pair HL, which has kind Reg16.
bool isHL(const Op& o) { return o.kind == OperandKind::RegIndirect && o.reg16 == 2; }
bool isIndexed(const Op& o) { return o.kind == OperandKind::IndexedIX || o.kind == OperandKind::IndexedIY; }
// A jump or call target may be written with or without parentheses; both kinds carry the address
// in value.
bool isAddress(const Op& o) { return o.kind == OperandKind::Immediate || o.kind == OperandKind::Indirect; }
// Call it for indexed operands only, since every kind other than IndexedIX yields the IY prefix.
int indexPrefix(const Op& o) { return o.kind == OperandKind::IndexedIX ? 0xDD : 0xFD; }
// Expects pair code 6 or 7; any other code would also give 0xFD.
int pairPrefix(int reg16) { return reg16 == 6 ? 0xDD : 0xFD; }

// A condition operand, with register C read as condition C; -1 otherwise.
int conditionOf(const Op& o) {
    if (o.kind == OperandKind::Condition) return o.cond;
    // "jr c,x" arrives with C parsed as register 1 and must become condition 3, which gives opcode
    // 0x20 + 8 * 3 = 0x38.
    if (isReg8(o, 1)) return 3;
    return -1;
}

// One row of the operand-less table. The second byte needs a negative marker because 0 is itself a
// possible byte value.
struct Fixed {
    const char* name;
    int b0;
    int b1; // -1: one byte
};

} // namespace

// Splits a register operand into an optional prefix byte and a three-bit code. For plain registers
// prefix is left untouched, so callers must set it to 0 beforehand. I, R and non-register operands
// return false with both outputs unchanged.
bool reg8WithPrefix(const Core::Operand& operand, int& prefix, int& code) {
    if (operand.kind != OperandKind::Reg8) return false;
    const int r = operand.reg8;
    if (r >= 0 && r <= 7) {
        code = r;
        return true;
    }
    if (r >= 100 && r <= 103) {
        // Under a prefix the codes of H and L select the index halves: IXL is 101, so it yields
        // prefix 0xDD and code 5.
        prefix = r <= 101 ? 0xDD : 0xFD;
        code = (r & 1) ? 5 : 4;
        return true;
    }
    return false;
}

// Codes 0 to 3 match the pair field of the opcodes. 4, 6 and 7 are internal tags that need a
// special case before they reach an opcode, and 5 is reserved for AF', which parseOperand
// recognises by itself.
int Core::reg16Code(const QString& name) {
    static const QHash<QString, int> map = {{"bc", 0}, {"de", 1}, {"hl", 2}, {"sp", 3},
                                            {"af", 4}, {"ix", 6}, {"iy", 7}};
    return map.value(name, -1);
}

// Reads one operand and leaves index on the token after it. A leading parenthesis always selects
// the memory or port forms, so "(5)" is the address 5 and "5" the constant. Register and condition
// names are tried before the general expression.
Core::Operand Core::parseOperand() {
    Operand op;
    const Token first = cur();
    op.line = first.line;
    if (first.type == Tk::LParen) {
        const Token& n = peek(1);
        // The register forms are recognised by looking ahead; index moves only once a form has
        // matched, so anything else can still be parsed as an address expression from the start.
        if (n.type == Tk::Ident) {
            const Tk after = peek(2).type;
            const int rr = reg16Code(n.text);
            // Limiting the code to 3 keeps AF out; (IX) and (IY) are handled further down because
            // they may carry a displacement.
            if ((rr >= 0 && rr <= 3) && after == Tk::RParen) {
                op.kind = OperandKind::RegIndirect;
                op.reg16 = rr;
                index += 3;
                return op;
            }
            // "(c)" is the I/O port form, so a symbol of that name cannot be used alone as an
            // address in parentheses.
            if (n.text == QLatin1String("c") && after == Tk::RParen) {
                op.kind = OperandKind::PortC;
                index += 3;
                return op;
            }
            if (rr == 6 || rr == 7) {
                if (after == Tk::RParen) {
                    op.kind = rr == 6 ? OperandKind::IndexedIX : OperandKind::IndexedIY;
                    index += 3;
                    return op;
                }
                if (after == Tk::Plus || after == Tk::Minus) {
                    op.kind = rr == 6 ? OperandKind::IndexedIX : OperandKind::IndexedIY;
                    // Skips the parenthesis, the register and the sign; the sign is remembered in
                    // after and applied to the value below.
                    index += 3;
                    const ExprValue e = parseLogicOr();
                    // Subtracting in unsigned arithmetic wraps, so negating the most negative
                    // value does not overflow.
                    op.disp = after == Tk::Minus ? qint64(0 - quint64(e.value)) : e.value;
                    op.hasDisp = true;
                    op.known = e.known;
                    if (cur().type == Tk::RParen) ++index;
                    else errorAt(cur(), QStringLiteral("Expected ')'"));
                    return op;
                }
            }
        }
        // What remains is an address expression; index steps over the parenthesis so that the
        // expression parser does not see it as grouping.
        ++index;
        const ExprValue e = parseLogicOr();
        op.kind = OperandKind::Indirect;
        op.value = e.value;
        op.known = e.known;
        if (cur().type == Tk::RParen) ++index;
        else errorAt(cur(), QStringLiteral("Expected ')'"));
        return op;
    }
    if (first.type == Tk::String) {
        ++index;
        // A one-character string is a number: "A" becomes 65, so "ld a,"A"" encodes as 3E 41.
        // Empty and longer strings keep the kind String, which no instruction here accepts.
        if (first.text.size() == 1) {
            op.kind = OperandKind::Immediate;
            op.value = first.text[0].unicode();
        } else {
            op.kind = OperandKind::String;
            op.text = first.text;
        }
        return op;
    }
    if (first.type == Tk::Ident) {
        const Tk after = peek(1).type;
        // AF' arrives as two tokens, hence the step of 2. Code 5 is accepted by EX alone; the
        // other encoders refuse it.
        if (first.text == QLatin1String("af") && after == Tk::Apostrophe) {
            op.kind = OperandKind::Reg16;
            op.reg16 = 5;
            index += 2;
            return op;
        }
        if (operandEnd(after)) {
            const int rr = reg16Code(first.text);
            if (rr >= 0) {
                op.kind = OperandKind::Reg16;
                op.reg16 = rr;
                ++index;
                return op;
            }
            const int r = reg8Code(first.text);
            if (r != -100) {
                op.kind = OperandKind::Reg8;
                op.reg8 = r;
                ++index;
                return op;
            }
            const int cc = condCode(first.text);
            if (cc >= 0) {
                op.kind = OperandKind::Condition;
                op.cond = cc;
                ++index;
                return op;
            }
        }
    }
    // Names that are no registers end up here as symbols; if one is unresolved, known turns false
    // and the value is a placeholder.
    const ExprValue e = parseLogicOr();
    op.kind = OperandKind::Immediate;
    op.value = e.value;
    op.known = e.known;
    return op;
}

// Accepts the signed byte range, so 127 passes and 128 is reported. Pass 1 stays quiet because a
// displacement may depend on a symbol defined later. The caller goes on to emit the bytes even
// after the error.
void Core::checkDisp(const Operand& op, const Token& at) {
    if (pass == 2 && (op.disp < -128 || op.disp > 127)) errorAt(at, QStringLiteral("Displacement out of range"));
}

// The displacement comes straight after the opcode, so a caller with an immediate emits that byte
// afterwards. Callers run checkDisp first.
void Core::emitIndexed(int prefix, int opcode, const Operand& op) {
    emitByte(prefix);
    emitByte(opcode);
    emitByte(int(op.disp));
}

// Expects index just behind the mnemonic. All operands are consumed before the mnemonic is
// examined, so an unknown mnemonic or a wrong operand count still moves past them. The mnemonic is
// compared exactly, in lower case.
void Core::parseInstruction(const QString& mnemonic) {
    // Diagnostics point at the mnemonic itself, which is on the statement's line in its file.
    const Token at = index > 0 ? peek(-1) : cur();
    QList<Operand> ops;
    if (!atStatementEnd()) {
        ops.append(parseOperand());
        while (cur().type == Tk::Comma) {
            ++index;
            ops.append(parseOperand());
        }
    }
    // The instructions without operands, searched in this order.
    static const Fixed table[] = {
    {"nop", 0x00, -1},  {"halt", 0x76, -1}, {"di", 0xF3, -1},   {"ei", 0xFB, -1},   {"rlca", 0x07, -1},
    {"rrca", 0x0F, -1}, {"rla", 0x17, -1},  {"rra", 0x1F, -1},  {"daa", 0x27, -1},  {"cpl", 0x2F, -1},
    {"scf", 0x37, -1},  {"ccf", 0x3F, -1},  {"exx", 0xD9, -1},  {"neg", 0xED, 0x44}, {"reti", 0xED, 0x4D},
    {"retn", 0xED, 0x45}, {"rld", 0xED, 0x6F}, {"rrd", 0xED, 0x67}, {"ldi", 0xED, 0xA0}, {"ldir", 0xED, 0xB0},
    {"ldd", 0xED, 0xA8}, {"lddr", 0xED, 0xB8}, {"cpi", 0xED, 0xA1}, {"cpir", 0xED, 0xB1}, {"cpd", 0xED, 0xA9},
    {"cpdr", 0xED, 0xB9}, {"ini", 0xED, 0xA2}, {"inir", 0xED, 0xB2}, {"ind", 0xED, 0xAA}, {"indr", 0xED, 0xBA},
    {"outi", 0xED, 0xA3}, {"otir", 0xED, 0xB3}, {"outd", 0xED, 0xAB}, {"otdr", 0xED, 0xBB},
};
    // A match ends the function either way, so the code below deals only with mnemonics that are
    // not in the table.
    for (const Fixed& f : table) {
        if (mnemonic != QLatin1String(f.name)) continue;
        if (!ops.isEmpty()) {
            errorAt(at, QStringLiteral("%1 takes no operands").arg(mnemonic.toUpper()));
            return;
        }
        emitByte(f.b0);
        if (f.b1 >= 0) emitByte(f.b1);
        return;
    }
    const int n = int(ops.size());
    // Gives no value back, which lets a check report and leave in a single return statement.
    auto err = [&](const char* text) { errorAt(at, QString::fromLatin1(text)); };

    if (mnemonic == QLatin1String("ld")) return encLD(ops, at);
    if (mnemonic == QLatin1String("push")) return encPUSHPOP(ops, at, true);
    if (mnemonic == QLatin1String("pop")) return encPUSHPOP(ops, at, false);

    if (mnemonic == QLatin1String("jp")) {
        if (n == 1) {
            const Op& t = ops[0];
            if (isAddress(t)) {
                emitByte(0xC3);
                emitWord(int(t.value));
            } else if (isHL(t)) {
                emitByte(0xE9);
            } else if (isIndexed(t) && t.disp == 0) {
                emitByte(indexPrefix(t));
                emitByte(0xE9);
            } else {
                err("Invalid JP operand"); // (IX+d) with d != 0 would jump to IX, not IX+d
            }
            return;
        }
        // cc stays -1 unless there are exactly two operands, which also guards the access to
        // ops[1] on the next line.
        const int cc = n == 2 ? conditionOf(ops[0]) : -1;
        if (cc < 0 || !isAddress(ops[1])) return err("Invalid JP operands");
        // The condition sits in bits 3 to 5: PO is 4, so JP PO is 0xC2 + 32 = 0xE2.
        emitByte(0xC2 + 8 * cc);
        emitWord(int(ops[1].value));
        return;
    }
    if (mnemonic == QLatin1String("jr") || mnemonic == QLatin1String("djnz")) {
        const bool djnz = mnemonic == QLatin1String("djnz");
        int opcode = 0;
        const Op* target = nullptr;
        if (djnz) {
            if (n != 1 || ops[0].kind != OperandKind::Immediate) return err("DJNZ requires an address");
            opcode = 0x10;
            target = &ops[0];
        } else if (n == 1) {
            if (ops[0].kind != OperandKind::Immediate) return err("JR requires an address");
            opcode = 0x18;
            target = &ops[0];
        } else if (n == 2) {
            const int cc = conditionOf(ops[0]);
            if (cc < 0) return err("Invalid JR operands");
            // The relative jump has opcodes for the first four conditions only; PO to M would run
            // into unrelated opcodes from 0x40 up.
            if (cc > 3) return err("JR only supports NZ/Z/NC/C");
            if (ops[1].kind != OperandKind::Immediate) return err("JR requires an address");
            opcode = 0x20 + 8 * cc;
            target = &ops[1];
        } else {
            return err("Invalid JR operands");
        }
        // The CPU counts from the following instruction, two bytes on and wrapped to 16 bits. A
        // jump at 0x8000 to itself gives 0x8000 - 0x8002 = -2, emitted as 0xFE. This must be
        // computed before the first byte is emitted, while pc is still the instruction's own
        // address.
        const qint64 disp = qint64(quint64(target->value) - quint64((pc + 2) & 0xFFFF));
        // In pass 1 a forward label may still read as 0, so the distance means nothing yet.
        if (pass == 2 && (disp < -128 || disp > 127))
            errorAt(at, QStringLiteral("%1 out of range (displacement %2)").arg(djnz ? "DJNZ" : "JR").arg(disp));
        emitByte(opcode);
        emitByte(int(disp & 0xFF));
        return;
    }
    if (mnemonic == QLatin1String("call")) {
        if (n == 1 && isAddress(ops[0])) {
            emitByte(0xCD);
            emitWord(int(ops[0].value));
            return;
        }
        // Works like the JP test above: fewer or more than two operands leave cc at -1 and ops[1]
        // unread.
        const int cc = n == 2 ? conditionOf(ops[0]) : -1;
        if (cc < 0 || !isAddress(ops[1])) return err("Invalid CALL operands");
        // CALL NC, with condition 2, becomes 0xC4 + 16 = 0xD4.
        emitByte(0xC4 + 8 * cc);
        emitWord(int(ops[1].value));
        return;
    }
    if (mnemonic == QLatin1String("ret")) {
        if (n == 0) return emitByte(0xC9);
        const int cc = n == 1 ? conditionOf(ops[0]) : -1;
        if (cc < 0) return err("Invalid RET operands");
        // RET Z, with condition 1, becomes 0xC0 + 8 = 0xC8.
        emitByte(0xC0 + 8 * cc);
        return;
    }
    if (mnemonic == QLatin1String("rst")) {
        if (n != 1 || ops[0].kind != OperandKind::Immediate) return err("RST requires a constant");
        const qint64 t = ops[0].value;
        // Checked in both passes; a symbol unresolved in pass 1 reads as 0, which is a valid
        // target and causes no early error.
        if (t < 0 || t > 56 || t % 8 != 0) return err("RST target must be 0/8/16/24/32/40/48/56");
        // A multiple of 8 up to 56 already occupies bits 3 to 5, so it is added unshifted: RST 56
        // is 0xC7 + 0x38 = 0xFF.
        emitByte(0xC7 + int(t));
        return;
    }
    if (mnemonic == QLatin1String("inc")) return encINCDEC(ops, at, true);
    if (mnemonic == QLatin1String("dec")) return encINCDEC(ops, at, false);

    // The position in this list is the operation field of the opcode and is passed on to encALU,
    // so the order must not change.
    static const char* const alu[8] = {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"};
    for (int k = 0; k < 8; ++k) {
        if (mnemonic != QLatin1String(alu[k])) continue;
        // ADD, ADC and SBC have 16-bit forms. Any other mnemonic with a pair as first operand
        // falls through to encALU, which rejects it because the first of two operands must be A.
        if ((k == 0 || k == 1 || k == 3) && n == 2 && ops[0].kind == OperandKind::Reg16) {
            const Op& d = ops[0];
            const Op& s = ops[1];
            if (d.reg16 == 2) {
                const bool pair = s.kind == OperandKind::Reg16;
                // Codes 0 to 3 are BC, DE, HL and SP; anything higher would spill out of the
                // two-bit pair field.
                const bool ok = pair && s.reg16 <= 3;
                if (k == 0) {
                    if (!pair) return err("ADD HL, rr requires 16-bit source");
                    if (!ok) return err("ADD HL: invalid source");
                    emitByte(0x09 + 16 * s.reg16);
                } else if (k == 1) {
                    if (!ok) return err("ADC HL: invalid source");
                    emitByte(0xED);
                    emitByte(0x4A + 16 * s.reg16);
                } else {
                    if (!ok) return err("SBC HL: invalid source");
                    emitByte(0xED);
                    // SBC HL,DE gives ED and 0x42 + 16 = 0x52.
                    emitByte(0x42 + 16 * s.reg16);
                }
                return;
            }
            if (k == 0 && (d.reg16 == 6 || d.reg16 == 7)) {
                int code = -1;
                if (s.kind == OperandKind::Reg16) {
                    // Under the prefix, pair slot 2 means the index register itself. So ADD IX,IX
                    // is DD 29, and ADD IX,HL has no encoding and leaves code at -1.
                    if (s.reg16 == 0 || s.reg16 == 1 || s.reg16 == 3) code = s.reg16;
                    else if (s.reg16 == d.reg16) code = 2;
                }
                if (code < 0) return err("ADD IX/IY: invalid source");
                emitByte(pairPrefix(d.reg16));
                emitByte(0x09 + 16 * code);
                return;
            }
        }
        return encALU(ops, at, k);
    }

    if (mnemonic == QLatin1String("in")) {
        if (n != 2) return err("IN requires 2 operands");
        if (isReg8(ops[0], 7) && ops[1].kind == OperandKind::Indirect) {
            emitByte(0xDB);
            emitByte(int(ops[1].value));
            return;
        }
        if (ops[1].kind == OperandKind::PortC && ops[0].kind == OperandKind::Reg8) {
            // The opcode field holds 0 to 7; the codes of I, R or an index half would produce a
            // different instruction.
            if (!isPlainReg8(ops[0])) return err("Invalid IN destination");
            emitByte(0xED);
            // IN A,(C) is ED and 0x40 + 8 * 7 = 0x78.
            emitByte(0x40 + 8 * ops[0].reg8);
            return;
        }
        return err("Invalid IN operands");
    }
    if (mnemonic == QLatin1String("out")) {
        if (n != 2) return err("OUT requires 2 operands");
        if (ops[0].kind == OperandKind::Indirect && isReg8(ops[1], 7)) {
            emitByte(0xD3);
            emitByte(int(ops[0].value));
            return;
        }
        if (ops[0].kind == OperandKind::PortC && ops[1].kind == OperandKind::Reg8) {
            if (!isPlainReg8(ops[1])) return err("Invalid OUT source");
            emitByte(0xED);
            // OUT (C),E is ED and 0x41 + 8 * 3 = 0x59.
            emitByte(0x41 + 8 * ops[1].reg8);
            return;
        }
        return err("Invalid OUT operands");
    }
    if (mnemonic == QLatin1String("ex")) {
        if (n != 2) return err("EX requires 2 operands");
        const Op& a = ops[0];
        const Op& b = ops[1];
        // AF and AF' are accepted in this order only, whereas DE and HL may be written either way
        // round.
        if (isReg16(a, 4) && isReg16(b, 5)) return emitByte(0x08);
        if ((isReg16(a, 1) && isReg16(b, 2)) || (isReg16(a, 2) && isReg16(b, 1))) return emitByte(0xEB);
        if (a.kind == OperandKind::RegIndirect && a.reg16 == 3 && b.kind == OperandKind::Reg16) {
            if (b.reg16 == 2) return emitByte(0xE3);
            if (b.reg16 == 6 || b.reg16 == 7) {
                // EX (SP),IX is the HL form behind a prefix, DD E3.
                emitByte(pairPrefix(b.reg16));
                emitByte(0xE3);
                return;
            }
        }
        return err("Invalid EX operands");
    }
    if (mnemonic == QLatin1String("im")) {
        if (n != 1 || ops[0].kind != OperandKind::Immediate) return err("IM requires 0/1/2");
        const qint64 m = ops[0].value;
        if (m < 0 || m > 2) return err("IM must be 0, 1, or 2");
        emitByte(0xED);
        // The three mode opcodes are not evenly spaced, so they are picked one by one.
        emitByte(m == 0 ? 0x46 : m == 1 ? 0x56 : 0x5E);
        return;
    }
    // As with the ALU list, the position is the operation field: SRL is 7, so its opcodes start at
    // 0x38. Names are compared whole, so "rl" does not catch "rlc".
    static const char* const rot[8] = {"rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"};
    for (int k = 0; k < 8; ++k)
        if (mnemonic == QLatin1String(rot[k])) return encCBRotateShift(ops, at, k);
    // The top two bits of the byte after CB tell BIT, RES and SET apart; encBitOp adds the bit
    // number and the operand.
    if (mnemonic == QLatin1String("bit")) return encBitOp(ops, at, 0x40);
    if (mnemonic == QLatin1String("res")) return encBitOp(ops, at, 0x80);
    if (mnemonic == QLatin1String("set")) return encBitOp(ops, at, 0xC0);
    errorAt(at, QStringLiteral("Unknown mnemonic '%1'").arg(mnemonic));
}

void Core::encLD(const QList<Operand>& ops, const Token& at) {
    auto err = [&](const char* text) { errorAt(at, QString::fromLatin1(text)); };
    if (ops.size() != 2) return err("LD requires 2 operands");
    const Op& d = ops[0];
    const Op& s = ops[1];
    const int dk = d.kind, sk = s.kind;

    if (isReg8(d, 7) && isIorR(s)) {
        emitByte(0xED);
        emitByte(s.reg8 == -1 ? 0x57 : 0x5F);
        return;
    }
    if (isIorR(d) && isReg8(s, 7)) {
        emitByte(0xED);
        emitByte(d.reg8 == -1 ? 0x47 : 0x4F);
        return;
    }
    if (isIorR(d) || isIorR(s)) {
        const Op& other = isIorR(d) ? s : d;
        if (isIorR(d) && sk == OperandKind::Immediate) return err("Invalid LD destination");
        if (isHL(other) || isIndexed(other)) return err("Invalid LD");
        return err("Invalid LD operands");
    }
    if (dk == OperandKind::Reg8) {
        int p = 0, r = 0;
        reg8WithPrefix(d, p, r);
        if (sk == OperandKind::Reg8) {
            int ps = 0, rs = 0;
            reg8WithPrefix(s, ps, rs);
            // One prefix byte governs the whole instruction, so both halves must belong to the
            // same index register.
            if (p && ps && p != ps) return err("Cannot mix IX and IY halves");
            // With a prefix, H and L would silently turn into the index register's halves.
            if ((p || ps) && (isReg8(d, 4) || isReg8(d, 5) || isReg8(s, 4) || isReg8(s, 5)))
                return err("Invalid LD operands");
            if (p || ps) emitByte(p ? p : ps);
            // LD IXL,A has r = 5 and rs = 7, giving DD and 0x40 + 40 + 7 = 0x6F. Neither code can
            // be 6, so 0x76, which is HALT, cannot come out.
            emitByte(0x40 + 8 * r + rs);
            return;
        }
        if (sk == OperandKind::Immediate) {
            // The range takes in both signed and unsigned notation: -1 and 255 are equally valid
            // and give the same byte.
            if (pass == 2 && (s.value < -128 || s.value > 255))
                errorAt(at, QStringLiteral("8-bit immediate out of range: %1").arg(s.value));
            if (p) emitByte(p);
            emitByte(0x06 + 8 * r);
            emitByte(int(s.value));
            return;
        }
        if (isHL(s)) {
            // A prefix would turn (HL) into an indexed access, so the two cannot be combined.
            if (p) return err("Cannot use IX/IY half with (HL)");
            emitByte(0x46 + 8 * r);
            return;
        }
        if (isIndexed(s)) {
            if (p) return err("Cannot use IX/IY half with (IX+d)/(IY+d)");
            checkDisp(s, at);
            // LD C,(IX+5) becomes DD, 0x46 + 8 = 0x4E, 05.
            emitIndexed(indexPrefix(s), 0x46 + 8 * r, s);
            return;
        }
        // Loads through BC or DE exist for A only, as do 8-bit loads from an absolute address
        // below.
        if (r == 7 && !p && sk == OperandKind::RegIndirect && (s.reg16 == 0 || s.reg16 == 1)) {
            emitByte(s.reg16 == 0 ? 0x0A : 0x1A);
            return;
        }
        if (r == 7 && !p && sk == OperandKind::Indirect) {
            emitByte(0x3A);
            emitWord(int(s.value));
            return;
        }
        return err("Invalid LD operands");
    }
    if (isHL(d)) {
        if (sk == OperandKind::Reg8) {
            if (isIndexHalf(s)) return err("Cannot use IX/IY half with (HL)");
            emitByte(0x70 + s.reg8);
            return;
        }
        if (sk == OperandKind::Immediate) {
            emitByte(0x36);
            emitByte(int(s.value));
            return;
        }
        return err("Invalid LD operands");
    }
    if (dk == OperandKind::RegIndirect && (d.reg16 == 0 || d.reg16 == 1) && isReg8(s, 7)) {
        emitByte(d.reg16 == 0 ? 0x02 : 0x12);
        return;
    }
    if (dk == OperandKind::Indirect) {
        if (isReg8(s, 7)) {
            emitByte(0x32);
            emitWord(int(d.value));
            return;
        }
        if (sk == OperandKind::Reg16) {
            const int rr = s.reg16;
            if (rr == 4 || rr == 5) return err("Invalid LD source");
            // HL has a short opcode, which IX and IY share behind their prefix. BC, DE and SP need
            // the ED form: LD (nn),SP is ED and 0x43 + 48 = 0x73.
            if (rr == 2) {
                emitByte(0x22);
            } else if (rr == 6 || rr == 7) {
                emitByte(pairPrefix(rr));
                emitByte(0x22);
            } else {
                emitByte(0xED);
                emitByte(0x43 + 16 * rr);
            }
            emitWord(int(d.value));
            return;
        }
        return err("Invalid LD operands");
    }
    if (isIndexed(d)) {
        if (sk == OperandKind::Reg8) {
            if (isIndexHalf(s)) return err("Cannot use IX/IY half with (IX+d)/(IY+d)");
            checkDisp(d, at);
            emitIndexed(indexPrefix(d), 0x70 + s.reg8, d);
            return;
        }
        if (sk == OperandKind::Immediate) {
            checkDisp(d, at);
            emitIndexed(indexPrefix(d), 0x36, d);
            // The immediate follows the displacement: LD (IX+1),5 is DD 36 01 05.
            emitByte(int(s.value));
            return;
        }
        return err("Invalid LD operands");
    }
    if (dk == OperandKind::Reg16) {
        const int rr = d.reg16;
        if (sk == OperandKind::Immediate || sk == OperandKind::Indirect) {
            if (rr == 4 || rr == 5) return err("Invalid LD destination");
            const bool mem = sk == OperandKind::Indirect;
            if (rr == 6 || rr == 7) {
                emitByte(pairPrefix(rr));
                emitByte(mem ? 0x2A : 0x21);
            } else if (!mem) {
                emitByte(0x01 + 16 * rr);
            } else if (rr == 2) {
                emitByte(0x2A);
            } else {
                emitByte(0xED);
                // LD DE,(nn) is ED and 0x4B + 16 = 0x5B.
                emitByte(0x4B + 16 * rr);
            }
            emitWord(int(s.value));
            return;
        }
        // SP is the one pair that can be loaded from another, and just from HL, IX or IY. Other
        // pair-to-pair loads, such as LD BC,DE, drop to the final error.
        if (rr == 3 && sk == OperandKind::Reg16 && (s.reg16 == 2 || s.reg16 == 6 || s.reg16 == 7)) {
            if (s.reg16 != 2) emitByte(pairPrefix(s.reg16));
            emitByte(0xF9);
            return;
        }
    }
    err("Invalid LD operands");
}

void Core::encPUSHPOP(const QList<Operand>& ops, const Token& at, bool isPush) {
    if (ops.size() != 1 || ops[0].kind != OperandKind::Reg16) {
        errorAt(at, QStringLiteral("PUSH/POP requires a 16-bit register"));
        return;
    }
    const int rr = ops[0].reg16;
    const int base = isPush ? 0xC5 : 0xC1;
    // SP has to be refused because PUSH and POP use its slot 3 for AF.
    if (rr == 3 || rr == 5) {
        errorAt(at, QStringLiteral("PUSH/POP: invalid register"));
        return;
    }
    if (rr == 6 || rr == 7) {
        emitByte(pairPrefix(rr));
        emitByte(isPush ? 0xE5 : 0xE1);
        return;
    }
    // AF moves from its internal code 4 to slot 3, so PUSH AF is 0xC5 + 48 = 0xF5.
    emitByte(base + 16 * (rr == 4 ? 3 : rr));
}

void Core::encINCDEC(const QList<Operand>& ops, const Token& at, bool isInc) {
    if (ops.size() != 1) {
        errorAt(at, QStringLiteral("INC/DEC requires 1 operand"));
        return;
    }
    const Op& o = ops[0];
    int p = 0, r = 0;
    if (reg8WithPrefix(o, p, r)) {
        if (p) emitByte(p);
        // INC IXH has code 4 and becomes DD 24; DEC B has code 0 and becomes 05.
        emitByte((isInc ? 0x04 : 0x05) + 8 * r);
        return;
    }
    if (o.kind == OperandKind::Reg16) {
        if (o.reg16 == 4 || o.reg16 == 5) {
            errorAt(at, QStringLiteral("INC/DEC: invalid register"));
            return;
        }
        // Only 6 and 7 are left at this point, which is what pairPrefix requires.
        if (o.reg16 >= 6) {
            emitByte(pairPrefix(o.reg16));
            emitByte(isInc ? 0x23 : 0x2B);
            return;
        }
        emitByte((isInc ? 0x03 : 0x0B) + 16 * o.reg16);
        return;
    }
    if (isHL(o)) {
        emitByte(isInc ? 0x34 : 0x35);
        return;
    }
    if (isIndexed(o)) {
        checkDisp(o, at);
        emitIndexed(indexPrefix(o), isInc ? 0x34 : 0x35, o);
        return;
    }
    errorAt(at, QStringLiteral("Invalid INC/DEC operand"));
}

// The operation is the index into the list in parseInstruction, from 0 for ADD to 7 for CP. The
// accumulator may be named or left out, so "sub b" and "sub a,b" give the same byte.
void Core::encALU(const QList<Operand>& ops, const Token& at, int operation) {
    // ADD, ADC, SUB, SBC, AND, XOR, OR, CP with an immediate.
    static const int immOpcodes[8] = {0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE};
    const Op* o = nullptr;
    if (ops.size() == 1) o = &ops[0];
    else if (ops.size() == 2 && isReg8(ops[0], 7)) o = &ops[1];
    // Covers an empty operand list, more than two operands, and two operands whose first is not A.
    if (!o) {
        errorAt(at, QStringLiteral("Invalid ALU operands"));
        return;
    }
    int p = 0, r = 0;
    if (reg8WithPrefix(*o, p, r)) {
        if (p) emitByte(p);
        // XOR A has operation 5 and code 7: 0x80 + 40 + 7 = 0xAF.
        emitByte(0x80 + 8 * operation + r);
    } else if (o->kind == OperandKind::Immediate) {
        emitByte(immOpcodes[operation]);
        emitByte(int(o->value));
    } else if (isHL(*o)) {
        emitByte(0x86 + 8 * operation);
    } else if (isIndexed(*o)) {
        checkDisp(*o, at);
        // Memory operands use register slot 6, hence 0x86: CP (IY+2) is FD, 0x86 + 56 = 0xBE, 02.
        emitIndexed(indexPrefix(*o), 0x86 + 8 * operation, *o);
    } else {
        errorAt(at, QStringLiteral("Invalid ALU operand"));
    }
}

// CB-prefixed forms shared by the rotates, shifts and bit operations; false for other operands.
static bool emitCB(Core& core, const Op& o, int opcode, const Token& at) {
    // The caller passes an opcode whose low three bits are clear, so the register code can simply
    // be added.
    if (isPlainReg8(o)) {
        // Index halves are refused: with a prefix these bytes start an indexed DD CB instruction.
        core.emitByte(0xCB);
        core.emitByte(opcode + o.reg8);
        return true;
    }
    if (isHL(o)) {
        core.emitByte(0xCB);
        core.emitByte(opcode + 6);
        return true;
    }
    if (isIndexed(o)) {
        if (core.pass == 2 && (o.disp < -128 || o.disp > 127))
            core.errorAt(at, QStringLiteral("Displacement out of range"));
        core.emitByte(indexPrefix(o));
        core.emitByte(0xCB);
        // Here the displacement comes before the final opcode, unlike in emitIndexed. SET 1,(IX+3)
        // is DD CB 03 CE.
        core.emitByte(int(o.disp));
        core.emitByte(opcode + 6);
        return true;
    }
    return false;
}

void Core::encCBRotateShift(const QList<Operand>& ops, const Token& at, int operation) {
    if (ops.size() != 1) {
        errorAt(at, QStringLiteral("Rotate/shift requires 1 operand"));
        return;
    }
    // SRL A has operation 7, giving CB and 56 + 7 = 0x3F. emitCB writes nothing when it returns
    // false, so the error leaves no partial instruction behind.
    if (!emitCB(*this, ops[0], 8 * operation, at)) errorAt(at, QStringLiteral("Invalid operand"));
}

void Core::encBitOp(const QList<Operand>& ops, const Token& at, int base) {
    if (ops.size() != 2) {
        errorAt(at, QStringLiteral("BIT/RES/SET requires bit number and operand"));
        return;
    }
    const Op& b = ops[0];
    // The bit number is checked in both passes; a symbol unresolved in pass 1 reads as 0 and
    // passes.
    if (b.kind != OperandKind::Immediate || b.value < 0 || b.value > 7) {
        errorAt(at, QStringLiteral("Bit number must be 0..7"));
        return;
    }
    // BIT 7,H gives CB and 0x40 + 56 + 4 = 0x7C.
    if (!emitCB(*this, ops[1], base + 8 * int(b.value), at)) errorAt(at, QStringLiteral("Invalid operand"));
}

} // namespace vasm
