/*
 * Builds a box that shows the icon, the name with its version and a single OK button. The window
 * has no frame and so no title bar to close it with, which leaves OK, or Escape through QDialog,
 * as the way out within the box itself.
 */
#include "aboutdialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setStyleSheet(
        "QDialog { background-color: #0b1220; border: 1px solid #b6b6b6; }"
        "QLabel { color: #e0e8f0; background: transparent; }"
        "QPushButton { background-color: #0b1220; color: #b6b6b6; border: 1px solid #b6b6b6; padding: 6px 28px; "
        "border-radius: 4px; font-weight: bold; }"
        "QPushButton:hover { background-color: #b6b6b6; color: #0b1220; }"
        "QPushButton:pressed { background-color: #929292; color: #0b1220; }");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 28, 40, 24);
    layout->setSpacing(10);

    auto* icon = new QLabel(this);
    // KeepAspectRatio fits the image inside 80 x 80: one of 200 x 100 would come out as 80 x 40.
    icon->setPixmap(QPixmap(":/images/velmora.png").scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon, 0, Qt::AlignHCenter);

    auto* name = new QLabel(QString("%1 %2").arg("Velmora", "0.2a"), this);
    // Starts from the label's own font, so that the family stays and just weight and size change.
    QFont font = name->font();
    font.setWeight(QFont::Bold);
    font.setPointSizeF(font.pointSizeF() + 5);
    name->setFont(font);
    name->setAlignment(Qt::AlignCenter);
    name->setObjectName("aboutName");
    layout->addWidget(name);
    layout->addSpacing(12);

    auto* ok = new QPushButton("OK", this);
    ok->setDefault(true);
    ok->setFocusPolicy(Qt::StrongFocus);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}
