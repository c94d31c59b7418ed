// The settings file: defaults, hand-edited and malformed values, unknown keys, enciphered passwords,
// the date of the last update check, and a file that cannot be written.
#include "app/main_window/main_window.h"
#include "engine/helpers.h"
#include "engine/qm_crypt.h"
#include "platform/format_settings.h"
#include "tests/app/app_fixture.h"
#include "tests/support/seams.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

#include <sys/stat.h>

using testing_support::Click;
using testing_support::Find;
using testing_support::MainWindowTest;
using testing_support::ReadFile;
using testing_support::TypeInto;
using testing_support::WriteFile;

namespace {

using SettingsTest = MainWindowTest;

// Returns false both for an unchecked box and for one the window lacks, so a renamed control fails
// any test that expects it checked.
bool Checked(const QObject* window, const char* name) {
    auto* box = Find<QCheckBox>(window, name);
    return box && box->isChecked();
}
// A missing edit reads as "<missing>" rather than as empty, so a test expecting "" cannot pass on
// a control that is not there.
QString Text(const QObject* window, const char* name) {
    auto* edit = Find<QLineEdit>(window, name);
    return edit ? edit->text() : QString("<missing>");
}
// The untyped Find accepts any kind of control; a missing one counts as disabled.
bool Enabled(const QObject* window, const char* name) {
    auto* control = Find(window, name);
    return control && control->isEnabled();
}

// 31 December 2025.
constexpr double Dec31 = 46022;

} // namespace

TEST_F(SettingsTest, NoFileGivesTheDefaults) {
    const testing_support::ScopedSeams seams;
    // The clock is held at noon of 31 December 2025 so that the start-up check stamps
    // LastUpdateCheck with exactly Dec31 + 0.5.
    const testing_support::ScopedClock clock(Dec31 + 0.5);
    auto window = Window();
    // The window's own size: its minimum, or what its pages need to show their text when that is more.
    const QSize opened = window->size();
    EXPECT_GE(opened.width(), 485);
    EXPECT_GE(opened.height(), 460);
    EXPECT_TRUE(Checked(window.get(), "chkPromptBeforeExit"));
    EXPECT_TRUE(Checked(window.get(), "chkRedIcon"));
    EXPECT_TRUE(Checked(window.get(), "chkUpdates"));
    EXPECT_TRUE(Checked(window.get(), "chkUpgrades"));
    EXPECT_EQ(Find<QComboBox>(window.get(), "cboUpdates")->currentText(), "at startup");
    EXPECT_EQ(Find<QComboBox>(window.get(), "cboUpgrades")->currentText(), "at startup");
    EXPECT_EQ(Find<QSpinBox>(window.get(), "spnAppLogSize")->value(), 1000);
    EXPECT_FALSE(Checked(window.get(), "chkAppPassword"));
    EXPECT_EQ(Text(window.get(), "txtAppPassword"), "");
    EXPECT_FALSE(Checked(window.get(), "chkShowAppWindow"));
    EXPECT_FALSE(Checked(window.get(), "chkAppTempDir"));
    EXPECT_FALSE(Enabled(window.get(), "txtAppTempDir"));
    // ShowAppWinOnStart defaults to 0, so the window stays hidden after it is built.
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->AppSettings().ValidateDestinationMedia);
    EXPECT_EQ(window->AppSettings().LogWindowHeight, 415);
    EXPECT_EQ(window->AppSettings().LogWindowWidth, 450);
    // The checks "at startup" ran (and found nothing at the refusing feed address).
    EXPECT_EQ(window->AppSettings().LastUpdateCheck, Dec31 + 0.5);
    // The folders beside the program exist.
    EXPECT_EQ(ProfilesDir, Home() + "Profiles/");
    EXPECT_EQ(LogsDir, Home() + "Logs/");
    // One stat buffer serves all the calls below; only the return codes and, at the end, the mode
    // bits are checked.
    struct stat st {};
    EXPECT_EQ(::stat(ProfilesDir.c_str(), &st), 0);
    EXPECT_EQ(::stat(LogsDir.c_str(), &st), 0);

    // The file holds every key but the destination check, in the write order; the last update check
    // as a date.
    window->close();
    // No message box on close means the save succeeded.
    EXPECT_TRUE(m_dialogs.messages.empty());
    // The window size is taken from the opened window rather than fixed, since the pages may need
    // more than the minimum; LastUpdateCheck held noon, yet only its date is written, as
    // 12/31/2025.
    EXPECT_EQ(ReadFile(SettingsFile()),
              "[Application]\nMailFrom=\nMailReplyTo=\nSMTPHost=\nSMTPUsername=\nSMTPPassword=\nPOP3Host=\n"
              "POP3Username=\nPOP3Password=\nAppPassRequired=0\nShowAppWinOnStart=0\nPromptBeforeExit=1\n"
              "BlinkingRedIcon=1\nAppPassword=\nUseAppTempDir=0\nAppTempDir=\nMaxLogSize=1000\nLogDetails=0\n"
              "LogGrid=0\nWindowHeight=" +
                  std::to_string(opened.height()) + "\nWindowWidth=" + std::to_string(opened.width()) +
                  "\nLogWindowHeight=415\nLogWindowWidth=450\n\n"
                  "[Updates]\nAutoCheckUpdates=1\nAutoCheckUpdateInterval=0\nAutoCheckUpgrades=1\n"
                  "AutoCheckUpgradeInterval=0\nLastUpdateCheck=12/31/2025\n");
    ASSERT_EQ(::stat(SettingsFile().c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permissions, which must be read
    // and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsTest, HandEditedValuesAreClampedAndUnknownKeysKept) {
    // The section and the first key are lower-case in the file yet are still applied, so names are
    // matched without regard to case.
    WriteFile(SettingsFile(), "; edited by hand\n[application]\nwindowheight=455\nWindowWidth=600\n"
                              "LogWindowWidth=100\nLogWindowHeight=500\nMaxLogSize=50000\nLogDetails=7\n"
                              "ValidateDestinationMedia=0\nUseAppTempDir=1\nAppTempDir=/var/tmp/bv\n"
                              "LogGrid=1\nPromptBeforeExit=yes\nMyOwnKey=stays\n\n"
                              "[Updates]\nAutoCheckUpdates=0\nAutoCheckUpdateInterval=3\n"
                              "AutoCheckUpgradeInterval=9\n\n[Mine]\nA=1\n");
    auto window = Window();
    EXPECT_EQ(window->height(), 460); // 455 applied, lifted to the window's minimum
    EXPECT_EQ(window->width(), 600);
    // 100 is below the log window's minimum width and is raised to 450; the height of 500 below is
    // above its minimum of 415 and is kept.
    EXPECT_EQ(window->AppSettings().LogWindowWidth, 450);
    EXPECT_EQ(window->AppSettings().LogWindowHeight, 500);
    // 50000 exceeds the largest log size allowed and is cut to 10000.
    EXPECT_EQ(Find<QSpinBox>(window.get(), "spnAppLogSize")->value(), 10000);
    // Any non-zero LogDetails, here 7, counts as on.
    EXPECT_TRUE(Checked(window.get(), "chkAppLogDetail"));
    EXPECT_FALSE(window->AppSettings().ValidateDestinationMedia);
    EXPECT_TRUE(Checked(window.get(), "chkAppTempDir"));
    EXPECT_TRUE(Enabled(window.get(), "txtAppTempDir"));
    EXPECT_TRUE(Enabled(window.get(), "cmdAppTempDir"));
    EXPECT_EQ(Text(window.get(), "txtAppTempDir"), "/var/tmp/bv");
    EXPECT_TRUE(Find<QTableWidget>(window.get(), "lvwLog")->showGrid());
    EXPECT_TRUE(Checked(window.get(), "chkPromptBeforeExit")); // not a number: the default
    EXPECT_FALSE(Checked(window.get(), "chkUpdates"));
    EXPECT_FALSE(Enabled(window.get(), "cboUpdates"));
    // Turning the checks off disables the combo but still selects the stored interval, 3, shown as
    // "every 15 days".
    EXPECT_EQ(Find<QComboBox>(window.get(), "cboUpdates")->currentText(), "every 15 days");
    EXPECT_TRUE(Enabled(window.get(), "cboUpgrades"));
    // Interval 9 matches no entry, so nothing is selected; the combo stays enabled because
    // AutoCheckUpgrades is absent and defaults to on.
    EXPECT_EQ(Find<QComboBox>(window.get(), "cboUpgrades")->currentIndex(), -1);

    window->close();
    EXPECT_TRUE(m_dialogs.messages.empty());
    // Values are written back as clamped, not as read.
    EXPECT_EQ(Stored("LogWindowWidth"), "450");
    EXPECT_EQ(Stored("MaxLogSize"), "10000");
    // A file without ValidateDestinationMedia never gains it, but one that has it keeps its value.
    EXPECT_EQ(Stored("ValidateDestinationMedia"), "0");
    EXPECT_EQ(Stored("MyOwnKey"), "stays");
    EXPECT_EQ(Stored("A", "Mine"), "1");
    const std::string text = ReadFile(SettingsFile());
    // rfind at position 0 tests for a prefix: the hand comment and the lower-case names survive,
    // with 460 written in place of 455.
    EXPECT_EQ(text.rfind("; edited by hand\n[application]\nwindowheight=460\n", 0), 0u) << text;
}

TEST_F(SettingsTest, SmallWindowSizesAreIgnored) {
    // The size of a window opened with no settings file, which every case below must match.
    const QSize ownSize = Window()->size();
    // The keys' defaults are what a file without them reads as.
    for (const char* stored : {"WindowHeight=449\nWindowWidth=461\n", "WindowHeight=450\nWindowWidth=462\n",
                               "WindowHeight=high\nWindowWidth=wide\n"}) {
        SCOPED_TRACE(stored);
        WriteFile(SettingsFile(), std::string("[Application]\n") + stored);
        // Window() builds a fresh window each time, so each case reads its own file.
        EXPECT_EQ(Window()->size(), ownSize);
    }
}

TEST_F(SettingsTest, PasswordsAreStoredEnciphered) {
    // The passwords are enciphered with the same key the program uses, so loading must decipher
    // them.
    WriteFile(SettingsFile(),
              "[Application]\nAppPassRequired=1\nAppPassword=" + EncryptString("s3cret", kStoredPasswordKey) +
                  "\nSMTPPassword=" + EncryptString("smtp pass", kStoredPasswordKey) +
                  "\nPOP3Password=" + EncryptString("pop", kStoredPasswordKey) + "\n");
    auto window = Window();
    EXPECT_EQ(Text(window.get(), "txtAppPassword"), "s3cret");
    // On load each verify edit is filled with the same password as its partner.
    EXPECT_EQ(Text(window.get(), "txtVerifyAppPassword"), "s3cret");
    EXPECT_EQ(Text(window.get(), "txtSMTPPassword"), "smtp pass");
    EXPECT_EQ(Text(window.get(), "txtVerifySMTPPassword"), "smtp pass");
    EXPECT_EQ(Text(window.get(), "txtPOPPassword"), "pop");
    EXPECT_EQ(Text(window.get(), "txtVerifyPOPPassword"), "pop");

    // The password edit is what is stored; the verify edit never is.
    TypeInto(window.get(), "txtAppPassword", "changed");
    // The verify edit is left different on purpose; closing still saves without a message.
    TypeInto(window.get(), "txtVerifyAppPassword", "different");
    window->close();
    const std::string stored = Stored("AppPassword");
    // Enciphering "changed" again gives the stored text byte for byte, so the same input always
    // yields the same cipher text.
    EXPECT_EQ(stored, EncryptString("changed", kStoredPasswordKey));
    EXPECT_EQ(DecryptString(stored, kStoredPasswordKey), "changed");
    // Neither the plain password nor the unmatched verify text appears anywhere in the file.
    EXPECT_EQ(ReadFile(SettingsFile()).find("changed"), std::string::npos);
    EXPECT_EQ(ReadFile(SettingsFile()).find("different"), std::string::npos);
}

TEST_F(SettingsTest, LastUpdateCheckKeepsItsDateWhateverTheLocale) {
    const testing_support::ScopedClock clock(Dec31 + 0.5);
    platform::TFormatSettings german = platform::UsFormatSettings();
    german.ShortDateFormat = "dd/mm/yy";
    german.DateSeparator = ".";
    // The locale's slash stands for its date separator, so 30 December 2025 reads as 30.12.25, the
    // form an older file could hold.
    const testing_support::ScopedSeams seams(german);
    struct Case {
        const char* stored;
        double expected;
    };
    const Case cases[] = {
        {"12/30/2025", Dec31 - 1}, // the fixed form
        {"30.12.25", Dec31 - 1},   // an older file in the locale's short date
        {"01/02/2026", 0},         // after today: never counted from
        {"garbage", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // No check at start, which would move the date.
        WriteFile(SettingsFile(),
                  std::string("[Updates]\nAutoCheckUpdates=0\nAutoCheckUpgrades=0\nLastUpdateCheck=") +
                      c.stored + "\n");
        auto window = Window();
        EXPECT_EQ(window->AppSettings().LastUpdateCheck, c.expected);
        window->close();
        // Rejected values are not checked on save; accepted ones are rewritten in the fixed
        // month/day/year form, whatever the locale.
        if (c.expected > 0) {
            EXPECT_EQ(Stored("LastUpdateCheck", "Updates"), "12/30/2025");
        }
    }
}

TEST_F(SettingsTest, AnUnwritableFileIsReportedOnceAndBlocksNothing) {
    // A folder where the settings file belongs cannot be replaced, not even by root.
    ASSERT_EQ(::mkdir(SettingsFile().c_str(), 0700), 0);
    auto window = Window();
    window->show();
    // The first change and close try to save into the folder and fail.
    Click(window.get(), "chkPromptBeforeExit");
    Click(window.get(), "cmdClose");
    // cmdClose only hides the window; the program is still running.
    EXPECT_FALSE(window->isVisible());
    window->show();
    // A second failing save on close adds no second message.
    Click(window.get(), "cmdClose");
    ASSERT_EQ(m_dialogs.messages.size(), 1u);
    EXPECT_TRUE(m_dialogs.messages[0].text.startsWith(
        QString::fromStdString("Unable to save the settings file " + SettingsFile() + " (")));
    // The caption is the window's title.
    EXPECT_EQ(m_dialogs.messages[0].caption, "Brimvale 2.0");

    // Ending from the tray is not held up by the failed saves: the program ends once and no
    // further message appears.
    Click(window.get(), "mnuTrayClose");
    EXPECT_EQ(m_ended, 1);
    EXPECT_EQ(m_dialogs.messages.size(), 1u);
}

// Values an older version wrote in an 8-bit code page are no UTF-8; saved unchanged, they stay as they were.
TEST_F(SettingsTest, ValuesThatAreNoUtf8AreWrittenBackByteForByte) {
    // A password enciphered from bytes that are not valid UTF-8, as an older version could have
    // stored.
    const std::string legacyPassword = EncryptString("p\xE4ss", kStoredPasswordKey);
    // Invalid UTF-8 in MailFrom and AppTempDir sits beside a valid UTF-8 SMTPHost, so both paths
    // are covered.
    WriteFile(SettingsFile(),
              "[Application]\nMailFrom=M\xFCller <m\xFC@x.de>\nSMTPPassword=" + legacyPassword +
                  "\nAppTempDir=/tmp/\xC3\nSMTPHost=h\xC3\xA9\xF0\x9F\x98\x80\n");
    auto window = Window();
    // The valid value is decoded as UTF-8 for display.
    EXPECT_EQ(Text(window.get(), "txtSMTPServer"), QString::fromUtf8("h\xC3\xA9\xF0\x9F\x98\x80"));
    window->close();
    // Values the user did not touch are written back with their original bytes.
    EXPECT_EQ(Stored("MailFrom"), "M\xFCller <m\xFC@x.de>");
    EXPECT_EQ(Stored("SMTPPassword"), legacyPassword);
    EXPECT_EQ(Stored("AppTempDir"), "/tmp/\xC3");
    EXPECT_EQ(Stored("SMTPHost"), "h\xC3\xA9\xF0\x9F\x98\x80");
    // A value the user changes is written as typed.
    auto again = Window();
    TypeInto(again.get(), "txtMailFrom", "new@x.de");
    again->close();
    // The edited field is written as typed, while the untouched legacy password keeps its old
    // bytes.
    EXPECT_EQ(Stored("MailFrom"), "new@x.de");
    EXPECT_EQ(Stored("SMTPPassword"), legacyPassword);
}
