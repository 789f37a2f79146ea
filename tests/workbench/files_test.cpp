// The workbench's files as they come: a path that is no source file, a source larger
// than the engine takes, settings and session files that are pipes, and sources in
// other encodings and line ends, which come back byte for byte.
#include <sys/stat.h>

#include <QStatusBar>
#include <QStringEncoder>

#include "asm_core.h"
#include "workbench_support.h"

using namespace wb;

namespace {

// A sparse file one byte larger than the engine's bound: no room taken.
QString Oversized(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(f.resize(vasm::kMaxSourceBytes + 1));
    return path;
}

QString Fifo(const QString& path) {
    EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    return path;
}

bool IsFifo(const QString& path) {
    struct stat st {};
    return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

void WriteSession(const QStringList& files, int current) {
    QDir().mkpath(QDir::homePath() + "/.config/velmora");
    QSettings s(AssemblerWindow::sessionFilePath(), QSettings::IniFormat);
    s.setValue("assembler/open_files", files);
    s.setValue("assembler/current_index", current);
}

}  // namespace

TEST(WorkbenchFiles, OpenRefusesWhatIsNoSourceFileAndSaysWhy) {
    const QString dir = TestFolder("odd");
    QFile::link("/dev/zero", dir + "/zero.asm");
    const struct {
        QString path;
        QString reason;
    } rows[] = {
        {Fifo(dir + "/pipe.asm"), "it is not a regular file"},
        {dir + "/zero.asm", "it is not a regular file"},
        {Oversized(dir + "/huge.asm"), QString("it is too large (%1 bytes, at most %2)")
                                           .arg(vasm::kMaxSourceBytes + 1)
                                           .arg(vasm::kMaxSourceBytes)},
    };
    ShownWorkbench w;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        ModalScript script;
        script.then(Choose(row.path)).then(Press(QMessageBox::Ok));
        w->actionOpen->trigger();
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_EQ(script.seen[0], "Assembler|Cannot read " + row.path + ":\n" + row.reason);
        ASSERT_EQ(w->tabs->count(), 1);
        EXPECT_TRUE(w->editorFile(Editor(w.window, 0)).isEmpty());
        EXPECT_TRUE(Editor(w.window, 0)->document()->isEmpty());
    }
}

// A session that lists a source too large for the engine restores the others, says
// so once, and no longer lists it once the window has closed.
TEST(WorkbenchFiles, AnOversizedSourceInTheSessionIsSkippedWithItsMessageAndDropped) {
    const QString dir = TestFolder("big-session");
    const QString a = WriteTestFile(dir + "/a.asm", "; a\n");
    const QString big = Oversized(dir + "/big.asm");
    const QString b = WriteTestFile(dir + "/b.asm", "; b\n");
    WriteSession({a, big, b}, 2);
    {
        ModalScript script;
        script.then(Press(QMessageBox::Ok));
        ShownWorkbench w;
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_TRUE(script.seen[0].startsWith("Assembler|Cannot read " + big + ":\nit is too large"));
        ASSERT_EQ(w->tabs->count(), 2);
        EXPECT_EQ(w->editorFile(Editor(w.window, 1)), b);
        EXPECT_TRUE(w->close());
    }
    QSettings s(AssemblerWindow::sessionFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("assembler/open_files").toStringList(), QStringList({a, b}));
    ShownWorkbench again;  // no message this time
    EXPECT_EQ(again->tabs->count(), 2);
}

// The session file and the settings file (which holds the folder of the dialogs) as
// FIFOs: the window comes up, its dialogs open, and neither FIFO is replaced.
TEST(WorkbenchFiles, SessionAndSettingsFilesThatArePipesNeitherBlockNorAreReplaced) {
    QDir().mkpath(QDir::homePath() + "/.config/velmora");
    const QString session = Fifo(AssemblerWindow::sessionFilePath());
    QDir().mkpath(QFileInfo(AssemblerWindow::settingsFilePath()).absolutePath());
    const QString settings = Fifo(AssemblerWindow::settingsFilePath());
    const QString source = WriteTestFile(TestFolder("pipes") + "/s.asm", "nop\n");
    ModalScript script;
    script.then(Press(QMessageBox::Ok));
    ShownWorkbench w;
    ASSERT_EQ(script.seen.size(), 1);
    EXPECT_EQ(script.seen[0], "Assembler|The list of open files in " + session +
                                  " was not read:\nit is not a regular file");

    script.then(Choose(source));
    w->actionOpen->trigger();
    EXPECT_EQ(w->editorFile(Editor(w.window, 0)), source);
    EXPECT_EQ(w->statusBar()->currentMessage(),
              "The folder was not kept in " + settings + ": it is not a regular file");

    script.then(Press(QMessageBox::Ok));
    EXPECT_TRUE(w->close());
    ASSERT_EQ(script.seen.size(), 2);
    EXPECT_EQ(script.seen[1], "Assembler|The list of open files could not be saved to " + session +
                                  ":\nit is not a regular file");
    EXPECT_TRUE(IsFifo(session));
    EXPECT_TRUE(IsFifo(settings));
}

// Opened and saved unchanged, a source is the same bytes again, whatever its encoding
// and line ends; an 8-bit file shows its characters instead of replacement marks.
TEST(WorkbenchFiles, SourcesComeBackByteForByte) {
    const QString dir = TestFolder("encodings");
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const struct {
        const char* name;
        QByteArray bytes;
        QString shown;
    } rows[] = {
        {"latin1-crlf.asm", "; Caf\xe9 cr\xe8me\xa0!\r\n ld a,\"\xe9\"\r\n", u"; Café crème\u00a0!\n ld a,\"é\"\n"_qs},
        {"utf8-lf.asm", "; caf\xc3\xa9\n ret\n", u"; café\n ret\n"_qs},
        {"utf8-crlf.asm", "; caf\xc3\xa9\r\n ret\r\n", u"; café\n ret\n"_qs},
        {"utf8-bom.asm", "\xef\xbb\xbf; caf\xc3\xa9\n", u"; café\n"_qs},
        {"utf16.asm", utf16(u"; café\r\n ret\r\n"_qs), u"; café\n ret\n"_qs},
        {"no-final-newline.asm", "; \xe9t\xe9\r\n nop", u"; été\n nop"_qs},
    };
    ShownWorkbench w;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = WriteTestFile(dir + "/" + row.name, row.bytes);
        QPlainTextEdit* editor = w->newEditorTab(QString());
        ASSERT_TRUE(w->readEditorFromFile(editor, path));
        w->setEditorFile(editor, path);
        EXPECT_EQ(editor->document()->toRawText().replace(QChar::ParagraphSeparator, '\n'), row.shown);
        QFile::remove(path);
        w->actionSave->trigger();
        EXPECT_EQ(ReadBytes(path), row.bytes);
    }

    // An edited 8-bit CRLF source stays so.
    QPlainTextEdit* editor = w->newEditorTab(QString());
    const QString path = WriteTestFile(dir + "/edited.asm", "; \xe9\r\n");
    ASSERT_TRUE(w->readEditorFromFile(editor, path));
    w->setEditorFile(editor, path);
    Retype(editor, u"; \u00e9\n; \u00e8\n"_qs);
    w->actionSave->trigger();
    EXPECT_EQ(ReadBytes(path), "; \xe9\r\n; \xe8\r\n");
}

// A character that Latin-1 cannot hold is not written as a question mark: the user is
// asked whether the file may become UTF-8.
TEST(WorkbenchFiles, ALatin1SourceAsksBeforeItBecomesUtf8) {
    const QString path = WriteTestFile(TestFolder("wider") + "/w.asm", "; \xe9\n");
    ShownWorkbench w;
    QPlainTextEdit* editor = Editor(w.window, 0);
    ASSERT_TRUE(w->readEditorFromFile(editor, path));
    w->setEditorFile(editor, path);
    Retype(editor, u"; \u00e9 \u20ac\n"_qs);
    {
        ModalScript script;
        script.then(Press(QMessageBox::Cancel));
        w->actionSave->trigger();
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_EQ(script.seen[0], "Assembler|w.asm is stored in Latin-1, which cannot hold every character of the "
                                  "text now.\nSave it in UTF-8?");
    }
    EXPECT_EQ(ReadBytes(path), "; \xe9\n");
    EXPECT_TRUE(editor->document()->isModified());
    {
        ModalScript script;
        script.then(Press(QMessageBox::Save));
        w->actionSave->trigger();
    }
    EXPECT_EQ(ReadBytes(path), "; \xc3\xa9 \xe2\x82\xac\n");
    EXPECT_FALSE(editor->document()->isModified());
    w->actionSave->trigger();  // UTF-8 from now on: no question
    EXPECT_EQ(ReadBytes(path), "; \xc3\xa9 \xe2\x82\xac\n");
}
