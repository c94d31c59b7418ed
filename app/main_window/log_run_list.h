// The Log page's list of runs: one row per run log, its Profile column taking the room beyond the others.
#pragma once

#include <QTableWidget>

enum TRunColumn : int {
    colStatus,
    colProfile,
    colSize,
    colCompressed,
    colTotalFiles,
    colFilesProcessed,
    colFilesSkipped,
    colErrors,
    colWarnings,
    LogColumnCount
};

class TLogRunList : public QTableWidget {
public:
    using QTableWidget::QTableWidget;

    // Shows whole profile names and gives the Profile column what room the list has beyond the others.
    void FitProfileColumn();
    // As wide as every column with whole profile names, so that a window opened at its layout's size
    // hint shows them all without scrolling.
    QSize sizeHint() const override;

protected:
    bool viewportEvent(QEvent* event) override;

private:
    int ProfileColumnNeed() const;
    int OtherColumnsWidth() const;
};
