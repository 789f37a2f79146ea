#pragma once
// A debugger window on a blank machine that stands still (no emulator thread).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>

#include "blank_machine.h"
#include "debugger.h"
#include "emulatorthread.h"
#include "gui_support.h"
#include "modal.h"
#include "ui_debugger.h"

struct StoppedDebugger : ::testing::Test {
    BlankMachine machine;
    Debugger* d = nullptr;
    Ui_Debugger* ui = nullptr;

    void SetUp() override {
        EmulatorThread::running.exchange(false);
        EmulatorThread::runMode.exchange(RunMode::Step);
        d = new Debugger;
        ui = d->ui;
        ASSERT_TRUE(ActivateWindow(d));
        d->Update();
    }
    void TearDown() override { delete d; }

    // Types text into a field as a user does: focus, select all, type, then Tab.
    static void Type(QLineEdit* e, const QString& text, Qt::Key leave = Qt::Key_Tab) {
        e->setFocus();
        ASSERT_TRUE(WaitFor([&] { return e->hasFocus(); }));
        e->selectAll();
        if (text.isEmpty())
            QTest::keyClick(e, Qt::Key_Delete);
        else
            QTest::keyClicks(e, text);
        QTest::keyClick(e, leave);
    }

    // Makes row `address` current in the listing (the address must start a row).
    void Select(u16 address) {
        const int row = int(d->lineAddresses.indexOf(address));
        ASSERT_GE(row, 0) << "no row at " << address;
        ui->listDisassembly->setCurrentIndex(d->disassemblyModel->index(row));
    }
    QString Row(u16 address) const {
        const int row = int(d->lineAddresses.indexOf(address));
        return row < 0 ? QString() : d->lines[row];
    }
};
