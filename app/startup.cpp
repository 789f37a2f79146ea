/*
 * Prepares what the program needs around it at start-up and supplies two helpers that work while
 * it runs. The data folder is used as found, moved from its legacy place, or built with folders
 * and firmware from the built-in resources. The two style overrides work as a pair: drawControl
 * hands exclusive menu items to drawPrimitive, which paints check and radio marks inside menus and
 * leaves other elements to the base style. The key filter passes presses and releases to a sink
 * and keeps one bit per key, so that held keys can be released when the main window loses the
 * keyboard.
 */
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>
#include <QStyleOption>
#include <cstdlib>

#include "machine_link.h"
#include "mainwindow.h"

namespace Startup {

void SetAudioEnvironment() {
    setenv("PIPEWIRE_LATENCY", "32/62500", 0);
    setenv("JACK_NO_START_SERVER", "1", 0);
}

// Qt builds this path from the application and organisation names, so these must be set before the
// first call, or the folder lands elsewhere.
QString DataDirPath() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QString LegacyDataDirPath() { return QDir::homePath() + "/.velmora"; }

void PrepareDataDir() {
    const QString dataDir = DataDirPath();
    if (QFileInfo(dataDir).isDir()) return;
    const QString legacy = LegacyDataDirPath();
    if (QFileInfo(legacy).isDir()) {
        // Only the parent is created: QDir::rename does not replace an existing target, so making
        // dataDir itself here would block the move.
        QDir().mkpath(QFileInfo(dataDir).absolutePath());
        // A legacy folder that cannot be moved stays as it is; a fresh one is prepared.
        if (QDir().rename(legacy, dataDir)) return;
    }
    for (const char* name : {"BIN", "CDT", "CPR", "DSK", "ROM"}) QDir().mkpath(dataDir + "/" + name);
    QDirIterator it(":/data/ROM", QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QString target = dataDir + "/ROM/" + it.fileName();
        if (QFileInfo::exists(target)) continue;
        // Files copied out of Qt resources arrive read-only, hence the permission change after a
        // successful copy.
        if (QFile::copy(":/data/ROM/" + it.fileName(), target))
            QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

QPalette DarkPalette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(53, 53, 53));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(42, 130, 218));
    p.setColor(QPalette::HighlightedText, Qt::black);
    // Tooltips: light text on a panel darker than the windows they open over.
    p.setColor(QPalette::ToolTipBase, QColor(25, 25, 25));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
    p.setColor(QPalette::Link, QColor(42, 130, 218));
    // setColor without a group writes all groups, so the disabled greys must come after the
    // general colours or be overwritten by them.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
    return p;
}

}  // namespace Startup

void MenuIndicatorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || !qobject_cast<const QMenu*>(widget)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QRectF r = QRectF(option->rect).adjusted(1, 1, -1, -1);
    painter->setPen(QPen(QColor(160, 160, 160), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(Qt::NoBrush);
    const bool on = option->state & State_On;
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(r);
        if (on) {
            painter->setBrush(QColor(0, 229, 255));
            painter->setPen(Qt::NoPen);
            painter->drawEllipse(r.adjusted(3, 3, -3, -3));
        }
    } else {
        painter->drawRect(r);
        if (on) {
            // The tick scales with the box: a 14 by 14 rect at the origin gives r at (1, 1) sized
            // 12 by 12, and the stroke runs (3.64, 7.24), (6.28, 9.88), (10.6, 4.36).
            const qreal x = r.left(), y = r.top(), w = r.width(), h = r.height();
            QPainterPath tick(QPointF(x + 0.22 * w, y + 0.52 * h));
            tick.lineTo(x + 0.44 * w, y + 0.74 * h);
            tick.lineTo(x + 0.80 * w, y + 0.28 * h);
            painter->strokePath(tick, QPen(QColor(0, 229, 255), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        }
    }
    painter->restore();
}

void MenuIndicatorStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (element != CE_MenuItem || !item || item->checkType != QStyleOptionMenuItem::Exclusive ||
        !qobject_cast<const QMenu*>(widget)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // The base style draws a copy that claims not to be checkable, so it adds no dot of its own
    // under ours.
    QStyleOptionMenuItem plain(*item);
    plain.checkType = QStyleOptionMenuItem::NotCheckable;
    plain.checked = false;
    QProxyStyle::drawControl(element, &plain, painter, widget);
    QStyleOptionButton radio;
    radio.QStyleOption::operator=(*option);
    // An item 200 wide and 24 high at the origin gets its box at x 7, y 5; visualRect mirrors that
    // to x 179 in right-to-left layouts.
    radio.rect = visualRect(option->direction, option->rect,
                            QRect(option->rect.left() + 7, option->rect.center().y() - 6, 14, 14));
    radio.state = (option->state & State_Enabled) | (item->checked ? State_On : State_Off);
    drawPrimitive(PE_IndicatorRadioButton, &radio, painter, widget);
}

KeyPressFilter::KeyPressFilter(KeySink sink_, QObject* parent)
    : QObject(parent), sink(sink_ ? sink_ : MachineLink::KeyEvent) {}

KeyPressFilter::~KeyPressFilter() { releaseAll(); }

void KeyPressFilter::releaseAll() {
    for (int i = 0; i < 128; ++i)
        if (held[i]) {
            // The bit is cleared before the sink runs, so a nested call cannot release the same
            // key twice.
            held[i] = false;
            sink(i + 9, true);
        }
}

bool KeyPressFilter::eventFilter(QObject* watched, QEvent* event) {
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    // Keys belong to the emulated keyboard only while the main window is active and
    // no popup menu of it is open.
    const bool ours = qobject_cast<MainWindow*>(QApplication::activeWindow()) && !QApplication::activePopupWidget();
    if (!ours || (event->type() == QEvent::WindowDeactivate && qobject_cast<MainWindow*>(watched))) {
        if (held.any()) releaseAll();
        return QObject::eventFilter(watched, event);
    }
    if (!key) return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // Repeats are swallowed: the emulated key stays down until the real release.
    if (k->isAutoRepeat()) return true;
    const quint32 code = k->nativeScanCode();
    // Codes 9 to 136 map to bits 0 to 127, the whole of held; these bounds must stay in step with
    // its size and with the +9 in releaseAll.
    if (code >= 9 && code <= 136) {
        const bool released = event->type() == QEvent::KeyRelease;
        held[code - 9] = !released;
        sink(int(code), released);
    }
    return true;
}
