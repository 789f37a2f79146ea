/*
 * Lays out a window with a row of option boxes (address, mode, size, palette) above a large
 * graphics view. setupUi creates the widgets, then has retranslateUi write the labels and also the
 * starting values of the input fields. No signals are connected and nothing is drawn here, so
 * reading the fields and filling the view is left to the code that uses the form.
 */
#pragma once
// The graphics inspector's form.
#include <QDialog>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

class Ui_GraphicsInspector {
public:
    QGroupBox* groupBox;
    QLineEdit* inputAddress;
    QGroupBox* groupBoxSize;
    QLabel* label_2;
    QLineEdit* inputWidth;
    QLabel* label_3;
    QLineEdit* inputHeight;
    QGraphicsView* graphicsView;
    QGroupBox* groupBoxModeSelection;
    QRadioButton* rbMode0;
    QRadioButton* rbMode1;
    QRadioButton* rbMode2;
    QRadioButton* rbMode3;
    QGroupBox* groupBoxPalette;
    QRadioButton* rbPaletteOriginal;
    QRadioButton* rbPaletteFalseColor;

    void setupUi(QDialog* dialog) {
        if (dialog->objectName().isEmpty()) dialog->setObjectName("GraphicsInspector");
        dialog->resize(1066, 796);

        groupBox = new QGroupBox(dialog);
        groupBox->setObjectName("groupBox");
        groupBox->setGeometry(10, 10, 175, 80);
        // The parent is the group box, so the position counts from the box's corner, not the
        // dialog's: this field lands at 20, 50 in the dialog.
        inputAddress = new QLineEdit(groupBox);
        inputAddress->setObjectName("inputAddress");
        inputAddress->setGeometry(10, 40, 155, 24);

        groupBoxSize = new QGroupBox(dialog);
        groupBoxSize->setObjectName("groupBoxSize");
        groupBoxSize->setGeometry(290, 10, 150, 80);
        label_2 = new QLabel(groupBoxSize);
        label_2->setObjectName("label_2");
        label_2->setGeometry(10, 30, 50, 18);
        inputWidth = new QLineEdit(groupBoxSize);
        inputWidth->setObjectName("inputWidth");
        inputWidth->setGeometry(65, 27, 70, 24);
        label_3 = new QLabel(groupBoxSize);
        label_3->setObjectName("label_3");
        label_3->setGeometry(10, 56, 50, 18);
        inputHeight = new QLineEdit(groupBoxSize);
        inputHeight->setObjectName("inputHeight");
        inputHeight->setGeometry(65, 53, 70, 24);
        label_2->setBuddy(inputWidth);
        label_3->setBuddy(inputHeight);

        graphicsView = new QGraphicsView(dialog);
        graphicsView->setObjectName("graphicsView");
        // Fills the dialog below the boxes with a margin of 10: 10 + 1046 + 10 = 1066 wide and 100
        // + 686 + 10 = 796 high. No layout manages it, so it keeps this size when the dialog is
        // resized.
        graphicsView->setGeometry(10, 100, 1046, 686);
        // A scene smaller than the view sits in the top left corner; Qt would centre it by
        // default.
        graphicsView->setAlignment(Qt::AlignLeft | Qt::AlignTop);

        groupBoxModeSelection = new QGroupBox(dialog);
        groupBoxModeSelection->setObjectName("groupBoxModeSelection");
        groupBoxModeSelection->setGeometry(190, 10, 91, 80);
        // Radio buttons with the same parent exclude each other, so the mode and palette choices
        // stay independent as long as each set keeps its own box.
        rbMode0 = new QRadioButton(groupBoxModeSelection);
        rbMode0->setObjectName("rbMode0");
        rbMode0->setGeometry(10, 30, 31, 24);
        rbMode1 = new QRadioButton(groupBoxModeSelection);
        rbMode1->setObjectName("rbMode1");
        rbMode1->setGeometry(10, 50, 31, 24);
        rbMode2 = new QRadioButton(groupBoxModeSelection);
        rbMode2->setObjectName("rbMode2");
        rbMode2->setGeometry(50, 30, 31, 24);
        rbMode3 = new QRadioButton(groupBoxModeSelection);
        rbMode3->setObjectName("rbMode3");
        rbMode3->setGeometry(50, 50, 31, 24);
        // Mode 3 is the choice at the start. The palette pair gets no such default here, so
        // neither is checked after setupUi.
        rbMode3->setChecked(true);

        groupBoxPalette = new QGroupBox(dialog);
        groupBoxPalette->setObjectName("groupBoxPalette");
        groupBoxPalette->setGeometry(450, 10, 101, 80);
        rbPaletteOriginal = new QRadioButton(groupBoxPalette);
        rbPaletteOriginal->setObjectName("rbPaletteOriginal");
        rbPaletteOriginal->setGeometry(10, 30, 81, 24);
        rbPaletteFalseColor = new QRadioButton(groupBoxPalette);
        rbPaletteFalseColor->setObjectName("rbPaletteFalseColor");
        rbPaletteFalseColor->setGeometry(10, 50, 81, 24);

        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog) {
        dialog->setWindowTitle(QDialog::tr("Graphics Inspector"));
        groupBox->setTitle(QDialog::tr("Address (hex)"));
        // The input values are written along with the labels, so calling retranslateUi again puts
        // C000, 40 and 25 back over whatever was typed.
        inputAddress->setText("C000");
        groupBoxSize->setTitle(QDialog::tr("Size"));
        label_2->setText(QDialog::tr("Width:"));
        inputWidth->setText("40");
        label_3->setText(QDialog::tr("Height:"));
        inputHeight->setText("25");
        groupBoxModeSelection->setTitle(QDialog::tr("Mode"));
        rbMode0->setText("0");
        rbMode1->setText("1");
        rbMode2->setText("2");
        rbMode3->setText("3");
        groupBoxPalette->setTitle(QDialog::tr("Palette"));
        rbPaletteOriginal->setText(QDialog::tr("Original"));
        rbPaletteFalseColor->setText(QDialog::tr("Debug"));
    }
};
