/*
 * Builds an option form on a copy of the settings and later carries the differences over to the
 * running program. The constructor lays out the widgets in two columns and fills them from the
 * copy; the ROM box records its slot paths in that same copy. The main window's settings stay
 * untouched until applyTo runs, which compares the widgets and the copied slots with them and acts
 * only on what differs. The unlocked speed has no field in Settings, so it is passed separately to
 * both the constructor and applyTo.
 */
#include "preferencesdialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "between_frames.h"
#include "cpc.h"
#include "mainwindow.h"
#include "romboxdialog.h"
#include "ui_mainwindow.h"

PreferencesDialog::PreferencesDialog(const Settings& initial, bool unlocked, QWidget* parent)
    : QDialog(parent), settings(initial) {
    // The position in this array doubles as the button id and as the stored crtcType, so the order
    // must stay. QT_TR_NOOP only marks the texts for translation; the tr call in the loop below
    // looks them up when the dialog is built.
    static const char* const crtcLabels[5] = {QT_TR_NOOP("0 - HD6845S"), QT_TR_NOOP("1 - UM6845R"),
                                              QT_TR_NOOP("2 - MC6845"), QT_TR_NOOP("3 - Pre-ASIC"),
                                              QT_TR_NOOP("4 - ASIC")};
    setWindowTitle(tr("Preferences"));
    setStyleSheet(
        "QDialog { background-color: #0b1220; }"
        "QGroupBox { color: #e0e8f0; border: 1px solid #505050; border-radius: 4px;   margin-top: 14px; padding: "
        "10px 8px 8px 8px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; }"
        "QCheckBox, QRadioButton, QLabel { color: #e0e8f0; }"
        "QComboBox { background-color: #1a2535; color: #e0e8f0; border: 1px solid #505050;   border-radius: 3px; "
        "padding: 3px 8px; }"
        "QComboBox::drop-down { border: none; }"
        "QComboBox QAbstractItemView { background-color: #1a2535; color: #e0e8f0;   selection-background-color: "
        "#2a82da; }"
        "QPushButton { background-color: #0b1220; color: #b6b6b6;   border: 1px solid #b6b6b6; padding: 6px 16px; "
        "border-radius: 4px; }"
        "QPushButton:hover { background-color: #b6b6b6; color: #0b1220; }"
        "QPushButton:pressed { background-color: #929292; color: #0b1220; }");

    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(6);
    outer->setContentsMargins(16, 12, 16, 12);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(12);
    outer->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    left->setSpacing(6);
    right->setSpacing(6);
    columns->addLayout(left);
    columns->addLayout(right);
    // Adds a titled box to one column and returns the layout inside it, to which the caller adds
    // the widgets.
    auto group = [this](const QString& title, QVBoxLayout* column) {
        auto* box = new QGroupBox(title, this);
        auto* layout = new QVBoxLayout(box);
        column->addWidget(box);
        return layout;
    };

    QVBoxLayout* input = group(tr("Input"), left);
    rightShift = new QCheckBox(tr("Right shift as \\"), this);
    joystick = new QCheckBox(tr("Joystick emulation"), this);
    input->addWidget(rightShift);
    input->addWidget(joystick);

    QVBoxLayout* hardware = group(tr("Hardware"), left);
    hardware->addWidget(new QLabel(tr("CRTC type:"), this));
    // A QButtonGroup is exclusive by default, so checking one CRTC button unchecks the previous
    // one, and checkedId gives back the id passed to addButton, 0..4.
    crtcGroup = new QButtonGroup(this);
    for (int i = 0; i < 5; ++i) {
        crtcButtons[i] = new QRadioButton(tr(crtcLabels[i]), this);
        crtcGroup->addButton(crtcButtons[i], i);
        hardware->addWidget(crtcButtons[i]);
    }
    ram512k = new QCheckBox(tr("512k RAM expansion"), this);
    hardware->addWidget(ram512k);
    auto* romBox = new QPushButton(tr("ROM Box..."), this);
    hardware->addWidget(romBox, 0, Qt::AlignLeft);
    connect(romBox, &QPushButton::clicked, this, &PreferencesDialog::openROMBox);
    left->addStretch();

    QVBoxLayout* screen = group(tr("Screen"), right);
    smooth = new QCheckBox(tr("Smooth"), this);
    greenMonitor = new QCheckBox(tr("Green monitor"), this);
    fullScreen = new QCheckBox(tr("Full screen"), this);
    screen->addWidget(smooth);
    screen->addWidget(greenMonitor);
    screen->addWidget(fullScreen);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Phosphor persistence:"), this));
    persistence = new QComboBox(this);
    persistence->addItem(tr("Off"));
    // The item index is the frame count: Off sits at 0 and n at index n, so currentIndex needs no
    // mapping. The second argument adds the plural ending, giving "1 frame" but "2 frames".
    for (int n = 1; n <= 5; ++n) persistence->addItem(tr("%1 frame%2").arg(n).arg(n == 1 ? QString() : tr("s")));
    row->addWidget(persistence);
    row->addStretch();
    screen->addLayout(row);

    QVBoxLayout* audio = group(tr("Audio"), right);
    audioEnabled = new QCheckBox(tr("Audio enabled"), this);
    sfx = new QCheckBox(tr("SFX"), this);
    tape = new QCheckBox(tr("Tape"), this);
    audio->addWidget(audioEnabled);
    audio->addWidget(sfx);
    audio->addWidget(tape);

    QVBoxLayout* performance = group(tr("Performance"), right);
    unlockSpeed = new QCheckBox(tr("Unlock speed"), this);
    performance->addWidget(unlockSpeed);
    right->addStretch();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setStyleSheet("QDialogButtonBox QPushButton { min-width: 80px; }");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);

    smooth->setChecked(settings.smooth);
    greenMonitor->setChecked(settings.greenMonitor);
    fullScreen->setChecked(settings.fullScreen);
    const int p = settings.phosphorPersistence;
    // A stored value outside 0..5 shows as Off. With 9 stored the box reads 0, and applyTo then
    // finds 0 different from 9 and stores 0.
    persistence->setCurrentIndex(p >= 0 && p <= 5 ? p : 0);
    audioEnabled->setChecked(settings.audioEnabled);
    sfx->setChecked(settings.sfxEnabled);
    tape->setChecked(settings.tapeAudio);
    rightShift->setChecked(settings.rightShiftAsBackslash);
    joystick->setChecked(settings.joystickEmulation);
    // The type is checked before it is used as an index, because crtcButtons has five entries; a
    // type outside 0..4 selects button 0. One button is therefore checked from the start.
    crtcButtons[settings.crtcType >= 0 && settings.crtcType <= 4 ? settings.crtcType : 0]->setChecked(true);
    ram512k->setChecked(settings.ram512kExpansion);
    unlockSpeed->setChecked(unlocked);
}

void PreferencesDialog::openROMBox() {
    // The box edits this dialog's copy through the pointer and is gone when exec returns, so the
    // copy outlives it. Its loads and clears act on the machine at once, while the recorded paths
    // wait for applyTo.
    ROMBoxDialog box(&settings, this);
    box.exec();
}

void PreferencesDialog::applyTo(MainWindow* window, bool unlocked) const {
    Ui_MainWindow* ui = window->ui;
    Settings& live = window->settings;
    const PreferencesDialog& d = *this;
    // The old value is the live setting, not the state of the action. A setChecked that changes
    // the state emits toggled but not triggered, so only handlers of toggled run.
    auto apply = [](QAction* action, bool value, bool old) {
        if (value != old) action->setChecked(value);
    };
    apply(ui->actionSmooth, d.smooth->isChecked(), live.smooth);
    apply(ui->actionGreen_monitor, d.greenMonitor->isChecked(), live.greenMonitor);
    const int n = d.persistence->currentIndex();
    if (n != live.phosphorPersistence) {
        // currentIndex is -1 when nothing is selected, which becomes 0 here; the result also has
        // to fit the six actions below.
        const int frames = n >= 0 && n <= 5 ? n : 0;
        live.phosphorPersistence = frames;
        QAction* persistence[] = {ui->actionPersistence_0, ui->actionPersistence_1, ui->actionPersistence_2,
                                  ui->actionPersistence_3, ui->actionPersistence_4, ui->actionPersistence_5};
        persistence[frames]->setChecked(true);
        // Checking an action of the group does not trigger the group's handler.
        ui->openGLWidget->setPersistence(frames);
    }
    apply(ui->actionAudio_enabled, d.audioEnabled->isChecked(), live.audioEnabled);
    apply(ui->actionSFX_enabled, d.sfx->isChecked(), live.sfxEnabled);
    apply(ui->actionTape_enabled, d.tape->isChecked(), live.tapeAudio);
    apply(ui->actionRight_shift_as_backslash, d.rightShift->isChecked(), live.rightShiftAsBackslash);
    apply(ui->actionJoystick_emulation, d.joystick->isChecked(), live.joystickEmulation);
    const int checked = d.crtcGroup->checkedId();
    // With no button checked, checkedId is -1 and the live type stands, so the block below is
    // skipped. Inside the block, type is thus a button id in 0..4 and fits the five actions.
    const int type = checked >= 0 ? checked : live.crtcType;
    if (type != live.crtcType) {
        QAction* crtc[] = {ui->actionCRTC_0, ui->actionCRTC_1, ui->actionCRTC_2, ui->actionCRTC_3, ui->actionCRTC_4};
        crtc[type]->setChecked(true);
        // The running CRTC reads its type every microsecond.
        CPC::RunBetweenFrames([type] { CPC::crtc.type = u8(type); });
        live.crtcType = type;
    }
    apply(ui->actionUnlock_speed, d.unlockSpeed->isChecked(), unlocked);
    // The changed paths are all copied before applyROMOverrides is called, so the new set is
    // complete by then, and one call serves however many of the 16 slots changed.
    bool romsChanged = false;
    for (int i = 0; i < 16; ++i) {
        if (d.settings.romSlots[i] != live.romSlots[i]) {
            live.romSlots[i] = d.settings.romSlots[i];
            romsChanged = true;
        }
    }
    if (romsChanged) window->applyROMOverrides();
    apply(ui->action512kExpansion, d.ram512k->isChecked(), live.ram512kExpansion);
    apply(ui->actionFull_screen, d.fullScreen->isChecked(), live.fullScreen);
}
