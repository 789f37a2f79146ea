#pragma once
#include <QDialog>
#include <QList>
#include <QModelIndex>
#include <QSet>
#include <QStandardItemModel>
#include <QString>
#include <QStringListModel>
#include <functional>
#include <set>

#include "types.h"

class Ui_Debugger;
class EnterBytesDialog;
class QStandardItem;
class QCloseEvent;

// The listing's model: the PC row on a light background, breakpoint rows in red.
class DisassemblyModel : public QStringListModel {
    Q_OBJECT
public:
    using QStringListModel::QStringListModel;
    QVariant data(const QModelIndex& index, int role) const override;

    int pcRow = -1;
    QSet<int> breakpointRows;
};

// The debugger window: listing, memory grid, stack and the Z80, CRTC and gate-array
// panels. It is refreshed only by Update.
class Debugger : public QDialog {
    Q_OBJECT
public:
    explicit Debugger(QWidget* parent = nullptr);
    ~Debugger() override;

    Ui_Debugger* ui = nullptr;
    QList<QString> lines;
    QList<u16> lineAddresses;
    std::set<u16> anchors;
    DisassemblyModel* disassemblyModel = nullptr;
    QStringListModel* stackModel = nullptr;
    EnterBytesDialog* enterBytesDialog = nullptr;
    QString lastFindText;
    int findPos = 0;
    QModelIndex listingIndex;
    QStandardItemModel* memoryModel = nullptr;
    bool updatingMemory = false;
    int memorySource = 0;
    int memoryDetail = 0;
    u8 pcLength = 0;
    u8 pcOpcode = 0;

    // Rebuilds the listing and every panel from the machine, then enables the window.
    void Update();
    void UpdateZ80Panel();
    void UpdateCRTCPanel();
    void PopulateMemoryDetail();

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void onRunClicked();
    void onStepInClicked();
    void onStepOverClicked();
    void onStepOutClicked();
    void onRunToClicked();
    void onResetNopsClicked();
    void onToggleBreakpointClicked();
    void onEditBreakpointConditionClicked();
    void onGoToClicked();
    void onMemorySourceChanged(int index);
    void onMemoryDetailChanged(int index);
    void onZ80FieldEdited();
    void onCRTCFieldEdited();
    void onStackClicked(const QModelIndex& index);
    void onMemoryItemChanged(QStandardItem* item);
    void onMenuMemoryEnterBytes();
    void onMenuMemoryLoadBinaryFile();
    void onMenuMemorySaveBinaryFile();
    void onMenuMemoryFindBytes();
    void onMenuMemoryFindNext();
    void onMenuMemoryGoTo();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // Made in the constructor: keep the listing's place while the view changes.
    std::function<void()> refreshKeepingTop;
    std::function<void()> onDisassemblyViewToggled;

    void buildListing();
    void fillGateArrayPanel();
    void fillStack();
    void refillMemoryGrid();
    // Makes the first row with this address current and centres it; false when none.
    bool selectAddress(u16 address);
    void selectRow(int row);
};
