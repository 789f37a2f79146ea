#pragma once
// The help menu's four dialogs: shortcuts, breakpoint conditions, assembler
// directives and a quick start.
#include <QDialog>

class QGroupBox;

namespace Help {

struct Row {
    const char* key;
    const char* desc;
    bool wrap;
};

// A titled two-column grid: the key in bold (escaped, so "<" and "&" show as they
// are), the description beside it.
QGroupBox* buildGrid(const char* title, const Row* rows, int count, QWidget* parent);

}  // namespace Help

class ShortcutsDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShortcutsDialog(QWidget* parent = nullptr);
};

class BreakpointsHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit BreakpointsHelpDialog(QWidget* parent = nullptr);
};

class AssemblerDirectivesDialog : public QDialog {
    Q_OBJECT
public:
    explicit AssemblerDirectivesDialog(QWidget* parent = nullptr);
};

class QuickStartDialog : public QDialog {
    Q_OBJECT
public:
    explicit QuickStartDialog(QWidget* parent = nullptr);
};
