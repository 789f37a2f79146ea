#pragma once
#include <functional>

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "asm_lexer.h"
#include "asm_tokens.h"
#include "asm_result.h"

namespace vasm {

// Larger sources and READ files are refused before they are read ("%1: file too large").
constexpr qint64 kMaxSourceBytes = 8 * 1024 * 1024;
// Bytes one pass may assemble, output records included: far above any CPC target (a
// cartridge holds 512 KiB), far below what would exhaust the memory.
constexpr qint64 kMaxOutputBytes = 16 * 1024 * 1024;
// Errors shown before an assembly gives up; a runaway would otherwise flood the log.
constexpr int kMaxErrors = 100;

enum class AssemblyStage : int { Lexing = 0, Pass1 = 1, Pass2 = 2 };

using ProgressCallback = std::function<void(AssemblyStage stage, int percent, const QString& label)>;
// One byte of emulated memory at a 16-bit address, seen through the given target.
using MemoryReadCallback = std::function<int(int address, int lowerROM, int upperROM, int ramBank)>;

struct OperandKind {
    enum : int {
        None = 0,
        Reg8 = 1,
        Reg16 = 2,
        Condition = 3,
        Immediate = 4,
        RegIndirect = 5,
        IndexedIX = 6,
        IndexedIY = 7,
        PortC = 8,
        Indirect = 9,
        String = 10,
    };
};

// Value of an expression and whether every symbol in it was defined.
struct ExprValue {
    qint64 value = 0;
    bool known = true;
};

class Core {
public:
    struct Operand {
        int kind = OperandKind::None;
        int reg8 = 0;   // B0 C1 D2 E3 H4 L5 A7, I -1, R -2, IXH 100, IXL 101, IYH 102, IYL 103
        int reg16 = 0;  // BC0 DE1 HL2 SP3 AF4 AF'5 IX6 IY7
        int cond = 0;   // NZ0 Z1 NC2 C3 PO4 PE5 P6 M7
        qint64 value = 0;
        bool known = true;
        qint64 disp = 0;
        bool hasDisp = false;
        QString text;
        int line = 0;
    };

    struct CondFrame {
        bool parentActive = true;
        bool active = true;
        bool taken = true;
        Token opener; // the IF/IFDEF/... statement, for "IF without ENDIF"
    };

    struct Macro {
        QString name;
        QList<QString> params;
        QList<Token> body;
    };

    struct LoopInfo {
        QList<Token> condition;
        QList<Token> body;
        int uniqueId = 0;
        Token start;        // the WHILE keyword, for the loop's own messages
        int iterations = 0; // copies made so far
        QString continuation; // text of its continuation token, shared by every copy
        qsizetype renameCost = 0; // what the renamed @-labels of one copy add (see streamHasRoom)
    };

    TokenStream tokens; // indexed like a list; see TokenStream
    int index = 0;
    QHash<QString, qint64> symbols;
    QList<AssemblerSegment> segments;
    int pc = 0;
    int outputPc = 0;
    int pass = 1;
    int lowerROM = kLowerROMDisabled;
    int upperROM = kUpperROMNone;
    int ramBank = 0xC0;
    QString writeFile;
    bool writeDirect = false;
    int writeExec = kNoAddress;
    QList<AssemblerSectorRef> sectors;
    QString baseDir;
    QList<AssemblerSaveRequest> saves;
    bool hasRun = false;
    int runAddress = 0;
    int breakAddress = kNoAddress;
    int readDepth = 0;
    int totalTokens = 0;
    bool codeEnabled = true;
    int limit = kNoAddress;
    bool limitReported = false;
    bool stopped = false;
    bool hadError = false;
    QList<AssemblerMessage> messages;
    ProgressCallback progress;
    MemoryReadCallback readMemory;
    QList<CondFrame> ifStack;
    QHash<QString, Macro> macros;
    int macroExpansions = 0;
    QHash<int, LoopInfo> loops;
    int nextLoopId = 0;
    int uniqueCounter = 0;

    // Bounds on the rewritten stream and the output; a fuzzer lowers them to keep each input quick.
    int macroExpansionLimit = 100000;
    qsizetype tokenLimit = 10000000; // the stream's bound (see streamHasRoom)
    qint64 loopCopyLimit = 1000000;
    qint64 outputLimit = kMaxOutputBytes;
    qsizetype symbolLimit = 1000000;

    // Book-keeping beyond the state above.
    quint64 spliceCount = 0; // bumped by every change of the token list
    int exprDepth = 0;       // nesting guard of the expression parser
    qsizetype heldTokens = 0; // tokens kept by the open WHILE loops (bodies and conditions)
    qsizetype renamedCost = 0; // storage of the @-labels that loop copies renamed, in tokens
    qint64 outputBytes = 0;   // bytes and output records of this pass, against outputLimit
    int errorCount = 0;       // errors recorded; past kMaxErrors the pass stops
    bool muted = false;       // diagnostics are dropped (a condition in an inactive branch)
    Token statement;         // first token of the statement being parsed; diagnostics point at it
    bool leftover = false;   // the previous statement stopped before its line end
    bool continued = false;  // the statement was a WHILE continuation token
    QHash<QString, int> labelPass1; // address of every label as pass 1 left it
    QStringList inputFiles; // canonical paths of every file READ or INCBIN opened
    // READ files looked up and lexed once per assembly, by the directive's file and the name
    // it gives, so a file READ many times costs no file system work after the first.
    struct ReadFile {
        enum Status { Ok, CannotOpen, TooLarge, LexError } status = Ok;
        QString path;
        QString canonical;
        QList<Token> tokens;
        QString lexError;
        int lexLine = 0;
    };
    QHash<QString, ReadFile> readFiles;

    // Driver and messages.
    AssemblerResult run(const QString& source, const QString& baseDir, const ProgressCallback& progress,
                        const MemoryReadCallback& readMemory);
    void error(int line, const QString& text);
    void errorHere(const QString& text);
    void info(int line, const QString& text);
    // Diagnostics that take both line and file from one token.
    void errorAt(const Token& at, const QString& text);
    void infoAt(const Token& at, const QString& text);

    // Token access; positions past the end read the final End token.
    const Token& cur() const { return peek(0); }
    const Token& peek(int ahead) const;
    bool atStatementEnd() const;
    // Replaces removeCount tokens at pos by insert, moving only the tail.
    void splice(int pos, int removeCount, const QList<Token>& insert);

    // Expressions.
    ExprValue parseLogicOr();
    ExprValue parseLogicAnd();
    ExprValue parseBitOr();
    ExprValue parseBitXor();
    ExprValue parseBitAnd();
    ExprValue parseEquality();
    ExprValue parseComparison();
    ExprValue parseShift();
    ExprValue parseAdd();
    ExprValue parseMul();
    ExprValue parseUnary();
    ExprValue parsePrimary();
    ExprValue evalCondTokens(const QList<Token>& condition);

    // Instruction encoder.
    void parseInstruction(const QString& mnemonic);
    Operand parseOperand();
    void encPUSHPOP(const QList<Operand>& ops, const Token& at, bool isPush);
    void encINCDEC(const QList<Operand>& ops, const Token& at, bool isInc);
    void encALU(const QList<Operand>& ops, const Token& at, int operation);
    void encCBRotateShift(const QList<Operand>& ops, const Token& at, int operation);
    void encBitOp(const QList<Operand>& ops, const Token& at, int base);
    static int reg16Code(const QString& name);

    // Output segments.
    void emitByte(int value);
    void emitWord(int value);
    void targetSegment(AssemblerSegment& s) const;
    void startSegment();
    void retargetSegment();

    // Line parser and directives.
    void parseLine();
    void skipToEndOfStatement();
    QString interpolatePrintString(const QString& text);

    // Macros, loops and conditionals.
    void handleConditional(const QString& word);
    void handleMacroDefinition();
    void handleMacroInvocation(const Macro& macro);
    void handleRepeat();
    void handleWhile();
    void handleLoopContinue(int id);
    bool collectLoopBody(QList<Token>& body, int line, const QString& endName);
    void uniquifyAtLabels(QList<Token>& list, int n);
    bool streamHasRoom(qint64 more) const;

    // Files and output targets.
    QString resolveIncludePath(const QString& name);
    QList<AssemblerSectorRef> parseSectorRangeSpec(const QString& spec, QString& error);

private:
    AssemblerResult assemble(const QString& source);
    void passStart(int passNumber);
    void passLoop(AssemblyStage stage);
    void record(const AssemblerMessage& message);
    bool reserveOutput(qint64 bytes);
    void placeByte(int value); // emitByte after the byte was charged
    bool enterNested(const Token& at);
    bool nestingReported() const;
    void encLD(const QList<Operand>& ops, const Token& at);
    void checkDisp(const Operand& op, const Token& at);
    void emitIndexed(int prefix, int opcode, const Operand& op);
    void directive(const Token& keyword);
    void fileDirective(const Token& keyword);
    void readDirective(const Token& keyword);
    void incbinDirective(const Token& keyword);
    void writeDirective(const Token& keyword);
    void saveDirective(const Token& keyword);
    ExprValue parseQuiet(bool quiet);
    void defineLabel(const Token& name);
    void setSymbol(const Token& at, const QString& name, qint64 value);
};

// Register code of an 8-bit operand with the index prefix for IXH/IXL/IYH/IYL; false for I, R
// and non-registers. Callers set prefix to 0 first.
bool reg8WithPrefix(const Core::Operand& operand, int& prefix, int& code);

} // namespace vasm
