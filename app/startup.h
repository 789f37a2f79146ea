#pragma once
// Start-up pieces of the program: environment, data folder, look and key routing.
#include <QObject>
#include <QPalette>
#include <QProxyStyle>
#include <QString>
#include <bitset>

namespace Startup {

// Audio back-end defaults; values already in the environment stay.
void SetAudioEnvironment();
QString DataDirPath();
QString LegacyDataDirPath();
// Makes sure the data folder exists: the legacy folder is moved into place, or a
// fresh one gets its folders and the built-in firmware (owner read/write).
void PrepareDataDir();
QPalette DarkPalette();

}  // namespace Startup

class MenuIndicatorStyle : public QProxyStyle {
public:
    explicit MenuIndicatorStyle(QStyle* base) : QProxyStyle(base) {}
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // Fusion paints the dot of an exclusive menu item itself; route it through
    // drawPrimitive so that it gets our indicator as well.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Turns key events into emulated key presses while the main window is active.
// It remembers which keys it pressed, so that leaving the window (another window,
// a popup menu) releases them: a release delivered elsewhere never leaves a key down.
class KeyPressFilter : public QObject {
public:
    using KeySink = void (*)(int keycode, bool released);
    explicit KeyPressFilter(KeySink sink = nullptr, QObject* parent = nullptr);
    ~KeyPressFilter() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void releaseAll();

private:
    KeySink sink;
    std::bitset<128> held;
};
