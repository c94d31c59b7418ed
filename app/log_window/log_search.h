// The log window's search: finding the lines that hold a text a piece at a time, and the result list's
// model and drawing, which keep only where each hit lies and draw a row from the log's own text.
#pragma once

#include "app/log_window/log_text.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

// Adds to Hits the position of the first occurrence of Text (ignoring case) on each line that one begins
// on from From up to Until, and returns where the search goes on: Until, or the start of the line after
// the last hit when that lies beyond. Text must not be empty.
qsizetype FindLogLines(const TLogText& log, QStringView text, qsizetype from, qsizetype until,
                       std::vector<qsizetype>& hits);

// One row per hit: its line number and column (from 1), a comma between and a colon before the line's
// text, as "3,20:! ...". The rows are made when they are asked for.
class TLogSearchResults : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Hits are positions in Log, which must outlive them or be replaced first.
    void Show(const TLogText& log, std::vector<qsizetype> hits);
    void Clear();

    // From 0; Row must lie in 0 .. rowCount() - 1.
    int Line(int row) const;
    qsizetype Column(int row) const;
    QStringView LineText(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    const TLogText* m_log = nullptr;
    std::vector<qsizetype> m_hits;
};

// A result row: its line's text with the searched text in bold; the numbers are not shown.
class TSearchResultDelegate : public QStyledItemDelegate {
public:
    TSearchResultDelegate(const TLogSearchResults& results, QObject* parent)
        : QStyledItemDelegate(parent), m_results(results) {}

    void SetSearchText(const QString& text) { m_searchText = text; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    const TLogSearchResults& m_results;
    QString m_searchText;
};
