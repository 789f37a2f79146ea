#pragma once
// The assembler workbench: a tab per source file, a log below, File/Edit/Build menus.
#include <QFont>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QPair>
#include <QPointer>
#include <QString>

class QAction;
class QCloseEvent;
class QPlainTextEdit;
class QProgressBar;
class QTabWidget;

class AssemblerWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit AssemblerWindow(QWidget* parent = nullptr);

    QTabWidget* tabs = nullptr;
    QPlainTextEdit* output = nullptr;
    QAction* actionNew = nullptr;
    QAction* actionOpen = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionSaveAs = nullptr;
    QAction* actionCloseTab = nullptr;
    QAction* actionUndo = nullptr;
    QAction* actionRedo = nullptr;
    QAction* actionCut = nullptr;
    QAction* actionCopy = nullptr;
    QAction* actionPaste = nullptr;
    QAction* actionSelectAll = nullptr;
    QAction* actionAssemble = nullptr;
    QList<QMetaObject::Connection> editorConnections;
    QFont editorFont;
    // Log block number -> (source file path, line).
    QHash<int, QPair<QString, int>> outputJumpTable;
    // The assembly's progress, in the status bar while the engine runs.
    QProgressBar* progressBar = nullptr;

    // Set while the engine runs (events are processed then): the window refuses to
    // close, and a deletion asked for meanwhile waits until the run is over.
    bool assembling = false;
    // Sets `assembling` for its lifetime; a deletion postponed meanwhile follows it.
    class AssemblyScope {
    public:
        explicit AssemblyScope(AssemblerWindow* window);
        ~AssemblyScope();
        AssemblyScope(const AssemblyScope&) = delete;
        AssemblyScope& operator=(const AssemblyScope&) = delete;

    private:
        QPointer<AssemblerWindow> window;
    };

    QPlainTextEdit* newEditorTab(const QString& path);
    QString editorFile(QPlainTextEdit* editor) const;
    void setEditorFile(QPlainTextEdit* editor, const QString& path);
    void updateTabLabel(QPlainTextEdit* editor);
    void updateTitle();
    void wireEditorSignals(QPlainTextEdit* editor);
    bool readEditorFromFile(QPlainTextEdit* editor, const QString& path);
    bool writeEditorToFile(QPlainTextEdit* editor, const QString& path);
    bool maybeSaveEditor(QPlainTextEdit* editor);
    void saveSession();
    void clearOutput();

    // The current tab's page when it is an editor, else null.
    QPlainTextEdit* currentEditor() const;
    // "/.config/velmora/settings.cfg" under the home folder.
    static QString sessionFilePath();
    // settings.cfg of the data folder, which holds "assembler/dir".
    static QString settingsFilePath();

public slots:
    void onNew();
    void onOpen();
    void onSave();
    void onSaveAs();
    void onAssemble();
    void onCloseTab();
    void onTabCloseRequested(int index);
    void onTabChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString lastDir() const;
    void storeLastDir(const QString& chosenFile);
    // The current editor when it is empty, unmodified and without a file, else a new tab.
    QPlainTextEdit* reusableOrNewEditor();

    bool deletePending = false;
    // While the window is closing, Discard is remembered here and applied only when
    // every tab has agreed, so a later Cancel loses nothing.
    bool closing = false;
    QList<QPointer<QPlainTextEdit>> discarded;
};
