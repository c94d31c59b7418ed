// The run-log view: painting the lines in sight, the caret and selection, keys, mouse and search.
#include "app/log_window/log_view.h"

#include "app/log_window/log_highlighter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Tabs as the blanks up to the next tab stop, counted from the line's display column Column.
QString Shown(QStringView characters, qsizetype column) {
    // Tabs widen the line, so the result often outgrows this reservation; the reservation covers
    // only the common case of no tabs.
    QString shown;
    shown.reserve(characters.size());
    for (const QChar c : characters) {
        if (c == u'\t') {
            // The next stop is the next multiple of TabColumns after Column. Were TabColumns 8, a
            // tab at column 3 would add 5 blanks and move to 8, and a tab at column 8 would add 8
            // blanks and move to 16.
            const qsizetype stop = (column / TLogText::TabColumns + 1) * TLogText::TabColumns;
            shown.append(QString(stop - column, u' '));
            // Column goes on from the stop, so a later tab in the same call counts from where this
            // one ended.
            column = stop;
        } else {
            shown.append(c);
            ++column;
        }
    }
    return shown;
}

// Scroll bars take int, so a long log's column counts are cut to int's range. A negative
// difference becomes 0: with a widest line of 40 columns and 80 in sight, the horizontal range
// ends at 0.
int ClampedInt(qsizetype value) {
    return static_cast<int>(std::clamp<qsizetype>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

TLogView::TLogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport with Base itself, so Qt's fill would only be painted
    // over.
    viewport()->setAutoFillBackground(false);
    UpdateScrollBars();
}

// The new text invalidates every position into the old one, so the caret and anchor go back to its
// start. TextReplaced lets the log window drop search hits that point into the replaced text.
void TLogView::SetText(TLogText text) {
    m_text = std::move(text);
    m_anchor = m_position = 0;
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
    viewport()->update();
    emit TextReplaced();
}

void TLogView::SetHighlighter(const TQMLogHighlighter* highlighter) {
    if (m_highlighter)
        disconnect(m_highlighter, nullptr, this, nullptr);
    m_highlighter = highlighter;
    if (m_highlighter)
        connect(m_highlighter, &TQMLogHighlighter::Changed, viewport(), qOverload<>(&QWidget::update));
    viewport()->update();
}

// An invalid colour means no colour of its own: there is no highlighter, the line is out of range
// or the line is empty. PaintLine then uses the palette's Text colour.
QColor TLogView::LineForeground(int line) const {
    if (!m_highlighter || line < 0 || line >= m_text.LineCount())
        return {};
    const QStringView text = m_text.Line(line);
    return text.isEmpty() ? QColor() : m_highlighter->KindForeground(m_highlighter->LineKind(text));
}

QString TLogView::SelectedText() const {
    return m_text.Text().mid(SelectionStart(), SelectionEnd() - SelectionStart());
}

qsizetype TLogView::PositionInLine(int line, qsizetype column) const {
    const int shown = std::clamp(line, 0, m_text.LineCount() - 1);
    return m_text.LineStart(shown) + std::clamp<qsizetype>(column, 0, m_text.Line(shown).size());
}

void TLogView::SetCursor(int line, qsizetype column) {
    MoveCursor(PositionInLine(line, column), false);
}

void TLogView::MoveCursor(qsizetype position, bool keepAnchor) {
    // Left at position 0 asks for -1, which becomes 0. Without keepAnchor the selection collapses
    // to the caret.
    m_position = std::clamp<qsizetype>(position, 0, m_text.Text().size());
    if (!keepAnchor)
        m_anchor = m_position;
    viewport()->update();
}

void TLogView::SelectAll() {
    m_anchor = 0;
    m_position = m_text.Text().size();
    viewport()->update();
}

void TLogView::Copy() const {
    if (SelectionEnd() > SelectionStart())
        QGuiApplication::clipboard()->setText(SelectedText());
}

// The search starts at SelectionEnd, so each call moves to the next match rather than finding the
// selected one again. After SetCursor collapses the selection onto a hit, the first call finds
// that hit itself. Matching ignores case. With no later match, it returns false and neither the
// selection nor the scroll changes.
bool TLogView::Find(const QString& text) {
    if (text.isEmpty())
        return false;
    const qsizetype found =
        QStringView(m_text.Text()).indexOf(QStringView(text), SelectionEnd(), Qt::CaseInsensitive);
    if (found < 0)
        return false;
    m_anchor = found;
    m_position = found + text.size();
    EnsureCursorVisible();
    viewport()->update();
    return true;
}

int TLogView::FirstVisibleLine() const {
    // The vertical scroll bar counts whole lines, not pixels.
    return verticalScrollBar()->value();
}

double TLogView::CharWidth() const {
    // Every column is drawn one space wide, and the result is kept at least 1 so the divisions in
    // VisibleColumns and PositionAt have a divisor above zero.
    return std::max(1.0, QFontMetricsF(font()).horizontalAdvance(u' '));
}

int TLogView::LineHeight() const {
    return std::max(1, fontMetrics().lineSpacing());
}

int TLogView::VisibleLines() const {
    return std::max(1, viewport()->height() / LineHeight());
}

qsizetype TLogView::VisibleColumns() const {
    return std::max<qsizetype>(1, static_cast<qsizetype>(viewport()->width() / CharWidth()));
}

void TLogView::UpdateScrollBars() {
    const int lines = VisibleLines();
    // The range stops where the last line fills the last row: 100 lines with 30 in sight give a
    // range of 0 to 70.
    verticalScrollBar()->setRange(0, std::max(0, m_text.LineCount() - lines));
    verticalScrollBar()->setPageStep(lines);
    verticalScrollBar()->setSingleStep(1);
    const qsizetype columns = VisibleColumns();
    // One column more than the widest line, for the caret at its end.
    horizontalScrollBar()->setRange(0, ClampedInt(m_text.WidestLine() + 1 - columns));
    horizontalScrollBar()->setPageStep(ClampedInt(columns));
    horizontalScrollBar()->setSingleStep(1);
}

void TLogView::EnsureCursorVisible() {
    const int line = CursorLine();
    const int first = FirstVisibleLine();
    const int lines = VisibleLines();
    if (line < first)
        verticalScrollBar()->setValue(line);
    else if (line >= first + lines)
        verticalScrollBar()->setValue(line - lines + 1);
    // Tabs make the display column differ from the character column, and the scroll bar counts
    // display columns.
    const qsizetype column = LogColumnOf(m_text.Line(line), CursorColumn());
    const qsizetype firstColumn = horizontalScrollBar()->value();
    const qsizetype columns = VisibleColumns();
    if (column < firstColumn)
        horizontalScrollBar()->setValue(ClampedInt(column));
    else if (column >= firstColumn + columns)
        horizontalScrollBar()->setValue(ClampedInt(column - columns + 1));
}

void TLogView::PaintLine(QPainter& painter, int line, double top) const {
    const QStringView text = m_text.Line(line);
    const qsizetype start = m_text.LineStart(line);
    const qsizetype firstColumn = horizontalScrollBar()->value();
    // Only the characters from the first visible column to one past the right edge are laid out,
    // so a very long line costs no more than the viewport's width.
    const TLogColumn from = LogCharacterAtColumn(text, firstColumn);
    const TLogColumn to = LogCharacterAtColumn(text, firstColumn + VisibleColumns() + 1);
    const qsizetype end = std::min(text.size(), to.Index + 1);
    const double width = CharWidth();
    const double baseline = top + fontMetrics().ascent();
    const QColor own = LineForeground(line);
    const QColor foreground = own.isValid() ? own : palette().color(QPalette::Text);
    // Before the selection, the selection, after it.
    const qsizetype selectedFrom = std::clamp(SelectionStart() - start, from.Index, end);
    const qsizetype selectedTo = std::clamp(SelectionEnd() - start, selectedFrom, end);
    const qsizetype bounds[] = {from.Index, selectedFrom, selectedTo, end};
    qsizetype column = from.Column;
    for (int part = 0; part < 3; ++part) {
        const QStringView characters = text.mid(bounds[part], bounds[part + 1] - bounds[part]);
        if (characters.isEmpty())
            continue;
        const QString shown = Shown(characters, column);
        // X is measured from the scrolled-off columns, so a character whose tab began left of the
        // edge gets a negative x and is cut off by the viewport.
        const double x = static_cast<double>(column - firstColumn) * width;
        const bool selected = part == 1;
        if (selected) {
            painter.fillRect(QRectF(x, top, static_cast<double>(shown.size()) * width, LineHeight()),
                             palette().color(QPalette::Highlight));
        }
        painter.setPen(selected ? palette().color(QPalette::HighlightedText) : foreground);
        painter.drawText(QPointF(x, baseline), shown);
        // The column moves on by the expanded width, so tabs in the next part line up with their
        // stops.
        column += shown.size();
    }
}

void TLogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setFont(font());
    const int first = FirstVisibleLine();
    // One line past the visible count is painted, for the row that shows only partly at the
    // bottom.
    const int last = std::min(m_text.LineCount() - 1, first + VisibleLines());
    const int height = LineHeight();
    for (int line = first; line <= last; ++line)
        PaintLine(painter, line, static_cast<double>((line - first) * height));
    // The caret is drawn only with focus; the focus handlers repaint so it appears and disappears.
    if (hasFocus()) {
        const int line = CursorLine();
        const qsizetype column = LogColumnOf(m_text.Line(line), CursorColumn());
        const double x = static_cast<double>(column - horizontalScrollBar()->value()) * CharWidth();
        const double top = static_cast<double>((line - first) * height);
        painter.setPen(palette().color(QPalette::Text));
        painter.drawLine(QPointF(x, top), QPointF(x, top + height - 1));
    }
}

void TLogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TLogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        UpdateScrollBars();
        viewport()->update();
    }
}

// Painting reads the scroll bars' values directly, so a full repaint is used instead of moving the
// pixels.
void TLogView::scrollContentsBy(int, int) {
    viewport()->update();
}

void TLogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TLogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

qsizetype TLogView::PositionAt(QPoint point) const {
    const int line = std::clamp(FirstVisibleLine() + point.y() / LineHeight(), 0, m_text.LineCount() - 1);
    // Rounding to the nearest column puts the caret after a character when its right half is
    // clicked. A point left of the viewport counts as x = 0.
    const auto column = horizontalScrollBar()->value() +
                        static_cast<qsizetype>(std::lround(std::max(0, point.x()) / CharWidth()));
    return m_text.LineStart(line) + LogCharacterAtColumn(m_text.Line(line), column).Index;
}

void TLogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    // Shift-click extends the selection from the anchor.
    MoveCursor(PositionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void TLogView::mouseMoveEvent(QMouseEvent* event) {
    if (!event->buttons().testFlag(Qt::LeftButton))
        return QAbstractScrollArea::mouseMoveEvent(event);
    // Dragging keeps the anchor and scrolls, so a selection can reach past the visible edge.
    MoveCursor(PositionAt(event->position().toPoint()), true);
    EnsureCursorVisible();
}

void TLogView::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy)
        return Copy();
    if (event == QKeySequence::SelectAll)
        return SelectAll();
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const bool whole = event->modifiers().testFlag(Qt::ControlModifier);
    const int line = CursorLine();
    const qsizetype column = CursorColumn();
    qsizetype position = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        // Left and Right step one character in the whole text, so they cross line ends. MoveCursor
        // clamps them at the text's ends.
        position = m_position - 1;
        break;
    case Qt::Key_Right:
        position = m_position + 1;
        break;
    case Qt::Key_Up:
        position = PositionInLine(line - 1, column);
        break;
    case Qt::Key_Down:
        position = PositionInLine(line + 1, column);
        break;
    case Qt::Key_PageUp:
        position = PositionInLine(line - VisibleLines(), column);
        break;
    case Qt::Key_PageDown:
        position = PositionInLine(line + VisibleLines(), column);
        break;
    case Qt::Key_Home:
        // With Control held, Home and End go to the start and end of the whole text; without it,
        // to the start and end of the caret's line.
        position = whole ? 0 : m_text.LineStart(line);
        break;
    case Qt::Key_End:
        position = whole ? m_text.Text().size() : m_text.LineEnd(line);
        break;
    default:
        // Enter and Escape reach the window's buttons.
        return QAbstractScrollArea::keyPressEvent(event);
    }
    MoveCursor(position, extend);
    EnsureCursorVisible();
}
