/*
 * Drives the debugger window of a stopped machine through its menus, fields and keys, and checks
 * both the widgets and the emulated chips behind them. Data runs two ways: a test sets registers
 * in the CPC globals and calls Update() to carry them to the fields, or it types into a field and
 * reads the global that the edit should have changed. EmulatorThread::running decides whether
 * edits land, and together with runMode it records what a shortcut or closing the window asked of
 * the machine.
 */
#include <QAccessible>
#include <QCheckBox>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "debugger_fixture.h"

using Panels = StoppedDebugger;

TEST_F(Panels, WindowMenusAndShortcutsAreAsNamed) {
    EXPECT_EQ(d->objectName(), "Debugger");
    EXPECT_EQ(d->windowTitle(), "Velmora debugger");
    EXPECT_EQ(d->size(), QSize(841, 564));
    EXPECT_FALSE(d->isModal());
    const struct {
        QMenu* menu;
        const char* title;
        // An empty text stands for a separator, and a default QKeySequence for an entry without a
        // shortcut.
        std::vector<std::pair<const char*, QKeySequence>> entries;
    } menus[] = {
        {ui->menuDebug,
         "&Debug",
         {{"Run", QKeySequence("F5")},
          {"Step In", QKeySequence("F7")},
          {"Step Over", QKeySequence("F8")},
          {"Step Out", QKeySequence("F6")},
          {"Run To", QKeySequence("F4")},
          {"Toggle Breakpoint", QKeySequence("F9")},
          {"Edit Condition...", QKeySequence("Shift+F9")},
          {"Go To...", QKeySequence("F3")},
          {"Reset NOPS", QKeySequence("F12")}}},
        {ui->menuMemory,
         "&Memory",
         {{"Enter bytes...", QKeySequence()},
          {"Load binary...", QKeySequence()},
          {"Save binary...", QKeySequence()},
          {"", QKeySequence()},
          {"Go to...", QKeySequence()},
          {"Find bytes...", QKeySequence("Ctrl+F")},
          {"Find next", QKeySequence("Ctrl+G")}}},
    };
    ASSERT_EQ(ui->menuBar->actions().size(), 2);
    for (const auto& m : menus) {
        SCOPED_TRACE(m.title);
        EXPECT_EQ(m.menu->title(), m.title);
        const QList<QAction*> actions = m.menu->actions();
        // Fatal on a mismatch, because the loop below indexes the menu's actions by the position
        // of the expected entry.
        ASSERT_EQ(actions.size(), qsizetype(m.entries.size()));
        for (size_t i = 0; i < m.entries.size(); ++i) {
            EXPECT_EQ(actions[i]->text(), m.entries[i].first);
            EXPECT_EQ(actions[i]->isSeparator(), *m.entries[i].first == 0);
            EXPECT_EQ(actions[i]->shortcut(), m.entries[i].second) << m.entries[i].first;
        }
    }
    const struct {
        QWidget* w;
        const char* text;
    } labels[] = {{ui->label_2, "Disassembly"}, {ui->rbDisCpu, "CPU view"},  {ui->rbDisCustom, "Custom"},
                  {ui->chkDisLoRom, "Lo ROM"},   {ui->chkDisHiRom, "Hi ROM"}, {ui->label_4, "Stack"},
                  {ui->label_3, "Z80"},          {ui->lblCRTCHdr, "CRTC"},    {ui->lblGateArrayHdr, "Gate Array"},
                  {ui->lblMemorySource, "Source:"}, {ui->lblAF_, "AF'"},    {ui->lblVTAC, "VTc"},
                  {ui->lblHPos, "sX"},           {ui->lblDSA, "SA"},          {ui->lblHSY, "HSYNC"}};
    for (const auto& l : labels) {
        // The table mixes labels and buttons, whose text() has no common base method. A widget
        // that is not a QLabel must therefore be a button, or the second cast gives null.
        const QString text = qobject_cast<QLabel*>(l.w) ? qobject_cast<QLabel*>(l.w)->text()
                                                         : qobject_cast<QAbstractButton*>(l.w)->text();
        EXPECT_EQ(text, l.text);
    }
    // Check boxes without text of their own and the fields are named for screen readers.
    const struct {
        QWidget* w;
        const char* name;
    } accessible[] = {{ui->chkFlagZ, "Flag Z"}, {ui->chkHDISP, "HDISP"}, {ui->chkLoR, "LoR"},
                      {ui->txtAF_, "AF'"},     {ui->txtVTAC, "VTc"},    {ui->txtBorder, "54"}};
    // The border swatch's accessible name is the colour it shows, so the colour has to be set and
    // drawn before the names are read: 0x40 + 20 = 0x54.
    CPC::gateArray.border = 20;
    d->Update();
    for (const auto& a : accessible) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(a.w);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->text(QAccessible::Name), a.name) << a.w->objectName().toStdString();
    }
    EXPECT_EQ(ui->txtInk[3]->accessibleDescription(), "Ink 3");
    EXPECT_EQ(ui->lblDisHiRomSel->text(), "Selected: #00");
}

TEST_F(Panels, Z80EditsParseEveryFieldAndNormaliseThem) {
    Z80& z = CPC::z80;
    // Short input is read as a whole hex pair: 12 is 0x0012, so A gets the high byte 00 and F gets
    // 12. In F, 0x12 sets bit 4 (H) and bit 1 (N) and leaves bit 6 (Z) clear, which the check
    // boxes and the separate flag variables must both follow.
    Type(ui->txtAF, "12");
    EXPECT_EQ(z.A, 0x00);
    EXPECT_EQ(z.F, 0x12);
    EXPECT_EQ(ui->txtAF->text(), "0012");
    EXPECT_TRUE(ui->chkFlagH->isChecked());
    EXPECT_TRUE(ui->chkFlagN->isChecked());
    EXPECT_FALSE(ui->chkFlagZ->isChecked());
    EXPECT_EQ(z.flagH, 1);
    EXPECT_EQ(z.flagN, 1);

    // Every edit writes all fields back: start them from the machine.
    z.IM = 1;
    // Non-zero, so that the rows typing nothing or "zz" into PC can tell a kept value from one
    // parsed as 0.
    z.PC = 0x1234;
    d->Update();
    const struct {
        QLineEdit* edit;
        const char* text;
        // A function rather than a value, so the register is read after the edit and not while the
        // table is being built.
        std::function<int()> value;
        int expected;
        const char* shown;
    } cases[] = {
        {ui->txtIM, "3", [&] { return z.IM; }, 1, "1"},      // IM 3 does not exist
        {ui->txtIM, "2", [&] { return z.IM; }, 2, "2"},
        {ui->txtIFF1, "7", [&] { return z.IFF1; }, 1, "1"},  // any non-zero value is 1
        {ui->txtIRQ, "0", [&] { return z.INT; }, 0, "0"},
        {ui->txtPC, "", [&] { return z.PC; }, 0x1234, "1234"},  // an emptied field keeps the value
        {ui->txtPC, "zz", [&] { return z.PC; }, 0x1234, "1234"},
        {ui->txtSP, "bf00", [&] { return z.SP; }, 0xBF00, "BF00"},
        {ui->txtHL_, "1", [&] { return z.L_; }, 1, "0001"},
        {ui->txtR, "7f", [&] { return z.R; }, 0x7F, "7F"},
    };
    // The rows share one machine and run in order: the refused IM 3 must leave the 1 set above,
    // and only then does the next row change it to 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edit->objectName().toStdString() + " <- " + c.text);
        Type(c.edit, c.text);
        EXPECT_EQ(c.value(), c.expected);
        EXPECT_EQ(c.edit->text(), c.shown);
    }
}

TEST_F(Panels, EditsWhileTheMachineRunsAreDropped) {
    CPC::z80.B = 0x11;
    CPC::z80.C = 0x22;
    CPC::crtc.HT = 63;
    d->Update();
    // Raising the flag is enough to have edits dropped. The fields must then return to the
    // machine's values, 1122 from B and C, instead of keeping the typed text.
    EmulatorThread::running.exchange(true);
    Type(ui->txtBC, "9999");
    EXPECT_EQ(CPC::z80.B, 0x11);
    EXPECT_EQ(CPC::z80.C, 0x22);
    EXPECT_EQ(ui->txtBC->text(), "1122");
    Type(ui->txtHT, "10");
    EXPECT_EQ(CPC::crtc.HT, 63);
    EXPECT_EQ(ui->txtHT->text(), "63");
    // Stopped again, the same edits land.
    EmulatorThread::running.exchange(false);
    Type(ui->txtBC, "9999");
    EXPECT_EQ(CPC::z80.B, 0x99);
    Type(ui->txtHT, "300");  // no range check: the low 8 bits
    // 300 is 0x12C, and its low byte 0x2C is 44. HT is typed and shown in decimal, while the start
    // address below is typed in hex.
    EXPECT_EQ(CPC::crtc.HT, 44);
    EXPECT_EQ(ui->txtHT->text(), "44");
    Type(ui->txtDSA, "3000");
    EXPECT_EQ(CPC::crtc.SA, 0x3000);
    // Text that is not a number must leave the field showing the register. The expected text is
    // taken from the register itself, as this test sets no VTA of its own.
    Type(ui->txtVTA, "x");
    EXPECT_EQ(ui->txtVTA->text(), QString::number(CPC::crtc.VTA));
}

TEST_F(Panels, CRTCHighlightFollowsTheSelectedRegister) {
    const QString on = "background-color: #505010; color: white;";
    // All these fields are checked for each selected register, so a highlight left over from the
    // case before fails too. Register 3 holds both sync widths and lights two fields, 12 and 13
    // are the two halves of one address and share a field, and 8 and 14 light none, which shows
    // that DSA goes dark again after 13.
    QLineEdit* highlightable[] = {ui->txtHT,  ui->txtHD,  ui->txtHSP, ui->txtHSW, ui->txtVSW,
                                  ui->txtVT,  ui->txtVD,  ui->txtVSP, ui->txtMRA, ui->txtVTA, ui->txtDSA};
    const struct {
        int reg;
        std::vector<QLineEdit*> lit;
    } cases[] = {{0, {ui->txtHT}},  {3, {ui->txtHSW, ui->txtVSW}}, {5, {ui->txtVTA}}, {9, {ui->txtMRA}},
                 {12, {ui->txtDSA}}, {13, {ui->txtDSA}},           {8, {}},           {14, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reg);
        CPC::crtc.selectedRegister = u8(c.reg);
        d->UpdateCRTCPanel();
        for (QLineEdit* e : highlightable) {
            const bool lit = std::find(c.lit.begin(), c.lit.end(), e) != c.lit.end();
            EXPECT_EQ(e->styleSheet(), lit ? on : QString()) << e->objectName().toStdString();
        }
    }
}

TEST_F(Panels, GateArraySwatchesAndPPIBits) {
    CPC::gateArray.border = 20;
    CPC::gateArray.inks[0] = 11;
    CPC::gateArray.inks[1] = 0;
    CPC::gateArray.pen = 5;
    CPC::gateArray.videoAddress = 0xC000;
    CPC::ppi.control = 0x82;
    d->Update();
    // Text is the ink number plus 0x40, so ink 11 reads 4B. The text colour depends on the
    // brightness of the background: a grey of 127 counts as 127,000 and keeps white text, while
    // 254 counts as 254,000 and turns it black.
    const struct {
        QLabel* swatch;
        const char* text;
        const char* colour;
        const char* ink;
    } cases[] = {{ui->txtBorder, "54", "rgb(5, 5, 5)", "white"},
                 {ui->txtInk[0], "4B", "rgb(254, 254, 254)", "black"},
                 {ui->txtInk[1], "40", "rgb(127, 127, 127)", "white"}};  // 127,000 is not above 127,999
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.swatch->text(), c.text);
        const QString style = c.swatch->styleSheet();
        EXPECT_TRUE(style.contains(QString("background-color: ") + c.colour)) << style.toStdString();
        // The semicolon makes this match the text colour alone: "background-color: rgb(...)" also
        // contains "color: ", but is followed by the rgb value.
        EXPECT_TRUE(style.contains(QString("color: ") + c.ink + ";")) << style.toStdString();
        EXPECT_TRUE(style.contains("border: 1px solid #808080")) << style.toStdString();
    }
    // 0x82 written as eight binary digits, highest bit first.
    EXPECT_EQ(ui->txtPPI->text(), "10000010");
    EXPECT_EQ(ui->txtPen->text(), "5");
    EXPECT_EQ(ui->txtVideoAddr->text(), "C000");
    EXPECT_FALSE(ui->txtPPI->isEnabled());
}

TEST_F(Panels, EscRestoresTheZ80FieldsAndNeverCloses) {
    CPC::z80.D = 0x12;
    CPC::z80.E = 0x34;
    d->Update();
    ui->txtDE->setFocus();
    // Focus arrives through window events, so the keys are held back until the field really has
    // it.
    ASSERT_TRUE(WaitFor([&] { return ui->txtDE->hasFocus(); }));
    ui->txtDE->selectAll();
    QTest::keyClicks(ui->txtDE, "ABCD");
    QTest::keyClick(ui->txtDE, Qt::Key_Escape);
    // The text comes back from D and E, which the uncommitted ABCD has not touched.
    EXPECT_EQ(ui->txtDE->text(), "1234");
    EXPECT_FALSE(ui->txtDE->hasFocus());
    EXPECT_EQ(CPC::z80.D, 0x12);
    EXPECT_TRUE(d->isVisible());
    // Esc without a field in focus changes nothing either.
    QTest::keyClick(d, Qt::Key_Escape);
    EXPECT_TRUE(d->isVisible());
    // Closing the window resumes the machine, as the next test shows, so the flag must still be
    // false here.
    EXPECT_FALSE(EmulatorThread::running.load());
}

// Closing does two things only when the machine is paused: it sets the running flag and selects
// RunMode::Run. The second close finds the flag already set and must leave the RunTo mode alone.
TEST_F(Panels, ClosingWhilePausedResumesWhileRunningLeavesItRunning) {
    d->close();
    EXPECT_TRUE(d->isHidden());
    EXPECT_TRUE(EmulatorThread::running.load());
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Run);
    // Running in another mode: closing does not redirect it.
    EmulatorThread::runMode.exchange(RunMode::RunTo);
    d->show();
    d->close();
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::RunTo);
    EXPECT_TRUE(d->isHidden());
}

TEST_F(Panels, AShortcutCommitsTheFieldBeingEditedFirst) {
    ui->txtBC->setFocus();
    ASSERT_TRUE(WaitFor([&] { return ui->txtBC->hasFocus(); }));
    ui->txtBC->selectAll();
    QTest::keyClicks(ui->txtBC, "4242");
    // The shortcut is pressed with the focus still in the field, so no focus change commits the
    // text. It has to be written before the step sets the running flag, because edits are dropped
    // from then on.
    QTest::keyClick(ui->txtBC, Qt::Key_F7);
    EXPECT_EQ(CPC::z80.B, 0x42);
    EXPECT_EQ(CPC::z80.C, 0x42);
    EXPECT_TRUE(EmulatorThread::running.load());
    EXPECT_EQ(EmulatorThread::runMode.load(), RunMode::Step);
}

TEST_F(Panels, ResetNopsShowsZero) {
    CPC::z80.tStates = 4000;
    d->Update();
    // One NOP is four T-states, so 4000 T-states show as 1000.
    EXPECT_EQ(ui->txtNOPS->text(), "1000");
    QTest::keyClick(d, Qt::Key_F12);
    // The key clears the counter itself and not just the field, so a later Update() will not bring
    // the old number back.
    EXPECT_EQ(CPC::z80.tStates, 0u);
    EXPECT_EQ(ui->txtNOPS->text(), "0");
}
