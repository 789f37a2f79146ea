/*
 * Pins down the main window's form: its actions, menus and fixed widget layout, and what the
 * running window adds to them. The first two tests build the bare form on a plain QMainWindow, so
 * they see the defaults before any application code touches them. The last one opens the real
 * window and checks the action groups, the data attached to actions and the placement. A
 * deliberate change to the form has to be repeated in the tables here.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include "gui_support.h"
#include "ui_mainwindow.h"

namespace {

// One expected action. An empty shortcut string stands for no shortcut, since QKeySequence("") is
// an empty sequence.
struct ActionRow {
    const char* name;
    const char* text;
    const char* shortcut;
    bool checkable;
    bool checked;
};

// The rows follow the order in which the form creates its actions, because they are compared with
// the window's children by index. A new action needs its row at the matching place, and the count
// of 54 in the test has to change with it.
const ActionRow kActions[] = {
    {"actionPreferences", "Settings...", "", false, false},
    {"actionPause", "Debugger...", "F5", false, false},
    {"actionUnlock_speed", "Unlock speed", "F9", true, false},
    {"actionJoystick_emulation", "Joystick emulation", "F10", true, false},
    {"actionEnable_breakpoints", "Enable breakpoints", "", true, true},
    {"actionReset", "Reset", "F12", false, false},
    {"actionSmooth", "Smooth", "Ctrl+F11", true, true},
    {"actionInspect_video_memory", "Inspect video memory...", "", false, false},
    {"actionAssembler", "Assembler...", "F6", false, false},
    {"actionAmstrad_CPC464", "Amstrad CPC464", "", true, false},
    {"actionAmstrad_CPC664", "Amstrad CPC664", "", true, false},
    {"actionAmstrad_CPC6128", "Amstrad CPC6128", "", true, true},
    {"actionCRTC_0", "0 - HD6845S", "", true, true},
    {"actionCRTC_1", "1 - UM6845R", "", true, false},
    {"actionCRTC_2", "2 - MC6845", "", true, false},
    {"actionCRTC_3", "3 - Pre-ASIC", "", true, false},
    {"actionCRTC_4", "4 - ASIC", "", true, false},
    {"action512kExpansion", "512k expansion", "", true, false},
    {"actionRight_shift_as_backslash", "Right shift as \\", "", true, true},
    {"actionAbout", "About...", "", false, false},
    {"actionShortcuts", "Shortcuts...", "", false, false},
    {"actionBreakpoints_help", "Breakpoints...", "", false, false},
    {"actionAssembler_directives_help", "Assembler directives...", "", false, false},
    {"actionQuick_start", "Quick start...", "", false, false},
    {"actionAudio_enabled", "Enabled", "", true, true},
    {"actionSFX_enabled", "SFX", "", true, true},
    {"actionTape_enabled", "Tape", "", true, true},
    {"actionQuit", "Quit", "Alt+F4", false, false},
    {"actionLoad_DSK", "Load DSK", "", false, false},
    {"actionLoad_fromFile", "Load from file", "", false, false},
    {"actionEnable_cartridge", "Enable cartridge", "", true, false},
    {"actionLoad_cartridge", "Load cartridge...", "", false, false},
    {"actionGreen_monitor", "Green monitor", "Shift+F11", true, false},
    {"actionPersistence_0", "Off", "Ctrl+0", true, true},
    {"actionPersistence_1", "1 frame", "Ctrl+1", true, false},
    {"actionPersistence_2", "2 frames", "Ctrl+2", true, false},
    {"actionPersistence_3", "3 frames", "Ctrl+3", true, false},
    {"actionPersistence_4", "4 frames", "Ctrl+4", true, false},
    {"actionPersistence_5", "5 frames", "Ctrl+5", true, false},
    {"actionNew_blank_disk", "New blank disc...", "", false, false},
    {"actionInsert_disk", "Insert disk...", "F2", false, false},
    {"actionRemove_disk", "Remove disk", "Ctrl+F2", false, false},
    {"actionInsert_disk_2", "Insert disk...", "", false, false},
    {"actionWrite_protect_A", "Write protected", "", true, false},
    {"actionWrite_protect_B", "Write protected", "", true, false},
    {"actionRemove_disk_2", "Remove disk", "", false, false},
    {"actionInsert_tape", "Insert tape...", "F1", false, false},
    {"actionRemove_tape", "Remove tape", "Ctrl+F1", false, false},
    {"actionTape_rewind", "Rewind", "Shift+F1", false, false},
    {"actionROM_Box", "ROM...", "", false, false},
    {"actionInsert_cartridge", "Insert cartridge...", "F3", false, false},
    {"actionRemove_cartridge", "Remove cartridge", "Ctrl+F3", false, false},
    {"actionInsert_blank_cartridge", "New blank cartridge...", "", false, false},
    {"actionFull_screen", "Full screen", "F11", true, false},
};

// Flattens one menu level into names. A submenu is listed under its QMenu's object name and is not
// descended into, so the Media menu yields four menu names and each submenu needs its own row in
// the test. Separators become "-", which makes their position part of the comparison.
QStringList Entries(const QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out << "-";
        else if (a->menu())
            out << a->menu()->objectName();
        else
            out << a->objectName();
    }
    return out;
}

}  // namespace

TEST(Form, EveryActionHasItsNameTextShortcutAndCheckState) {
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    // Only direct children count, which leaves out actions owned by menus or other widgets. The
    // filter below also drops submenu entries and separators, which have no row in the table.
    const QList<QAction*> actions = window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList names;
    for (QAction* a : actions)
        if (!a->menu() && !a->isSeparator()) names << a->objectName();
    // This has to be fatal: the loop indexes both the names and the table up to 53, so a shorter
    // list would be read past its end. The joined names show which action is extra or absent.
    ASSERT_EQ(names.size(), 54) << names.join(",").toStdString();
    for (int i = 0; i < 54; ++i) {
        const ActionRow& row = kActions[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(names[i], row.name) << "action order";
        // Looking the action up by name, not by position, lets a mere change of order fail only
        // the order check while the other properties are still compared with the right row.
        auto* a = window.findChild<QAction*>(row.name);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), row.text);
        EXPECT_EQ(a->shortcut(), QKeySequence(row.shortcut));
        EXPECT_EQ(a->isCheckable(), row.checkable);
        EXPECT_EQ(a->isChecked(), row.checked);
    }
    EXPECT_EQ(ui.actionPause->toolTip(), "Show debugger");
    EXPECT_EQ(ui.actionPreferences->menuRole(), QAction::PreferencesRole);
    // The bare form has the plain name; the main window test below expects a longer title, set
    // after setupUi.
    EXPECT_EQ(window.windowTitle(), "Velmora");
}

TEST(Form, MenusAndWidgetsInOrder) {
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    QStringList bar;
    // Each entry of the menu bar must open a menu, as its title is read without a null check.
    for (QAction* a : ui.menubar->actions()) bar << a->menu()->title();
    EXPECT_EQ(bar, QStringList({"System", "Media", "Development", "Help"}));
    // The titles are listed beside the members because the two can differ: menuDevices is shown as
    // "Media" and menuDebug as "Development".
    const struct {
        QMenu* menu;
        const char* title;
        QStringList entries;
    } menus[] = {
        {ui.menuSystem, "System",
         {"actionAmstrad_CPC464", "actionAmstrad_CPC664", "actionAmstrad_CPC6128", "actionPreferences", "actionReset",
          "-", "actionQuit"}},
        {ui.menuDevices, "Media", {"menuDisk_A", "menuDisk_B", "menuTape", "menuCartridge"}},
        {ui.menuDisk_A, "Drive A:",
         {"actionNew_blank_disk", "actionInsert_disk", "actionRemove_disk", "actionWrite_protect_A"}},
        {ui.menuDisk_B, "Drive B:", {"actionInsert_disk_2", "actionRemove_disk_2", "actionWrite_protect_B"}},
        {ui.menuTape, "Tape", {"actionInsert_tape", "actionRemove_tape", "-", "actionTape_rewind"}},
        {ui.menuCartridge, "Cartridge",
         {"actionInsert_cartridge", "actionInsert_blank_cartridge", "actionRemove_cartridge"}},
        {ui.menuDebug, "Development",
         {"actionPause", "actionAssembler", "-", "actionEnable_breakpoints", "actionInspect_video_memory"}},
        {ui.menuHelp, "Help",
         {"actionQuick_start", "-", "actionShortcuts", "actionBreakpoints_help", "actionAssembler_directives_help",
          "-", "actionAbout"}},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.title);
        EXPECT_EQ(m.menu->title(), m.title);
        EXPECT_EQ(Entries(m.menu), m.entries);
    }
    // The marker lines adjoin the picture without covering it: the horizontal one starts at y =
    // 544, the vertical one at x = 768. Being three pixels thick, they bring the whole to 771 by
    // 547.
    EXPECT_EQ(ui.openGLWidget->geometry(), QRect(0, 0, 768, 544));
    EXPECT_EQ(ui.hLine->geometry(), QRect(0, 544, 768, 3));
    EXPECT_EQ(ui.vLine->geometry(), QRect(768, 0, 3, 544));
    // The marker lines lie above the picture.
    const QObjectList kids = ui.centralwidget->children();
    // Qt stacks sibling widgets in child order, so a higher index is drawn on top.
    EXPECT_LT(kids.indexOf(ui.openGLWidget), kids.indexOf(ui.hLine));
    EXPECT_LT(kids.indexOf(ui.hLine), kids.indexOf(ui.vLine));
}

TEST(Form, MainWindowChecksOneOfEachGroupAndTitlesItself) {
    ShownMainWindow w;
    Ui_MainWindow* ui = w.window->ui;
    // The tests from here on look at the real window, after its own constructor has changed the
    // form.
    EXPECT_EQ(w.window->windowTitle(), "Velmora 0.2a");
    EXPECT_TRUE(ui->actionAmstrad_CPC6128->isChecked());
    EXPECT_TRUE(ui->actionCRTC_0->isChecked());
    EXPECT_TRUE(ui->actionPersistence_0->isChecked());
    // The groups are found by type, so a group added later is covered without a change here. Each
    // must have exactly one checked action at start; exclusivity then keeps it so when the user
    // picks another.
    for (QActionGroup* g : w.window->findChildren<QActionGroup*>()) {
        int checked = 0;
        for (QAction* a : g->actions()) checked += a->isChecked();
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(g->isExclusive());
    }
    // The number in the action's name must equal the frame count in its data: actionPersistence_3
    // carries 3.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(w.window->findChild<QAction*>(QString("actionPersistence_%1").arg(i))->data().toInt(), i);
    // Shortcut-only actions belong to the window itself.
    for (QAction* a : {ui->actionSmooth, ui->actionGreen_monitor, ui->actionFull_screen, ui->actionUnlock_speed,
                       ui->actionJoystick_emulation, ui->actionPersistence_3})
        EXPECT_TRUE(w.window->actions().contains(a)) << a->objectName().toStdString();
    // isHidden() asks whether the widget itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(ui->hLine->isHidden());
    EXPECT_TRUE(ui->vLine->isHidden());
    EXPECT_EQ(w.window->centralWidget()->size(), QSize(771, 547));
    // Equal minimum and maximum sizes are what make the window impossible to resize.
    EXPECT_EQ(w.window->minimumSize(), w.window->maximumSize());
    // Placed in the middle of the screen.
    const QRect area = w.window->screen()->availableGeometry();
    // The halves are rounded down as integers. With an area from x = 0 to 1023 and a window 771
    // wide, the left edge is 511 - 385 = 126.
    EXPECT_EQ(w.window->pos(), area.center() - QPoint(w.window->width() / 2, w.window->height() / 2));
}
