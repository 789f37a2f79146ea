/*
 * Keeps one plain-text editor per source file in a tab widget and moves text between those editors
 * and the disk. An editor carries its path and storage format as dynamic properties, so saving,
 * labels and the session list work from the tab alone. Loading decodes the bytes and then calls
 * setEditorFile; saving encodes them and replaces the file in one step. Closing the window
 * questions the modified tabs first and stores the session only when none objects. While the
 * engine runs, an AssemblyScope turns closing away and postpones deletion.
 */
#include "assemblerwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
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
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTextBlock>
#include <algorithm>
#include <optional>

#include "asm_core.h"
#include "checked_files.h"
#include "file_dialog.h"
#include "highlighter.h"
#include "safe_file.h"

namespace {

// An empty value under this key marks an untitled tab: Save then turns to Save As, and the session
// list leaves the tab out.
const char* const kFilePropName = "asm_currentFile";
const char* const kFormatPropName = "asm_sourceFormat";
const char* const kSourceFilter = "Assembly files (*.asm *.z80 *.s);;All files (*)";

QString FileNamePart(const QString& path) { return QFileInfo(path).fileName(); }

// How a source file stores its text, so that saving it writes the same kind of bytes:
// a file opened and saved unchanged stays byte for byte what it was.
struct SourceFormat {
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    bool bom = false;   // starts with a byte-order mark
    bool crlf = false;  // every line ends in CR LF
};

// Tries the byte-order mark first and falls back to the engine's rule, so a file whose bytes do
// not fit its UTF-16 or UTF-32 mark still gets a text. The result has LF line ends only; *format
// holds what EncodeSourceFile needs to put the other kind back.
QString DecodeSourceFile(const QByteArray& bytes, SourceFormat* format) {
    *format = SourceFormat();
    QString text;
    bool decoded = false;
    const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes);
    // A UTF-8 mark is left to the fallback below, which can still turn to Latin-1 when the bytes
    // behind the mark are not valid UTF-8.
    if (marked && *marked != QStringConverter::Utf8) {
        // UTF-16 and UTF-32 behind their byte-order mark.
        QStringDecoder decoder(*marked);
        text = decoder(bytes);
        // The error state is known only after the conversion has run. On an error *format keeps
        // its defaults and the text is replaced below.
        decoded = !decoder.hasError();
        if (decoded) *format = {*marked, true, false};
    }
    if (!decoded) {
        // The engine's rule for READ files: UTF-8 when valid, else Latin-1.
        bool latin1 = false;
        text = vasm::decodeSource(bytes, &latin1);
        format->encoding = latin1 ? QStringConverter::Latin1 : QStringConverter::Utf8;
        // The mark is remembered only for text that really decoded as UTF-8; Latin-1 has no
        // byte-order mark to write back.
        format->bom = !latin1 && marked == QStringConverter::Utf8;
    }
    const qsizetype crlf = text.count(QLatin1String("\r\n"));
    // A CR LF pair contains an LF too, so equal counts mean that no LF stands alone: 3 pairs and 3
    // LFs set the flag, 3 pairs and 4 LFs do not. A text without any line end counts as LF.
    format->crlf = crlf > 0 && crlf == text.count(QLatin1Char('\n'));
    // The editor holds lines; a CR of its own is dropped, as text mode always did.
    text.remove(QLatin1Char('\r'));
    return text;
}

// False when the format's encoding cannot hold every character of the text.
bool EncodeSourceFile(QString text, const SourceFormat& format, QByteArray* bytes) {
    // Latin-1 ends at U+00FF. The test comes before *bytes is touched, so the caller can switch
    // the format to UTF-8 and call again.
    if (format.encoding == QStringConverter::Latin1 &&
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; }))
        return false;
    // The text was passed by value, so this expansion stays out of the editor.
    if (format.crlf) text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (format.encoding == QStringConverter::Utf8 && !format.bom) {
        *bytes = text.toUtf8();
        return true;
    }
    // The remaining cases need an encoder: UTF-8 with a mark, Latin-1, and the UTF-16 and UTF-32
    // forms. Without WriteBom no mark is written.
    QStringEncoder encoder(format.encoding,
                           format.bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    *bytes = encoder(text);
    return true;
}

// An editor that was neither loaded nor saved has no such property. Its list is then empty, and
// the default applies: UTF-8, no mark, LF.
SourceFormat FormatOf(const QPlainTextEdit* editor) {
    const QVariantList v = editor->property(kFormatPropName).toList();
    if (v.size() != 3) return SourceFormat();
    return {QStringConverter::Encoding(v[0].toInt()), v[1].toBool(), v[2].toBool()};
}

// The order and the number of values must match FormatOf, which falls back to the default format
// for a list of another size.
void SetFormat(QPlainTextEdit* editor, const SourceFormat& format) {
    editor->setProperty(kFormatPropName, QVariantList{int(format.encoding), format.bom, format.crlf});
}

// The document's text as it is, without the conversions of toPlainText (which turns
// no-break spaces into spaces).
QString RawText(const QPlainTextEdit* editor) {
    QString text = editor->document()->toRawText();
    // Raw text separates the blocks with U+2029, while EncodeSourceFile expects LF.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace

// The flag is a plain bool and not a count, so the first scope to end clears it: two scopes on one
// window must not overlap. The QPointer turns null if the window is destroyed during the run.
AssemblerWindow::AssemblyScope::AssemblyScope(AssemblerWindow* w) : window(w) {
    if (window) window->assembling = true;
}

AssemblerWindow::AssemblyScope::~AssemblyScope() {
    if (!window) return;
    window->assembling = false;
    if (window->deletePending) {
        window->deletePending = false;
        // A second deleteLater() of the window can be dropped by the toolkit (it counts the
        // first, refused one as pending): a fresh object's deferred deletion takes the
        // window with it, at the same point of the event loop.
        auto* deleter = new QObject;
        // The QPointer covers a window that something else deletes before this signal comes;
        // deleting null then does nothing.
        QObject::connect(deleter, &QObject::destroyed, [w = QPointer<AssemblerWindow>(window)] { delete w.data(); });
        deleter->deleteLater();
    }
}

// Widgets, actions and connections come before the session is restored: adding a tab fires
// currentChanged, which reaches wireEditorSignals, and that uses the undo, redo, cut and copy
// actions. The window leaves here with at least one tab.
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
    // A scroll area gets its mouse events on the viewport, so the filter is installed there and
    // eventFilter compares against the viewport, not the log widget.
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
        // UnknownKey without a fallback leaves the action with no shortcut, as for Assemble.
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
    // The editor is looked up when the action fires, not when it is connected, so one set of
    // actions serves whichever tab is in front. Without an editor the command does nothing.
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
    // These four depend on the editor's undo history and selection. They start disabled, and
    // wireEditorSignals takes them over with the first tab; Paste and Select All stay enabled.
    for (QAction* action : {actionUndo, actionRedo, actionCut, actionCopy}) action->setEnabled(false);

    // Reopen the sources of the last session.
    QStringList files;
    // The value stays -1 when the settings are not read or hold no index. The range test after the
    // loop then leaves the tab opened last in front.
    int current = -1;
    QString why;
    const bool listed = ReadSettingsFile(sessionFilePath(), [&](QSettings& session) {
        files = session.value("assembler/open_files").toStringList();
        current = session.value("assembler/current_index", -1).toInt();
    }, &why);
    if (!listed)
        QMessageBox::warning(this, tr("Assembler"),
                             tr("The list of open files in %1 was not read:\n%2").arg(sessionFilePath(), why),
                             QMessageBox::Ok);
    for (const QString& path : files) {
        // A listed file that has gone since is passed over without a message; one that exists but
        // cannot be read brings the warning of readEditorFromFile.
        if (!QFileInfo(path).isFile()) continue;
        QPlainTextEdit* editor = newEditorTab(QString());
        if (readEditorFromFile(editor, path)) {
            setEditorFile(editor, path);
        } else {
            // removeTab only takes the page out of the widget and does not delete it, so the
            // editor has to be disposed of separately.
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

// An unread settings file or a missing key gives an empty string. The failure goes to the status
// bar for five seconds instead of a message box, since the file dialog can open without a
// remembered folder.
QString AssemblerWindow::lastDir() const {
    QString dir, why;
    if (!ReadSettingsFile(settingsFilePath(), [&](QSettings& s) { dir = s.value("assembler/dir").toString(); }, &why))
        statusBar()->showMessage(tr("%1 was not read: %2").arg(settingsFilePath(), why), 5000);
    return dir;
}

// The callers run this as soon as the dialog returns, before the file is read or written, so the
// folder is kept even when that fails. Choosing /work/a.asm stores /work.
void AssemblerWindow::storeLastDir(const QString& chosenFile) {
    const QString dir = QFileInfo(chosenFile).absolutePath();
    QString why;
    if (!WriteSettingsFile(settingsFilePath(), [&](QSettings& s) { s.setValue("assembler/dir", dir); }, &why))
        statusBar()->showMessage(tr("The folder was not kept in %1: %2").arg(settingsFilePath(), why), 5000);
}

QPlainTextEdit* AssemblerWindow::currentEditor() const {
    return qobject_cast<QPlainTextEdit*>(tabs->currentWidget());
}

QPlainTextEdit* AssemblerWindow::reusableOrNewEditor() {
    QPlainTextEdit* editor = currentEditor();
    // An empty document can still count as modified, for example after typing and deleting text.
    // Such a tab is not reused, so its undo history survives.
    if (editor && editorFile(editor).isEmpty() && !editor->document()->isModified() &&
        editor->document()->isEmpty())
        return editor;
    return newEditorTab(QString());
}

// Adds the tab and brings it to the front, but reads no file: path only fills the property. The
// property is set before addTab, because the tab change it can cause already reads the path for
// the window title.
QPlainTextEdit* AssemblerWindow::newEditorTab(const QString& path) {
    auto* editor = new QPlainTextEdit;
    editor->setFont(editorFont);
    // Eight columns of the fixed font: a space 9.5 pixels wide gives stops every 76 pixels. The
    // floating-point metrics avoid the rounding that would shift tabbed columns against spaces.
    editor->setTabStopDistance(8 * QFontMetricsF(editorFont).horizontalAdvance(QLatin1Char(' ')));
    editor->setPlaceholderText(tr("; Type Z80 assembly here\n; Example:\n;   ORG &8000\n;   LD A,42\n;   RET\n"));
    editor->setProperty(kFilePropName, path);
    new AsmHighlighter(editor->document());
    // The editor is the context object, so the connection ends with it and the captured pointer is
    // not used after its deletion.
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

// A null editor gives the same empty path as an untitled tab, which updateTitle relies on when no
// tab is left.
QString AssemblerWindow::editorFile(QPlainTextEdit* editor) const {
    return editor ? editor->property(kFilePropName).toString() : QString();
}

// Called once the text and the file agree. The path is set first because clearing the flag can
// emit modificationChanged, whose handler builds the label from it. The explicit updates are still
// needed: no signal comes when the flag was already clear.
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
    // An editor that was already taken out of the tabs and waits for its deletion has no label to
    // change.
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

// Hands the four state-dependent actions over to this editor. The old connections are cut first,
// or an editor in the background would go on switching them. The signals report only changes, so
// the present state is read once at the end.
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

// On failure the editor keeps its text and format. On success only the content is set; the callers
// follow with setEditorFile to tie the path to the tab.
bool AssemblerWindow::readEditorFromFile(QPlainTextEdit* editor, const QString& path) {
    // Checked before it is read: a FIFO or a device never blocks the window, and a
    // source larger than the engine takes is refused before it fills the memory.
    QByteArray bytes;
    QString why;
    if (!ReadCheckedFile(path, vasm::kMaxSourceBytes, &bytes, &why)) {
        QMessageBox::warning(this, tr("Assembler"), tr("Cannot read %1:\n%2").arg(path, why), QMessageBox::Ok);
        return false;
    }
    SourceFormat format;
    // setPlainText also resets the undo history, so Undo cannot go back to what the editor held
    // before the load.
    editor->setPlainText(DecodeSourceFile(bytes, &format));
    SetFormat(editor, format);
    editor->document()->setModified(false);
    return true;
}

// Leaves the tab's path alone, so Save As must call setEditorFile afterwards. False means a
// refused change of encoding or a failed write; the text stays marked as modified in both cases.
bool AssemblerWindow::writeEditorToFile(QPlainTextEdit* editor, const QString& path) {
    SourceFormat format = FormatOf(editor);
    QByteArray bytes;
    if (!EncodeSourceFile(RawText(editor), format, &bytes)) {
        const auto answer = QMessageBox::question(
            this, tr("Assembler"),
            tr("%1 is stored in Latin-1, which cannot hold every character of the text now.\n"
               "Save it in UTF-8?")
                .arg(FileNamePart(path)),
            QMessageBox::Save | QMessageBox::Cancel, QMessageBox::Save);
        if (answer != QMessageBox::Save) return false;
        // Only the local copy changes here. The editor keeps its Latin-1 format until the write
        // has succeeded, so a failed save asks again next time. The line-end choice is carried
        // over.
        format.encoding = QStringConverter::Utf8;
        EncodeSourceFile(RawText(editor), format, &bytes);
    }
    // The new text goes to a temporary file that replaces the source only when it is
    // complete, so a failed save never leaves a truncated source behind.
    std::string error;
    if (!WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(), size_t(bytes.size()),
                             &error)) {
        QMessageBox::warning(this, tr("Assembler"),
                             tr("Cannot write %1:\n%2").arg(path, QString::fromLocal8Bit(error.c_str())),
                             QMessageBox::Ok);
        return false;
    }
    SetFormat(editor, format);
    editor->document()->setModified(false);
    updateTabLabel(editor);
    statusBar()->showMessage(tr("Saved %1").arg(FileNamePart(path)), 3000);
    return true;
}

// True means that the tab may go: unmodified, saved or discarded. Cancel in the question, Cancel
// in the file dialog and a failed save all give false, and the callers then stop what they were
// doing.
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
            target = AskSaveFileName(this, tr("Save Source"), lastDir(), tr(kSourceFilter));
            if (target.isEmpty()) return false;
            storeLastDir(target);
        }
        if (!writeEditorToFile(editor, target)) return false;
        setEditorFile(editor, target);
        return true;
    }
    if (answer == QMessageBox::Discard) {
        // During closeEvent the answer is only noted, since a later tab may still cancel. Outside
        // it the tab is removed right after this call, so the flag can go at once.
        if (closing)
            discarded << editor;
        else
            editor->document()->setModified(false);
        return true;
    }
    return false;
}

// The index counts the files saved, not the tabs. With the tabs Untitled, a.asm and b.asm, and
// b.asm in front, the list is a.asm, b.asm and the index 1. An untitled tab in front leaves it at
// -1.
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
    QString why;
    const bool saved = WriteSettingsFile(sessionFilePath(), [&](QSettings& session) {
        session.setValue("assembler/open_files", files);
        session.setValue("assembler/current_index", current);
    }, &why);
    if (!saved)
        QMessageBox::warning(this, tr("Assembler"),
                             tr("The list of open files could not be saved to %1:\n%2").arg(sessionFilePath(), why),
                             QMessageBox::Ok);
}

// Log and jump table must go together: the table's keys are block numbers of the log, and they
// would point at unrelated lines of the next one.
void AssemblerWindow::clearOutput() {
    output->clear();
    outputJumpTable.clear();
}

void AssemblerWindow::onNew() {
    newEditorTab(QString());
    clearOutput();
}

void AssemblerWindow::onOpen() {
    const QString path = AskOpenFileName(this, tr("Open Source"), lastDir(), tr(kSourceFilter));
    if (path.isEmpty()) return;
    storeLastDir(path);
    // When a tab already holds this exact path it comes to the front instead of being loaded
    // again, so unsaved text in it stays.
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
    // A tab with a file starts the dialog at that file, an untitled one in the folder used last.
    if (start.isEmpty()) start = lastDir();
    const QString path = AskSaveFileName(this, tr("Save Source"), start, tr(kSourceFilter));
    if (path.isEmpty()) return;
    storeLastDir(path);
    // The new path is taken over only after the write; a failed Save As leaves the tab tied to its
    // former file.
    if (writeEditorToFile(editor, path)) setEditorFile(editor, path);
}

void AssemblerWindow::onCloseTab() {
    const int index = tabs->currentIndex();
    if (index >= 0) onTabCloseRequested(index);
}

void AssemblerWindow::onTabCloseRequested(int index) {
    auto* editor = qobject_cast<QPlainTextEdit*>(tabs->widget(index));
    if (!editor) return;
    // Brought to the front first, so the question below is asked with its text in view.
    tabs->setCurrentIndex(index);
    if (!maybeSaveEditor(editor)) return;
    // The index is looked up again, because the question ran an event loop in which the tabs could
    // have moved.
    tabs->removeTab(tabs->indexOf(editor));
    editor->deleteLater();
    if (tabs->count() == 0) newEditorTab(QString());
}

// Also runs when the last tab goes. currentEditor() is null then, and wireEditorSignals disables
// the four actions.
void AssemblerWindow::onTabChanged(int) {
    wireEditorSignals(currentEditor());
    updateTitle();
}

// A double click on a log line with an entry in the jump table shows the source at that line,
// loading the file if no tab has it. Other events, and lines without an entry, go to the base
// class.
bool AssemblerWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == output->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Block numbers count the log's own lines, so a long line wrapped on the screen does not
        // shift them against the table's keys.
        const int block = output->cursorForPosition(pos).blockNumber();
        const auto entry = outputJumpTable.constFind(block);
        if (entry != outputJumpTable.constEnd()) {
            // File and line are copied out of the table, since loading can show a message box and
            // the events it handles could change the hash under the iterator.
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

// Asks tab by tab and stops at the first one that does not agree. Files saved before that point
// stay saved.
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
    // The pointers are guarded because an editor could have been deleted while a later tab's
    // question was open.
    for (const QPointer<QPlainTextEdit>& editor : discarded)
        if (editor) editor->document()->setModified(false);
    discarded.clear();
    // Stored after the questions, so a file that got its name in one of them is in the list.
    saveSession();
    event->accept();
}

bool AssemblerWindow::event(QEvent* event) {
    // Returning true consumes the event and so keeps the window alive; the end of the
    // AssemblyScope reads deletePending and brings the deletion about.
    if (event->type() == QEvent::DeferredDelete && assembling) {
        deletePending = true;
        return true;
    }
    return QMainWindow::event(event);
}
