/*
 * Checks the files built into the program under ":/" and the message that names missing ROM
 * images. The resource test compares the embedded folders with fixed lists, and the drive sounds
 * with the source tree. The two message tests drive a real window: one calls the report directly
 * on a data folder holding a single image, the other reaches it by changing the model in the menu.
 * Both find the message box by its object name romProblemsBox, so renaming that object breaks
 * them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>

#include "emulatorthread.h"
#include "firmware.h"
#include "gui_support.h"
#include "ui_mainwindow.h"

TEST(Resources, CarryTheFirmwareAndTheIcons) {
    QStringList firmware = QDir(":/data/ROM").entryList(QDir::Files);
    // List comparison depends on order, so both sides are sorted. An extra file in the folder
    // fails the test just as a missing one does.
    firmware.sort();
    EXPECT_EQ(firmware, QStringList({"AMSDOS_6128.bin", "BASIC_464.bin", "BASIC_6128.bin", "BIOS_464.bin",
                                     "BIOS_6128.bin"}));
    for (const QString& f : firmware) {
        QFile r(":/data/ROM/" + f);
        ASSERT_TRUE(r.open(QIODevice::ReadOnly));
        EXPECT_EQ(r.size(), 16384) << f.toStdString();
    }
    for (const char* icon : {"velmora", "disk", "tape", "cartridge", "led_on", "led_off"}) {
        QImage img(QString(":/images/%1.png").arg(icon));
        EXPECT_FALSE(img.isNull()) << icon;
    }
    // The drive sounds are carried whenever the checkout has them.
    for (const char* sound : {"step.wav", "spin.wav"}) {
        const bool inCheckout = QFileInfo::exists(QString(VELMORA_SOURCE_DIR) + "/resources/images/" + sound);
        EXPECT_EQ(QFileInfo::exists(QString(":/images/") + sound), inCheckout) << sound;
    }
}

TEST(StartupProblems, MissingFirmwareIsNamedOnceAndTheMachineStillRuns) {
    // An existing data folder without the 6128's BASIC and AMSDOS images.
    const QString dataDir = Startup::DataDirPath();
    ASSERT_TRUE(QDir().mkpath(dataDir + "/ROM"));
    ASSERT_TRUE(FirmwarePresent("BIOS_6128.bin"));
    // QFile::copy neither creates folders nor overwrites a file, so the ROM folder must exist by
    // now and must not hold this image yet.
    ASSERT_TRUE(QFile::copy(QString(VELMORA_FIRMWARE_DIR) + "/ROM/BIOS_6128.bin", dataDir + "/ROM/BIOS_6128.bin"));
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int frames = 0;
    // With the window as context object the lambda runs in the window's thread, even for a signal
    // emitted by the emulator's thread, so a plain int is enough.
    QObject::connect(window.emulatorThread, &EmulatorThread::OnFinishedFrame, &window, [&] { ++frames; });
    window.reportStartupProblems();
    auto* box = window.findChild<QMessageBox*>("romProblemsBox");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains("BASIC_6128.bin"));
    EXPECT_TRUE(box->text().contains("AMSDOS_6128.bin"));
    EXPECT_FALSE(box->text().contains("BIOS_6128.bin"));
    // Three more frames while the box is still open show that the message does not hold up the
    // machine.
    EXPECT_TRUE(WaitFor([&] { return frames >= 3; }));
    box->close();
    // Waits until the closed box is really gone, or the lookup below could find the old box and
    // take it for a second report.
    ASSERT_TRUE(WaitFor([&] { return window.findChild<QMessageBox*>("romProblemsBox") == nullptr; }));
    window.reportStartupProblems();  // told once
    EXPECT_EQ(window.findChild<QMessageBox*>("romProblemsBox"), nullptr);
}

TEST(StartupProblems, SwitchingToAModelWithoutItsImagesNamesThem) {
    ShownMainWindow w;
    if (QFileInfo::exists(Startup::DataDirPath() + "/ROM/BIOS_664.bin")) GTEST_SKIP() << "the 664 images are here";
    w.window->ui->actionAmstrad_CPC664->trigger();
    QMessageBox* box = nullptr;
    // The condition stores what it finds at each poll, so box points to the message once the wait
    // succeeds.
    ASSERT_TRUE(WaitFor([&] { return (box = w.window->findChild<QMessageBox*>("romProblemsBox")) != nullptr; }));
    EXPECT_TRUE(box->text().contains("BIOS_664.bin"));
    EXPECT_TRUE(box->text().contains("BASIC_664.bin"));
    EXPECT_TRUE(w.window->emulatorThread->isRunning());
}
