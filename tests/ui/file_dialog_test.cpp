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
    // The first two start as the opposite of what the tests expect, so a dialog that was never
    // recorded fails those checks.
    bool ours = false, native = true, confirm = true;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    QFileDialog::AcceptMode accept = QFileDialog::AcceptOpen;
};

// Records the next file dialog and answers it with path (an empty path cancels).
void Answer(Seen* seen, const QString& path) {
    // The lambda runs later, when the dialog is up, and copies the pointer but not the Seen behind
    // it. The Seen must therefore live until the dialog is closed, and Answer must be called
    // before the dialog is opened.
    OnNextModal([=](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr) << w->metaObject()->className();
        seen->title = d->windowTitle();
        seen->folder = d->directory().absolutePath();
        seen->filters = d->nameFilters();
        // value(0) gives an empty string when nothing is selected, where indexing an empty list
        // would be an error.
        seen->selected = d->selectedFiles().value(0);
        // Icon providers are not QObjects, so qobject_cast cannot be used here. A dialog without a
        // provider gives false.
        seen->ours = dynamic_cast<StatIconProvider*>(d->iconProvider()) != nullptr;
        // Qt's options say what is switched off, so both are turned round to read as native and
        // confirm.
        seen->native = !d->testOption(QFileDialog::DontUseNativeDialog);
        seen->confirm = !d->testOption(QFileDialog::DontConfirmOverwrite);
        seen->mode = d->fileMode();
        seen->accept = d->acceptMode();
        // Comes last, so that the fields above describe the dialog as it opened and not after the
        // answer was put in.
        AnswerFileDialog(d, path);
    });
}

}  // namespace

TEST(FileDialogs, IconsAndTypesComeFromTheFileKindOnly) {
    const QString dir = TestFolder("kinds");
    // Content that a content-matching provider would call a PNG picture.
    WriteTestFile(dir + "/picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    WriteTestFile(dir + "/notes.txt", "text\n");
    QDir().mkpath(dir + "/folder");
    // A link counts as a link whatever it points to: this one leads to a folder and the next to a
    // file, and both are expected to give Link.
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
        // The root folder is used as it stands, the other names are placed in the test folder. The
        // root is a case of its own because its QFileInfo has an empty file name.
        const QFileInfo info(row.name[0] == '/' ? QString(row.name) : dir + "/" + row.name);
        EXPECT_EQ(icons.type(info), row.type);
        EXPECT_FALSE(icons.icon(info).isNull());
    }
}

TEST(FileDialogs, OpenAndSaveAreQtsOwnWithTheirTitleFolderAndFilter) {
    const QString dir = TestFolder("dialogs");
    const QString file = WriteTestFile(dir + "/a.bin", "x");
    const struct {
        bool save;
        QString start;  // a start that names a file opens its folder with the file chosen
        QFileDialog::Options options;
        QString answer;
        // Empty means that the row does not check the selection, as for the open row, which starts
        // at a folder.
        QString selected;
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
    } rows[] = {
        {false, dir, {}, file, QString(), QFileDialog::ExistingFile, QFileDialog::AcceptOpen},
        {true, file, QFileDialog::DontConfirmOverwrite, dir + "/new.bin", file, QFileDialog::AnyFile,
         QFileDialog::AcceptSave},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.save ? "save" : "open");
        Seen seen;
        // Has to come before the Ask call, which returns only once the dialog has been answered.
        Answer(&seen, row.answer);
        const QString title = row.save ? "Save binary" : "Load binary";
        // Two semicolons separate the filters, so the dialog is expected to list two entries.
        const QString filter = "Binary Files (*.bin);;All files (*)";
        const QString chosen = row.save ? AskSaveFileName(nullptr, title, row.start, filter, row.options)
                                        : AskOpenFileName(nullptr, title, row.start, filter, row.options);
        EXPECT_EQ(chosen, row.answer);
        EXPECT_EQ(seen.title, title);
        // Holds for both rows: the save row starts at dir/a.bin, which is split into the folder
        // dir and the selected file a.bin.
        EXPECT_EQ(seen.folder, dir);
        if (!row.selected.isEmpty()) {
            EXPECT_EQ(seen.selected, row.selected);
        }
        EXPECT_EQ(seen.filters, QStringList({"Binary Files (*.bin)", "All files (*)"}));
        EXPECT_TRUE(seen.ours);
        EXPECT_FALSE(seen.native);
        // The open row passes no options, so the question before overwriting stays on; the save
        // row switches it off.
        EXPECT_EQ(seen.confirm, !(row.options & QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(seen.mode, row.mode);
        EXPECT_EQ(seen.accept, row.accept);
    }

    Seen cancelled;
    Answer(&cancelled, QString());
    // A cancelled dialog gives an empty string, which is how a caller tells it from a chosen file.
    EXPECT_TRUE(AskOpenFileName(nullptr, "Load disc", dir, "DSK Files (*.dsk)").isEmpty());
}

// Qt's dialog keeps its history in a settings file of its own, read at every opening.
TEST(FileDialogs, AHistoryFileThatIsAPipeDoesNotBlockThem) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir().mkpath(config);
    const QByteArray history = QFile::encodeName(config + "/QtProject.conf");
    // mkfifo fails if the path exists, so no history file may be there yet when this test starts.
    ASSERT_EQ(mkfifo(history.constData(), 0644), 0);
    const QString dir = TestFolder("history");
    const QString file = WriteTestFile(dir + "/t.cdt", "x");
    // Qt saves the history when a dialog is destroyed, so the second round opens a dialog after
    // such a save has had its chance to touch the pipe.
    for (int i = 0; i < 2; ++i) {
        Seen seen;
        Answer(&seen, file);
        EXPECT_EQ(AskOpenFileName(nullptr, "Load tape", dir, "Tape Files (*.cdt *.wav)"), file);
    }
    struct stat st {};
    // lstat does not open the pipe, so the check itself cannot block.
    ASSERT_EQ(lstat(history.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}
