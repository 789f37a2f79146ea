/*
 * Ties the menus, the picture and the debugging windows to the emulated machine, whose state is
 * global. The constructor loads the settings, builds the machine, connects the menu actions,
 * brings the user interface in line with the settings, inserts the remembered media and starts the
 * emulator and sound threads last. From then on the threads share the machine with this window, so
 * changes go through atomics, run between frames, or are made with both threads stopped, as for a
 * reset or a change of model. Pauses and finished frames come back as signals. The destructor
 * gathers and saves the settings before it takes things apart.
 */
#include "mainwindow.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "aboutdialog.h"
#include "assemblerwindow.h"
#include "blankmedia.h"
#include "between_frames.h"
#include "bpexpr.h"
#include "cpc.h"
#include "debugger.h"
#include "disassembler.h"
#include "emulatorthread.h"
#include "screenpicture.h"
#include "helpdialogs.h"
#include "machine_link.h"
#include "preferencesdialog.h"
#include "romboxdialog.h"
#include "soundthread.h"
#include "startup.h"
#include "ui_mainwindow.h"
#include "workbench_link.h"

MainWindow* MainWindow::Instance = nullptr;

// The order of the steps matters: the model and the memory expansion are set before the machine is
// initialised, the connections are made before the settings are applied, and the threads start
// after everything they use exists.
MainWindow::MainWindow() : QMainWindow(nullptr), ui(new Ui_MainWindow) {
    ui->setupUi(this);
    setWindowTitle(QString("%1 %2").arg("Velmora", "0.2a"));
    setAcceptDrops(true);

    debugger = new Debugger(this);
    debugger->hide();
    graphicsInspector = new GraphicsInspector(this);
    // Created on first use by onMenuDebugAssembler; null means that no assembler window is open.
    assemblerWindow = nullptr;
    Instance = this;
    InstallWorkbenchHost(this);

    QString settingsProblem;
    // The warning waits for the event loop, so the constructor is not held up by it. The text is
    // captured by value because the local string is gone by then.
    if (!settings.Load(&settingsProblem))
        QTimer::singleShot(0, this, [this, settingsProblem] {
            auto* box = new QMessageBox(QMessageBox::Warning, tr("Velmora"),
                                        tr("The settings in %1 were not read: %2\n\nThe program starts with the "
                                           "default settings.")
                                            .arg(QDir::toNativeSeparators(Settings::FilePath()), settingsProblem),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setObjectName("settingsProblemBox");
            box->open();
        });

    // An unknown system name in the settings falls back to the CPC6128.
    int model = CPC6128;
    if (settings.system == "CPC464")
        model = CPC464;
    else if (settings.system == "CPC664")
        model = CPC664;
    CPC::has512kExpansion = settings.ram512kExpansion;
    EmulatorThread::breakpointsEnabled.exchange(settings.breakpointsEnabled);
    CPC::cpcType = model;

    // Checked before the signal is connected: the flag already has this value, so no handler needs
    // to run.
    ui->actionEnable_breakpoints->setChecked(settings.breakpointsEnabled);
    connect(ui->actionEnable_breakpoints, &QAction::toggled, this,
            [](bool on) { EmulatorThread::breakpointsEnabled.exchange(on); });
    connect(ui->actionUnlock_speed, &QAction::toggled, this, [](bool on) { SpeedController::unlocked.exchange(on); });
    MachineLink::SetJoystickEmulation(settings.joystickEmulation);
    ui->actionJoystick_emulation->setChecked(settings.joystickEmulation);
    connect(ui->actionJoystick_emulation, &QAction::toggled, this,
            [](bool on) { MachineLink::SetJoystickEmulation(on); });

    // The tables are emptied first, so they hold exactly what the settings list. Addresses are cut
    // to 16 bits and cannot index past the 65536 entries.
    for (int a = 0; a < 65536; ++a) {
        CPC::Breakpoint[a] = 0;
        CPC::BreakpointCondition[a].clear();
    }
    for (int a : settings.breakpoints) CPC::Breakpoint[a & 0xFFFF] = 1;
    for (auto it = settings.breakpointConditions.cbegin(); it != settings.breakpointConditions.cend(); ++it) {
        const int a = it.key() & 0xFFFF;
        CPC::BreakpointCondition[a] = it.value().toStdString();
        // A condition arms its address even when the list of breakpoints does not contain it.
        if (!it.value().isEmpty()) CPC::Breakpoint[a] = 1;
    }

    // Set while no emulator thread runs yet, so the thread finds the evaluator from its first
    // instruction.
    EmulatorThread::conditionEvaluator = &BpExpr::eval;
    emulatorThread = new EmulatorThread(this);

    ::dataDir = Startup::DataDirPath().toStdString();
    CPC::Init();
    // Failures are only gathered here; reportStartupProblems shows them later in one box.
    collectInitProblems();

    static const struct {
        const char* name;
        int address;
    } firmwareLabels[] = {{"KMReadChar", 0xBB09},    {"KMCharReturn", 0xBB0C},  {"KMTestKey", 0xBB1E},
                  {"TXTOutput", 0xBB5A},     {"TXTWinEnable", 0xBB66},  {"TXTSetCursor", 0xBB75},
                  {"TXTSetPen", 0xBB90},     {"TXTSetPaper", 0xBB96},   {"LineAddrTable", 0x8ECA},
                  {"SoundQueue", 0xBCAA},    {"FDC_SenseINT", 0xC7C7},  {"FDC_ReadResult", 0xC91C},
                  {"FDC_SendByte", 0xC95C}};
    for (const auto& l : firmwareLabels) addLabel(u16(l.address), l.name);

    soundThread = new SoundThread(this);
    mediaController = new MediaController(this);

    applyROMOverrides();

    // Connections.
    connect(emulatorThread, &EmulatorThread::OnPause, this, &MainWindow::onEmulatorPaused);
    connect(emulatorThread, &EmulatorThread::OnResume, this, &MainWindow::onEmulatorResumed);
    connect(emulatorThread, &EmulatorThread::OnFinishedFrame, this, &MainWindow::onEmulatorFinishedFrame);
    connect(mediaController, &MediaController::mediaChanged, this, &MainWindow::onMediaChanged);
    // The thread object itself belongs to the GUI thread, so this lambda runs there and not in the
    // emulator thread.
    connect(ui->actionPause, &QAction::triggered, emulatorThread, [] { EmulatorThread::Pause(); });
    connect(ui->actionReset, &QAction::triggered, this, &MainWindow::ResetEmulation);
    connect(ui->actionInsert_tape, &QAction::triggered, this, &MainWindow::onMenuMediaInsertTape);
    connect(ui->actionRemove_tape, &QAction::triggered, this, &MainWindow::onMenuMediaRemoveTape);
    // The emulator uses the tape while it runs, so the rewind is done between two frames.
    connect(ui->actionTape_rewind, &QAction::triggered, this,
            [] { CPC::RunBetweenFrames([] { CPC::tape.Rewind(); }); });
    connect(ui->actionRemove_disk, &QAction::triggered, this, &MainWindow::onMenuMediaRemoveDiskA);
    connect(ui->actionInsert_disk_2, &QAction::triggered, this, &MainWindow::onMenuMediaInsertDiskB);
    connect(ui->actionRemove_disk_2, &QAction::triggered, this, &MainWindow::onMenuMediaRemoveDiskB);
    connect(ui->actionInspect_video_memory, &QAction::triggered, this, &MainWindow::onMenuScreenInspectGraphics);
    // The signal changed() also comes when the program sets the check mark, so applySettingsToUi
    // reaches these slots too. It comes for other changes of the action as well, so such a slot
    // must bear being called with the same state again.
    connect(ui->actionSmooth, &QAction::changed, this, &MainWindow::onMenuScreenSmooth);
    connect(ui->actionInsert_disk, &QAction::triggered, this, &MainWindow::onMenuMediaInsertDiskA);
    connect(ui->actionNew_blank_disk, &QAction::triggered, this, &MainWindow::onMenuMediaNewBlankDiskA);
    connect(ui->actionWrite_protect_A, &QAction::changed, this, &MainWindow::onMenuMediaWriteProtectA);
    connect(ui->actionWrite_protect_B, &QAction::changed, this, &MainWindow::onMenuMediaWriteProtectB);
    connect(ui->actionROM_Box, &QAction::triggered, this, &MainWindow::onMenuROMLoadFromFile);
    connect(ui->actionRemove_cartridge, &QAction::triggered, this, &MainWindow::onMenuMediaRemoveCartridge);
    connect(ui->actionInsert_cartridge, &QAction::triggered, this, &MainWindow::onMenuMediaInsertCartridge);
    connect(ui->actionInsert_blank_cartridge, &QAction::triggered, this,
            &MainWindow::onMenuMediaInsertBlankCartridge);
    connect(ui->actionGreen_monitor, &QAction::changed, this, &MainWindow::onMenuScreenGreenMonitor);

    persistenceGroup = new QActionGroup(this);
    persistenceGroup->setExclusive(true);
    QAction* persistence[] = {ui->actionPersistence_0, ui->actionPersistence_1, ui->actionPersistence_2,
                              ui->actionPersistence_3, ui->actionPersistence_4, ui->actionPersistence_5};
    for (int i = 0; i < 6; ++i) {
        // The number travels with the action and is what onMenuScreenPhosphorPersistence reads
        // back.
        persistence[i]->setData(i);
        persistenceGroup->addAction(persistence[i]);
    }
    // Unlike toggled(), triggered() is not sent when setChecked is called, so restoring the mark
    // at start-up does not run the slot. The model and CRTC actions below rely on the same
    // difference; otherwise restoring the model's mark would rebuild the machine.
    connect(persistenceGroup, &QActionGroup::triggered, this, &MainWindow::onMenuScreenPhosphorPersistence);
    connect(ui->actionFull_screen, &QAction::changed, this, &MainWindow::onMenuViewFullScreen);
    connect(ui->actionAssembler, &QAction::triggered, this, &MainWindow::onMenuDebugAssembler);

    machineGroup = new QActionGroup(this);
    machineGroup->setExclusive(true);
    machineGroup->addAction(ui->actionAmstrad_CPC464);
    machineGroup->addAction(ui->actionAmstrad_CPC664);
    machineGroup->addAction(ui->actionAmstrad_CPC6128);
    connect(ui->actionAmstrad_CPC464, &QAction::triggered, this, &MainWindow::SetCPC464);
    connect(ui->actionAmstrad_CPC664, &QAction::triggered, this, &MainWindow::SetCPC664);
    connect(ui->actionAmstrad_CPC6128, &QAction::triggered, this, &MainWindow::SetCPC6128);

    crtcGroup = new QActionGroup(this);
    crtcGroup->setExclusive(true);
    QAction* crtc[] = {ui->actionCRTC_0, ui->actionCRTC_1, ui->actionCRTC_2, ui->actionCRTC_3, ui->actionCRTC_4};
    for (int i = 0; i < 5; ++i) {
        crtcGroup->addAction(crtc[i]);
        // The position in the array is the CRTC type. It is captured by value, since the loop
        // variable is gone when the action is used.
        connect(crtc[i], &QAction::triggered, this, [i] { CPC::RunBetweenFrames([i] { CPC::crtc.type = u8(i); }); });
    }

    // Quitting goes through close(), so closeEvent can still refuse it.
    connect(ui->actionQuit, &QAction::triggered, this, &MainWindow::close);
    connect(ui->actionAudio_enabled, &QAction::toggled, this, [](bool on) { SoundThread::enabled.exchange(on); });
    connect(ui->actionSFX_enabled, &QAction::toggled, this, [](bool on) { SoundThread::sfxEnabled.exchange(on); });
    connect(ui->actionTape_enabled, &QAction::toggled, this, [](bool on) { MachineLink::SetTapeSound(on); });
    connect(ui->actionRight_shift_as_backslash, &QAction::toggled, this,
            [](bool on) { MachineLink::SetRightShiftAsBackslash(on); });
    connect(ui->action512kExpansion, &QAction::toggled, this, &MainWindow::onToggle512kExpansion);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::onMenuAbout);
    connect(ui->actionShortcuts, &QAction::triggered, this, [this] { ShortcutsDialog(this).exec(); });
    connect(ui->actionBreakpoints_help, &QAction::triggered, this, [this] { BreakpointsHelpDialog(this).exec(); });
    connect(ui->actionAssembler_directives_help, &QAction::triggered, this,
            [this] { AssemblerDirectivesDialog(this).exec(); });
    connect(ui->actionQuick_start, &QAction::triggered, this, [this] { QuickStartDialog(this).exec(); });
    connect(ui->actionPreferences, &QAction::triggered, this, &MainWindow::onMenuPreferences);

    // These actions are added to the window as well, so their shortcuts do not depend on the menu
    // bar, which full screen shrinks to no height.
    for (QAction* a : {ui->actionSmooth, ui->actionGreen_monitor, ui->actionFull_screen, ui->actionUnlock_speed,
                       ui->actionJoystick_emulation})
        addAction(a);
    for (QAction* a : persistence) addAction(a);

    ui->hLine->hide();
    ui->vLine->hide();
    menuBar()->setStyleSheet("QMenu::separator { background: #606060; height: 1px; margin: 4px 6px; }");

    buildStatusBar();

    // The central widget gets its size first, adjustSize then fits the window around it with its
    // bars, and the result is fixed. In another order the window would be frozen at the wrong
    // size.
    centralWidget()->setFixedSize(771, 547);
    adjustSize();
    setFixedSize(size());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    // Centred on the screen under the mouse, by the window's final size (the size
    // hint of the bare form is only the menu bar's).
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    // No screen is found when the mouse is at a point outside them, so the primary screen stands
    // in.
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }

    // Comes after the connections, so the check marks reach their slots, and before the threads
    // start, so the machine's fields can be written directly.
    applySettingsToUi();

    // Media whose files have gone since the last session are skipped without a message. Loading
    // happens while the threads are still stopped.
    if (!settings.diskA.isEmpty() && QFileInfo::exists(settings.diskA)) mediaController->LoadDiskA(settings.diskA);
    if (!settings.diskB.isEmpty() && QFileInfo::exists(settings.diskB)) mediaController->LoadDiskB(settings.diskB);
    if (!settings.tape.isEmpty() && QFileInfo::exists(settings.tape)) mediaController->LoadTape(settings.tape);
    if (!settings.cartridge.isEmpty() && QFileInfo::exists(settings.cartridge))
        mediaController->LoadCartridge(settings.cartridge);

    StartThreads();
}

// Settings and media paths are read first, while the actions and the controller still exist. The
// threads stop before the windows that show the machine are deleted.
MainWindow::~MainWindow() {
    collectSettingsFromUi();
    settings.diskA = mediaController->diskAPath;
    settings.diskB = mediaController->diskBPath;
    settings.tape = mediaController->tapePath;
    settings.cartridge = mediaController->cartridgePath;
    QString settingsProblem;
    // The result is kept and shown after the threads have stopped, because the message box runs an
    // event loop of its own.
    const bool settingsSaved = settings.Save(&settingsProblem);
    StopThreads();
    // Standard error is not where a desktop user looks.
    if (!settingsSaved)
        QMessageBox::warning(this, tr("Velmora"),
                             tr("The settings could not be saved to %1:\n%2\n\nTheir changes in this session are "
                                "lost.")
                                 .arg(QDir::toNativeSeparators(Settings::FilePath()), settingsProblem));
    RemoveWorkbenchHost(this);
    // Gone before this window's members, so its destroyed() handler never sees a half-destroyed window.
    delete assemblerWindow;
    assemblerWindow = nullptr;
    delete graphicsInspector;
    graphicsInspector = nullptr;
    delete debugger;
    debugger = nullptr;
    // Frees the form's record of pointers; the widgets are children of this window and go with it.
    delete ui;
    ui = nullptr;
}

// Adds to the list instead of replacing it, so problems from the ROM slots and from the machine's
// initialisation end up in one report.
void MainWindow::collectInitProblems() {
    for (const std::string& e : CPC::initErrors) romProblems << QString::fromStdString(e);
}

void MainWindow::reportStartupProblems() {
    if (romProblems.isEmpty()) return;
    // ReadROM has already written each problem to stderr; the user sees them once here.
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Velmora"),
                                tr("Some firmware or ROM files could not be read. The machine starts without "
                                   "them:\n\n%1")
                                    .arg(romProblems.join("\n")),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("romProblemsBox");
    box->open();
    // The text is already in the box. Emptying the list keeps a later report, after a change of
    // model, from repeating these problems.
    romProblems.clear();
}

// StopThreads leaves both flags set, so they are cleared before the threads start; a new thread
// would otherwise find the request to end.
void MainWindow::StartThreads() {
    EmulatorThread::end.exchange(false);
    SoundThread::stop.exchange(false);
    soundThread->start(QThread::HighPriority);
    emulatorThread->start(QThread::HighPriority);
}

// Both flags are raised before the wake-up and the waits: a sound thread woken earlier could go
// back to sleep, and the wait for it would not end. After the return the machine may be changed
// freely until StartThreads.
void MainWindow::StopThreads() {
    EmulatorThread::end.exchange(true);
    SoundThread::stop.exchange(true);
    // The wake-up takes the sleeper's lock, so it is not lost.
    SoundThread::waitCondition.wakeAll();
    emulatorThread->Join();
    soundThread->wait();
}

// The reset itself is the first thing the restarted emulator thread does; this method stops it,
// refreshes the debugger and starts it again.
void MainWindow::ResetEmulation() {
    StopThreads();
    showRestartedMachine();
    StartThreads();
}

// Called with the threads stopped. The emulator thread begins with a reset, so the
// reset done here shows the open debugger the machine as it starts (the same reset
// again changes nothing). The marks go when the thread says that it runs.
void MainWindow::showRestartedMachine() {
    if (!debugger->isVisible()) return;
    CPC::RunBetweenFrames([] { CPC::Reset(); });
    debugger->Update();
}

// Brings the debugger up to date after a dialog may have changed the machine. While it runs there
// is no beam position to mark; while it is paused the lines are placed again as well.
void MainWindow::showChangedMachine() {
    if (EmulatorThread::running.load()) {
        // Read between frames: the window may be open while the machine runs.
        if (debugger->isVisible()) CPC::RunBetweenFrames([this] { debugger->Update(); });
        return;
    }
    markBeam();
    debugger->Update();
}

// Takes the machine down and builds it again as another model or with other memory. The old
// machine is finalised before the model and expansion change, and the new one is initialised
// after; the ROM slots are then filled again from the settings.
void MainWindow::Rebuild(int model, bool expansion) {
    StopThreads();
    // The cartridge (and its unsaved changes) stays inserted across the rebuild.
    CPC::Finalize(true);
    CPC::cpcType = model;
    CPC::has512kExpansion = expansion;
    CPC::Init();
    collectInitProblems();
    applyROMOverrides();
    showRestartedMachine();
    StartThreads();
    // A model whose images are missing says so, as at start-up.
    if (!romProblems.isEmpty()) QTimer::singleShot(0, this, &MainWindow::reportStartupProblems);
}

// The model is also noted in the settings, from which the next start takes it. The memory
// expansion stays as it is.
void MainWindow::SetCPC464() {
    Rebuild(CPC464, CPC::has512kExpansion);
    settings.system = "CPC464";
}

void MainWindow::SetCPC664() {
    Rebuild(CPC664, CPC::has512kExpansion);
    settings.system = "CPC664";
}

void MainWindow::SetCPC6128() {
    Rebuild(CPC6128, CPC::has512kExpansion);
    settings.system = "CPC6128";
}

void MainWindow::onToggle512kExpansion(bool checked) {
    // Rebuilding restarts the machine, so a check mark that merely catches up with the current
    // state must not do it.
    if (checked == CPC::has512kExpansion) return;
    Rebuild(CPC::cpcType, checked);
    settings.ram512kExpansion = checked;
}

// Puts the user's ROM files into the sixteen slots. An empty entry or a missing file leaves the
// slot as it is and is not reported; a file that exists but cannot be read is added to
// romProblems.
void MainWindow::applyROMOverrides() {
    for (int slot = 0; slot < 16; ++slot) {
        // Tested where it is read: a relative path is below the data folder.
        const QString file = Settings::ResolveROMPath(settings.romSlots[slot]);
        if (file.isEmpty() || !QFileInfo::exists(file)) continue;
        const QByteArray name = file.toUtf8();
        std::string error;
        // The lambda captures ok, name and error by reference and ok is tested right after, which
        // relies on the call returning after the lambda has run.
        bool ok = true;
        // The machine may be running (the preferences reload the slots live).
        CPC::RunBetweenFrames([&] { ok = CPC::ReadROM(name.constData(), slot, &error); });
        if (!ok) romProblems << QString::fromStdString(error);
    }
}

// Copies the running state into the settings record, for saving and for the preferences. Values
// that the user changes through menus are read from the check marks, others from the machine. The
// phosphor persistence is missing here because its slot stores it at once.
void MainWindow::collectSettingsFromUi() {
    settings.smooth = ui->actionSmooth->isChecked();
    settings.greenMonitor = ui->actionGreen_monitor->isChecked();
    settings.fullScreen = ui->actionFull_screen->isChecked();
    settings.audioEnabled = ui->actionAudio_enabled->isChecked();
    settings.sfxEnabled = ui->actionSFX_enabled->isChecked();
    settings.tapeAudio = ui->actionTape_enabled->isChecked();
    settings.rightShiftAsBackslash = ui->actionRight_shift_as_backslash->isChecked();
    settings.crtcType = CPC::crtc.type;
    settings.ram512kExpansion = ui->action512kExpansion->isChecked();
    settings.breakpointsEnabled = EmulatorThread::breakpointsEnabled.load();
    settings.joystickEmulation = Keyboard::joystickEmulation;
    // Emptied first, since the loop appends; the addresses come out in rising order.
    settings.breakpoints.clear();
    settings.breakpointConditions.clear();
    for (int a = 0; a < 65536; ++a) {
        if (CPC::Breakpoint[a]) settings.breakpoints.append(a);
        if (!CPC::BreakpointCondition[a].empty())
            settings.breakpointConditions.insert(a, QString::fromStdString(CPC::BreakpointCondition[a]));
    }
}

void MainWindow::applySettingsToUi() {
    ui->actionSmooth->setChecked(settings.smooth);
    ui->actionGreen_monitor->setChecked(settings.greenMonitor);
    ui->actionAudio_enabled->setChecked(settings.audioEnabled);
    ui->actionSFX_enabled->setChecked(settings.sfxEnabled);
    ui->actionTape_enabled->setChecked(settings.tapeAudio);
    ui->actionRight_shift_as_backslash->setChecked(settings.rightShiftAsBackslash);
    QAction* model[] = {ui->actionAmstrad_CPC464, ui->actionAmstrad_CPC664, ui->actionAmstrad_CPC6128};
    // The array follows the numbers of the model constants, which serve as its index; the clamp
    // keeps that index inside the three entries.
    model[std::clamp(CPC::cpcType, 0, 2)]->setChecked(true);
    // Values out of range are taken as 0, not as the nearest valid one.
    const int type = settings.crtcType >= 0 && settings.crtcType <= 4 ? settings.crtcType : 0;
    QAction* crtc[] = {ui->actionCRTC_0, ui->actionCRTC_1, ui->actionCRTC_2, ui->actionCRTC_3, ui->actionCRTC_4};
    crtc[type]->setChecked(true);
    // Written directly, because checking the action does not send the triggered() signal that sets
    // the type from the menu.
    CPC::crtc.type = u8(type);
    // At start-up the machine already has this value from the constructor, so the slot behind this
    // action returns early and no rebuild happens.
    ui->action512kExpansion->setChecked(settings.ram512kExpansion);
    CPC::has512kExpansion = settings.ram512kExpansion;
    const int frames =
        settings.phosphorPersistence >= 0 && settings.phosphorPersistence <= 5 ? settings.phosphorPersistence : 0;
    // The record holds what runs, so that the preferences compare with it.
    settings.phosphorPersistence = frames;
    QAction* persistence[] = {ui->actionPersistence_0, ui->actionPersistence_1, ui->actionPersistence_2,
                              ui->actionPersistence_3, ui->actionPersistence_4, ui->actionPersistence_5};
    persistence[frames]->setChecked(true);
    // Runs once the event loop does, as the picture widget may not have its texture yet. A texture
    // of 0 means there is nothing to update, and just the flag is stored.
    QTimer::singleShot(0, this, [this, frames] {
        PboWidget* w = ui->openGLWidget;
        w->smooth = settings.smooth;
        if (w->texture != 0) {
            w->makeCurrent();
            w->context()->functions()->glBindTexture(GL_TEXTURE_2D, w->texture);
            w->applySmoothing();
            w->doneCurrent();
        }
        w->setPersistence(frames);
    });
    CPC::gateArray.greenMonitor = settings.greenMonitor;
    CPC::gateArray.activePalette = settings.greenMonitor ? GateArray::GreenPalette : GateArray::Palette;
    SoundThread::enabled.exchange(settings.audioEnabled);
    SoundThread::sfxEnabled.exchange(settings.sfxEnabled);
    MachineLink::SetTapeSound(settings.tapeAudio);
    MachineLink::SetRightShiftAsBackslash(settings.rightShiftAsBackslash);
    // Delayed so that the window can appear at its normal size first. Setting the check mark then
    // runs onMenuViewFullScreen, just as the menu does.
    if (settings.fullScreen) QTimer::singleShot(150, this, [this] { ui->actionFull_screen->setChecked(true); });
}

// Shows where the beam stands by moving the two lines over the picture.
void MainWindow::markBeam() {
    // The machine may run again by now (the assembler resumes it before its pause
    // arrives here): the beam is read where it cannot move meanwhile.
    int beamLine = 0, beamX = 0;
    EmulatorThread::Inspect([&] {
        beamLine = CPC::screen.beamLine;
        beamX = CPC::screen.beamX;
    });
    ui->hLine->show();
    ui->vLine->show();
    ui->hLine->move(0, 2 * beamLine - 56);
    ui->vLine->move(beamX - 240, 0);
}

void MainWindow::onEmulatorPaused() {
    markBeam();
    if (!suppressDebuggerOnPause && debugger->isHidden()) debugger->show();
    // The request to keep the debugger hidden holds for one pause and is used up here, so the next
    // pause opens it again.
    suppressDebuggerOnPause = false;
    debugger->Update();
}

void MainWindow::onEmulatorResumed() {
    ui->hLine->hide();
    ui->vLine->hide();
}

void MainWindow::onEmulatorFinishedFrame() {
    // The picture may be read just between the lock and the unlock, so it is handed to the widget
    // inside that span; the slower work on the indicators follows after it.
    const u8* picture = EmulatorThread::LockFinishedFrame();
    ui->openGLWidget->presentFrame(picture);
    EmulatorThread::UnlockFinishedFrame();

    updateMediaIndicators();
}

void MainWindow::onMenuScreenSmooth() {
    PboWidget* w = ui->openGLWidget;
    w->smooth = ui->actionSmooth->isChecked();
    if (w->texture != 0) {
        // The GL context must be current and the texture bound before the filter is applied.
        // Before the widget has a texture, only its flag changes.
        w->makeCurrent();
        w->context()->functions()->glBindTexture(GL_TEXTURE_2D, w->texture);
        w->applySmoothing();
        w->doneCurrent();
    }
}

void MainWindow::onMenuScreenGreenMonitor() {
    // The emulator reads the palette for every pixel: it changes between frames.
    const bool on = ui->actionGreen_monitor->isChecked();
    // The flag and the palette change in one step, so no frame is drawn with one of them old. The
    // check mark is read beforehand, which keeps the widget out of the lambda.
    CPC::RunBetweenFrames([on] {
        CPC::gateArray.greenMonitor = on;
        CPC::gateArray.activePalette = on ? GateArray::GreenPalette : GateArray::Palette;
    });
}

void MainWindow::onMenuScreenPhosphorPersistence(QAction* action) {
    const int n = action->data().toInt();
    ui->openGLWidget->setPersistence(n);
    // Stored at once, because collectSettingsFromUi does not gather this value.
    settings.phosphorPersistence = n;
}

void MainWindow::onMenuScreenInspectGraphics() {
    if (graphicsInspector->isHidden()) graphicsInspector->show();
    graphicsInspector->UpdateGraphics();
}

// Called for each change of the action, not just for its check mark, so fullScreenActive records
// the state in force and repeated calls do nothing.
void MainWindow::onMenuViewFullScreen() {
    if (ui->actionFull_screen->isChecked()) {
        if (fullScreenActive) return;
        fullScreenActive = true;
        // Position and menu height are saved before the limits are lifted, since leaving full
        // screen restores them. The point holds the minimum height in x and the maximum in y.
        windowedGeometry = geometry();
        normalMenuHeights = QPoint(menuBar()->minimumHeight(), menuBar()->maximumHeight());
        // Qt takes any resize of a full-screen window that it makes itself as leaving
        // full screen, so nothing may hold the window to a size: the window manager
        // gives it the screen and the picture follows the central widget.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        centralWidget()->setMinimumSize(0, 0);
        centralWidget()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        ui->openGLWidget->setMinimumSize(0, 0);
        ui->openGLWidget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        statusBar()->hide();
        menuBar()->setFixedHeight(0);
        centralWidget()->setStyleSheet("background-color:black;");
        // The filter stays installed after full screen ends; eventFilter looks at
        // fullScreenActive. Installing it again does not make it run twice.
        centralWidget()->installEventFilter(this);
        QScreen* screen = windowHandle() ? windowHandle()->screen() : QGuiApplication::primaryScreen();
        // A first placement by the size of the screen; the resize events that follow correct it to
        // the area the window really gets.
        placeDisplay(screen ? screen->size() : centralWidget()->size());
        showFullScreen();
    } else {
        if (!fullScreenActive) return;
        // Cleared before the sizes change, so the resize events on the way back do not make
        // eventFilter place the picture as in full screen.
        fullScreenActive = false;
        // The menu bar gets back its own height, so the window is as it was.
        menuBar()->setMinimumHeight(normalMenuHeights.x());
        menuBar()->setMaximumHeight(normalMenuHeights.y());
        showNormal();
        ui->openGLWidget->move(0, 0);
        ui->openGLWidget->setFixedSize(768, 544);
        lastDisplaySize = QSize(768, 544);
        lastDisplayRect = QRect(QPoint(0, 0), lastDisplaySize);
        centralWidget()->setStyleSheet("background-color:gray;");
        centralWidget()->setFixedSize(771, 547);
        statusBar()->show();
        // The status bar is back and the central widget has its fixed size, so the fitted window
        // has its old size again and can be fixed to it.
        adjustSize();
        setFixedSize(size());
        // The frame is not back yet: place the window by its inside.
        setGeometry(QRect(windowedGeometry.topLeft(), size()));
    }
}

// The whole picture, as large as it fits with its 768:544 shape, centred on black.
void MainWindow::placeDisplay(const QSize& area) {
    // The smaller of the two ratios decides. An area of 1920 x 1080 gives min(2.5, 1.985): the
    // picture is 1525 x 1080 and starts at x = 197. The clamps keep the rounding from exceeding
    // the area.
    const double scale = std::min(area.width() / 768.0, area.height() / 544.0);
    const int w = std::clamp(int(768 * scale + 0.5), 0, area.width());
    const int h = std::clamp(int(544 * scale + 0.5), 0, area.height());
    lastDisplayRect = QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    lastDisplaySize = lastDisplayRect.size();
    ui->openGLWidget->setGeometry(lastDisplayRect);
}

// There is one assembler window at a time. It deletes itself when closed and the destroyed()
// handler clears the pointer, so the next call makes a new one; while it is open the call brings
// it to the front.
void MainWindow::onMenuDebugAssembler() {
    if (!assemblerWindow) {
        assemblerWindow = new AssemblerWindow(this);
        assemblerWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(assemblerWindow, &QObject::destroyed, this, [this] { assemblerWindow = nullptr; });
        assemblerWindow->move(pos() + QPoint(100, 100));
    }
    assemblerWindow->show();
    assemblerWindow->raise();
    assemblerWindow->activateWindow();
}

void MainWindow::onMenuMediaNewBlankDiskA() {
    // NewBlankDisc returns nothing and reports its own failures, so the step counts as done even
    // when the user cancels.
    changeMedium(MediaSlot::DiskA, [this] {
        BlankMedia::NewBlankDisc(this);
        return true;
    });
}
void MainWindow::onMenuROMLoadFromFile() {
    ROMBoxDialog box(&settings, this);
    box.exec();
    // Done however the box was closed, as it works on the settings record and this window
    // directly.
    showChangedMachine();
}
void MainWindow::onMenuMediaInsertBlankCartridge() {
    changeMedium(MediaSlot::Cartridge, [this] {
        BlankMedia::NewBlankCartridge(this);
        return true;
    });
}
void MainWindow::onMenuAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::onMenuPreferences() {
    // Brings the record up to date first, so the dialog starts from what is running and not from
    // what was last loaded. The unlocked speed is not gathered there and is passed separately,
    // both to the dialog and to applyTo.
    collectSettingsFromUi();
    const bool unlocked = SpeedController::unlocked.load();
    PreferencesDialog dialog(settings, unlocked, this);
    if (dialog.exec() != QDialog::Accepted) return;
    dialog.applyTo(this, unlocked);
    showChangedMachine();  // the ROM slots may have changed
}


// A double click that chipDoubleClicked handles goes no further. A resize of the central widget in
// full screen places the picture by the new size and is then passed on as usual.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && chipDoubleClicked(watched)) return true;
    if (fullScreenActive && watched == centralWidget() && event->type() == QEvent::Resize)
        placeDisplay(static_cast<QResizeEvent*>(event)->size());
    return QMainWindow::eventFilter(watched, event);
}

// The assembler window is asked first, then the media are saved; a refusal from either keeps the
// program open. The assembler comes first because its close() returns false when it does not
// accept closing.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (assemblerWindow && !assemblerWindow->close()) {
        event->ignore();
        return;
    }
    if (!saveMediaBeforeClose()) {
        event->ignore();
        return;
    }
    event->accept();
}
