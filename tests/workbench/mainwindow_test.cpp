/*
 * Opens the assembler window from the main window and checks that closing the main window is
 * refused while unsaved text is kept or an assembly runs, and that the assembler window goes away
 * with it.
 */
#include "ui_mainwindow.h"
#include "workbench_support.h"

using namespace wb;

TEST(WorkbenchShell, ClosingTheMainWindowAsksTheWorkbenchFirst) {
    ShownMainWindow m;
    m.window->ui->actionAssembler->trigger();
    QPointer<AssemblerWindow> w = m.window->assemblerWindow;
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->testAttribute(Qt::WA_DeleteOnClose));
    Retype(Editor(w, 0), "ld a,1\n");
    {
        ModalScript script;
        script.then(Press(QMessageBox::Cancel));
        EXPECT_FALSE(m.window->close());
    }
    EXPECT_TRUE(m.window->isVisible());
    ASSERT_FALSE(w.isNull());
    EXPECT_EQ(Editor(w, 0)->toPlainText(), "ld a,1\n");
    {
        // While an assembly runs the main window cannot close either.
        AssemblerWindow::AssemblyScope scope(w);
        EXPECT_FALSE(m.window->close());
        EXPECT_TRUE(m.window->isVisible());
    }
    {
        ModalScript script;
        script.then(Press(QMessageBox::Discard));
        EXPECT_TRUE(m.window->close());
    }
    // Closing deletes the window through the event loop, so the test waits for the QPointer to
    // turn null.
    EXPECT_TRUE(WaitFor([&] { return w.isNull(); }));
    EXPECT_EQ(m.window->assemblerWindow, nullptr);
}

// The workbench goes with the main window, before the main window's own parts.
TEST(WorkbenchShell, DeletingTheMainWindowWithTheWorkbenchOpen) {
    // Created on the heap so that it can be deleted mid-test while w still watches the assembler
    // window.
    auto* m = new ShownMainWindow;
    m->window->ui->actionAssembler->trigger();
    QPointer<AssemblerWindow> w = m->window->assemblerWindow;
    ASSERT_FALSE(w.isNull());
    delete m;
    EXPECT_TRUE(w.isNull());
}
