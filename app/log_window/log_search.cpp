// The log window's search and its result list.
#include "app/log_window/log_search.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int SearchResultItemHeight = 16;

} // namespace

// Search, drawing and the jump all compare with Qt's case folding, so a listed line shows its match and
// the jump finds it. After a line's first match the search goes on at the next line, so neither many
// matches nor one very long line cost more than the text's length.
qsizetype FindLogLines(const TLogText& log, QStringView text, qsizetype from, qsizetype until,
                       std::vector<qsizetype>& hits) {
    const QStringView whole(log.Text());
    until = std::min(until, whole.size());
    // A match that begins before Until may reach beyond it.
    const QStringView searched = whole.first(std::min(whole.size(), until + text.size() - 1));
    while (from < until) {
        const qsizetype found = searched.indexOf(text, from, Qt::CaseInsensitive);
        if (found < 0)
            return until;
        hits.push_back(found);
        from = log.LineEnd(log.LineOf(found)) + 1;
    }
    return from;
}

void TLogSearchResults::Show(const TLogText& log, std::vector<qsizetype> hits) {
    beginResetModel();
    m_log = &log;
    m_hits = std::move(hits);
    endResetModel();
}

void TLogSearchResults::Clear() {
    beginResetModel();
    m_log = nullptr;
    m_hits = {};
    endResetModel();
}

int TLogSearchResults::Line(int row) const {
    return m_log->LineOf(m_hits[static_cast<std::size_t>(row)]);
}

qsizetype TLogSearchResults::Column(int row) const {
    return m_hits[static_cast<std::size_t>(row)] - m_log->LineStart(Line(row));
}

QStringView TLogSearchResults::LineText(int row) const {
    return m_log->Line(Line(row));
}

int TLogSearchResults::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

QVariant TLogSearchResults::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = index.row();
    QString text = QString::number(Line(row) + 1) + u',' + QString::number(Column(row) + 1) + u':';
    text.append(LineText(row));
    return text;
}

void TSearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QColor background = selected ? option.palette.color(QPalette::Highlight) : QColor(Qt::white);
    const QColor foreground = selected ? option.palette.color(QPalette::HighlightedText) : QColor(Qt::black);
    painter->save();
    painter->fillRect(option.rect, background);
    painter->setPen(foreground);
    // Only what fits the row is drawn, so that a line of many megabytes costs no more than a short one.
    const qsizetype room = option.rect.width() / std::max(1, option.fontMetrics.averageCharWidth() / 2) + 1;
    const QStringView shown = m_results.LineText(index.row()).left(room);
    const qsizetype match = m_searchText.isEmpty() ? -1 : shown.indexOf(m_searchText, 0, Qt::CaseInsensitive);
    QRect rect = option.rect;
    QFont bold = option.font;
    bold.setBold(true);
    const auto drawPart = [&](QStringView part, const QFont& font) {
        painter->setFont(font);
        const QString text = part.toString();
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        rect.setLeft(rect.left() + QFontMetrics(font).horizontalAdvance(text));
    };
    if (match < 0) {
        drawPart(shown, option.font);
    } else {
        drawPart(shown.left(match), option.font);
        drawPart(shown.mid(match, m_searchText.size()), bold);
        drawPart(shown.mid(match + m_searchText.size()), option.font);
    }
    painter->restore();
}

QSize TSearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The width of a few hundred characters at most: measuring a line of many megabytes would take longer
    // than the search. Never lower than the font, so that a large system font is not clipped.
    const int width =
        option.fontMetrics.horizontalAdvance(m_results.LineText(index.row()).left(500).toString());
    return {width, std::max(SearchResultItemHeight, option.fontMetrics.height())};
}
