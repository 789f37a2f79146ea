/*
 * Drives a shown assembler window through its actions, keys, mouse and dialogs, then compares
 * tabs, titles, log and files on disk with what is expected. Every test owns its window through
 * ShownWorkbench, and tests that touch files work in a folder of their own from TestFolder. An
 * action that opens a dialog blocks until the dialog is answered, so the answers are queued in a
 * ModalScript before the trigger. The settings and session files sit at fixed paths outside those
 * folders, so a test that depends on their content sets it first or needs the file to be absent.
 */
#include <unistd.h>

#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTextBlock>

#include "workbench_support.h"

using namespace wb;

namespace {

// The action is held as a pointer to member, so the table can exist before any window does; a test
// binds it to its own window with ->*.
struct ActionRow {
    QAction* AssemblerWindow::* action;
    const char* menu;
    const char* text;
    // UnknownKey marks a row that expects no shortcut at all.
    QKeySequence::StandardKey key;
    // The state expected right after start, when the single tab is empty, unedited and without a
    // selection.
    bool enabled;
};

// Menu and action texts are compared with their ampersands, so moving a mnemonic letter means
// changing the row too.
const ActionRow kActions[] = {
    {&AssemblerWindow::actionNew, "&File", "&New", QKeySequence::New, true},
    {&AssemblerWindow::actionOpen, "&File", "&Open...", QKeySequence::Open, true},
    {&AssemblerWindow::actionSave, "&File", "&Save", QKeySequence::Save, true},
    {&AssemblerWindow::actionSaveAs, "&File", "Save &As...", QKeySequence::SaveAs, true},
    {&AssemblerWindow::actionCloseTab, "&File", "&Close Tab", QKeySequence::Close, true},
    {&AssemblerWindow::actionUndo, "&Edit", "&Undo", QKeySequence::Undo, false},
    {&AssemblerWindow::actionRedo, "&Edit", "&Redo", QKeySequence::Redo, false},
    {&AssemblerWindow::actionCut, "&Edit", "Cu&t", QKeySequence::Cut, false},
    {&AssemblerWindow::actionCopy, "&Edit", "&Copy", QKeySequence::Copy, false},
    {&AssemblerWindow::actionPaste, "&Edit", "&Paste", QKeySequence::Paste, true},
    {&AssemblerWindow::actionSelectAll, "&Edit", "Select &All", QKeySequence::SelectAll, true},
    {&AssemblerWindow::actionAssemble, "&Build", "&Assemble", QKeySequence::UnknownKey, true},
};

// Finds a top-level menu by its exact title, ampersand included. The result is null when no title
// matches, so callers check it before use.
QMenu* MenuOf(AssemblerWindow* w, const QString& title) {
    for (QAction* a : w->menuBar()->actions())
        if (a->text() == title) return a->menu();
    return nullptr;
}

}  // namespace

TEST(Workbench, FormMenusShortcutsAndFirstTab) {
    ShownWorkbench w;
    EXPECT_EQ(w->windowTitle(), "Untitled — Assembler");
    EXPECT_EQ(w->size(), QSize(900, 700));
    QStringList menus;
    for (QAction* a : w->menuBar()->actions()) menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&Build"}));
    for (const ActionRow& row : kActions) {
        // ->* does not go through ShownWorkbench's operator->, so the QPointer member is named and
        // converts to the plain pointer that ->* needs.
        QAction* action = w.window->*row.action;
        // Adds the action's text to any failure below, which would otherwise not tell the rows
        // apart.
        SCOPED_TRACE(row.text);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), row.text);
        QList<QKeySequence> keys;
        // keyBindings gives the platform's whole list for a standard key, which can hold several
        // sequences or none, so the complete lists are compared below. Assemble keeps the empty
        // list.
        if (row.key != QKeySequence::UnknownKey) keys = QKeySequence::keyBindings(row.key);
        // Save As has a key also where the platform gives none.
        if (keys.isEmpty() && row.key == QKeySequence::SaveAs) keys = {QKeySequence("Ctrl+Shift+S")};
        EXPECT_EQ(action->shortcuts(), keys);
        EXPECT_EQ(action->isEnabled(), row.enabled);
        QMenu* menu = MenuOf(w.window, row.menu);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->actions().contains(action));
    }
    // Separators before Save, Close Tab, Cut and Select All.
    auto separatorBefore = [&](QAction* a) {
        for (QAction* m : w->menuBar()->actions()) {
            const QList<QAction*> items = m->menu()->actions();
            const qsizetype i = items.indexOf(a);
            // indexOf gives -1 when the action is not in this menu and 0 when it comes first with
            // nothing above it. Both cases go on to the next menu.
            if (i > 0) return items[i - 1]->isSeparator();
        }
        // Reached when the action heads its menu or is in none of them.
        return false;
    };
    EXPECT_TRUE(separatorBefore(w->actionSave));
    EXPECT_TRUE(separatorBefore(w->actionCloseTab));
    EXPECT_TRUE(separatorBefore(w->actionCut));
    EXPECT_TRUE(separatorBefore(w->actionSelectAll));
    // Save As directly follows Save, which shows that the helper can also answer no.
    EXPECT_FALSE(separatorBefore(w->actionSaveAs));

    ASSERT_EQ(w->tabs->count(), 1);
    EXPECT_EQ(w->tabs->tabText(0), "Untitled");
    EXPECT_TRUE(w->tabs->tabsClosable());
    EXPECT_TRUE(w->tabs->isMovable());
    EXPECT_TRUE(w->tabs->documentMode());
    EXPECT_TRUE(w->output->isReadOnly());
    EXPECT_EQ(w->output->placeholderText(), "Assembly output will appear here.");
    EXPECT_EQ(Editor(w.window, 0)->placeholderText(),
              "; Type Z80 assembly here\n; Example:\n;   ORG &8000\n;   LD A,42\n;   RET\n");
    // QFontInfo describes the font that was really matched, while the QFont itself holds only the
    // request.
    EXPECT_TRUE(QFontInfo(Editor(w.window, 0)->font()).fixedPitch());
    EXPECT_EQ(w->statusBar()->currentMessage(), "Ready");
}

TEST(Workbench, TabLabelsTitleAndEditActionsFollowTheCurrentTab) {
    ShownWorkbench w;
    QPlainTextEdit* first = Editor(w.window, 0);
    first->setFocus();
    QTest::keyClicks(first, "ld a,1");
    // The leading star marks a modified document, both in the tab label and in the window title.
    EXPECT_EQ(w->tabs->tabText(0), "*Untitled");
    EXPECT_EQ(w->windowTitle(), "*Untitled — Assembler");
    EXPECT_TRUE(w->actionUndo->isEnabled());
    first->selectAll();
    EXPECT_TRUE(w->actionCut->isEnabled());
    EXPECT_TRUE(w->actionCopy->isEnabled());

    w->actionNew->trigger();
    ASSERT_EQ(w->tabs->count(), 2);
    EXPECT_EQ(w->tabs->currentIndex(), 1);
    EXPECT_EQ(w->tabs->tabText(1), "Untitled");
    EXPECT_EQ(w->windowTitle(), "Untitled — Assembler");
    // The new tab has its own document with no undo history and no selection, so these states have
    // to be recomputed when the current tab changes, not only when text is edited.
    EXPECT_FALSE(w->actionUndo->isEnabled());
    EXPECT_FALSE(w->actionCut->isEnabled());
    EXPECT_FALSE(w->actionCopy->isEnabled());
    // The Edit actions work on the current tab only.
    w->actionSelectAll->trigger();
    EXPECT_FALSE(w->actionCut->isEnabled());  // the new tab is empty
    w->tabs->setCurrentIndex(0);
    EXPECT_TRUE(w->actionCut->isEnabled());   // the first tab's selection is still there
    // Cut removes the selected text, here all of it, and the selection goes with it, so Copy is
    // disabled again.
    w->actionCut->trigger();
    EXPECT_EQ(first->toPlainText(), "");
    EXPECT_FALSE(w->actionCopy->isEnabled());
    w->actionUndo->trigger();
    EXPECT_EQ(first->toPlainText(), "ld a,1");
    EXPECT_TRUE(w->actionRedo->isEnabled());
    w->actionRedo->trigger();
    // The first tab now has no text but still counts as modified, and the closing steps below rely
    // on that.
    EXPECT_EQ(first->toPlainText(), "");
    w->tabs->setCurrentIndex(1);
    EXPECT_FALSE(w->actionRedo->isEnabled());
    EXPECT_TRUE(Editor(w.window, 1)->toPlainText().isEmpty());

    // Closing an unmodified tab asks nothing; closing the last leaves a fresh one.
    w->actionCloseTab->trigger();
    // The closed tab was the second one, so the edited first tab is what remains.
    ASSERT_EQ(w->tabs->count(), 1);
    {
        // The remaining tab looks empty, but its cut is an unsaved edit, so closing it brings up
        // the question.
        ModalScript script;
        script.then(Press(QMessageBox::Discard));
        w->actionCloseTab->trigger();
        // Each entry in seen joins the box's title and its text with a bar.
        EXPECT_EQ(script.seen, QStringList({"Assembler|The file \"Untitled\" has been modified.\nDo you want to "
                                            "save your changes?"}));
    }
    ASSERT_EQ(w->tabs->count(), 1);
    EXPECT_EQ(w->tabs->tabText(0), "Untitled");
    EXPECT_TRUE(Editor(w.window, 0)->document()->isEmpty());
    EXPECT_NE(Editor(w.window, 0), first);
}

TEST(Workbench, OpenReusesTheEmptyTabSwitchesToAnOpenFileAndStoresTheFolder) {
    const QString dir = TestFolder("open");
    const QString a = WriteTestFile(dir + "/a.asm", "org &8000\nret\n");
    const QString b = WriteTestFile(dir + "/b.z80", "nop\n");
    ShownWorkbench w;
    QString title, start;
    {
        ModalScript script;
        // The optional second and third arguments of Choose receive the dialog's title and the
        // folder it starts in.
        script.then(Choose(a, &title));
        w->actionOpen->trigger();
    }
    EXPECT_EQ(title, "Open Source");
    ASSERT_EQ(w->tabs->count(), 1);  // the empty tab was reused
    EXPECT_EQ(w->tabs->tabText(0), "a.asm");
    EXPECT_EQ(w->tabs->tabToolTip(0), a);
    EXPECT_EQ(w->editorFile(Editor(w.window, 0)), a);
    EXPECT_EQ(Editor(w.window, 0)->toPlainText(), "org &8000\nret\n");
    EXPECT_EQ(w->windowTitle(), "a.asm — Assembler");
    // Opening a file stores its folder, which is read back here through a separate settings
    // object.
    EXPECT_EQ(SettingsDir(), dir);

    // The cursor is still at the start of the text, so the typed words become its beginning; the
    // later startsWith check relies on this.
    QTest::keyClicks(Editor(w.window, 0), "; edit");
    {
        ModalScript script;
        script.then(Choose(b, nullptr, &start));
        w->actionOpen->trigger();
    }
    EXPECT_EQ(start, dir);  // the dialog starts in the stored folder
    // The first tab holds a file now, so it is not reused and b.z80 gets a tab of its own.
    ASSERT_EQ(w->tabs->count(), 2);
    EXPECT_EQ(w->tabs->tabText(1), "b.z80");

    // The open file is not read again: its unsaved edit stays.
    {
        ModalScript script;
        script.then(Choose(a));
        w->actionOpen->trigger();
    }
    ASSERT_EQ(w->tabs->count(), 2);
    // Picking a.asm again moved from tab 1 back to tab 0 instead of adding a third.
    EXPECT_EQ(w->tabs->currentIndex(), 0);
    EXPECT_TRUE(Editor(w.window, 0)->toPlainText().startsWith("; edit"));
    EXPECT_EQ(w->tabs->tabText(0), "*a.asm");

    // A cancelled dialog changes nothing, not even the stored folder.
    QSettings(AssemblerWindow::settingsFilePath(), QSettings::IniFormat).setValue("assembler/dir", "/elsewhere");
    {
        ModalScript script;
        // An empty path stands for a cancelled dialog.
        script.then(Choose(QString()));
        w->actionOpen->trigger();
    }
    EXPECT_EQ(w->tabs->count(), 2);
    // The marker folder differs from the one stored before, so any write by the cancelled dialog
    // would show.
    EXPECT_EQ(SettingsDir(), "/elsewhere");
}

TEST(Workbench, SaveAndSaveAsWriteTheTextAndStoreTheFolder) {
    const QString dir = TestFolder("save");
    ShownWorkbench w;
    QPlainTextEdit* editor = Editor(w.window, 0);
    // The accented letter takes two bytes in UTF-8, so the byte comparisons below also check the
    // encoding of the saved file.
    Retype(editor, "; café\nld a,1\n");
    QString title, start;
    // The folder is stored after the window was made, so the dialog has to read the setting when
    // it opens, not when the window starts.
    QSettings(AssemblerWindow::settingsFilePath(), QSettings::IniFormat).setValue("assembler/dir", dir);
    {
        // An untitled tab's Save asks for a name.
        ModalScript script;
        script.then(Choose(dir + "/first.asm", &title, &start));
        w->actionSave->trigger();
    }
    EXPECT_EQ(title, "Save Source");
    EXPECT_EQ(start, dir);
    EXPECT_EQ(ReadBytes(dir + "/first.asm"), QString("; café\nld a,1\n").toUtf8());
    // A successful save clears the modified flag, and the star leaves the label and title with it.
    EXPECT_FALSE(editor->document()->isModified());
    EXPECT_EQ(w->tabs->tabText(0), "first.asm");
    EXPECT_EQ(w->windowTitle(), "first.asm — Assembler");
    EXPECT_EQ(w->statusBar()->currentMessage(), "Saved first.asm");

    // With a file, Save writes at once.
    QTest::keyClicks(editor, "x");
    EXPECT_EQ(w->tabs->tabText(0), "*first.asm");
    w->actionSave->trigger();
    // Retype left the cursor after the final line break, so the x stands alone on a third line.
    EXPECT_EQ(ReadBytes(dir + "/first.asm"), QString("; café\nld a,1\nx").toUtf8());
    EXPECT_EQ(w->tabs->tabText(0), "first.asm");

    // Save As moves the tab to the new file and folder; the old file stays.
    const QString other = TestFolder("save/other");
    {
        ModalScript script;
        script.then(Choose(other + "/second.s", nullptr, &start));
        w->actionSaveAs->trigger();
    }
    EXPECT_EQ(start, dir);  // the editor's own file
    EXPECT_EQ(w->editorFile(editor), other + "/second.s");
    // The text was not edited between the two saves, so both files must match byte for byte.
    EXPECT_EQ(ReadBytes(other + "/second.s"), ReadBytes(dir + "/first.asm"));
    EXPECT_EQ(w->tabs->tabText(0), "second.s");
    EXPECT_EQ(SettingsDir(), other);
}

// The help lists Ctrl+Shift+S for Save As; the key works on any desktop.
TEST(Workbench, CtrlShiftSAsksWhereToSaveAs) {
    ShownWorkbench w;
    QPlainTextEdit* editor = Editor(w.window, 0);
    // Qt delivers window shortcuts only in the active window, so activation and focus are awaited
    // before the key is sent.
    ASSERT_TRUE(ActivateWindow(w.window));
    editor->setFocus();
    ASSERT_TRUE(WaitFor([&] { return editor->hasFocus(); }));
    int triggered = 0;
    // Counting shows that the key press fires the action exactly once, which the dialog's title
    // alone would not tell.
    QObject::connect(w->actionSaveAs, &QAction::triggered, [&] { ++triggered; });
    QString title;
    {
        ModalScript script;
        script.then(Choose(QString(), &title));  // cancelled: only the question matters
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // The wait stays inside the script's scope so that the script is still alive when the
        // dialog appears.
        ASSERT_TRUE(WaitFor([&] { return !title.isEmpty(); }));
    }
    EXPECT_EQ(triggered, 1);
    EXPECT_EQ(title, "Save Source");
}

TEST(Workbench, FailedSaveKeepsTextModifiedFlagAndFile) {
    const QString dir = TestFolder("locked");
    const QString path = WriteTestFile(dir + "/src.asm", "original\n");
    ShownWorkbench w;
    {
        ModalScript script;
        script.then(Choose(path));
        w->actionOpen->trigger();
    }
    QPlainTextEdit* editor = Editor(w.window, 0);
    Retype(editor, "changed\n");
    // Root is not bound by folder permissions, so the failure has to be provoked in another way
    // for that user.
    const bool root = geteuid() == 0;
    QString moved;
    if (root) {
        // Permissions do not stop root: put a plain file where the folder was.
        moved = dir + ".moved";
        ASSERT_TRUE(QDir().rename(dir, moved));
        // With a plain file at the folder's path, nothing below that path can be opened or
        // created; the real source survives in the moved folder.
        WriteTestFile(dir, "not a folder");
    } else {
        // Without write permission on the folder no file can be created or renamed in it, although
        // the permissions of src.asm itself are unchanged.
        ASSERT_TRUE(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    }
    {
        ModalScript script;
        script.then(Press(QMessageBox::Ok));
        w->actionSave->trigger();
        // This must stop the test on a wrong count, because the next lines index the first entry.
        ASSERT_EQ(script.seen.size(), 1);
        EXPECT_TRUE(script.seen[0].startsWith("Assembler|Cannot write " + path + ":\n")) << script.seen[0].toStdString();
        EXPECT_GT(script.seen[0].size(), QString("Assembler|Cannot write " + path + ":\n").size());  // a reason
    }
    EXPECT_EQ(editor->toPlainText(), "changed\n");
    // The flag has to survive the failure, or closing the tab afterwards would drop the text
    // without a question.
    EXPECT_TRUE(editor->document()->isModified());
    EXPECT_EQ(w->tabs->tabText(0), "*src.asm");
    EXPECT_EQ(w->editorFile(editor), path);
    if (root) {
        EXPECT_EQ(ReadBytes(moved + "/src.asm"), "original\n");
    } else {
        // Gives the folder its write permission back, so that it can be changed or removed after
        // the test.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(ReadBytes(path), "original\n");
        // Hidden files are listed too, so a temporary file left behind by the failed save would be
        // found.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList({"src.asm"}));
    }
}

TEST(Workbench, SessionFileIsRestoredAndWrittenOnClose) {
    const QString dir = TestFolder("session");
    const QString a = WriteTestFile(dir + "/a.asm", "; a\n");
    const QString b = WriteTestFile(dir + "/b.asm", "; b\n");
    QDir().mkpath(QDir::homePath() + "/.config/velmora");
    {
        // The inner scope destroys the settings object, which writes the file before the window
        // below reads it.
        QSettings s(AssemblerWindow::sessionFilePath(), QSettings::IniFormat);
        s.setValue("assembler/open_files", QStringList({dir + "/gone.asm", a, b}));
        s.setValue("assembler/current_index", 1);
    }
    ShownWorkbench w;
    ASSERT_EQ(w->tabs->count(), 2);  // the missing file is skipped silently
    EXPECT_EQ(w->editorFile(Editor(w.window, 0)), a);
    EXPECT_EQ(w->editorFile(Editor(w.window, 1)), b);
    EXPECT_EQ(Editor(w.window, 1)->toPlainText(), "; b\n");
    EXPECT_FALSE(Editor(w.window, 1)->document()->isModified());
    // The stored index 1 means b.asm among the restored tabs a and b; in the stored list, which
    // starts with the missing file, it would have meant a.asm.
    EXPECT_EQ(w->tabs->currentIndex(), 1);  // the index counts the restored tabs
    EXPECT_EQ(w->windowTitle(), "b.asm — Assembler");

    // Tabs without a file are left out; the current one gives -1.
    w->tabs->setCurrentIndex(0);
    // Turns the order a, b into b, a, which is the order expected in the session file.
    w->tabs->tabBar()->moveTab(0, 1);  // tab order, not opening order
    w->actionNew->trigger();
    EXPECT_TRUE(w->close());
    // A window that deletes itself on close does so through the event loop, so the pointer becomes
    // null only after events have run.
    EXPECT_TRUE(WaitFor([&] { return w.window.isNull(); }));
    QSettings s(AssemblerWindow::sessionFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("assembler/open_files").toStringList(), QStringList({b, a}));
    EXPECT_EQ(s.value("assembler/current_index").toInt(), -1);

    // Next time the current tab is a file's.
    ShownWorkbench again;
    // Two tabs show that the list just written is restored and that the tab without a file did not
    // come back.
    ASSERT_EQ(again->tabs->count(), 2);
    again->tabs->setCurrentIndex(1);
    EXPECT_TRUE(again->close());
    QSettings s2(AssemblerWindow::sessionFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s2.value("assembler/current_index").toInt(), 1);
}

TEST(Workbench, CloseWithModifiedTabsSavesDiscardsOrCancels) {
    const QString dir = TestFolder("close");
    const QString a = WriteTestFile(dir + "/a.asm", "a\n");
    const QString b = WriteTestFile(dir + "/b.asm", "b\n");
    ShownWorkbench w;
    // The first file takes over the empty start tab and the second adds a tab, so the indexes are
    // 0 for a.asm and 1 for b.asm.
    for (const QString& path : {a, b}) {
        ModalScript script;
        script.then(Choose(path));
        w->actionOpen->trigger();
    }
    ASSERT_EQ(w->tabs->count(), 2);
    Retype(Editor(w.window, 0), "a2\n");
    Retype(Editor(w.window, 1), "b2\n");

    // Discard on the first, Cancel on the second: nothing is lost.
    {
        ModalScript script;
        // The questions come in tab order, so the first answer goes to a.asm and the second to
        // b.asm.
        script.then(Press(QMessageBox::Discard)).then(Press(QMessageBox::Cancel));
        EXPECT_FALSE(w->close());
        EXPECT_EQ(script.seen.size(), 2);
    }
    ASSERT_FALSE(w.window.isNull());
    // A Discard may not clear the flag or the text at once, because a later Cancel keeps the
    // window and the edit must still be there.
    EXPECT_TRUE(Editor(w.window, 0)->document()->isModified());
    EXPECT_EQ(Editor(w.window, 0)->toPlainText(), "a2\n");
    EXPECT_EQ(w->tabs->tabText(0), "*a.asm");
    EXPECT_TRUE(Editor(w.window, 1)->document()->isModified());
    // A cancelled close writes no session. The check needs the session file to be absent when the
    // test starts.
    EXPECT_FALSE(QFile::exists(AssemblerWindow::sessionFilePath()));

    // Save on the first, Cancel on the second: the first is saved, the window stays.
    {
        ModalScript script;
        script.then(Press(QMessageBox::Save)).then(Press(QMessageBox::Cancel));
        EXPECT_FALSE(w->close());
        // value(0) gives an empty string when no box was seen, so the check fails instead of
        // reading past the list.
        EXPECT_EQ(script.seen.value(0), "Assembler|The file \"a.asm\" has been modified.\nDo you want to save your "
                                        "changes?");
    }
    EXPECT_EQ(ReadBytes(a), "a2\n");
    EXPECT_FALSE(Editor(w.window, 0)->document()->isModified());
    EXPECT_EQ(ReadBytes(b), "b\n");
    EXPECT_FALSE(QFile::exists(AssemblerWindow::sessionFilePath()));

    // Discard: the window closes without writing b and saves the session.
    {
        ModalScript script;
        // One answer is enough: a.asm was saved in the previous round and is no longer modified.
        script.then(Press(QMessageBox::Discard));
        EXPECT_TRUE(w->close());
    }
    EXPECT_TRUE(WaitFor([&] { return w.window.isNull(); }));
    EXPECT_EQ(ReadBytes(b), "b\n");
    QSettings s(AssemblerWindow::sessionFilePath(), QSettings::IniFormat);
    // Discarding the edit does not drop the file from the session; b.asm is still listed.
    EXPECT_EQ(s.value("assembler/open_files").toStringList(), QStringList({a, b}));
}

TEST(Workbench, NoCloseOrDeletionWhileAssembling) {
    ShownWorkbench w;
    {
        // The window counts as assembling for as long as this object lives, and the closing brace
        // ends the run.
        AssemblerWindow::AssemblyScope scope(w.window);
        EXPECT_TRUE(w->assembling);
        EXPECT_FALSE(w->close());
        w->deleteLater();
        // processEvents does not deliver deferred deletions by itself, so they are sent
        // explicitly; otherwise the window would survive here without proving anything.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        ASSERT_FALSE(w.window.isNull());
        EXPECT_TRUE(w->isVisible());
    }
    // The end of the scope must not delete the window on the spot; the deletion arrives later
    // through the event loop.
    ASSERT_FALSE(w.window.isNull());
    EXPECT_FALSE(w->assembling);
    // The postponed deletion follows the end of the run.
    EXPECT_TRUE(WaitFor([&] { return w.window.isNull(); }));
}

TEST(Workbench, DoubleClickOnALogLineJumpsToTheSourceLine) {
    const QString dir = TestFolder("jump");
    const QString a = WriteTestFile(dir + "/a.asm", "l1\nl2\nl3\nl4\n");
    const QString inc = WriteTestFile(dir + "/inc.asm", "i1\ni2\ni3\n");
    ShownWorkbench w;
    {
        ModalScript script;
        script.then(Choose(a));
        w->actionOpen->trigger();
    }
    w->actionNew->trigger();  // an empty tab is current
    // Log and jump table are filled by hand, so the jumps are tested without running the
    // assembler.
    w->output->appendPlainText("(3) error: first");
    w->output->appendPlainText("(inc.asm:2) error: second");
    w->output->appendPlainText("(inc.asm:40) error: beyond");
    w->output->appendPlainText("Assembly finished");
    // The key is the zero-based line of the log, and the value holds the file and its one-based
    // source line.
    w->outputJumpTable.insert(0, qMakePair(a, 3));
    w->outputJumpTable.insert(1, qMakePair(inc, 2));
    w->outputJumpTable.insert(2, qMakePair(inc, 40));
    auto doubleClick = [&](int block) {
        const QTextBlock b = w->output->document()->findBlockByNumber(block);
        QTextCursor c(b);
        // The cursor's rectangle is in viewport coordinates, and the viewport is also the widget
        // that receives the mouse events.
        const QPoint pos = w->output->cursorRect(c).center();
        QTest::mouseDClick(w->output->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    };

    doubleClick(0);
    EXPECT_EQ(w->tabs->currentIndex(), 0);
    EXPECT_EQ(Editor(w.window, 0)->textCursor().blockNumber(), 2);
    // focusWidget reports the window's own focus child, so this holds even when the window is not
    // the active one.
    EXPECT_EQ(w->focusWidget(), Editor(w.window, 0));

    // A file that is not open goes into a new tab (the current one holds a file).
    doubleClick(1);
    ASSERT_EQ(w->tabs->count(), 3);
    EXPECT_EQ(w->tabs->currentIndex(), 2);
    EXPECT_EQ(w->editorFile(Editor(w.window, 2)), inc);
    EXPECT_EQ(Editor(w.window, 2)->textCursor().blockNumber(), 1);

    doubleClick(2);
    EXPECT_EQ(w->tabs->count(), 3);
    QPlainTextEdit* e = Editor(w.window, 2);
    EXPECT_EQ(e->textCursor().blockNumber(), e->document()->blockCount() - 1);

    // A line without an entry goes nowhere.
    w->tabs->setCurrentIndex(0);
    doubleClick(3);
    EXPECT_EQ(w->tabs->currentIndex(), 0);
    EXPECT_EQ(w->tabs->count(), 3);

    // clearOutput empties both the log and the table.
    w->actionNew->trigger();
    // Opening a new tab is what triggers the clearing here.
    EXPECT_TRUE(w->output->toPlainText().isEmpty());
    EXPECT_TRUE(w->outputJumpTable.isEmpty());
}

TEST(Workbench, AnAssemblyErrorInTheLogLeadsBackToItsLine) {
    const QString dir = TestFolder("error");
    // The third line lacks its second operand and is the one the error must name.
    const QString src = WriteTestFile(dir + "/bad.asm", "  org &8000\n  nop\n  ld a,\n  ret\n");
    ShownWorkbench w;
    {
        ModalScript script;
        script.then(Choose(src));
        w->actionOpen->trigger();
    }
    // Puts the cursor on block 0, so that finding it on block 2 at the end can only come from the
    // jump.
    Editor(w.window, 0)->moveCursor(QTextCursor::Start);
    w->actionAssemble->trigger();
    // The run is over when trigger returns, so the checks need no waiting.
    EXPECT_TRUE(w->actionAssemble->isEnabled());
    EXPECT_FALSE(w->assembling);
    const QString log = w->output->toPlainText();
    EXPECT_TRUE(log.startsWith("(3) error: ")) << log.toStdString();
    ASSERT_TRUE(w->outputJumpTable.contains(0));
    // The log line for the main source shows only the number, while the table keeps the full path
    // needed to find the tab.
    EXPECT_EQ(w->outputJumpTable.value(0), qMakePair(src, 3));
    const QPoint pos = w->output->cursorRect(QTextCursor(w->output->document()->firstBlock())).center();
    QTest::mouseDClick(w->output->viewport(), Qt::LeftButton, Qt::NoModifier, pos);
    EXPECT_EQ(Editor(w.window, 0)->textCursor().blockNumber(), 2);
}

TEST(Workbench, KeyboardShortcutsAndTheTabCloseButtonWorkInTheShownWindow) {
    const QString dir = TestFolder("keys");
    ShownWorkbench w;
    ASSERT_TRUE(ActivateWindow(w.window));
    QPlainTextEdit* editor = Editor(w.window, 0);
    editor->setFocus();
    QTest::keyClicks(editor, "nop");
    {
        ModalScript script;
        script.then(Choose(dir + "/k.asm"));
        QTest::keySequence(editor, QKeySequence::Save);
    }
    // The file holds exactly the typed text; saving adds no final line break.
    EXPECT_EQ(ReadBytes(dir + "/k.asm"), "nop");
    EXPECT_EQ(w->tabs->tabText(0), "k.asm");

    QTest::keySequence(editor, QKeySequence::New);
    ASSERT_EQ(w->tabs->count(), 2);
    QTest::keyClicks(Editor(w.window, 1), "ret");
    EXPECT_EQ(w->tabs->tabText(1), "*Untitled");

    // The tab's own close button asks before the text goes.
    QWidget* close = w->tabs->tabBar()->tabButton(1, QTabBar::RightSide);
    // tabButton gives null when that side of the tab has no button.
    ASSERT_NE(close, nullptr);
    {
        ModalScript script;
        script.then(Press(QMessageBox::Cancel));
        QTest::mouseClick(close, Qt::LeftButton);
    }
    ASSERT_EQ(w->tabs->count(), 2);
    EXPECT_EQ(Editor(w.window, 1)->toPlainText(), "ret");
    {
        ModalScript script;
        script.then(Press(QMessageBox::Discard));
        // The same button can be clicked again because the cancelled close kept the tab.
        QTest::mouseClick(close, Qt::LeftButton);
    }
    EXPECT_EQ(w->tabs->count(), 1);
    EXPECT_EQ(w->tabs->tabText(0), "k.asm");
}
