/*
 * Gives the workbench tests a shown window that cleans up after itself, and short helpers to reach
 * its editors, files and stored folder. ShownWorkbench must outlive every editor pointer taken
 * from it, since the window owns its tabs.
 */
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
#include "modal_support.h"

namespace wb {

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives the same empty result as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QPlainTextEdit* Editor(AssemblerWindow* w, int index) {
    return qobject_cast<QPlainTextEdit*>(w->tabs->widget(index));
}

// Replaces the editor's text as typing would: the document becomes modified.
inline void Retype(QPlainTextEdit* editor, const QString& text) {
    editor->selectAll();
    // Inserting is an undoable edit, whereas setPlainText would reset the undo history and the
    // modified flag.
    editor->insertPlainText(text);
}

using ::Choose;
using ::ModalScript;
using ::Press;

inline QString SettingsDir() {
    QSettings s(AssemblerWindow::settingsFilePath(), QSettings::IniFormat);
    return s.value("assembler/dir").toString();
}

// The window as the main window makes it: top-level, deleted on close.
struct ShownWorkbench {
    // Becomes null by itself when the window is deleted, so the destructor does not delete a
    // closed window twice.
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
