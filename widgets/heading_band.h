// The grey band with white text that heads a page, a step of the wizard or a dialog.
#pragma once

class QWidget;

// Paints every control under Root whose "headingBand" property is set (in its form) as a heading band.
void PaintHeadingBands(QWidget* root);
