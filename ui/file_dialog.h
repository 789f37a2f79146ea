#pragma once
// The program's file dialogs: Qt's own dialog (never the platform's), whose icons and
// type texts come from what stat gives alone, so that browsing /proc or a folder of
// devices and pipes never reads a file.
#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QString>

class QWidget;

// Folder, file, link: nothing is opened and no contents are matched.
class StatIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// Modal open and save dialogs as QFileDialog::getOpenFileName and getSaveFileName
// make them (start may name a folder or a file to preselect), with the icon provider
// above. The chosen path, or an empty text after Cancel.
QString AskOpenFileName(QWidget* parent, const QString& title, const QString& start, const QString& filter,
                        QFileDialog::Options options = {});
QString AskSaveFileName(QWidget* parent, const QString& title, const QString& start, const QString& filter,
                        QFileDialog::Options options = {});
