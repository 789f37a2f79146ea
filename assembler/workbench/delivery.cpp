// The Build/Assemble command: runs the engine on the current tab and prints its
// messages. Delivery into the machine follows the engine's result.
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>

#include "asm_core.h"
#include "assemblerwindow.h"

void AssemblerWindow::onAssemble() {
    clearOutput();
    QPlainTextEdit* editor = currentEditor();
    if (!editor) return;
    const QString file = editorFile(editor);
    const QString baseDir = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();

    vasm::AssemblerResult result;
    {
        AssemblyScope scope(this);
        actionAssemble->setEnabled(false);
        statusBar()->showMessage(tr("Assembling..."));
        vasm::Core core;
        result = core.run(editor->toPlainText(), baseDir, nullptr, nullptr);
        actionAssemble->setEnabled(true);
    }
    for (const vasm::AssemblerMessage& m : result.messages) {
        QString prefix;
        QString target;
        if (!m.file.isEmpty()) {
            prefix = QString("(%1:%2) ").arg(QFileInfo(m.file).fileName()).arg(m.line);
            target = m.file;
        } else if (m.line > 0) {
            prefix = QString("(%1) ").arg(m.line);
            target = file;
        }
        output->appendPlainText(QString("%1%2: %3").arg(prefix, m.isError ? "error" : "info", m.text));
        if (!target.isEmpty() && m.line > 0)
            outputJumpTable.insert(output->document()->blockCount() - 1, qMakePair(target, m.line));
    }
    statusBar()->showMessage(result.ok ? tr("Assembled") : tr("Assembly failed"), 5000);
}
