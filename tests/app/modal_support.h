#pragma once
// Driving modal dialogs from a test: the dialog's exec runs its own event loop, so
// the test acts on it from a timer.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <initializer_list>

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

// Answers an open file dialog with path, or cancels it when path is empty. The name
// goes straight into the File name field: selectFile() leaves that field alone while it
// has the focus, and a selection left in the list would win over the typed name.
inline void AnswerFileDialog(QFileDialog* dialog, const QString& path) {
    if (path.isEmpty()) {
        dialog->reject();
        return;
    }
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) {
        ADD_FAILURE() << "the file dialog " << dialog->windowTitle().toStdString() << " has no File name field";
        dialog->reject();
        return;
    }
    if (auto* list = dialog->findChild<QAbstractItemView*>("listView"); list && list->selectionModel())
        list->selectionModel()->clear();
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();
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
        AnswerFileDialog(dialog, path);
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

// The modal dialogs that the next steps open are answered one after another, in
// order, by the handlers given here; each gets the dialog once it is on screen. A
// dialog beyond the list is rejected and counted as unexpected; handlers left over
// when the script ends fail the test.
class ModalScript {
public:
    using Handler = std::function<void(QDialog*)>;
    ModalScript(std::initializer_list<Handler> list = {}) : handlers(list) {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { poll(); });
        timer.start();
    }
    ~ModalScript() { EXPECT_TRUE(handlers.empty()) << handlers.size() << " dialog(s) never appeared"; }
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& then(Handler h) {
        handlers.push_back(std::move(h));
        return *this;
    }
    bool Done() const { return handlers.empty(); }

    QStringList titles;  // of every dialog seen, in order
    QStringList texts;   // of the message boxes seen
    QStringList seen;    // "title|text" of the message boxes seen
    int unexpected = 0;

private:
    void poll() {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!modal || modal == last || !modal->isVisible()) return;
        last = modal;
        titles << modal->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            texts << box->text();
            seen << box->windowTitle() + "|" + box->text();
        }
        if (handlers.empty()) {
            ++unexpected;
            modal->reject();
            return;
        }
        Handler h = std::move(handlers.front());
        handlers.pop_front();
        h(modal);
    }
    QTimer timer;
    std::deque<Handler> handlers;
    QPointer<QDialog> last;
};

// Handlers for a script: press a message box's standard button, click the button with
// this text, pick a file (an empty path cancels the file dialog).
inline ModalScript::Handler Press(QMessageBox::StandardButton button) {
    return [button](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_NE(box, nullptr) << "expected a message box, got " << d->metaObject()->className();
        ASSERT_NE(box->button(button), nullptr);
        box->button(button)->click();
    };
}

inline ModalScript::Handler Click(const QString& text) {
    return [text](QDialog* d) {
        auto* box = qobject_cast<QMessageBox*>(d);
        ASSERT_NE(box, nullptr) << "expected a message box, got " << d->metaObject()->className();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) {
                b->click();
                return;
            }
        ADD_FAILURE() << "no button " << text.toStdString();
        box->reject();
    };
}

inline ModalScript::Handler Choose(const QString& path, QString* title = nullptr, QString* startDir = nullptr) {
    return [=](QDialog* d) {
        auto* dialog = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(dialog, nullptr) << "expected a file dialog, got " << d->metaObject()->className();
        if (title) *title = dialog->windowTitle();
        if (startDir) *startDir = dialog->directory().absolutePath();
        AnswerFileDialog(dialog, path);
    };
}

// Installed once per test program: a modal dialog that stays up for half a minute
// (no test leaves one open that long) fails the test and is closed, so that a dialog
// without an answer never holds the test until the test runner's time-out.
class ModalWatchdog : public QObject {
public:
    explicit ModalWatchdog(int limitMs = 30000) : limit(limitMs) {
        timer.setInterval(250);
        QObject::connect(&timer, &QTimer::timeout, this, [this] { check(); });
        timer.start();
    }

private:
    void check() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != current.data() || !modal) {
            current = modal;
            since.start();
            return;
        }
        if (since.elapsed() < limit || !modal->isVisible()) return;
        ADD_FAILURE() << modal->metaObject()->className() << " \"" << modal->windowTitle().toStdString()
                      << "\" stayed open for " << limit / 1000 << " s: it did not take its answer, or had none";
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->done(QDialog::Rejected);
        else
            modal->close();
        since.start();
    }
    QTimer timer;
    QPointer<QWidget> current;
    QElapsedTimer since;
    int limit;
};
