#pragma once
// Driving modal dialogs from a test: the dialog's exec runs its own event loop, so
// the test acts on it from a timer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

// Runs act on the next modal widget that is shown and is not `except` (polling every
// few milliseconds from the running event loop, nested ones included).
inline void OnNextModal(std::function<void(QWidget*)> act, QWidget* except = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QPointer<QWidget> skip = except;
    QObject::connect(timer, &QTimer::timeout, [timer, act, skip, except] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || (except && w == skip.data())) return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

// Answers the next save or open file dialog with path.
inline void ChooseFile(const QString& path, QString* title = nullptr) {
    OnNextModal([path, title](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog) {
            ADD_FAILURE() << "expected a file dialog, got " << w->metaObject()->className();
            w->close();
            return;
        }
        if (title) *title = dialog->windowTitle();
        dialog->selectFile(path);
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Answers the next message box with button, recording its title and text.
inline void AnswerMessage(QMessageBox::StandardButton button, QString* title = nullptr, QString* text = nullptr) {
    OnNextModal([button, title, text](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            ADD_FAILURE() << "expected a message box, got " << w->metaObject()->className();
            w->close();
            return;
        }
        if (title) *title = box->windowTitle();
        if (text) *text = box->text();
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->reject();
    });
}
