#pragma once
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "assemblerwindow.h"
#include "gui_support.h"

namespace wb {

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QPlainTextEdit* Editor(AssemblerWindow* w, int index) {
    return qobject_cast<QPlainTextEdit*>(w->tabs->widget(index));
}

// Replaces the editor's text as typing would: the document becomes modified.
inline void Retype(QPlainTextEdit* editor, const QString& text) {
    editor->selectAll();
    editor->insertPlainText(text);
}

// The modal dialogs that an action raises are answered one after another, in order,
// by the handlers queued here; each gets the dialog once it is on screen.
class ModalScript {
public:
    using Handler = std::function<void(QWidget*)>;
    ModalScript() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    ~ModalScript() { EXPECT_TRUE(handlers.empty()) << handlers.size() << " dialog(s) never appeared"; }
    ModalScript& then(Handler h) {
        handlers.push_back(std::move(h));
        return *this;
    }
    // Texts of the message boxes seen, in order.
    QStringList seen;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last || handlers.empty() || !modal->isVisible()) return;
        last = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) seen << box->windowTitle() + "|" + box->text();
        Handler h = handlers.front();
        handlers.erase(handlers.begin());
        h(modal);
        // A dialog that did not take its answer fails the test instead of hanging it.
        QPointer<QWidget> answered = modal;
        QTimer::singleShot(8000, [answered] {
            auto* dialog = qobject_cast<QDialog*>(answered.data());
            if (!dialog || !dialog->isVisible()) return;
            ADD_FAILURE() << dialog->metaObject()->className() << " \"" << dialog->windowTitle().toStdString()
                          << "\" did not take its answer";
            dialog->done(QDialog::Rejected);
        });
    }
    QTimer timer;
    std::vector<Handler> handlers;
    QPointer<QWidget> last;
};

inline ModalScript::Handler Press(QMessageBox::StandardButton button) {
    return [button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr) << "expected a message box, got " << w->metaObject()->className();
        ASSERT_NE(box->button(button), nullptr);
        box->button(button)->click();
    };
}

// Picks path in a file dialog; an empty path cancels it.
inline ModalScript::Handler Choose(const QString& path, QString* title = nullptr, QString* startDir = nullptr) {
    return [=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog, got " << w->metaObject()->className();
        if (title) *title = dialog->windowTitle();
        if (startDir) *startDir = dialog->directory().absolutePath();
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    };
}

inline QString SettingsDir() {
    QSettings s(AssemblerWindow::settingsFilePath(), QSettings::IniFormat);
    return s.value("assembler/dir").toString();
}

// The window as the main window makes it: top-level, deleted on close.
struct ShownWorkbench {
    QPointer<AssemblerWindow> window;
    ShownWorkbench() {
        window = new AssemblerWindow(nullptr);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    ~ShownWorkbench() {
        if (window) {
            for (int i = 0; i < window->tabs->count(); ++i)
                if (auto* e = Editor(window, i)) e->document()->setModified(false);
            delete window;
        }
    }
    AssemblerWindow* operator->() const { return window; }
};

}  // namespace wb
