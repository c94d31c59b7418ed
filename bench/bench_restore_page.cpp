// The Restore page's benchmark: restores the first entry of the one profile of BRIMVALE_HOME into another
// folder, as a user does it: the page chosen, the entry selected, the other location typed in and
// Restore Now pressed, offscreen.
//   bench_restore_page TARGET
// Prints "restore SECONDS" (from the click on Restore Now to its end, the closing message answered) and
// the message the restore ended with.
#include "app/main_window/main_window.h"
#include "bench/bench_window.h"
#include "widgets/dialogs.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Answers every message box with its first button and keeps its text; no other dialog is expected.
class TMessageAnswers : public dialogs::DialogHandler {
public:
    QMessageBox::StandardButton ShowMessage(QWidget*, const dialogs::Message& message) override {
        Texts.push_back(message.text);
        return QMessageBox::Ok;
    }
    int ExecDialog(QDialog&) override { return 0; }
    QString ChooseFolder(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QStringList ChooseFiles(QWidget*, const QString&, const QString&) override { return {}; }

    std::vector<QString> Texts;
};

template <class TWidget> TWidget* Control(const QWidget& window, const char* name) {
    auto* control = window.findChild<TWidget*>(QString::fromLatin1(name));
    if (!control) {
        std::fprintf(stderr, "bench_restore_page: the window has no %s\n", name);
        std::exit(2);
    }
    return control;
}

void ClickCentre(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// A check box reacts to its box and its caption only, which begin at its left edge.
void ClickBox(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(std::min(8, box->width() / 2), box->height() / 2));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !std::getenv("BRIMVALE_HOME")) {
        std::fprintf(stderr, "bench_restore_page TARGET, with BRIMVALE_HOME set\n");
        return 2;
    }
    TBenchWindowProgram program(argc, argv);
    TMessageAnswers answers;
    dialogs::SetDialogHandler(&answers);
    int result = 0;
    {
        TfrmMain window(TBenchWindowProgram::WindowOptions());
        window.show();
        Control<QTabWidget>(window, "pagMain")->setCurrentWidget(Control<QWidget>(window, "tabRestore"));
        QCoreApplication::processEvents();
        auto* entries = Control<QListWidget>(window, "lstRestoreFilesDirs");
        if (entries->count() == 0) {
            std::fprintf(stderr, "bench_restore_page: the Restore page offers no entry\n");
            std::exit(2);
        }
        QTest::mouseClick(entries->viewport(), Qt::LeftButton, {},
                          entries->visualItemRect(entries->item(0)).center());
        ClickBox(Control<QCheckBox>(window, "chkRestoreLoc"));
        auto* location = Control<QLineEdit>(window, "txtRestoreLoc");
        if (!location->isEnabled()) {
            std::fprintf(stderr, "bench_restore_page: the other location cannot be typed in\n");
            std::exit(2);
        }
        location->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(location, QString::fromLocal8Bit(argv[1]));

        // The restore runs on the main thread inside the click: it has ended when the click returns.
        QElapsedTimer clock;
        clock.start();
        ClickCentre(Control<QPushButton>(window, "cmdRestoreNow"));
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        const QString message = answers.Texts.empty() ? QString() : answers.Texts.back();
        std::printf("restore %.3f\n%s\n", seconds, qPrintable(dialogs::ScreenText(message)));
        const bool whole = message == QStringLiteral("Restore completed successfully.") ||
                           message == QStringLiteral("Restore completed without errors.");
        result = whole ? 0 : 1;
    }
    dialogs::SetDialogHandler(nullptr);
    return result;
}
