#pragma once
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QRadioButton>

#include "settings.h"

class MainWindow;

// The options of the menus in one dialog, on a copy of the settings. The caller
// reads the widgets after an accepted run and applies what changed.
class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    PreferencesDialog(const Settings& settings, bool unlocked, QWidget* parent = nullptr);

    QCheckBox* smooth;
    QCheckBox* greenMonitor;
    QCheckBox* fullScreen;
    QComboBox* persistence;
    QCheckBox* audioEnabled;
    QCheckBox* sfx;
    QCheckBox* tape;
    QCheckBox* rightShift;
    QCheckBox* joystick;
    QButtonGroup* crtcGroup;
    QRadioButton* crtcButtons[5];
    QCheckBox* ram512k;
    QCheckBox* unlockSpeed;
    Settings settings;

    void openROMBox();
    // After an accepted run: applies what changed, each option through the menu
    // action that stands for it, so that its own handler does the work.
    void applyTo(MainWindow* window, bool unlocked) const;
};
