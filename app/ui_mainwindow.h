/*
 * Builds the main window's widgets, actions and menus and gives them their texts. setupUi creates
 * the actions first, then the central area, then the menus, and fills the menus with the actions
 * made before. It ends by calling retranslateUi, which sets texts and shortcuts through the same
 * pointers, and by connecting slots by object name. The members are plain pointers to objects
 * owned by the window through their Qt parents, so they are valid only between setupUi and the
 * destruction of that window.
 */
#pragma once
// The main window's form: actions, menus, the display widget and the beam markers.
#include <QAction>
#include <QCoreApplication>
#include <QFrame>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QWidget>

#include "pbowidget.h"

// Has no constructor or destructor of its own: the pointers hold nothing useful until setupUi has
// run, and nothing here deletes them. Do not delete them by hand either, since the Qt parent does
// so.
class Ui_MainWindow {
public:
    QAction* actionPreferences;
    QAction* actionPause;
    QAction* actionUnlock_speed;
    QAction* actionJoystick_emulation;
    QAction* actionEnable_breakpoints;
    QAction* actionReset;
    QAction* actionSmooth;
    QAction* actionInspect_video_memory;
    QAction* actionAssembler;
    QAction* actionAmstrad_CPC464;
    QAction* actionAmstrad_CPC664;
    QAction* actionAmstrad_CPC6128;
    QAction* actionCRTC_0;
    QAction* actionCRTC_1;
    QAction* actionCRTC_2;
    QAction* actionCRTC_3;
    QAction* actionCRTC_4;
    QAction* action512kExpansion;
    QAction* actionRight_shift_as_backslash;
    QAction* actionAbout;
    QAction* actionShortcuts;
    QAction* actionBreakpoints_help;
    QAction* actionAssembler_directives_help;
    QAction* actionQuick_start;
    QAction* actionAudio_enabled;
    QAction* actionSFX_enabled;
    QAction* actionTape_enabled;
    QAction* actionQuit;
    QAction* actionLoad_DSK;
    QAction* actionLoad_fromFile;
    QAction* actionEnable_cartridge;
    QAction* actionLoad_cartridge;
    QAction* actionGreen_monitor;
    QAction* actionPersistence_0;
    QAction* actionPersistence_1;
    QAction* actionPersistence_2;
    QAction* actionPersistence_3;
    QAction* actionPersistence_4;
    QAction* actionPersistence_5;
    QAction* actionNew_blank_disk;
    // The insert and remove actions without a number go into drive A's menu.
    QAction* actionInsert_disk;
    QAction* actionRemove_disk;
    // The _2 actions are drive B's counterparts; mixing up the pairs would send a command to the
    // wrong drive's menu.
    QAction* actionInsert_disk_2;
    QAction* actionWrite_protect_A;
    QAction* actionWrite_protect_B;
    QAction* actionRemove_disk_2;
    QAction* actionInsert_tape;
    QAction* actionRemove_tape;
    QAction* actionTape_rewind;
    QAction* actionROM_Box;
    QAction* actionInsert_cartridge;
    QAction* actionRemove_cartridge;
    QAction* actionInsert_blank_cartridge;
    QAction* actionFull_screen;
    // The parent of the display widget and the two lines, whose fixed coordinates below are
    // relative to it.
    QWidget* centralwidget;
    PboWidget* openGLWidget;
    QFrame* hLine;
    QFrame* vLine;
    QMenuBar* menubar;
    QMenu* menuDebug;
    QMenu* menuSystem;
    QMenu* menuDevices;
    QMenu* menuDisk_A;
    QMenu* menuDisk_B;
    QMenu* menuTape;
    QMenu* menuCartridge;
    QMenu* menuHelp;

    // Call it once for a window, before any member is used. A second call would create a second
    // set of objects and leave the pointers on the new ones.
    void setupUi(QMainWindow* MainWindow) {
        // A name that the caller has already given is kept.
        if (MainWindow->objectName().isEmpty()) MainWindow->setObjectName("MainWindow");
        MainWindow->setWindowModality(Qt::NonModal);
        MainWindow->resize(800, 610);
        MainWindow->setSizePolicy(QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred));
        MainWindow->setAutoFillBackground(false);
        MainWindow->setStyleSheet(QString());
        MainWindow->setDocumentMode(false);

        // Creates an action owned by the window and names it. Use the member's own name, since
        // connectSlotsByName looks objects up by it. The checked argument counts only together
        // with checkable. Creating an action does not show it: that takes an addAction call, and a
        // shortcut also works only once its action has been added to a widget.
        auto action = [&](const char* name, bool checkable = false, bool checked = false) {
            auto* a = new QAction(MainWindow);
            a->setObjectName(name);
            if (checkable) {
                a->setCheckable(true);
                a->setChecked(checked);
            }
            return a;
        };
        actionPreferences = action("actionPreferences");
        // On macOS this role moves the entry into the application menu; other platforms leave it
        // where it was added.
        actionPreferences->setMenuRole(QAction::PreferencesRole);
        actionPause = action("actionPause");
        actionUnlock_speed = action("actionUnlock_speed", true);
        actionJoystick_emulation = action("actionJoystick_emulation", true);
        // The third argument is the state at start-up, so breakpoints begin switched on. It is set
        // before connectSlotsByName runs, so slots connected there do not see it as a change.
        actionEnable_breakpoints = action("actionEnable_breakpoints", true, true);
        actionReset = action("actionReset");
        actionSmooth = action("actionSmooth", true, true);
        actionInspect_video_memory = action("actionInspect_video_memory");
        actionAssembler = action("actionAssembler");
        // Three checkable actions with the CPC6128 as the starting choice. Being checkable does
        // not make them exclusive; that behaviour comes from a QActionGroup, which setupUi does
        // not create.
        actionAmstrad_CPC464 = action("actionAmstrad_CPC464", true);
        actionAmstrad_CPC664 = action("actionAmstrad_CPC664", true);
        actionAmstrad_CPC6128 = action("actionAmstrad_CPC6128", true, true);
        // Type 0 is the one marked at the start, and the numbers in the names match those in the
        // labels set by retranslateUi.
        actionCRTC_0 = action("actionCRTC_0", true, true);
        actionCRTC_1 = action("actionCRTC_1", true);
        actionCRTC_2 = action("actionCRTC_2", true);
        actionCRTC_3 = action("actionCRTC_3", true);
        actionCRTC_4 = action("actionCRTC_4", true);
        action512kExpansion = action("action512kExpansion", true);
        actionRight_shift_as_backslash = action("actionRight_shift_as_backslash", true, true);
        actionAbout = action("actionAbout");
        actionShortcuts = action("actionShortcuts");
        actionBreakpoints_help = action("actionBreakpoints_help");
        actionAssembler_directives_help = action("actionAssembler_directives_help");
        actionQuick_start = action("actionQuick_start");
        actionAudio_enabled = action("actionAudio_enabled", true, true);
        actionSFX_enabled = action("actionSFX_enabled", true, true);
        actionTape_enabled = action("actionTape_enabled", true, true);
        actionQuit = action("actionQuit");
        actionLoad_DSK = action("actionLoad_DSK");
        actionLoad_fromFile = action("actionLoad_fromFile");
        actionEnable_cartridge = action("actionEnable_cartridge", true);
        actionLoad_cartridge = action("actionLoad_cartridge");
        actionGreen_monitor = action("actionGreen_monitor", true);
        // The starting choice is 0, labelled Off; the numbers 1 to 5 are frame counts in the
        // labels.
        actionPersistence_0 = action("actionPersistence_0", true, true);
        actionPersistence_1 = action("actionPersistence_1", true);
        actionPersistence_2 = action("actionPersistence_2", true);
        actionPersistence_3 = action("actionPersistence_3", true);
        actionPersistence_4 = action("actionPersistence_4", true);
        actionPersistence_5 = action("actionPersistence_5", true);
        actionNew_blank_disk = action("actionNew_blank_disk");
        actionInsert_disk = action("actionInsert_disk");
        actionRemove_disk = action("actionRemove_disk");
        actionInsert_disk_2 = action("actionInsert_disk_2");
        // Both start unchecked and are brought into line with the drives by
        // MainWindow::syncWriteProtect, so the mark here is not the source of the state.
        actionWrite_protect_A = action("actionWrite_protect_A", true);
        actionWrite_protect_B = action("actionWrite_protect_B", true);
        actionRemove_disk_2 = action("actionRemove_disk_2");
        actionInsert_tape = action("actionInsert_tape");
        actionRemove_tape = action("actionRemove_tape");
        actionTape_rewind = action("actionTape_rewind");
        actionROM_Box = action("actionROM_Box");
        actionInsert_cartridge = action("actionInsert_cartridge");
        actionRemove_cartridge = action("actionRemove_cartridge");
        actionInsert_blank_cartridge = action("actionInsert_blank_cartridge");
        actionFull_screen = action("actionFull_screen", true);

        centralwidget = new QWidget(MainWindow);
        centralwidget->setObjectName("centralwidget");
        // The fixed policy goes with the children's absolute geometry: no layout is installed that
        // could move or stretch them when the window grows.
        centralwidget->setSizePolicy(QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed));
        centralwidget->setAutoFillBackground(false);
        openGLWidget = new PboWidget(centralwidget);
        openGLWidget->setObjectName("openGLWidget");
        // Covers columns 0 to 767 and rows 0 to 543. The positions of hLine and vLine repeat these
        // numbers, so all three have to change together.
        openGLWidget->setGeometry(0, 0, 768, 544);
        openGLWidget->setAutoFillBackground(false);
        hLine = new QFrame(centralwidget);
        hLine->setObjectName("hLine");
        // Starts at row 544, directly under the display, and spans its width of 768 without
        // covering a row of the picture.
        hLine->setGeometry(0, 544, 768, 3);
        hLine->setFrameShape(QFrame::HLine);
        hLine->setFrameShadow(QFrame::Sunken);
        vLine = new QFrame(centralwidget);
        vLine->setObjectName("vLine");
        // Starts at column 768, directly to the right of the display, with the same height of 544.
        // With both lines the children take up 771 by 547 pixels.
        vLine->setGeometry(768, 0, 3, 544);
        vLine->setFrameShape(QFrame::VLine);
        vLine->setFrameShadow(QFrame::Sunken);
        // The window takes ownership of the central widget and, through it, of the display and
        // both lines.
        MainWindow->setCentralWidget(centralwidget);

        menubar = new QMenuBar(MainWindow);
        menubar->setObjectName("menubar");
        // Only a starting size; once the bar is set on the window, the window's layout decides its
        // place and width.
        menubar->setGeometry(0, 0, 800, 23);
        menubar->setAcceptDrops(false);
        // Where the desktop has a global menu bar, as on macOS, the menus appear there and not
        // inside the window.
        menubar->setNativeMenuBar(true);
        // The parent settles who deletes the menu, not where it shows up. A menu becomes visible
        // through its menuAction(), added to the bar or to another menu further down.
        auto menu = [&](QWidget* parent, const char* name) {
            auto* m = new QMenu(parent);
            m->setObjectName(name);
            return m;
        };
        menuDebug = menu(menubar, "menuDebug");
        menuSystem = menu(menubar, "menuSystem");
        menuDevices = menu(menubar, "menuDevices");
        // These four are submenus, so their parent is menuDevices and not the bar.
        menuDisk_A = menu(menuDevices, "menuDisk_A");
        menuDisk_B = menu(menuDevices, "menuDisk_B");
        menuTape = menu(menuDevices, "menuTape");
        menuCartridge = menu(menuDevices, "menuCartridge");
        menuHelp = menu(menubar, "menuHelp");
        MainWindow->setMenuBar(menubar);

        // The order of these calls is the order on screen: System, Media, Development, Help. It
        // differs from the order of creation above, and two titles differ from the member names:
        // menuDevices reads Media and menuDebug reads Development.
        menubar->addAction(menuSystem->menuAction());
        menubar->addAction(menuDevices->menuAction());
        menubar->addAction(menuDebug->menuAction());
        menubar->addAction(menuHelp->menuAction());
        menuSystem->addAction(actionAmstrad_CPC464);
        menuSystem->addAction(actionAmstrad_CPC664);
        menuSystem->addAction(actionAmstrad_CPC6128);
        menuSystem->addAction(actionPreferences);
        menuSystem->addAction(actionReset);
        menuSystem->addSeparator();
        menuSystem->addAction(actionQuit);
        // A submenu goes in as an action like any other entry, so its position also follows from
        // the order of the calls.
        menuDevices->addAction(menuDisk_A->menuAction());
        menuDevices->addAction(menuDisk_B->menuAction());
        menuDevices->addAction(menuTape->menuAction());
        menuDevices->addAction(menuCartridge->menuAction());
        // A new blank disc is offered for drive A only; drive B's menu starts with the insert
        // command.
        menuDisk_A->addAction(actionNew_blank_disk);
        menuDisk_A->addAction(actionInsert_disk);
        menuDisk_A->addAction(actionRemove_disk);
        menuDisk_A->addAction(actionWrite_protect_A);
        menuDisk_B->addAction(actionInsert_disk_2);
        menuDisk_B->addAction(actionRemove_disk_2);
        menuDisk_B->addAction(actionWrite_protect_B);
        menuTape->addAction(actionInsert_tape);
        menuTape->addAction(actionRemove_tape);
        menuTape->addSeparator();
        // Set apart by a separator because rewinding leaves the tape inserted, unlike the two
        // entries above it.
        menuTape->addAction(actionTape_rewind);
        menuCartridge->addAction(actionInsert_cartridge);
        menuCartridge->addAction(actionInsert_blank_cartridge);
        menuCartridge->addAction(actionRemove_cartridge);
        menuDebug->addAction(actionPause);
        menuDebug->addAction(actionAssembler);
        menuDebug->addSeparator();
        menuDebug->addAction(actionEnable_breakpoints);
        menuDebug->addAction(actionInspect_video_memory);
        menuHelp->addAction(actionQuick_start);
        menuHelp->addSeparator();
        menuHelp->addAction(actionShortcuts);
        menuHelp->addAction(actionBreakpoints_help);
        menuHelp->addAction(actionAssembler_directives_help);
        menuHelp->addSeparator();
        menuHelp->addAction(actionAbout);

        // Has to come after all actions and menus exist, because it dereferences their pointers
        // without a check.
        retranslateUi(MainWindow);
        // Searches the window's children by object name and connects slots called on_name_signal,
        // such as on_actionReset_triggered. It runs last because a child created or named later
        // would be missed.
        QMetaObject::connectSlotsByName(MainWindow);
    }

    // Sets texts and shortcuts only and creates nothing, so it can be called again after a change
    // of language. Function keys follow a pattern: F1 is the tape, F2 drive A and F3 the
    // cartridge, and Ctrl with the same key removes what the plain key inserts.
    void retranslateUi(QMainWindow* MainWindow) {
        // The string "MainWindow" is the translation context, so catalogue entries must be filed
        // under it. No disambiguation is passed, so equal texts share one translation: "Tape"
        // serves both an action and a menu title, and "Write protected" serves both drives.
        auto tr = [](const char* text) { return QCoreApplication::translate("MainWindow", text, nullptr); };
        // The shortcut is optional, and leaving it out does not clear one set elsewhere. It goes
        // through translation too, so a translated shortcut must still be text that QKeySequence
        // can parse.
        auto set = [&](QAction* a, const char* text, const char* shortcut = nullptr) {
            a->setText(tr(text));
            if (shortcut) a->setShortcut(QKeySequence(tr(shortcut)));
        };
        MainWindow->setWindowTitle(tr("Velmora"));
        set(actionPreferences, "Settings...");
        set(actionPause, "Debugger...", "F5");
        // Set explicitly because an action without a tooltip of its own shows one derived from its
        // text, which would read Debugger.
        actionPause->setToolTip(tr("Show debugger"));
        set(actionUnlock_speed, "Unlock speed", "F9");
        set(actionJoystick_emulation, "Joystick emulation", "F10");
        set(actionEnable_breakpoints, "Enable breakpoints");
        set(actionReset, "Reset", "F12");
        set(actionSmooth, "Smooth", "Ctrl+F11");
        set(actionInspect_video_memory, "Inspect video memory...");
        set(actionAssembler, "Assembler...", "F6");
        set(actionAmstrad_CPC464, "Amstrad CPC464");
        set(actionAmstrad_CPC664, "Amstrad CPC664");
        set(actionAmstrad_CPC6128, "Amstrad CPC6128");
        set(actionCRTC_0, "0 - HD6845S");
        set(actionCRTC_1, "1 - UM6845R");
        set(actionCRTC_2, "2 - MC6845");
        set(actionCRTC_3, "3 - Pre-ASIC");
        set(actionCRTC_4, "4 - ASIC");
        set(action512kExpansion, "512k expansion");
        set(actionRight_shift_as_backslash, "Right shift as \\");
        set(actionAbout, "About...");
        set(actionShortcuts, "Shortcuts...");
        set(actionBreakpoints_help, "Breakpoints...");
        set(actionAssembler_directives_help, "Assembler directives...");
        set(actionQuick_start, "Quick start...");
        set(actionAudio_enabled, "Enabled");
        set(actionSFX_enabled, "SFX");
        set(actionTape_enabled, "Tape");
        set(actionQuit, "Quit", "Alt+F4");
        set(actionLoad_DSK, "Load DSK");
        set(actionLoad_fromFile, "Load from file");
        set(actionEnable_cartridge, "Enable cartridge");
        set(actionLoad_cartridge, "Load cartridge...");
        set(actionGreen_monitor, "Green monitor", "Shift+F11");
        set(actionPersistence_0, "Off", "Ctrl+0");
        set(actionPersistence_1, "1 frame", "Ctrl+1");
        set(actionPersistence_2, "2 frames", "Ctrl+2");
        set(actionPersistence_3, "3 frames", "Ctrl+3");
        set(actionPersistence_4, "4 frames", "Ctrl+4");
        set(actionPersistence_5, "5 frames", "Ctrl+5");
        set(actionNew_blank_disk, "New blank disc...");
        set(actionInsert_disk, "Insert disk...", "F2");
        set(actionRemove_disk, "Remove disk", "Ctrl+F2");
        set(actionInsert_disk_2, "Insert disk...");
        set(actionWrite_protect_A, "Write protected");
        set(actionWrite_protect_B, "Write protected");
        set(actionRemove_disk_2, "Remove disk");
        set(actionInsert_tape, "Insert tape...", "F1");
        set(actionRemove_tape, "Remove tape", "Ctrl+F1");
        set(actionTape_rewind, "Rewind", "Shift+F1");
        set(actionROM_Box, "ROM...");
        set(actionInsert_cartridge, "Insert cartridge...", "F3");
        set(actionRemove_cartridge, "Remove cartridge", "Ctrl+F3");
        set(actionInsert_blank_cartridge, "New blank cartridge...");
        set(actionFull_screen, "Full screen", "F11");
        // Titles can be set after the menus are in the bar, since the menu's action carries the
        // title and updates the entry.
        menuDebug->setTitle(tr("Development"));
        menuSystem->setTitle(tr("System"));
        menuDevices->setTitle(tr("Media"));
        menuDisk_A->setTitle(tr("Drive A:"));
        menuDisk_B->setTitle(tr("Drive B:"));
        menuTape->setTitle(tr("Tape"));
        menuCartridge->setTitle(tr("Cartridge"));
        menuHelp->setTitle(tr("Help"));
    }
};

namespace Ui {
// Adds nothing to its base. The namespace lets the form share its name with the window class,
// which holds it and reaches its members through ui.
class MainWindow : public Ui_MainWindow {};
}  // namespace Ui
