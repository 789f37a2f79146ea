#pragma once
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>

#include "mediacontroller.h"
#include "settings.h"

class Ui_MainWindow;
class Debugger;
class GraphicsInspector;
class AssemblerWindow;
class EmulatorThread;
class SoundThread;
class QActionGroup;
class QAction;
class QDragEnterEvent;
class QDropEvent;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Set in the constructor, after the debugger and the graphics window are created but before
    // the settings are loaded.
    static MainWindow* Instance;

    // Set to true to keep a hidden debugger hidden at the next pause; onEmulatorPaused clears it.
    bool suppressDebuggerOnPause = false;
    // No QObject parent frees this one: the destructor deletes it, after the last read of the
    // ticks.
    Ui_MainWindow* ui;
    Debugger* debugger = nullptr;
    GraphicsInspector* graphicsInspector = nullptr;
    // Null while no assembler window exists, so test it before use.
    AssemblerWindow* assemblerWindow = nullptr;
    EmulatorThread* emulatorThread = nullptr;
    SoundThread* soundThread = nullptr;
    MediaController* mediaController = nullptr;
    // Some fields follow the menus at once; others are current only after collectSettingsFromUi.
    Settings settings;
    QLabel* driveLed = nullptr;
    QPixmap ledOnPixmap, ledOffPixmap;
    QLabel* diskALabel = nullptr;
    QLabel* diskBLabel = nullptr;
    QLabel* tapeLabel = nullptr;
    QString tapeText;
    int lastTapePercent = -1;
    QLabel* cartridgeLabel = nullptr;
    QWidget* diskAChip = nullptr;
    QWidget* diskBChip = nullptr;
    QWidget* tapeChip = nullptr;
    QWidget* cartridgeChip = nullptr;

    void ResetEmulation();
    void applyROMOverrides();
    void collectSettingsFromUi();
    void applySettingsToUi();
    void setMediaText(QLabel* label, const QString& text);

    // Firmware and ROM slot files that could not be read at the last machine build.
    QStringList romProblems;
    // Tells the user once about the problems of the last machine build (the lines went
    // to stderr when they were found; this shows them in a box).
    void reportStartupProblems();
    // Where the last full-screen switch or resize put the picture, in the central widget.
    QSize lastDisplaySize;
    QRect lastDisplayRect;

private slots:
    void onEmulatorPaused();
    void onEmulatorResumed();
    void onEmulatorFinishedFrame();
    void onMenuMediaInsertTape();
    void onMenuMediaRemoveTape();
    void onMenuMediaRemoveDiskA();
    void onMenuMediaInsertDiskB();
    void onMenuMediaRemoveDiskB();
    void onMenuScreenSmooth();
    void onMenuScreenInspectGraphics();
    void onMenuMediaInsertDiskA();
    void onMenuMediaNewBlankDiskA();
    void onMenuMediaWriteProtectA();
    void onMenuMediaWriteProtectB();
    void onMenuROMLoadFromFile();
    void onMenuMediaRemoveCartridge();
    void onMenuMediaInsertCartridge();
    void onMenuMediaInsertBlankCartridge();
    void onMenuScreenGreenMonitor();
    void onMenuScreenPhosphorPersistence(QAction* action);
    void onMenuViewFullScreen();
    void onMenuDebugAssembler();
    void onMenuAbout();
    void onMenuPreferences();
    void onMediaChanged(MediaSlot slot, QString text);
    // StartThreads and StopThreads are used as a pair around changes that need the machine at
    // rest.
    void StartThreads();
    void StopThreads();
    void SetCPC464();
    void SetCPC664();
    void SetCPC6128();
    void onToggle512kExpansion(bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void Rebuild(int model, bool expansion);
    void collectInitProblems();
    // The debugger and the beam marks follow a change of the machine (a restart, a
    // reset, other ROMs) instead of showing the one of the last stop.
    void showRestartedMachine();
    void showChangedMachine();
    void markBeam();
    // Status bar and media commands (statusbar.cpp).
    void buildStatusBar();
    QWidget* makeChip(const QString& icon, const QString& name, QLabel** label);
    void updateMediaIndicators();
    void updateChipInfo(QLabel* label);
    void syncWriteProtect();
    bool chipDoubleClicked(QObject* chip);
    void loadDisc(int unit, const QString& path);
    void ejectDisc(int unit);
    void loadTape(const QString& path);
    void insertCartridge(const QString& path);
    bool saveMediaBeforeClose();
    void tellCartridgeNotSaved(const QString& what);
    void applyWriteProtect(int unit);
    bool changeMedium(MediaSlot slot, const std::function<bool()>& command);
    QString unsavedChangesText(MediaSlot slot) const;
    void tellChangesNotSaved(const QStringList& lines);
    int ledShown = -1;

    // Full screen: the picture fitted into the central widget.
    void placeDisplay(const QSize& area);
    bool fullScreenActive = false;
    QRect windowedGeometry;
    QPoint normalMenuHeights{0, QWIDGETSIZE_MAX};  // minimum, maximum

    QActionGroup* persistenceGroup = nullptr;
    QActionGroup* machineGroup = nullptr;
    QActionGroup* crtcGroup = nullptr;
};
