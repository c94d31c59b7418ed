// The Log page's list of runs.
#include "app/main_window/log_run_list.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

void TLogRunList::FitProfileColumn() {
    setColumnWidth(colProfile, std::max(ProfileColumnNeed(), viewport()->width() - OtherColumnsWidth()));
}

QSize TLogRunList::sizeHint() const {
    // The scroll bar is counted as shown: a list of runs soon fills its page.
    const int width = 2 * frameWidth() + OtherColumnsWidth() + ProfileColumnNeed() +
                      verticalScrollBar()->sizeHint().width();
    return {width, QTableWidget::sizeHint().height()};
}

bool TLogRunList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize)
        FitProfileColumn();
    return QTableWidget::viewportEvent(event);
}

int TLogRunList::ProfileColumnNeed() const {
    // An item's text keeps the style's focus margin and one pixel more on either side.
    const int padding = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + 1;
    int names = horizontalHeader()->sectionSizeHint(colProfile);
    for (int row = 0; row < rowCount(); ++row)
        if (const QTableWidgetItem* cell = item(row, colProfile))
            names = std::max(names, fontMetrics().horizontalAdvance(cell->text()) + padding);
    return names;
}

int TLogRunList::OtherColumnsWidth() const {
    int others = 0;
    for (int column = 0; column < columnCount(); ++column)
        if (column != colProfile)
            others += columnWidth(column);
    return others;
}
