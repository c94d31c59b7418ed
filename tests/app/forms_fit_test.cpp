// Pages and dialogs fit their text at the window's default size: whole profile names in the run list and
// the room a wider window gives, every editor tab in sight, whole archive names, and the exit prompt's
// right margin.
#include "app/app_texts.h"
#include "app/dialogs/email_form.h"
#include "app/dialogs/prompt_form.h"
#include "app/dialogs/wizard_form.h"
#include "app/main_window/main_window.h"
#include "engine/backup_profile.h"
#include "platform/directory.h"
#include "tests/app/app_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using testing_support::Find;
using testing_support::MainWindowTest;
using testing_support::ShowActive;
using testing_support::ShowPageOf;
using testing_support::WriteFile;

namespace {

// The fixture is empty; the tests use MainWindowTest's Home(), Temp() and Window() as they are.
class FormsFitTest : public MainWindowTest {};

TEST_F(FormsFitTest, TheLogListShowsWholeProfileNamesAndGivesThemTheRoomOfAWiderWindow) {
    const QString name = QStringLiteral("Documents and photos of the family");
    // A summary line in the home folder's Logs gives the run list one row that carries this long
    // profile name.
    WriteFile(Home() + "Logs/Family.log",
              "SUMMARY:v2: " + name.toStdString() + "| 46365.25| 46365.25| 1| 1| 0| 1| 0| 1| 0| 0");
    auto window = Window(false);
    ShowActive(window.get());
    auto* list = Find<QTableWidget>(window.get(), "lvwLog");
    ShowPageOf(list);
    QCoreApplication::processEvents();
    // The column of lvwLog that shows the profile name.
    constexpr int Profile = 1;
    EXPECT_GE(list->columnWidth(Profile), list->fontMetrics().horizontalAdvance(name));

    // The window is widened by 800 pixels.
    window->resize(window->width() + 800, window->height());
    QCoreApplication::processEvents();
    // When the header length equals the viewport width, the columns fill the view exactly, with no
    // gap and no horizontal scrolling.
    EXPECT_EQ(list->horizontalHeader()->length(), list->viewport()->width()) << "Profile takes the room";
    // More than 300 of the 800 extra pixels must have gone to the Profile column.
    EXPECT_GT(list->columnWidth(Profile), list->fontMetrics().horizontalAdvance(name) + 300);
}

// A saved profile is needed so that the backup editor opens with its tabs.
TEST_F(FormsFitTest, EveryEditorTabIsInSightAtTheDefaultSize) {
    TBackupProfile profile;
    profile.Name = "Daily";
    (void)platform::ForceDirectories(Home() + "Profiles/");
    ASSERT_TRUE(profile.SaveToFile(Home() + "Profiles/Daily.bvf"));
    auto window = Window(false);
    ShowActive(window.get());
    auto* tabs = Find<QTabWidget>(window.get(), "pagBackup");
    ShowPageOf(tabs);
    QCoreApplication::processEvents();
    const QTabBar* bar = tabs->tabBar();
    ASSERT_EQ(bar->count(), 6);
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        // A tab rectangle lying wholly inside the bar means no tab is clipped or left behind
        // scroll buttons.
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)));
        EXPECT_EQ(bar->tabToolTip(i), bar->tabText(i)) << "the whole title in the tip";
    }
}

// With compression on and generations kept, the restore page lists the destination's zip archives
// for this profile.
TEST_F(FormsFitTest, TheArchiveListShowsWholeArchiveNames) {
    TBackupProfile profile;
    profile.Name = "Zip Archive";
    profile.Sources = {Temp("src/") + "*"};
    profile.DriveDestination.Active = true;
    profile.DriveDestination.Path = Temp("dst/");
    profile.BackupAttributes.Compress = true;
    profile.BackupAttributes.Generations = 3;
    (void)platform::ForceDirectories(Home() + "Profiles/");
    ASSERT_TRUE(profile.SaveToFile(Home() + "Profiles/Zip Archive.bvf"));
    // Two empty files whose names follow the pattern of profile name, "_", then a stamp.
    for (const char* stamp : {"20261211_051312", "20261211_051354"})
        WriteFile(Temp("dst/") + "Zip Archive_" + stamp + ".zip", "");
    auto window = Window(false);
    ShowActive(window.get());
    auto* archives = Find<QComboBox>(window.get(), "cboRestoreArchive");
    ShowPageOf(archives);
    // The page fills the list as it is shown, and the layout then gives the list the width it asks for.
    static_cast<void>(QTest::qWaitFor(
        [&] { return archives->count() == 2 && archives->width() >= archives->sizeHint().width(); }, 5000));
    // qWaitFor's timeout result is dropped above; this assertion reports the timeout instead.
    ASSERT_EQ(archives->count(), 2);
    QStyleOptionComboBox option;
    option.initFrom(archives);
    // The edit field is the part of the combo box that shows the text, without the drop-down
    // arrow.
    const QRect field = archives->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, archives);
    for (int i = 0; i < archives->count(); ++i)
        EXPECT_GE(field.width(), archives->fontMetrics().horizontalAdvance(archives->itemText(i)))
            << archives->itemText(i).toStdString();
}

// The third button is hidden to give the layout of a two-button exit prompt.
TEST_F(FormsFitTest, TheExitPromptsTextKeepsItsMarginOnTheRight) {
    TfrmPrompt prompt(nullptr);
    prompt.cmdThree()->setVisible(false);
    prompt.lblText()->setText(QString::fromUtf8(texts::ExitPrompt));
    prompt.chkConfirm()->setText(QString::fromUtf8(texts::ExitPromptConfirm));
    ShowActive(&prompt);
    const QRect text = prompt.lblText()->geometry();
    const int left = prompt.imgSplash()->geometry().left();
    // The free space right of the text must be at least the splash image's distance from the left
    // edge. For example, an image at x = 10 needs 10 or more pixels free on the right.
    EXPECT_GE(prompt.width() - 1 - text.right(), left);
}

// Every band that heads a page, a wizard step or a dialog is drawn in the one grey, with white text.
TEST_F(FormsFitTest, EveryHeadingBandIsTheSameGreyWithWhiteText) {
    auto window = Window(false);
    TfrmBVWizard wizard(nullptr, {});
    TfrmEmail email(nullptr);
    const struct {
        const QWidget* form;
        QStringList bands;
    } forms[] = {
        {window.get(),
         {"lblStatusHeading", "lblRestoreStep1", "lblRestoreStep2", "lblRestoreStep3", "lblSettings",
          "lblWhatBand", "lblWhereBand", "lblCompressionBand", "lblWhenBand", "lblFilterBand",
          "lblAdvancedBand"}},
        {&wizard, {"lblHeading1", "lblHeading2", "lblHeading3", "lblHeading4", "lblHeading5"}},
        {&email, {"lblBanner"}},
    };
    for (const auto& form : forms) {
        for (const QString& name : form.bands) {
            SCOPED_TRACE(name.toStdString());
            auto* band = Find<QLabel>(form.form, name);
            ASSERT_TRUE(band);
            // The forms are never shown, so each band is sized to its hint first; otherwise grab
            // could return an empty image.
            band->resize(band->sizeHint());
            // The top-left pixel is the band's background and must be grey 0x808080.
            EXPECT_EQ(band->grab().toImage().pixelColor(0, 0), QColor(0x80, 0x80, 0x80));
            EXPECT_EQ(band->palette().color(QPalette::WindowText), QColor(Qt::white));
        }
    }
}

} // namespace
