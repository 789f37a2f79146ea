// The program's file dialogs: Qt's own, with icons and types from the file kind alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "file_dialog.h"
#include "gui_support.h"
#include "modal_support.h"

namespace {

// What the dialog was when it came up, for the checks after it is answered.
struct Seen {
    QString title, folder, selected;
    QStringList filters;
    bool ours = false, native = true, confirm = true;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
};

// Records the next file dialog and answers it with path (an empty path cancels).
void Answer(Seen* seen, const QString& path) {
    OnNextModal([=](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr) << w->metaObject()->className();
        seen->title = d->windowTitle();
        seen->folder = d->directory().absolutePath();
        seen->filters = d->nameFilters();
        seen->selected = d->selectedFiles().value(0);
        seen->ours = dynamic_cast<StatIconProvider*>(d->iconProvider()) != nullptr;
        seen->native = !d->testOption(QFileDialog::DontUseNativeDialog);
        seen->confirm = !d->testOption(QFileDialog::DontConfirmOverwrite);
        seen->mode = d->fileMode();
        seen->accept = d->acceptMode();
        if (path.isEmpty()) {
            d->reject();
            return;
        }
        d->selectFile(path);
        QMetaObject::invokeMethod(d, "accept");
    });
}

}  // namespace

TEST(FileDialogs, IconsAndTypesComeFromTheFileKindOnly) {
    const QString dir = TestFolder("kinds");
    // Content that a content-matching provider would call a PNG picture.
    WriteTestFile(dir + "/picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    WriteTestFile(dir + "/notes.txt", "text\n");
    QDir().mkpath(dir + "/folder");
    QFile::link(dir + "/folder", dir + "/folder-link");
    QFile::link(dir + "/notes.txt", dir + "/file-link");
    ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0644), 0);
    const struct {
        const char* name;
        const char* type;
    } rows[] = {{"picture", "File"}, {"notes.txt", "File"}, {"folder", "Folder"}, {"folder-link", "Link"},
                {"file-link", "Link"}, {"pipe", "Special file"}, {"/", "Folder"}};
    StatIconProvider icons;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QFileInfo info(row.name[0] == '/' ? QString(row.name) : dir + "/" + row.name);
        EXPECT_EQ(icons.type(info), row.type);
        EXPECT_FALSE(icons.icon(info).isNull());
    }
}

TEST(FileDialogs, OpenAndSaveAreQtsOwnWithTheirTitleFolderAndFilter) {
    const QString dir = TestFolder("dialogs");
    const QString file = WriteTestFile(dir + "/a.bin", "x");
    Seen open;
    Answer(&open, file);
    EXPECT_EQ(AskOpenFileName(nullptr, "Load binary", dir, "Binary Files (*.bin)"), file);
    EXPECT_EQ(open.title, "Load binary");
    EXPECT_EQ(open.folder, dir);
    EXPECT_EQ(open.filters, QStringList({"Binary Files (*.bin)"}));
    EXPECT_TRUE(open.ours);
    EXPECT_FALSE(open.native);
    EXPECT_TRUE(open.confirm);
    EXPECT_EQ(open.mode, QFileDialog::ExistingFile);
    EXPECT_EQ(open.accept, QFileDialog::AcceptOpen);

    // A start that names a file opens its folder with the file chosen; options are kept.
    Seen save;
    Answer(&save, dir + "/new.asm");
    EXPECT_EQ(AskSaveFileName(nullptr, "Save Source", file, "Assembly files (*.asm *.z80 *.s);;All files (*)",
                              QFileDialog::DontConfirmOverwrite),
              dir + "/new.asm");
    EXPECT_EQ(save.folder, dir);
    EXPECT_EQ(save.selected, file);
    EXPECT_EQ(save.filters, QStringList({"Assembly files (*.asm *.z80 *.s)", "All files (*)"}));
    EXPECT_TRUE(save.ours);
    EXPECT_FALSE(save.native);
    EXPECT_FALSE(save.confirm);
    EXPECT_EQ(save.mode, QFileDialog::AnyFile);
    EXPECT_EQ(save.accept, QFileDialog::AcceptSave);

    Seen cancelled;
    Answer(&cancelled, QString());
    EXPECT_TRUE(AskOpenFileName(nullptr, "Load disc", dir, "DSK Files (*.dsk)").isEmpty());
}

// Qt's dialog keeps its history in a settings file of its own, read at every opening.
TEST(FileDialogs, AHistoryFileThatIsAPipeDoesNotBlockThem) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config);
    const QByteArray history = QFile::encodeName(config + "/QtProject.conf");
    ASSERT_EQ(mkfifo(history.constData(), 0644), 0);
    const QString dir = TestFolder("history");
    const QString file = WriteTestFile(dir + "/t.cdt", "x");
    for (int i = 0; i < 2; ++i) {
        Seen seen;
        Answer(&seen, file);
        EXPECT_EQ(AskOpenFileName(nullptr, "Load tape", dir, "Tape Files (*.cdt *.wav)"), file);
    }
    struct stat st {};
    ASSERT_EQ(lstat(history.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
