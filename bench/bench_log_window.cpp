// The log window's benchmark: opens the one run log of BRIMVALE_HOME's Logs/ folder from the Log page as a
// user does, and searches it for a word.
//   bench_log_window WORD
// Prints "open SECONDS search SECONDS served SECONDS hits COUNT grown KB": the time from the double-click to
// the window's first painted lines; from the click on Search to the listed results; the longest the window
// went without serving its events from that click until the list was laid out and painted; and how much
// the process's peak memory rose above what it held before the click.
#include "app/log_window/log_view.h"
#include "app/main_window/main_window.h"
#include "bench/bench_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Notes the first paint of the log view that has a text to show.
class TFirstLines : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto* view = watched->parent() ? qobject_cast<TLogView*>(watched->parent()) : nullptr;
            if (view && watched == view->viewport() && !view->Text().IsEmpty()) {
                m_seen = true;
                // Once this paint is done.
                QTimer::singleShot(0, view, [this, view] { OnShown(view); });
            }
        }
        return false;
    }

    std::function<void(TLogView*)> OnShown;

private:
    bool m_seen = false;
};

// A figure of /proc/self/status in kilobytes, such as "VmRSS" or "VmHWM"; 0 where there is none.
long StatusKilobytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":"))
            return std::stol(line.substr(name.size() + 1));
    return 0;
}

// From here on VmHWM is the peak of what is resident from now on.
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void ShowPageOf(QWidget* control) {
    for (QWidget* child = control; child && child->parentWidget(); child = child->parentWidget()) {
        auto* stack = qobject_cast<QStackedWidget*>(child->parentWidget());
        if (auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr)
            tabs->setCurrentWidget(child);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !std::getenv("BRIMVALE_HOME")) {
        std::fprintf(stderr, "bench_log_window WORD, with BRIMVALE_HOME set\n");
        return 2;
    }
    TBenchWindowProgram program(argc, argv);
    QApplication& application = program.Application();
    TfrmMain window(TBenchWindowProgram::WindowOptions());
    window.show();
    auto* list = window.findChild<QTableWidget*>(QStringLiteral("lvwLog"));
    if (!list || list->rowCount() != 1) {
        std::fprintf(stderr, "bench_log_window: the Log page must list exactly one run\n");
        return 2;
    }
    ShowPageOf(list);
    QCoreApplication::processEvents();

    QElapsedTimer clock;
    double openSeconds = 0;
    double searchSeconds = 0;
    double servedSeconds = 0;
    int hits = 0;
    long grownKilobytes = 0;
    TFirstLines firstLines;
    firstLines.OnShown = [&](TLogView* view) {
        openSeconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        QWidget* form = view->window();
        form->findChild<QLineEdit*>(QStringLiteral("txtSearch"))->setText(QString::fromLocal8Bit(argv[1]));
        auto* results = form->findChild<QListView*>(QStringLiteral("lstSearchResults"));
        ResetPeakMemory();
        const long residentBefore = StatusKilobytes("VmRSS");
        // A timer of 1 ms notes every turn of the event loop; the listed results must also be laid out and
        // painted, which the list does in the turns after they arrive.
        QEventLoop loop;
        QTimer turns;
        turns.setInterval(1);
        qint64 lastTurn = 0;
        qint64 listedAt = -1;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            servedSeconds = std::max(servedSeconds, static_cast<double>(now - lastTurn) / 1e9);
            lastTurn = now;
            if (listedAt < 0 && results->model()->rowCount() > 0) {
                listedAt = now;
                searchSeconds = static_cast<double>(now) / 1e9;
            }
            // A word that is nowhere would list nothing; a minute is long past any target.
            if ((listedAt >= 0 && now - listedAt > 200'000'000) || now > 60'000'000'000)
                loop.quit();
        });
        turns.start();
        clock.restart();
        form->findChild<QPushButton*>(QStringLiteral("cmdSearch"))->click();
        loop.exec();
        hits = results->model()->rowCount();
        grownKilobytes = StatusKilobytes("VmHWM") - residentBefore;
        form->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
    };
    application.installEventFilter(&firstLines);

    const QPoint row = list->visualItemRect(list->item(0, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row);
    clock.start();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row);
    application.removeEventFilter(&firstLines);
    std::printf("open %.3f search %.3f served %.3f hits %d grown %ld\n", openSeconds, searchSeconds,
                servedSeconds, hits, grownKilobytes);
    return openSeconds > 0 ? 0 : 1;
}
