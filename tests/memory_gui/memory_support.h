#pragma once
// Shared by the memory view's tests: a machine without firmware of any model, and a
// way to answer the modal dialogs that the memory tools open.
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QTimer>
#include <cstring>
#include <functional>
#include <type_traits>
#include <vector>

#include "cpc.h"
#include "modal_support.h"
#include "temp_dir.h"

// The model's ROM files, all zeros, so that every block is allocated and known.
struct ZeroRomMachine {
    explicit ZeroRomMachine(int model) {
        std::vector<unsigned char> zeros(CPC::kBlockSize, 0);
        for (const char* name : {"ROM/BIOS_464.bin", "ROM/BASIC_464.bin", "ROM/BIOS_664.bin", "ROM/BASIC_664.bin",
                                 "ROM/BIOS_6128.bin", "ROM/BASIC_6128.bin", "ROM/AMSDOS_6128.bin"})
            dir.write(name, zeros);
        std::filesystem::create_directories(dir.path() / "BIN");
        CPC::cpcType = model;
        dataDir = dir.str();
        CPC::Init();
        CPC::Reset();
    }
    ~ZeroRomMachine() {
        CPC::Finalize();
        CPC::cartridgeEnabled = false;
        CPC::cartridgeDirty = false;
    }
    TempDir dir;
};

// Calls `answer` once with the next modal dialog of type T that is open (polling the
// event loop), so that a command that opens it can be run right after. T = QDialog
// means a plain dialog, not one of the toolkit's own kinds. Returns the poller, which
// the caller deletes when the dialog is not expected after all.
template <class T>
QTimer* AnswerNext(std::function<void(T*)> answer) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        T* dialog = qobject_cast<T*>(modal);
        if (!dialog || !dialog->isVisible()) return;
        if (std::is_same_v<T, QDialog> && modal->metaObject() != &QDialog::staticMetaObject) return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
    return timer;
}

// Answers a text input dialog with text (OK) or cancels it.
inline QTimer* AnswerText(const QString& text, bool ok = true, QString* title = nullptr, QString* label = nullptr) {
    return AnswerNext<QInputDialog>([=](QInputDialog* d) {
        if (title) *title = d->windowTitle();
        if (label) *label = d->labelText();
        d->setTextValue(text);
        ok ? d->accept() : d->reject();
    });
}

// Picks path in the program's own file dialog, or cancels it when path is empty.
inline QTimer* AnswerFile(const QString& path, QString* title = nullptr, QString* folder = nullptr,
                          QStringList* filters = nullptr) {
    return AnswerNext<QFileDialog>([=](QFileDialog* d) {
        if (title) *title = d->windowTitle();
        if (folder) *folder = d->directory().absolutePath();
        if (filters) *filters = d->nameFilters();
        AnswerFileDialog(d, path);
    });
}
