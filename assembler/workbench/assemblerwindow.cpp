#include "assemblerwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextStream>

#include "highlighter.h"
#include "safe_file.h"

namespace {

const char* const kFilePropName = "asm_currentFile";
const char* const kSourceFilter = "Assembly files (*.asm *.z80 *.s);;All files (*)";

QString FileNamePart(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

AssemblerWindow::AssemblyScope::AssemblyScope(AssemblerWindow* w) : window(w) {
    if (window) window->assembling = true;
}

AssemblerWindow::AssemblyScope::~AssemblyScope() {
    if (!window) return;
    window->assembling = false;
    if (window->deletePending) {
        window->deletePending = false;
        window->deleteLater();
    }
}

AssemblerWindow::AssemblerWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
    setWindowTitle(tr("Assembler"));
    resize(900, 700);
    editorFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    editorFont.setPointSize(11);

    tabs = new QTabWidget(this);
    tabs->setDocumentMode(true);
    tabs->setTabsClosable(true);
    tabs->setMovable(true);
    connect(tabs, &QTabWidget::tabCloseRequested, this, &AssemblerWindow::onTabCloseRequested);
    connect(tabs, &QTabWidget::currentChanged, this, &AssemblerWindow::onTabChanged);

    output = new QPlainTextEdit(this);
    output->setReadOnly(true);
    output->setFont(editorFont);
    output->setPlaceholderText(tr("Assembly output will appear here."));
    output->viewport()->installEventFilter(this);
    output->viewport()->setCursor(Qt::IBeamCursor);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(tabs);
    splitter->addWidget(output);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    // Where the platform has no standard key (Save As on some desktops), the fallback.
    auto makeAction = [this](const QString& text, QKeySequence::StandardKey key, const char* fallback = nullptr) {
        auto* action = new QAction(text, this);
        if (key != QKeySequence::UnknownKey) action->setShortcuts(key);
        if (fallback && action->shortcuts().isEmpty()) action->setShortcut(QKeySequence(fallback));
        return action;
    };
    actionNew = makeAction(tr("&New"), QKeySequence::New);
    actionOpen = makeAction(tr("&Open..."), QKeySequence::Open);
    actionSave = makeAction(tr("&Save"), QKeySequence::Save);
    actionSaveAs = makeAction(tr("Save &As..."), QKeySequence::SaveAs, "Ctrl+Shift+S");
    actionCloseTab = makeAction(tr("&Close Tab"), QKeySequence::Close);
    actionUndo = makeAction(tr("&Undo"), QKeySequence::Undo);
    actionRedo = makeAction(tr("&Redo"), QKeySequence::Redo);
    actionCut = makeAction(tr("Cu&t"), QKeySequence::Cut);
    actionCopy = makeAction(tr("&Copy"), QKeySequence::Copy);
    actionPaste = makeAction(tr("&Paste"), QKeySequence::Paste);
    actionSelectAll = makeAction(tr("Select &All"), QKeySequence::SelectAll);
    actionAssemble = makeAction(tr("&Assemble"), QKeySequence::UnknownKey);

    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    fileMenu->addAction(actionNew);
    fileMenu->addAction(actionOpen);
    fileMenu->addSeparator();
    fileMenu->addAction(actionSave);
    fileMenu->addAction(actionSaveAs);
    fileMenu->addSeparator();
    fileMenu->addAction(actionCloseTab);
    QMenu* editMenu = menuBar()->addMenu(tr("&Edit"));
    editMenu->addAction(actionUndo);
    editMenu->addAction(actionRedo);
    editMenu->addSeparator();
    editMenu->addAction(actionCut);
    editMenu->addAction(actionCopy);
    editMenu->addAction(actionPaste);
    editMenu->addSeparator();
    editMenu->addAction(actionSelectAll);
    QMenu* buildMenu = menuBar()->addMenu(tr("&Build"));
    buildMenu->addAction(actionAssemble);

    connect(actionNew, &QAction::triggered, this, &AssemblerWindow::onNew);
    connect(actionOpen, &QAction::triggered, this, &AssemblerWindow::onOpen);
    connect(actionSave, &QAction::triggered, this, &AssemblerWindow::onSave);
    connect(actionSaveAs, &QAction::triggered, this, &AssemblerWindow::onSaveAs);
    connect(actionCloseTab, &QAction::triggered, this, &AssemblerWindow::onCloseTab);
    connect(actionAssemble, &QAction::triggered, this, &AssemblerWindow::onAssemble);
    auto editCommand = [this](QAction* action, void (QPlainTextEdit::*command)()) {
        connect(action, &QAction::triggered, this, [this, command] {
            if (QPlainTextEdit* editor = currentEditor()) (editor->*command)();
        });
    };
    editCommand(actionUndo, &QPlainTextEdit::undo);
    editCommand(actionRedo, &QPlainTextEdit::redo);
    editCommand(actionCut, &QPlainTextEdit::cut);
    editCommand(actionCopy, &QPlainTextEdit::copy);
    editCommand(actionPaste, &QPlainTextEdit::paste);
    editCommand(actionSelectAll, &QPlainTextEdit::selectAll);
    for (QAction* action : {actionUndo, actionRedo, actionCut, actionCopy}) action->setEnabled(false);

    // Reopen the sources of the last session.
    QSettings session(sessionFilePath(), QSettings::IniFormat);
    const QStringList files = session.value("assembler/open_files").toStringList();
    const int current = session.value("assembler/current_index", -1).toInt();
    for (const QString& path : files) {
        if (!QFileInfo(path).isFile()) continue;
        QPlainTextEdit* editor = newEditorTab(QString());
        if (readEditorFromFile(editor, path)) {
            setEditorFile(editor, path);
        } else {
            tabs->removeTab(tabs->indexOf(editor));
            editor->deleteLater();
        }
    }
    if (current >= 0 && current < tabs->count()) tabs->setCurrentIndex(current);

    if (tabs->count() == 0) newEditorTab(QString());
    statusBar()->showMessage(tr("Ready"));
    updateTitle();
}

QString AssemblerWindow::sessionFilePath() { return QDir::homePath() + "/.config/velmora/settings.cfg"; }

QString AssemblerWindow::settingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/settings.cfg";
}

QString AssemblerWindow::lastDir() const {
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    return settings.value("assembler/dir").toString();
}

void AssemblerWindow::storeLastDir(const QString& chosenFile) {
    QSettings settings(settingsFilePath(), QSettings::IniFormat);
    settings.setValue("assembler/dir", QFileInfo(chosenFile).absolutePath());
    settings.sync();
}

QPlainTextEdit* AssemblerWindow::currentEditor() const {
    return qobject_cast<QPlainTextEdit*>(tabs->currentWidget());
}

QPlainTextEdit* AssemblerWindow::reusableOrNewEditor() {
    QPlainTextEdit* editor = currentEditor();
    if (editor && editorFile(editor).isEmpty() && !editor->document()->isModified() &&
        editor->document()->isEmpty())
        return editor;
    return newEditorTab(QString());
}

QPlainTextEdit* AssemblerWindow::newEditorTab(const QString& path) {
    auto* editor = new QPlainTextEdit;
    editor->setFont(editorFont);
    editor->setTabStopDistance(8 * QFontMetricsF(editorFont).horizontalAdvance(QLatin1Char(' ')));
    editor->setPlaceholderText(tr("; Type Z80 assembly here\n; Example:\n;   ORG &8000\n;   LD A,42\n;   RET\n"));
    editor->setProperty(kFilePropName, path);
    new AsmHighlighter(editor->document());
    connect(editor->document(), &QTextDocument::modificationChanged, editor, [this, editor] {
        updateTabLabel(editor);
        if (editor == currentEditor()) updateTitle();
    });
    tabs->addTab(editor, QString());
    updateTabLabel(editor);
    tabs->setCurrentWidget(editor);
    editor->setFocus();
    return editor;
}

QString AssemblerWindow::editorFile(QPlainTextEdit* editor) const {
    return editor ? editor->property(kFilePropName).toString() : QString();
}

void AssemblerWindow::setEditorFile(QPlainTextEdit* editor, const QString& path) {
    if (!editor) return;
    editor->setProperty(kFilePropName, path);
    editor->document()->setModified(false);
    updateTabLabel(editor);
    if (editor == currentEditor()) updateTitle();
}

void AssemblerWindow::updateTabLabel(QPlainTextEdit* editor) {
    if (!editor) return;
    const int index = tabs->indexOf(editor);
    if (index < 0) return;
    const QString path = editorFile(editor);
    const QString name = path.isEmpty() ? tr("Untitled") : FileNamePart(path);
    tabs->setTabText(index, editor->document()->isModified() ? "*" + name : name);
    tabs->setTabToolTip(index, path);
}

void AssemblerWindow::updateTitle() {
    QPlainTextEdit* editor = currentEditor();
    const QString path = editorFile(editor);
    const QString star = editor && editor->document()->isModified() ? "*" : "";
    const QString name = path.isEmpty() ? tr("Untitled") : FileNamePart(path);
    setWindowTitle(tr("%1%2 — Assembler").arg(star, name));
}

void AssemblerWindow::wireEditorSignals(QPlainTextEdit* editor) {
    for (const QMetaObject::Connection& c : editorConnections) disconnect(c);
    editorConnections.clear();
    if (!editor) {
        for (QAction* action : {actionUndo, actionRedo, actionCut, actionCopy}) action->setEnabled(false);
        return;
    }
    editorConnections << connect(editor, &QPlainTextEdit::undoAvailable, actionUndo, &QAction::setEnabled)
                      << connect(editor, &QPlainTextEdit::redoAvailable, actionRedo, &QAction::setEnabled)
                      << connect(editor, &QPlainTextEdit::copyAvailable, actionCut, &QAction::setEnabled)
                      << connect(editor, &QPlainTextEdit::copyAvailable, actionCopy, &QAction::setEnabled);
    actionUndo->setEnabled(editor->document()->isUndoAvailable());
    actionRedo->setEnabled(editor->document()->isRedoAvailable());
    const bool selection = editor->textCursor().hasSelection();
    actionCut->setEnabled(selection);
    actionCopy->setEnabled(selection);
}

bool AssemblerWindow::readEditorFromFile(QPlainTextEdit* editor, const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QMessageBox::warning(this, tr("Assembler"), tr("Cannot read %1:\n%2").arg(path, file.errorString()),
                             QMessageBox::Ok);
        return false;
    }
    QTextStream in(&file);
    const QString text = in.readAll();
    if (file.error() != QFileDevice::NoError) {
        QMessageBox::warning(this, tr("Assembler"), tr("Cannot read %1:\n%2").arg(path, file.errorString()),
                             QMessageBox::Ok);
        return false;
    }
    editor->setPlainText(text);
    editor->document()->setModified(false);
    return true;
}

bool AssemblerWindow::writeEditorToFile(QPlainTextEdit* editor, const QString& path) {
    // The new text goes to a temporary file that replaces the source only when it is
    // complete, so a failed save never leaves a truncated source behind.
    const QByteArray bytes = editor->toPlainText().toUtf8();
    std::string error;
    if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(), size_t(bytes.size()),
                             &error)) {
        QMessageBox::warning(this, tr("Assembler"),
                             tr("Cannot write %1:\n%2").arg(path, QString::fromLocal8Bit(error.c_str())),
                             QMessageBox::Ok);
        return false;
    }
    editor->document()->setModified(false);
    updateTabLabel(editor);
    statusBar()->showMessage(tr("Saved %1").arg(FileNamePart(path)), 3000);
    return true;
}

bool AssemblerWindow::maybeSaveEditor(QPlainTextEdit* editor) {
    if (!editor || !editor->document()->isModified()) return true;
    const QString path = editorFile(editor);
    const QString name = path.isEmpty() ? tr("Untitled") : FileNamePart(path);
    const auto answer = QMessageBox::warning(
        this, tr("Assembler"), tr("The file \"%1\" has been modified.\nDo you want to save your changes?").arg(name),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    if (answer == QMessageBox::Save) {
        QString target = path;
        if (target.isEmpty()) {
            target = QFileDialog::getSaveFileName(this, tr("Save Source"), lastDir(), tr(kSourceFilter), nullptr,
                                                  QFileDialog::DontUseNativeDialog);
            if (target.isEmpty()) return false;
            storeLastDir(target);
        }
        if (!writeEditorToFile(editor, target)) return false;
        setEditorFile(editor, target);
        return true;
    }
    if (answer == QMessageBox::Discard) {
        if (closing)
            discarded << editor;
        else
            editor->document()->setModified(false);
        return true;
    }
    return false;
}

void AssemblerWindow::saveSession() {
    QDir().mkpath(QDir::homePath() + "/.config/velmora");
    QStringList files;
    int current = -1;
    QPlainTextEdit* active = currentEditor();
    for (int i = 0; i < tabs->count(); ++i) {
        auto* editor = qobject_cast<QPlainTextEdit*>(tabs->widget(i));
        const QString path = editorFile(editor);
        if (path.isEmpty()) continue;
        if (editor == active) current = int(files.size());
        files << path;
    }
    QSettings session(sessionFilePath(), QSettings::IniFormat);
    session.setValue("assembler/open_files", files);
    session.setValue("assembler/current_index", current);
    session.sync();
}

void AssemblerWindow::clearOutput() {
    output->clear();
    outputJumpTable.clear();
}

void AssemblerWindow::onNew() {
    newEditorTab(QString());
    clearOutput();
}

void AssemblerWindow::onOpen() {
    const QString path = QFileDialog::getOpenFileName(this, tr("Open Source"), lastDir(), tr(kSourceFilter), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return;
    storeLastDir(path);
    for (int i = 0; i < tabs->count(); ++i) {
        auto* editor = qobject_cast<QPlainTextEdit*>(tabs->widget(i));
        if (editor && editorFile(editor) == path) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    QPlainTextEdit* editor = reusableOrNewEditor();
    if (readEditorFromFile(editor, path)) {
        setEditorFile(editor, path);
        clearOutput();
    }
}

void AssemblerWindow::onSave() {
    QPlainTextEdit* editor = currentEditor();
    if (!editor) return;
    const QString path = editorFile(editor);
    if (path.isEmpty())
        onSaveAs();
    else
        writeEditorToFile(editor, path);
}

void AssemblerWindow::onSaveAs() {
    QPlainTextEdit* editor = currentEditor();
    if (!editor) return;
    QString start = editorFile(editor);
    if (start.isEmpty()) start = lastDir();
    const QString path = QFileDialog::getSaveFileName(this, tr("Save Source"), start, tr(kSourceFilter), nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) return;
    storeLastDir(path);
    if (writeEditorToFile(editor, path)) setEditorFile(editor, path);
}

void AssemblerWindow::onCloseTab() {
    const int index = tabs->currentIndex();
    if (index >= 0) onTabCloseRequested(index);
}

void AssemblerWindow::onTabCloseRequested(int index) {
    auto* editor = qobject_cast<QPlainTextEdit*>(tabs->widget(index));
    if (!editor) return;
    tabs->setCurrentIndex(index);
    if (!maybeSaveEditor(editor)) return;
    tabs->removeTab(tabs->indexOf(editor));
    editor->deleteLater();
    if (tabs->count() == 0) newEditorTab(QString());
}

void AssemblerWindow::onTabChanged(int) {
    wireEditorSignals(currentEditor());
    updateTitle();
}

bool AssemblerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == output->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        const int block = output->cursorForPosition(pos).blockNumber();
        const auto entry = outputJumpTable.constFind(block);
        if (entry != outputJumpTable.constEnd()) {
            const QString file = entry->first;
            const int line = entry->second;
            QPlainTextEdit* target = nullptr;
            for (int i = 0; i < tabs->count() && !target; ++i) {
                auto* editor = qobject_cast<QPlainTextEdit*>(tabs->widget(i));
                if (editor && editorFile(editor) == file) {
                    tabs->setCurrentIndex(i);
                    target = editor;
                }
            }
            if (!target) {
                target = reusableOrNewEditor();
                if (!readEditorFromFile(target, file)) return true;
                setEditorFile(target, file);
            }
            QTextDocument* doc = target->document();
            QTextBlock place = doc->findBlockByNumber(line - 1);
            if (!place.isValid()) place = doc->lastBlock();
            target->setTextCursor(QTextCursor(place));
            target->centerCursor();
            target->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void AssemblerWindow::closeEvent(QCloseEvent* event) {
    // The engine is running with events being processed: closing now would delete
    // the window under it.
    if (assembling) {
        event->ignore();
        return;
    }
    closing = true;
    discarded.clear();
    bool agreed = true;
    for (int i = 0; i < tabs->count() && agreed; ++i) {
        auto* editor = qobject_cast<QPlainTextEdit*>(tabs->widget(i));
        if (!editor) continue;
        tabs->setCurrentIndex(i);
        agreed = maybeSaveEditor(editor);
    }
    closing = false;
    if (!agreed) {
        // Tabs answered with Discard keep their text and their modified flag.
        discarded.clear();
        event->ignore();
        return;
    }
    for (const QPointer<QPlainTextEdit>& editor : discarded)
        if (editor) editor->document()->setModified(false);
    discarded.clear();
    saveSession();
    event->accept();
}

bool AssemblerWindow::event(QEvent* event) {
    if (event->type() == QEvent::DeferredDelete && assembling) {
        deletePending = true;
        return true;
    }
    return QMainWindow::event(event);
}
