#pragma once
#include <QDialog>

#include "settings.h"

class QTableWidget;

// The 16 upper ROM slots: load a file into a slot or empty it, on the running
// machine at once, and record the file in the given settings.
class ROMBoxDialog : public QDialog {
    Q_OBJECT
public:
    ROMBoxDialog(Settings* settings, QWidget* parent = nullptr);

    Settings* settings;
    QTableWidget* table;

    void refreshRow(int row);
    // The ROM column's text of a slot (for the table and its tests).
    static QString SlotText(const Settings& settings, int slot);
    // What loadSlot and clearSlot do once the file is known (no dialog).
    void loadSlotFrom(int slot, const QString& path);

public slots:
    void loadSlot(int slot);
    void clearSlot(int slot);
};
