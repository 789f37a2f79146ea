/*
 * Runs the debugger's Load binary and Save binary commands through their dialogs and compares the
 * machine's memory with files in a temporary folder. The dialogs block while they are open, so a
 * test queues the answers first, then triggers the action, and checks the result once the trigger
 * returns. Loading writes to the RAM even where a ROM covers it, while saving reads what the
 * processor sees, so the fixture has one reader for each view. Both commands take hexadecimal
 * numbers and wrap around at the end of the 64K address space.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <string>

#include "cpc.h"
#include "debugger.h"
#include "gui_support.h"
#include "memory_support.h"
#include "ui_debugger.h"

namespace {

struct LoadSave : ::testing::Test {
    // Must stay first: bin is built from its folder, and the debugger, declared later, is
    // destroyed while the machine still exists.
    ZeroRomMachine machine{CPC6128};
    Debugger debugger;
    std::filesystem::path bin = machine.dir.path() / "BIN";
    void SetUp() override {
        debugger.show();
        debugger.Update();
    }
    // Reads the RAM directly, whatever ROM is mapped over it. Bits 14 and 15 choose the block and
    // the low 14 bits the offset: FFFE is offset 3FFE in block 3.
    u8 Ram(int a) const { return CPC::RAM[(a >> 14) & 3][a & 0x3FFF]; }
    u8 Cpu(int a) const { return CPC::memPage[(a >> 14) & 3][a & 0x3FFF]; }
    void Load(const std::filesystem::path& file, const QString& target) {
        AnswerFile(QString::fromStdString(file.string()));
        AnswerText(target);
        debugger.ui->actionLoadBinary->trigger();
    }
    // Answers the Save binary form, then (unless skipped) the file dialog.
    void AnswerSaveForm(const QString& source, const QString& length, const QString& path) {
        // Captures by value, because the lambda runs only when the form opens, after this helper
        // has returned. A null path queues no answer for the file dialog, for tests where none may
        // appear.
        AnswerNext<QDialog>([=](QDialog* w) {
            w->findChild<QLineEdit*>("inputSource")->setText(source);
            w->findChild<QLineEdit*>("inputLength")->setText(length);
            if (!path.isNull()) AnswerFile(path);
            w->accept();
        });
    }
};

// Test bytes that differ from one 64K stretch to the next. 7 * 65536 is a multiple of 256, so
// without i >> 16 the bytes of a second lap would equal those of the first, and a missing
// overwrite would not show. With seed 0, byte 0 is 0 and byte 65536 is 1.
std::vector<unsigned char> Counting(size_t n, unsigned seed) {
    std::vector<unsigned char> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(seed + i * 7 + (i >> 16));
    return b;
}

}  // namespace

TEST_F(LoadSave, LoadWritesTheMappedRamAlsoBelowTheRoms) {
    const auto file = machine.dir.write("BIN/five.bin", {1, 2, 3, 4, 5});
    QString title, folder;
    QStringList filters;
    AnswerFile(QString::fromStdString(file.string()), &title, &folder, &filters);
    QString targetTitle, targetLabel;
    AnswerText("4000", true, &targetTitle, &targetLabel);
    debugger.ui->actionLoadBinary->trigger();
    EXPECT_EQ(title, "Load binary");
    EXPECT_EQ(folder, QString::fromStdString(bin.string()));
    EXPECT_EQ(filters, QStringList({"Binary Files (*.bin)"}));
    EXPECT_EQ(targetTitle, "Target address");
    EXPECT_EQ(targetLabel, "Target address (hex):");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Ram(0x4000 + i), i + 1);
    EXPECT_EQ(Ram(0x4005), 0);

    // An invalid or too large address loads at 0000, into the RAM under the lower ROM.
    for (const char* target : {"xyz", "10000"}) {
        SCOPED_TRACE(target);
        // Cleared for each target, or the bytes loaded for "xyz" would make "10000" pass.
        std::memset(CPC::RAM[0], 0, 8);
        Load(file, target);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Ram(i), i + 1);
        EXPECT_EQ(Cpu(0), 0) << "the CPU still reads the ROM";
    }

    // Cancel at the address writes nothing; so does a cancelled file dialog.
    std::memset(CPC::RAM[1], 0, 8);
    AnswerFile(QString::fromStdString(file.string()));
    AnswerText("4000", false);
    debugger.ui->actionLoadBinary->trigger();
    // A null name stands for the cancelled file dialog. No address answer is queued, since that
    // question must not follow.
    AnswerFile(QString());
    debugger.ui->actionLoadBinary->trigger();
    EXPECT_EQ(Ram(0x4000), 0);
}

TEST_F(LoadSave, ALongFileWrapsAroundAndOverwritesItsStart) {
    // With 10005 hex bytes at FFFE, byte 2 lands at 0000, and the last five bytes go to FFFE
    // through 0002, over the first five. The empty file must leave all the 0xEE in place.
    const struct {
        size_t size;
        const char* target;
    } cases[] = {{0x10000 + 5, "FFFE"}, {0x10000, "1234"}, {3 * 0x10000 + 0x777, "8000"}, {0, "4000"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " at " + c.target);
        for (int b = 0; b < 4; ++b) std::memset(CPC::RAM[b], 0xEE, CPC::kBlockSize);
        const auto bytes = Counting(c.size, unsigned(c.size));
        const auto file = machine.dir.write("BIN/long.bin", bytes);
        Load(file, c.target);
        // Byte i went to target + i, later bytes over earlier ones.
        std::vector<int> expected(0x10000, 0xEE);
        const int target = QString(c.target).toInt(nullptr, 16);
        for (size_t i = 0; i < bytes.size(); ++i) expected[(target + i) & 0xFFFF] = bytes[i];
        // Mismatches are counted, so a wrong load gives one failure and not up to 65536.
        int wrong = 0;
        for (int a = 0; a < 0x10000; ++a) wrong += Ram(a) != expected[size_t(a)];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(LoadSave, SaveWritesTheCpuViewWithWrapAround) {
    // a * 3 alone repeats every 256 bytes; adding the high byte of the address makes neighbouring
    // 256-byte pages differ.
    for (int a = 0x4000; a < 0x10000; ++a) CPC::RAM[a >> 14][a & 0x3FFF] = u8(a * 3 + (a >> 8));
    CPC::LoROM[0] = 0x11;
    CPC::HiROMs[0][0x3FFF] = 0x22;
    CPC::RAM[0][0] = 0x99;  // hidden below the lower ROM
    // Length 10003 hex is more than the address space, so its last three bytes repeat the first
    // three. A source that is no number or lies above FFFF counts as 0000.
    const struct {
        const char* source;
        const char* length;
        const char* name;
        int start, size;
    } cases[] = {
        {"FFFF", "2", "wrap.bin", 0xFFFF, 2},        {"0000", "4000", "rom.bin", 0, 0x4000},
        {"8000", "10003", "long.bin", 0x8000, 0x10003}, {"zz", "1", "bad-source.bin", 0, 1},
        {"12345", "3", "too-big.bin", 0, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = bin / c.name;
        AnswerSaveForm(c.source, c.length, QString::fromStdString(path.string()));
        debugger.ui->actionSaveBinary->trigger();
        const auto bytes = ReadFileBytes(path);
        ASSERT_EQ(bytes.size(), size_t(c.size));
        int wrong = 0;
        for (int i = 0; i < c.size; ++i) wrong += bytes[size_t(i)] != Cpu((c.start + i) & 0xFFFF);
        EXPECT_EQ(wrong, 0);
    }
    // Checked against fixed values, independent of Cpu(): FFFF comes from the upper ROM and 0000
    // from the lower one, not the 0x99 in the RAM below.
    EXPECT_EQ(ReadFileBytes(bin / "wrap.bin"), (std::vector<unsigned char>{0x22, 0x11}));
}

TEST_F(LoadSave, SaveRefusesBadLengthsAndReportsAFailedWrite) {
    // 80000000 hex is one more than a signed 32-bit number can hold.
    for (const char* length : {"0", "-1", "zz", "", "80000000"}) {
        SCOPED_TRACE(length);
        bool fileDialog = false;
        AnswerSaveForm("0000", length, QString());
        QTimer* watch = AnswerNext<QFileDialog>([&](QFileDialog* d) {
            fileDialog = true;
            d->reject();
        });
        debugger.ui->actionSaveBinary->trigger();
        EXPECT_FALSE(fileDialog);
        // A watch that did not fire is still waiting and refers to a variable of this loop pass,
        // so it has to be deleted before the pass ends.
        if (!fileDialog) delete watch;
    }
    EXPECT_TRUE(std::filesystem::is_empty(bin));

    // Cancel in the form ends the command.
    AnswerNext<QDialog>([](QDialog* w) { w->reject(); });
    debugger.ui->actionSaveBinary->trigger();

    // A file that cannot be written is reported (the write goes through a temporary
    // file beside it, which cannot be made here).
    QString warning;
    AnswerSaveForm("0000", "10", "/proc/velmora-dump.bin");
    AnswerNext<QMessageBox>([&](QMessageBox* box) {
        warning = box->windowTitle() + ": " + box->text();
        box->accept();
    });
    debugger.ui->actionSaveBinary->trigger();
    EXPECT_TRUE(warning.startsWith("Save binary: The file was not saved")) << warning.toStdString();
    EXPECT_FALSE(std::filesystem::exists("/proc/velmora-dump.bin"));
}

// Files that never end or block are refused before they are read, with the reason;
// the address is not asked for and the RAM stays as it was.
TEST_F(LoadSave, LoadRefusesWhatIsNoRegularFile) {
    const auto fifo = bin / "pipe.bin";
    // Opening a pipe for reading blocks until someone writes to it, and /dev/zero never ends. The
    // second is reached through a link, so the check must look at the link's target.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto zero = bin / "zero.bin";
    std::filesystem::create_symlink("/dev/zero", zero);
    for (const auto& path : {fifo, zero}) {
        SCOPED_TRACE(path.string());
        std::memset(CPC::RAM[1], 0x5A, 8);
        const QString name = QString::fromStdString(path.string());
        AnswerFile(name);
        QString warning;
        AnswerNext<QMessageBox>([&](QMessageBox* box) {
            warning = box->windowTitle() + ": " + box->text();
            box->accept();
        });
        bool asked = false;
        QTimer* address = AnswerNext<QInputDialog>([&](QInputDialog* d) {
            asked = true;
            d->reject();
        });
        debugger.ui->actionLoadBinary->trigger();
        EXPECT_EQ(warning, "Load binary: Cannot read " + name + ": it is not a regular file");
        EXPECT_FALSE(asked);
        if (!asked) delete address;
        EXPECT_EQ(Ram(0x4000), 0x5A);
    }
}
