// The log window: line colours, the text it shows, search and jump, font size, the splitter's limit,
// the default button, and printing read back from a PDF file.
#include "app/log_window/log_form.h"
#include "app/log_window/log_highlighter.h"
#include "app/log_window/log_search.h"
#include "app/log_window/log_text.h"
#include "app/log_window/log_view.h"
#include "tests/app/app_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QTest>

using testing_support::AppTest;

namespace {

// Two entries of each kind as a run writes them, and the note shown for a run without entries.
const QString SampleLog = QStringLiteral("- 12/9/2026 8:18:10 AM: [/home/user/a.txt] \n"
                                         "-                       Copied.\n"
                                         "? 12/9/2026 8:18:11 AM: [/home/user/b.txt] \n"
                                         "?                       Skipped, it has not changed.\n"
                                         "! 12/9/2026 8:18:12 AM: [/home/user/c.txt] \n"
                                         "!                       Cannot open file.\n"
                                         "SUCCESS!");

// Each test gets a new TfrmLog filled with SampleLog and the profile name Daily. The member is
// built before this constructor body runs.
class LogFormTest : public AppTest {
protected:
    LogFormTest() {
        m_form.txtLog()->SetPlainText(SampleLog);
        m_form.SetProfileName(QStringLiteral("Daily"));
    }

    // EXPECT_NE rather than ASSERT, so a missing widget is reported by its name and nullptr is
    // returned.
    template <typename T> T* Find(const char* name) {
        T* widget = m_form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void ShowActive() {
        m_form.show();
        m_form.activateWindow();
        // The form must really be active so that focus, default-button and key tests act as they
        // would for a user.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&m_form));
    }

    void Search(const QString& text) {
        auto* edit = Find<QLineEdit>("txtSearch");
        edit->setText(text);
        // The search runs on the button's click, not on the text change.
        Find<QPushButton>("cmdSearch")->click();
    }

    // Returns the display text of column 0 of each result row, in row order.
    QStringList Results() {
        QStringList items;
        const QAbstractItemModel* rows = Find<QListView>("lstSearchResults")->model();
        for (int i = 0; i < rows->rowCount(); ++i)
            items << rows->index(i, 0).data().toString();
        return items;
    }

    TfrmLog m_form{nullptr};
};

// The success, warning and error prefixes are tried in that order, and the first one the line
// starts with decides. So "!! x" with warning "!!" and error "!" is a warning. An empty prefix
// matches every line, but an earlier match still wins, as in the last case. A leading blank stops
// a match.
TEST(LogLineKindTest, FirstMatchingPrefixWinsAndAnEmptyOneMatchesEveryLine) {
    struct Case {
        const char* name;
        const char* line;
        const char* success;
        const char* warning;
        const char* error;
        TLogTokenKind kind;
    };
    const Case cases[] = {
        {"success", "- x", "-", "?", "!", tkSuccess},
        {"warning", "? x", "-", "?", "!", tkWarning},
        {"error", "! x", "-", "?", "!", tkError},
        {"other", "SUCCESS!", "-", "?", "!", tkOther},
        {"empty line", "", "-", "?", "!", tkOther},
        {"marker not first", " - x", "-", "?", "!", tkOther},
        {"longer prefix", "!! x", "-", "!!", "!", tkWarning},
        {"case matters", "err x", "-", "?", "ERR", tkOther},
        {"empty prefix matches all", "x", "-", "", "!", tkWarning},
        {"empty prefix comes after an earlier match", "- x", "-", "", "!", tkSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogLineKind(QString::fromUtf8(c.line), QString::fromUtf8(c.success),
                              QString::fromUtf8(c.warning), QString::fromUtf8(c.error)),
                  c.kind);
    }
}

TEST_F(LogFormTest, LinesAreColouredByTheirEntryKind) {
    const QColor purple(128, 0, 128);
    const QColor red(255, 0, 0);
    const TLogView& editor = *m_form.txtLog();
    EXPECT_EQ(editor.LineForeground(0), QColor(Qt::black));
    EXPECT_EQ(editor.LineForeground(1), QColor(Qt::black));
    EXPECT_EQ(editor.LineForeground(2), purple);
    EXPECT_EQ(editor.LineForeground(3), purple);
    EXPECT_EQ(editor.LineForeground(4), red);
    EXPECT_EQ(editor.LineForeground(5), red);
    // An invalid colour means no foreground is set for the line.
    EXPECT_FALSE(editor.LineForeground(6).isValid()) << "the note keeps the editor's colour";
    EXPECT_EQ(m_form.GetHighlighter()->LogError().Name, QStringLiteral("LogError"));

    // A changed colour repaints at once.
    m_form.GetHighlighter()->SetForeground(tkError, Qt::blue);
    EXPECT_EQ(editor.LineForeground(4), QColor(Qt::blue));
}

// Each case checks the text, the line count and the last line.
TEST(LogTextTest, ReadsUtf8AndNormalisesLineEndsAlsoWhereTheyFallBetweenReadingSteps) {
    // The text is decoded a mebibyte at a time.
    const int step = 1 << 20;
    // step - 1 bytes put the next byte last in the first step. In "CR LF astride a step", CR ends
    // the first step and LF starts the second, and they must still give one break. A lone CR there
    // must not wait for an LF that never comes, and the two UTF-8 bytes of Ä are split across the
    // steps.
    const std::string bytes(static_cast<std::size_t>(step - 1), 'a');
    const QString chars(step - 1, u'a');
    struct Case {
        const char* name;
        std::string bytes;
        QString shown;
        int lines;
    };
    // "only a break" and "empty last line kept" show that exactly one final break is dropped:
    // "a\r\n\r\n" gives "a\n" in 2 lines.
    const Case cases[] = {
        {"CR LF", "a\r\nb\r\n", QStringLiteral("a\nb"), 2},
        {"lone CR and LF", "a\rb\nc", QStringLiteral("a\nb\nc"), 3},
        {"empty", "", QString(), 1},
        {"only a break", "\r\n", QString(), 1},
        {"empty last line kept", "a\r\n\r\n", QStringLiteral("a\n"), 2},
        {"UTF-8", "\xC3\x84rger\r\n", QStringLiteral("\u00C4rger"), 1},
        {"invalid byte",
         "a\xFF"
         "b",
         QStringLiteral("a\uFFFDb"), 1},
        {"CR LF astride a step", bytes + "\r\nb", chars + QStringLiteral("\nb"), 2},
        {"lone CR ending a step", bytes + "\rb", chars + QStringLiteral("\nb"), 2},
        {"UTF-8 astride a step", bytes + "\xC3\x84", chars + QStringLiteral("\u00C4"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TLogText text = TLogText::FromBytes(c.bytes);
        EXPECT_EQ(text.Text(), c.shown);
        EXPECT_EQ(text.LineCount(), c.lines);
        // When there is no '\n', lastIndexOf gives -1, so mid(0) compares the whole text.
        EXPECT_EQ(text.Line(c.lines - 1), QStringView(c.shown).mid(c.shown.lastIndexOf(u'\n') + 1));
    }
}

// FindLogLines searches the range [from, from + piece), appends offsets to hits, and returns where
// to go on. Only the first match of a line counts: "abcdef abcdef" gives column 2 and not 9, and
// "cdecde" gives only column 0. With pieces of 1 or 2, every match spans several calls.
TEST(LogSearchTest, ALogSearchedPieceByPieceFindsTheFirstMatchOfEveryLineAsInOneGo) {
    const TLogText log = TLogText::FromString(QStringLiteral("abcdef abcdef\n"
                                                             "xxCDe\n"
                                                             "\n"
                                                             "no\n"
                                                             "cdecde\n"
                                                             "end cde"));
    // Line and column of each line's first "cde", in any letter case.
    const std::vector<std::pair<int, qsizetype>> expected = {{0, 2}, {1, 2}, {4, 0}, {5, 4}};
    for (const qsizetype piece : {1, 2, 3, 5, 8, 1000}) {
        SCOPED_TRACE(piece);
        std::vector<qsizetype> hits;
        for (qsizetype from = 0; from < log.Text().size();) {
            const qsizetype next = FindLogLines(log, u"cDE", from, from + piece, hits);
            // Each call must advance by at least one piece, or to the end of the text, so the loop
            // ends.
            ASSERT_GE(next, from + std::min(piece, log.Text().size() - from));
            from = next;
        }
        std::vector<std::pair<int, qsizetype>> found;
        for (const qsizetype hit : hits)
            found.emplace_back(log.LineOf(hit), hit - log.LineStart(log.LineOf(hit)));
        EXPECT_EQ(found, expected);
    }
}

TEST_F(LogFormTest, OpensAsALogWindowOfTheMinimumSize) {
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("Log"));
    EXPECT_EQ(m_form.minimumSize(), QSize(450, 415));
    EXPECT_EQ(m_form.size(), QSize(450, 415));
    auto* editor = m_form.txtLog();
    // A fixed-pitch font keeps columns aligned; the mouse test below relies on this.
    EXPECT_TRUE(QFontInfo(editor->font()).fixedPitch());
    EXPECT_EQ(editor->palette().color(QPalette::Highlight), QColor(Qt::yellow));
    EXPECT_EQ(editor->palette().color(QPalette::HighlightedText), QColor(Qt::black));
    EXPECT_EQ(Find<QPushButton>("cmdPrintLog")->toolTip(), QStringLiteral("Print the current log."));
}

TEST_F(LogFormTest, SearchListsEveryMatchingLineWithItsColumnIgnoringCase) {
    m_form.txtLog()->SetPlainText(QStringLiteral("first line\n"
                                                 "second line\n"
                                                 "! 12/9/2026 8:18 AM: DISKFULL on drive\n"
                                                 "no match\n"
                                                 "diskfull diskfull\n"));
    Search(QStringLiteral("diskfull"));
    EXPECT_EQ(Results(), QStringList({QStringLiteral("3,22:! 12/9/2026 8:18 AM: DISKFULL on drive"),
                                      QStringLiteral("5,1:diskfull diskfull")}));

    // An empty search finds nothing; a new search replaces the results.
    Search(QString());
    EXPECT_TRUE(Results().isEmpty());
    Search(QStringLiteral("zzz"));
    EXPECT_TRUE(Results().isEmpty());
}

TEST_F(LogFormTest, AResultRowShowsItsLineWithoutTheNumbersAndTheMatchInBold) {
    m_form.txtLog()->SetPlainText(QStringLiteral("first line\n! 12/9/2026 8:18 AM: DISKFULL on drive"));
    ShowActive();
    Search(QStringLiteral("diskfull"));
    auto* list = Find<QListView>("lstSearchResults");
    const QRect row = list->visualRect(list->model()->index(0, 0));
    ASSERT_FALSE(row.isEmpty());
    const QImage shown = list->viewport()->grab(row).toImage();

    // The same size, format and pixel ratio make the hand-drawn image comparable pixel for pixel.
    QImage expected(shown.size(), shown.format());
    expected.setDevicePixelRatio(shown.devicePixelRatio());
    expected.fill(Qt::white);
    QPainter painter(&expected);
    painter.setPen(Qt::black);
    QFont bold = list->font();
    bold.setBold(true);
    // The three parts are drawn one after another, each starting where the previous one's advance
    // ends. Only the match is bold, and the "3,22:" prefix is not drawn.
    QRect rest(QPoint(0, 0), row.size());
    for (const auto& [part, font] : {std::pair(QStringLiteral("! 12/9/2026 8:18 AM: "), list->font()),
                                     std::pair(QStringLiteral("DISKFULL"), bold),
                                     std::pair(QStringLiteral(" on drive"), list->font())}) {
        painter.setFont(font);
        painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
        rest.setLeft(rest.left() + QFontMetrics(font).horizontalAdvance(part));
    }
    painter.end();
    EXPECT_EQ(shown, expected);
}

TEST_F(LogFormTest, DoubleClickingAResultSelectsTheMatchInTheEditor) {
    m_form.txtLog()->SetPlainText(QStringLiteral("one\n"
                                                 "two\n"
                                                 "!                  WARNING text\n"
                                                 "\u00C4RGER and \u00C4rger\n"));
    ShowActive();
    struct Case {
        const char* name;
        QString search;
        QString item;
        int line;
        int column;
        QString selected;
    };
    const Case cases[] = {
        {"capitals at column 20 of line 3", QStringLiteral("warning"),
         QStringLiteral("3,20:!                  WARNING text"), 2, 19, QStringLiteral("WARNING")},
        {"beyond ASCII", QStringLiteral("\u00E4rger"), QStringLiteral("4,1:\u00C4RGER and \u00C4rger"), 3, 0,
         QStringLiteral("\u00C4RGER")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Search(c.search);
        ASSERT_EQ(Results(), QStringList(c.item));
        auto* list = Find<QListView>("lstSearchResults");
        const QRect itemRect = list->visualRect(list->model()->index(0, 0));
        // The single click selects the row before the double click opens it.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, itemRect.center());
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, itemRect.center());
        const TLogView& editor = *m_form.txtLog();
        EXPECT_EQ(editor.CursorLine(), c.line);
        EXPECT_EQ(editor.SelectionStart() - editor.Text().LineStart(c.line), c.column);
        EXPECT_EQ(editor.SelectedText(), c.selected);
        // Focus moves to the editor so that the selection can be seen and typed from.
        EXPECT_TRUE(m_form.txtLog()->hasFocus());
    }
}

TEST_F(LogFormTest, TheLogIsSelectedCopiedAndScrolledWithTheMouseAndTheKeys) {
    QString text;
    for (int line = 1; line <= 200; ++line)
        text += QStringLiteral("- entry %1\n").arg(line);
    text += QStringLiteral("! the last entry");
    m_form.txtLog()->SetPlainText(text);
    ShowActive();
    TLogView& view = *m_form.txtLog();
    QWidget* port = view.viewport();
    const double column = QFontMetricsF(view.font()).horizontalAdvance(u' ');
    const int middle = view.fontMetrics().lineSpacing() / 2;
    // With a fixed-pitch font, at(n) is the left edge of character n in the middle of the first
    // line. Dragging from 2 to 7 covers "entry" in "- entry 1".
    const auto at = [&](int characters) { return QPoint(static_cast<int>(characters * column), middle); };

    // Dragged over "entry" of the first line, copied, shown black on yellow.
    QTest::mousePress(port, Qt::LeftButton, {}, at(2));
    QTest::mouseMove(port, at(7));
    QTest::mouseRelease(port, Qt::LeftButton, {}, at(7));
    EXPECT_EQ(view.SelectedText(), QStringLiteral("entry"));
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("entry"));
    const QImage shown = port->grab().toImage();
    // One pixel right of the selection's start, on the top row, lies inside the selection's
    // background.
    const QColor inside = shown.pixelColor(at(2).x() + 1, 1);
    EXPECT_EQ(inside, QColor(Qt::yellow)) << "the selection's background";

    // The keys scroll and move the caret; Shift selects, Ctrl+A selects everything.
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_GT(view.FirstVisibleLine(), 0);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.CursorLine(), 200);
    // After Ctrl+End the last line is visible; 150 is a loose lower bound for the first visible
    // line.
    EXPECT_GE(view.FirstVisibleLine(), 150);
    QTest::keyClick(&view, Qt::Key_Home, Qt::ShiftModifier);
    EXPECT_EQ(view.SelectedText(), QStringLiteral("! the last entry"));
    QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view.FirstVisibleLine(), 0);
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    // The copy equals the text exactly because it ends without a line break.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST_F(LogFormTest, FontSizeStartsAtTenAndFollowsTheList) {
    auto* sizes = Find<QComboBox>("cboFontSize");
    // 16 sizes from 7 to 72; Down moves to the next entry, and the editor's font follows the
    // selection.
    ASSERT_EQ(sizes->count(), 16);
    EXPECT_EQ(sizes->itemText(0), QStringLiteral("7"));
    EXPECT_EQ(sizes->itemText(15), QStringLiteral("72"));
    EXPECT_EQ(sizes->currentText(), QStringLiteral("10"));
    EXPECT_EQ(m_form.txtLog()->font().pointSize(), 10);
    ShowActive();
    sizes->setFocus();
    QTest::keyClick(sizes, Qt::Key_Down);
    EXPECT_EQ(sizes->currentText(), QStringLiteral("11"));
    EXPECT_EQ(m_form.txtLog()->font().pointSize(), 11);
}

TEST_F(LogFormTest, EnterSearchesInTheSearchEditAndAcceptsElsewhere) {
    ShowActive();
    auto* edit = Find<QLineEdit>("txtSearch");
    edit->setFocus();
    QTest::keyClicks(edit, QStringLiteral("copied"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(Results(), QStringList(QStringLiteral("2,25:-                       Copied.")));
    // The search button is the default while the search edit has focus; focus elsewhere makes OK
    // the default again.
    EXPECT_TRUE(Find<QPushButton>("cmdSearch")->isDefault());
    EXPECT_FALSE(Find<QPushButton>("cmdOK")->isDefault());

    auto* sizes = Find<QComboBox>("cboFontSize");
    sizes->setFocus();
    EXPECT_TRUE(Find<QPushButton>("cmdOK")->isDefault());
    QTest::keyClick(sizes, Qt::Key_Return);
    EXPECT_FALSE(m_form.isVisible());
    // Return in the combo box presses the default OK button, which closes the dialog with result
    // 1.
    EXPECT_EQ(m_form.result(), 1); // mrOk
}

// The vertical gap in form coordinates between the editor's bottom edge and the search edit's top
// edge.
int EditorBottomToSearchTop(TfrmLog& form) {
    QWidget* editor = form.txtLog();
    auto* search = form.findChild<QLineEdit*>(QStringLiteral("txtSearch"));
    return search->mapTo(&form, QPoint(0, 0)).y() -
           (editor->mapTo(&form, QPoint(0, 0)).y() + editor->height());
}

TEST_F(LogFormTest, TheSplitterKeepsTheEditor82PixelsAboveTheSearchEdit) {
    ShowActive();
    // The editor starts at its greatest height, 82 pixels above the search edit.
    EXPECT_EQ(EditorBottomToSearchTop(m_form), 82) << "the editor starts as tall as it may be";

    auto* splitter = Find<QSplitter>("splMain");
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    const auto drag = [&](int dy) {
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, dy));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, dy));
    };
    // Moving up by 100 widens the gap to 182. Moving down by 300 is stopped at 82.
    drag(-100);
    EXPECT_EQ(EditorBottomToSearchTop(m_form), 182) << "moving up is allowed";
    drag(300);
    EXPECT_EQ(EditorBottomToSearchTop(m_form), 82) << "no closer than 82 pixels";

    // Growing the window gives the room to the result list; the limit still holds.
    m_form.resize(600, 600);
    QCoreApplication::processEvents();
    EXPECT_GE(EditorBottomToSearchTop(m_form), 82);
}

// Printing: the dialog is answered with a PDF file; the result is read back with pdftotext.
class LogPrintTest : public LogFormTest {
protected:
    // Every third line starts with "!" and the others with "-". A final line that starts with a
    // tab, without a break after it, makes 201 lines.
    LogPrintTest() {
        QString text;
        for (int line = 1; line <= 200; ++line)
            text += QStringLiteral("%1 entry number %2\n").arg(QChar(line % 3 == 0 ? u'!' : u'-')).arg(line);
        text += QStringLiteral("\tafter a tab");
        m_form.txtLog()->SetPlainText(text);
    }

    // Answers the print dialog: a PDF file on A4, the range when From is not 0.
    void AnswerPrint(const std::string& pdf, int from = 0, int to = 0) {
        // Queued answers are used in order by the next dialogs shown. The offered page range and
        // the preset end page are recorded before the printer is changed, and the -1 defaults show
        // that the answer never ran.
        m_dialogs.dialogAnswers.push_back([this, pdf, from, to](QDialog& dialog) {
            auto& print = dynamic_cast<QPrintDialog&>(dialog);
            QPrinter* printer = print.printer();
            m_offeredMin = print.minPage();
            m_offeredMax = print.maxPage();
            m_presetTo = printer->toPage();
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QString::fromStdString(pdf));
            printer->setPageSize(QPageSize(QPageSize::A4));
            if (from > 0) {
                printer->setPrintRange(QPrinter::PageRange);
                printer->setFromTo(from, to);
            }
            return static_cast<int>(QDialog::Accepted);
        });
    }

    // The text of each page, ligatures spelt out.
    static QStringList PdfPages(const std::string& pdf) {
        QProcess process;
        process.start(QStringLiteral("pdftotext"),
                      {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
        // Waits at most 60 seconds for pdftotext.
        EXPECT_TRUE(process.waitForFinished(60000));
        // NFKC turns ligature characters such as "ﬁ" into their letters. pdftotext ends each page
        // with a form feed, so the empty piece after the last one is removed.
        QStringList pages = QString::fromUtf8(process.readAllStandardOutput())
                                .normalized(QString::NormalizationForm_KC)
                                .split(u'\f');
        if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
            pages.removeLast();
        return pages;
    }

    void Print() { Find<QPushButton>("cmdPrintLog")->click(); }

    int m_offeredMin = -1;
    int m_offeredMax = -1;
    int m_presetTo = -1;
};

TEST_F(LogPrintTest, EveryPageCarriesTheTitleAndItsNumberOnceAndLinesTheirNumbers) {
    const std::string pdf = Temp("all.pdf");
    AnswerPrint(pdf);
    Print();
    const QStringList pages = PdfPages(pdf);
    // 201 lines need at least three A4 pages.
    ASSERT_GE(pages.size(), 3);
    const int count = static_cast<int>(pages.size());
    EXPECT_EQ(m_offeredMin, 1);
    // The dialog's preset end page and its largest offered page both equal the page count.
    EXPECT_EQ(m_offeredMax, m_presetTo) << "the range ends at the page count";
    for (int page = 1; page <= count; ++page) {
        SCOPED_TRACE(page);
        const QString& text = pages[page - 1];
        EXPECT_EQ(text.count(QStringLiteral("Brimvale Profile - Daily")), 1);
        EXPECT_EQ(text.count(QStringLiteral("Page: %1 of %2").arg(page).arg(count)), 1);
        EXPECT_EQ(text.count(QStringLiteral("Page: ")), 1);
    }
    const QString all = pages.join(QString());
    EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("\\b150\\s+! entry number 150\\b"))));
    EXPECT_TRUE(all.contains(QRegularExpression(QStringLiteral("\\b201\\s+after a tab"))));
    // Exactly 200 occurrences mean no line was lost or repeated across page breaks.
    EXPECT_EQ(all.count(QStringLiteral("entry number")), 200) << "no line lost between pages";

    // The second print from the same window has the same two header lines.
    const std::string again = Temp("again.pdf");
    // A second print must not repeat the headers or carry over state from the first.
    AnswerPrint(again);
    Print();
    const QStringList secondPages = PdfPages(again);
    ASSERT_EQ(secondPages.size(), pages.size());
    EXPECT_EQ(secondPages[0].count(QStringLiteral("Brimvale Profile - Daily")), 1);
    EXPECT_EQ(secondPages[0].count(QStringLiteral("Page: ")), 1);
}

// Only pages 2 and 3 are printed, but "of N" still counts the whole log.
TEST_F(LogPrintTest, APageRangePrintsOnlyThosePages) {
    const std::string pdf = Temp("range.pdf");
    AnswerPrint(pdf, 2, 3);
    Print();
    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 2);
    const QRegularExpression pageNumber(QStringLiteral("Page: (\\d+) of (\\d+)"));
    const auto first = pageNumber.match(pages[0]);
    const auto second = pageNumber.match(pages[1]);
    ASSERT_TRUE(first.hasMatch() && second.hasMatch());
    EXPECT_EQ(first.captured(1), QStringLiteral("2"));
    EXPECT_EQ(second.captured(1), QStringLiteral("3"));
    EXPECT_GE(first.captured(2).toInt(), 3);
    EXPECT_FALSE(pages.join(QString()).contains(QStringLiteral("entry number 1\n")));
}

TEST_F(LogPrintTest, LongLinesBreakAtTheirBlanksAndLinesWithoutBlanksAtTheMargin) {
    QString words = QStringLiteral("-");
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral(" Application");
    // 302 characters with no blank, so the line must be cut at the margin.
    const QString path = QStringLiteral("! ") + QString(300, u'x');
    m_form.txtLog()->SetPlainText(words + u'\n' + path);
    const std::string pdf = Temp("wrapped.pdf");
    AnswerPrint(pdf);
    Print();
    const QStringList pages = PdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0].count(QStringLiteral("Application")), 40) << "no word cut in two";
    EXPECT_EQ(pages[0].count(u'x'), 300) << "a line without blanks is cut, nothing lost";
    // At least four printed lines end in 20 or more x characters, so the 300 x characters are
    // spread over several lines.
    EXPECT_GE(pages[0].count(QRegularExpression(QStringLiteral("x{20,}\\s*\\n"))), 4) << "over several lines";
}

TEST_F(LogPrintTest, ErrorLinesArePrintedRed) {
    const std::string pdf = Temp("colour.pdf");
    AnswerPrint(pdf, 1, 1);
    Print();
    const QString png = QString::fromStdString(Temp("colour"));
    // With -singlefile, pdftoppm writes the image to the given name plus ".png".
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftoppm"),
                                {QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-png"),
                                 QStringLiteral("-singlefile"), QString::fromStdString(pdf), png}),
              0);
    const QImage image(png + QStringLiteral(".png"));
    ASSERT_FALSE(image.isNull());
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only strongly red pixels are counted, so grey or anti-aliased black text does not
            // count.
            red += pixel.red() > 200 && pixel.green() < 100 && pixel.blue() < 100 ? 1 : 0;
        }
    EXPECT_GT(red, 50);
}

TEST_F(LogPrintTest, CancellingThePrintDialogPrintsNothing) {
    // The output path lies under a folder that does not exist, so printing after a cancel would
    // raise an error message. No message, and only dlgPrint shown, means nothing was printed.
    m_dialogs.dialogAnswers.push_back([](QDialog& dialog) {
        dynamic_cast<QPrintDialog&>(dialog).printer()->setOutputFileName(
            QStringLiteral("/nonexistent/x.pdf"));
        return static_cast<int>(QDialog::Rejected);
    });
    Print();
    EXPECT_TRUE(m_dialogs.messages.empty());
    EXPECT_EQ(m_dialogs.dialogsShown, std::vector<QString>({QStringLiteral("dlgPrint")}));
}

TEST_F(LogPrintTest, APrinterThatCannotStartIsReported) {
    // The PDF cannot be created under a missing folder, so the printer fails to start and the form
    // reports it in a message.
    m_dialogs.dialogAnswers.push_back([](QDialog& dialog) {
        QPrinter* printer = dynamic_cast<QPrintDialog&>(dialog).printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QStringLiteral("/nonexistent/folder/x.pdf"));
        return static_cast<int>(QDialog::Accepted);
    });
    Print();
    EXPECT_EQ(m_dialogs.MessageTexts(), std::vector<QString>({QStringLiteral("Unable to print the log.")}));
}

} // namespace
