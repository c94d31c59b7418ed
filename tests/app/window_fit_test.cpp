// The windows open at a size that shows their text in the running font: on a desktop-sized screen, the
// main window with no stored size shows whole editor tab captions, whole profile names and every column
// of the Log list, and the log window a whole line of 80 characters; a stored size still wins.
#include "app/log_window/log_form.h"
#include "app/log_window/log_view.h"
#include "app/main_window/main_window.h"
#include "engine/backup_profile.h"
#include "platform/directory.h"
#include "tests/app/app_fixture.h"

#include <QFontMetricsF>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

using testing_support::Find;
using testing_support::MainWindowTest;
using testing_support::ShowActive;
using testing_support::ShowPageOf;
using testing_support::WriteFile;

namespace {

// Twenty characters, as a user names a profile.
const QString ProfileName = QStringLiteral("Documents and Photos");

class WindowFitTest : public MainWindowTest {
protected:
    void SetUp() override {
        // The fit is only asked of a screen with room for it; the test's offscreen screen is set up
        // by ctest, and a run without it has nothing to show here.
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        if (room.width() < 1280 || room.height() < 720)
            GTEST_SKIP() << "the offscreen screen is " << room.width() << " by " << room.height();
        TBackupProfile profile;
        profile.Name = ProfileName.toStdString();
        (void)platform::ForceDirectories(Home() + "Profiles/");
        ASSERT_TRUE(profile.SaveToFile(Home() + "Profiles/" + profile.Name + ".bvf"));
        WriteFile(Home() + "Logs/Photos.log", "- 12/9/2026 6:00:02 AM: [/data/b.txt] \r\n"
                                              "-                       Copied.\r\n"
                                              "SUMMARY:v2: " +
                                                  profile.Name +
                                                  "| 46365.25| 46365.25| 1| 1| 0| 1| 0| 1| 0| 0");
    }
};

TEST_F(WindowFitTest, WithNoStoredSizeTheWindowOpensShowingItsText) {
    auto window = Window(false);
    ShowActive(window.get());
    const QSize room = window->screen()->availableGeometry().size();
    EXPECT_LE(window->width(), room.width());
    EXPECT_LE(window->height(), room.height());
    EXPECT_GE(window->width(), 485);
    EXPECT_GE(window->height(), 460);

    auto* tabs = Find<QTabWidget>(window.get(), "pagBackup");
    ShowPageOf(tabs);
    QCoreApplication::processEvents();
    const QTabBar* bar = tabs->tabBar();
    ASSERT_EQ(bar->count(), 6);
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i)));
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)));
    }

    auto* profiles = Find<QTreeWidget>(window.get(), "lstProfiles");
    ASSERT_EQ(profiles->topLevelItemCount(), 1);
    const QTreeWidgetItem* item = profiles->topLevelItem(0);
    ASSERT_EQ(item->text(0), ProfileName);
    // The item's text keeps the style's focus margin and one pixel more on either side.
    const int margin = profiles->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, profiles) + 1;
    const QRect cell = profiles->visualItemRect(item);
    EXPECT_LE(cell.right(), profiles->viewport()->width());
    EXPECT_GE(cell.width() - 2 * margin, profiles->fontMetrics().horizontalAdvance(ProfileName));

    auto* runs = Find<QTableWidget>(window.get(), "lvwLog");
    ShowPageOf(runs);
    QCoreApplication::processEvents();
    ASSERT_EQ(runs->rowCount(), 1);
    EXPECT_LE(runs->horizontalHeader()->length(), runs->viewport()->width());
    EXPECT_FALSE(runs->horizontalScrollBar()->isVisible());
}

TEST_F(WindowFitTest, AStoredSizeStillWins) {
    WriteFile(SettingsFile(), "[Application]\nWindowWidth=600\nWindowHeight=470\n");
    auto window = Window(false);
    EXPECT_EQ(window->size(), QSize(600, 470));
    window->close();
    EXPECT_EQ(Stored("WindowWidth"), "600");
    EXPECT_EQ(Stored("WindowHeight"), "470");
}

TEST_F(WindowFitTest, WithNoStoredSizeTheLogWindowShowsALineOf80Characters) {
    auto window = Window(false);
    ShowActive(window.get());
    auto* runs = Find<QTableWidget>(window.get(), "lvwLog");
    ShowPageOf(runs);
    QSize opened;
    double lineWidth = 0;
    int shownWidth = 0;
    m_dialogs.dialogAnswers.push_back([&](QDialog& dialog) {
        auto& form = dynamic_cast<TfrmLog&>(dialog);
        opened = form.size();
        form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        lineWidth = 80 * QFontMetricsF(form.txtLog()->font()).horizontalAdvance(u' ');
        shownWidth = form.txtLog()->viewport()->width();
        return testing_support::ClickButton("cmdOK")(dialog);
    });
    const QPoint row = runs->visualItemRect(runs->item(0, 1)).center();
    QTest::mouseClick(runs->viewport(), Qt::LeftButton, {}, row);
    QTest::mouseDClick(runs->viewport(), Qt::LeftButton, {}, row);
    ASSERT_TRUE(opened.isValid()) << "the log window opened";
    EXPECT_GE(shownWidth, lineWidth);
    EXPECT_EQ(opened.height(), 415);

    // The width it was closed at is the one stored.
    window->close();
    EXPECT_EQ(Stored("LogWindowWidth"), std::to_string(opened.width()));
}

} // namespace
