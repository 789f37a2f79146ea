#include "file_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "checked_files.h"

namespace {

// Qt's dialog keeps its history in QtProject.conf, user's and system's, and reads it
// at every opening; one that is no plain file would block the dialog like any other
// settings file, so the dialogs then keep their history in a folder of their own for
// this run.
void GuardDialogHistory() {
    static std::unique_ptr<QTemporaryDir> elsewhere;
    if (elsewhere) return;
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
        const QString path = folder + "/QtProject.conf";
        const QString problem = SettingsFileProblem(path);
        if (problem.isEmpty()) continue;
        elsewhere = std::make_unique<QTemporaryDir>();
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, elsewhere->path());
        std::fprintf(stderr, "velmora: %s was not read (%s): the file dialogs do not keep their history\n",
                     qPrintable(path), qPrintable(problem));
        return;
    }
}

QString Ask(QWidget* parent, const QString& title, const QString& start, const QString& filter,
            QFileDialog::Options options, bool save) {
    GuardDialogHistory();
    // The dialog lists its first folder while it is being built, before it can be given
    // the icons: it is built on the folder alone, and a file named in start is selected
    // once the icons are in place (as the static functions would select it).
    QString folder = start, selection;
    const QFileInfo info(start);
    if (!start.isEmpty() && !info.isDir()) {
        selection = info.fileName();
        folder = QFileInfo(info.absolutePath()).isDir() ? info.absolutePath() : QString();
    }
    StatIconProvider icons;  // outlives the dialog, whose model uses it to the end
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setIconProvider(&icons);
    dialog.setOptions(options | QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!selection.isEmpty()) dialog.selectFile(selection);
    if (dialog.exec() != QDialog::Accepted) return QString();
    return dialog.selectedFiles().value(0);
}

QString Text(const char* text) { return QCoreApplication::translate("StatIconProvider", text); }

}  // namespace

QIcon StatIconProvider::icon(IconType type) const {
    QStyle* style = QApplication::style();
    switch (type) {
        case Computer: return style->standardIcon(QStyle::SP_ComputerIcon);
        case Desktop: return style->standardIcon(QStyle::SP_DesktopIcon);
        case Trashcan: return style->standardIcon(QStyle::SP_TrashIcon);
        case Network: return style->standardIcon(QStyle::SP_DriveNetIcon);
        case Drive: return style->standardIcon(QStyle::SP_DriveHDIcon);
        case Folder: return style->standardIcon(QStyle::SP_DirIcon);
        case File: break;
    }
    return style->standardIcon(QStyle::SP_FileIcon);
}

QIcon StatIconProvider::icon(const QFileInfo& info) const {
    if (info.isSymLink())
        return QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirLinkIcon : QStyle::SP_FileLinkIcon);
    if (info.isRoot()) return icon(Drive);
    return icon(info.isDir() ? Folder : File);
}

QString StatIconProvider::type(const QFileInfo& info) const {
    if (info.isSymLink()) return Text("Link");
    if (info.isDir()) return Text("Folder");
    if (info.isFile()) return Text("File");
    return Text("Special file");
}

QString AskOpenFileName(QWidget* parent, const QString& title, const QString& start, const QString& filter,
                        QFileDialog::Options options) {
    return Ask(parent, title, start, filter, options, false);
}

QString AskSaveFileName(QWidget* parent, const QString& title, const QString& start, const QString& filter,
                        QFileDialog::Options options) {
    return Ask(parent, title, start, filter, options, true);
}
