// The heading bands' colours, the same on every page and dialog.
#include "widgets/heading_band.h"

#include <QColor>
#include <QPalette>
#include <QVariant>
#include <QWidget>

void PaintHeadingBands(QWidget* root) {
    // A mid grey, on which white text keeps a contrast of almost 4:1.
    const QColor bandColour(0x80, 0x80, 0x80);
    for (QWidget* band : root->findChildren<QWidget*>()) {
        if (!band->property("headingBand").toBool())
            continue;
        QPalette palette = band->palette();
        palette.setColor(QPalette::Window, bandColour);
        palette.setColor(QPalette::WindowText, Qt::white);
        band->setPalette(palette);
        band->setAutoFillBackground(true);
    }
}
