// The Build/Assemble command: runs the engine on the current tab with progress,
// prints its messages and delivers a successful result into the machine.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>

#include "asm_core.h"
#include "assemblerwindow.h"
#include "delivery.h"

using namespace vasm;

namespace {

// Indexed by the numeric value of AssemblyStage, so the order here must match that enum.
const char* const kStageNames[] = {"Lexing", "Pass 1", "Pass 2"};

}  // namespace

// Assembles the text as it stands in the current tab, saved or not, logs the messages and hands a
// good result to deliverAssembly(). The log is cleared first, so the block numbers stored in the
// jump table start from 0.
void AssemblerWindow::onAssemble() {
    clearOutput();
    QPlainTextEdit* editor = currentEditor();
    if (!editor) return;
    // Until the command ends (the question and the pause included) the window stays.
    AssemblyScope scope(this);
    const QString file = editorFile(editor);
    // A tab without a file has no base folder; the empty string is passed on both to the engine
    // and to the delivery.
    const QString baseDir = file.isEmpty() ? QString() : QFileInfo(file).absolutePath();

    auto* progress = progressBar = new QProgressBar(statusBar());
    progress->setRange(0, 100);
    progress->setFixedWidth(540);
    progress->setTextVisible(true);
    statusBar()->addPermanentWidget(progress, 0);
    progress->setValue(0);
    progress->setFormat(tr("Lexing..."));
    statusBar()->showMessage(tr("Assembling..."));
    actionAssemble->setEnabled(false);
    QElapsedTimer elapsed;
    elapsed.start();

    const ProgressCallback onProgress = [&](AssemblyStage stage, int percent, const QString& label) {
        const int s = std::clamp(int(stage), 0, 2);
        if (label.startsWith("READ ")) statusBar()->showMessage(tr("Reading %1...").arg(label.mid(5)));
        progress->setValue(percent);
        progress->setFormat(QString("%1 %2%").arg(kStageNames[s]).arg(percent));
        // Lets the window repaint at most about every 30 ms, as handling events on each callback
        // would slow the engine. User input is held back, so the text and tabs cannot be edited by
        // hand during the run.
        if (elapsed.elapsed() > 29) {
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            elapsed.restart();
        }
    };
    AssemblerResult result;
    {
        // The inner block destroys the engine before the delivery begins; only its result lives
        // on.
        Core core;
        result = core.run(editor->document()->toPlainText(), baseDir, onProgress, readTargetMemory);
    }

    statusBar()->removeWidget(progress);
    progress->deleteLater();
    progressBar = nullptr;
    actionAssemble->setEnabled(true);

    for (const AssemblerMessage& m : result.messages) {
        QString prefix, target;
        if (!m.file.isEmpty()) {
            prefix = QString("(%1:%2) ").arg(QFileInfo(m.file).fileName()).arg(m.line);
            target = m.file;
        } else if (m.line > 0) {
            // A message without a file belongs to the edited text itself, so a double click leads
            // back to this tab's file. For an untitled tab the target is empty and no jump is
            // stored.
            prefix = QString("(%1) ").arg(m.line);
            target = file;
        }
        output->appendPlainText(QString("%1%2: %3").arg(prefix, m.isError ? "error" : "info", m.text));
        // The line just appended is the last block of the log, so its number is the block count
        // minus one, the key that eventFilter() looks up.
        if (!target.isEmpty() && m.line > 0)
            outputJumpTable.insert(output->document()->blockCount() - 1, qMakePair(target, m.line));
    }
    if (!result.ok) {
        statusBar()->showMessage(tr("Assembly failed"), 5000);
        return;
    }

    DeliveryContext context;
    context.baseDir = baseDir;
    // Collects the open files so that the delivery can refuse to overwrite a source that is being
    // edited.
    for (int i = 0; i < tabs->count(); ++i) {
        const QString path = editorFile(qobject_cast<QPlainTextEdit*>(tabs->widget(i)));
        if (!path.isEmpty()) context.openSources << path;
    }
    context.log = [this](const QString& line) { output->appendPlainText(line); };
    context.confirmOutside = [this](const QStringList& paths) {
        QMessageBox box(QMessageBox::Warning, tr("Assembler"),
                        tr("This assembly writes files outside the source folder:\n\n%1\n\nWrite them?")
                            .arg(paths.join("\n")),
                        QMessageBox::NoButton, this);
        box.setObjectName("outsideOutputsBox");
        box.addButton(tr("Write"), QMessageBox::AcceptRole);
        QPushButton* dont = box.addButton(tr("Don't Write"), QMessageBox::RejectRole);
        box.setDefaultButton(dont);
        box.setEscapeButton(dont);
        box.exec();
        // Declining is the default, and Escape or closing the box counts as declining, so files
        // outside are written only after an explicit click on Write.
        return box.clickedButton() != dont && box.clickedButton() != nullptr;
    };
    switch (deliverAssembly(result, context)) {
        case DeliveryStatus::PauseTimeout: statusBar()->showMessage(tr("Assemble: pause timeout"), 5000); break;
        case DeliveryStatus::DeliveredWithWarnings:
            statusBar()->showMessage(tr("Assembled with skipped bytes"), 5000);
            break;
        case DeliveryStatus::Delivered: statusBar()->showMessage(tr("Assembled"), 5000); break;
    }
}
