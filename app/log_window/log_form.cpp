// The log window: showing, searching and printing one run log.
#include "app/log_window/log_form.h"

#include "app/log_window/log_highlighter.h"
#include "app/log_window/log_search.h"
#include "app/log_window/log_view.h"
#include "engine/backup_log.h"
#include "ui_log_form.h"
#include "widgets/dialogs.h"
#include "widgets/form_sizing.h"

#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// How close the editor's bottom may come to the search edit's top, in pixels.
constexpr int EditorSearchDistance = 82;
constexpr int DefaultFontSize = 10;
// How long the search holds the window at a time before it serves the events again, and how much of the
// text it reads between looks at the clock.
constexpr int SearchSliceMilliseconds = 30;
constexpr qsizetype SearchPieceCharacters = 1 << 16;

// The Courier New of the run log's design, or another fixed-pitch face where it is not installed.
QFont LogFont() {
    QFont font(QStringLiteral("Courier New"), DefaultFontSize);
    font.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(font).fixedPitch())
        return font;
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(DefaultFontSize);
    if (QFontInfo(font).fixedPitch())
        return font;
    const QStringList families = QFontDatabase::families();
    const auto fixed = std::find_if(families.begin(), families.end(), [](const QString& family) {
        return QFontDatabase::isFixedPitch(family);
    });
    if (fixed != families.end())
        font.setFamily(*fixed);
    return font;
}

} // namespace

TfrmLog::TfrmLog(QWidget* owner) : TModalForm(owner), m_ui(std::make_unique<Ui::TfrmLog>()) {
    m_ui->setupUi(this);
    SetModalResult(m_ui->cmdOK, mrOk);

    QFont font = LogFont();
    m_ui->txtLog->setFont(font);
    QPalette palette = m_ui->txtLog->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, Qt::yellow);
        palette.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    m_ui->txtLog->setPalette(palette);
    m_ui->splMain->setStretchFactor(0, 0);
    m_ui->splMain->setStretchFactor(1, 1);
    m_results = new TLogSearchResults(this);
    m_ui->lstSearchResults->setModel(m_results);
    m_resultDelegate = new TSearchResultDelegate(*m_results, m_ui->lstSearchResults);
    m_ui->lstSearchResults->setItemDelegate(m_resultDelegate);
    m_searchStep.setSingleShot(true);
    m_ui->txtSearch->installEventFilter(this);

    FormCreate();

    connect(m_ui->cmdSearch, &QPushButton::clicked, this, &TfrmLog::cmdSearchClick);
    connect(&m_searchStep, &QTimer::timeout, this, &TfrmLog::SearchOn);
    connect(m_ui->txtLog, &TLogView::TextReplaced, this, &TfrmLog::ClearSearchResults);
    connect(m_ui->lstSearchResults, &QListView::doubleClicked, this, &TfrmLog::lstSearchResultsDblClick);
    connect(m_ui->cboFontSize, &QComboBox::currentIndexChanged, this, &TfrmLog::cboFontSizeChange);
    connect(m_ui->splMain, &QSplitter::splitterMoved, this, &TfrmLog::splMainMoved);
    connect(m_ui->cmdPrintLog, &QPushButton::clicked, this, &TfrmLog::cmdPrintLogClick);
}

TfrmLog::~TfrmLog() = default;

TLogView* TfrmLog::txtLog() const {
    return m_ui->txtLog;
}

int TfrmLog::WidthShowingLines() const {
    // The width a line of text is commonly laid out for.
    constexpr int LineLength = 80;
    const TLogView& log = *m_ui->txtLog;
    const QMargins margins = layout()->contentsMargins();
    const double line = LineLength * QFontMetricsF(log.font()).horizontalAdvance(u' ');
    int width = margins.left() + margins.right() + 2 * log.frameWidth() +
                log.verticalScrollBar()->sizeHint().width() + static_cast<int>(std::ceil(line));
    if (const QScreen* shownOn = screen())
        width = std::min(width, shownOn->availableGeometry().width());
    return std::max(width, minimumWidth());
}

void TfrmLog::FormCreate() {
    FitClientToControl(this, m_ui->cmdOK);

    Highlighter = new TQMLogHighlighter(this);
    Highlighter->SetSuccessPrefix(QString(QLatin1Char(SeverityMarker(lsSuccess))));
    Highlighter->SetForeground(tkSuccess, Qt::black);
    Highlighter->SetWarningPrefix(QString(QLatin1Char(SeverityMarker(lsWarning))));
    Highlighter->SetForeground(tkWarning, QColor(128, 0, 128));
    Highlighter->SetErrorPrefix(QString(QLatin1Char(SeverityMarker(lsError))));
    Highlighter->SetForeground(tkError, QColor(255, 0, 0));
    m_ui->txtLog->SetHighlighter(Highlighter);
    // Shows "10" without touching the editor's font, which already has that size.
    m_ui->cboFontSize->setCurrentIndex(3);
}

void TfrmLog::showEvent(QShowEvent* event) {
    TModalForm::showEvent(event);
    FormShow();
}

void TfrmLog::resizeEvent(QResizeEvent* event) {
    TModalForm::resizeEvent(event);
    FormResize();
}

bool TfrmLog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->txtSearch) {
        if (event->type() == QEvent::FocusIn)
            txtSearchEnter();
        else if (event->type() == QEvent::FocusOut)
            txtSearchExit();
    }
    return TModalForm::eventFilter(watched, event);
}

void TfrmLog::FormShow() {
    CentreOnScreen();
    layout()->activate();
    LayoutSearchResults();
    // The editor starts as tall as it may be.
    const int editorTop = m_ui->txtLog->mapTo(this, QPoint(0, 0)).y();
    const int searchTop = m_ui->txtSearch->mapTo(this, QPoint(0, 0)).y();
    const int editorHeight = std::max(0, searchTop - EditorSearchDistance - editorTop);
    const int available = m_ui->splMain->height() - m_ui->splMain->handleWidth();
    m_ui->splMain->setSizes({editorHeight, std::max(0, available - editorHeight)});
}

void TfrmLog::FormResize() {
    LayoutSearchResults();
}

void TfrmLog::splMainMoved() {
    LayoutSearchResults();
}

// The splitter lays the result list out under the editor; what is left here is the editor's limit: its
// bottom keeps EditorSearchDistance pixels above the search edit, so the list never gets smaller than
// what lies between that line and the splitter's bottom.
void TfrmLog::LayoutSearchResults() {
    const int splitterBottom = m_ui->splMain->mapTo(this, QPoint(0, 0)).y() + m_ui->splMain->height();
    const int searchTop = m_ui->txtSearch->mapTo(this, QPoint(0, 0)).y();
    const int listMinimum =
        splitterBottom - (searchTop - EditorSearchDistance) - m_ui->splMain->handleWidth();
    m_ui->lstSearchResults->setMinimumHeight(std::max(0, listMinimum));
}

void TfrmLog::CentreOnScreen() {
    const QScreen* shownOn = screen();
    if (!shownOn)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(shownOn->availableGeometry().center());
    move(frame.topLeft());
}

void TfrmLog::cboFontSizeChange() {
    bool isNumber = false;
    int size = m_ui->cboFontSize->currentText().trimmed().toInt(&isNumber);
    if (!isNumber || size <= 0)
        size = DefaultFontSize;
    QFont font = m_ui->txtLog->font();
    font.setPointSize(size);
    m_ui->txtLog->setFont(font);
}

void TfrmLog::txtSearchEnter() {
    m_ui->cmdOK->setDefault(false);
    m_ui->cmdSearch->setDefault(true);
}

void TfrmLog::txtSearchExit() {
    m_ui->cmdSearch->setDefault(false);
    m_ui->cmdOK->setDefault(true);
}

void TfrmLog::cmdSearchClick() {
    ClearSearchResults();
    SearchText = m_ui->txtSearch->text();
    m_resultDelegate->SetSearchText(SearchText);
    if (SearchText.isEmpty())
        return;
    SearchOn();
}

// The search reads the log a slice of time at a time and lets the window serve its events in between; the
// results are listed at once when it is done, so the list is laid out once, however many there are.
void TfrmLog::SearchOn() {
    const TLogText& log = m_ui->txtLog->Text();
    QElapsedTimer slice;
    slice.start();
    while (m_searchFrom < log.Text().size()) {
        m_searchFrom =
            FindLogLines(log, SearchText, m_searchFrom, m_searchFrom + SearchPieceCharacters, m_searchHits);
        if (slice.hasExpired(SearchSliceMilliseconds)) {
            m_searchStep.start(0);
            return;
        }
    }
    m_results->Show(log, std::exchange(m_searchHits, {}));
}

void TfrmLog::ClearSearchResults() {
    m_searchStep.stop();
    m_searchFrom = 0;
    m_searchHits = {};
    m_results->Clear();
}

void TfrmLog::lstSearchResultsDblClick() {
    const QModelIndex current = m_ui->lstSearchResults->currentIndex();
    if (!current.isValid())
        return;
    m_ui->txtLog->SetCursor(m_results->Line(current.row()), m_results->Column(current.row()));
    m_ui->txtLog->EnsureCursorVisible();
    m_ui->txtLog->setFocus();
    m_ui->txtLog->Find(SearchText);
}

void TfrmLog::cmdPrintLogClick() {
    QPrinter printer(QPrinter::HighResolution);
    objPrinter.SetEditor(m_ui->txtLog);
    const int pageCount = objPrinter.PageCount(printer);
    QPrintDialog dlgPrint(&printer, this);
    dlgPrint.setObjectName(QStringLiteral("dlgPrint"));
    dlgPrint.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dlgPrint.setMinMax(1, pageCount);
    printer.setFromTo(1, pageCount);
    if (dialogs::ExecDialog(dlgPrint) != QDialog::Accepted)
        return;
    const QString title = QStringLiteral("Brimvale Profile - ") + ProfileName;
    objPrinter.Title = title;
    objPrinter.Header = {{title, Qt::AlignHCenter},
                         {QStringLiteral("Page: $PAGENUM$ of $PAGECOUNT$"), Qt::AlignLeft}};
    // The page count is taken again from the printer and paper chosen in the dialog.
    const bool printed = printer.printRange() == QPrinter::PageRange
                             ? objPrinter.PrintRange(printer, printer.fromPage(), printer.toPage())
                             : objPrinter.Print(printer);
    if (!printed)
        dialogs::ShowError(this, QStringLiteral("Unable to print the log."));
}
