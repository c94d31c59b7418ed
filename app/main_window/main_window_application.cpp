// The Application page and the settings file behind it: reading and writing the settings, Apply with
// the start-with-login entry, the password pairs, the address check and the temporary folder.
#include "app/main_window/main_window_application.h"

#include "app/app_texts.h"
#include "app/ini_file.h"
#include "app/startup/autostart.h"
#include "engine/helpers.h"
#include "platform/file_io.h"
#include "platform/home.h"
#include "ui_page_application.h"
#include "ui_page_log.h"
#include "widgets/dialogs.h"
#include "widgets/focus_leave.h"
#include "widgets/form_sizing.h"
#include "widgets/text_conversion.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

namespace {

// The name of the start-with-login entry; fixed, whatever the version.
constexpr const char* RunValueName = "Brimvale 2.0";

// Settings texts keep bytes that are no UTF-8 (values of older versions) through the controls, so that a
// value the user leaves alone is written back as it was.
QString SettingText(const std::string& value) {
    return IniTextToQString(value);
}
std::string SettingBytes(const QString& text) {
    return QStringToIniText(text);
}

// The stored window sizes shrink to what the screen can show.
void FitStoredSizesToScreen(TAppSettings& settings, const QWidget& window) {
    // With no primary screen there is nothing to fit to, and the stored sizes stay as read.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window larger than the screen cannot be used, and one of millions of pixels cannot even be
    // painted. A screen below a lower limit still gets the limit.
    const QSize room = screen->availableGeometry().size();
    // Each size becomes the smaller of itself and the room, after the room is raised to Lowest.
    // For example, a stored width of 3000 with 1900 pixels available becomes 1900. With 400
    // available and a lowest of 450 it becomes 450. A stored value already below the room is kept
    // as it is.
    const auto fit = [](std::int32_t& value, int available, std::int32_t lowest) {
        value = std::min(value, std::max(available, lowest));
    };
    // On a small screen the main window still keeps at least its own minimum size as room. A
    // stored size below that minimum is left alone here, and OpenAtStoredSize raises it.
    fit(settings.WindowWidth, room.width(), window.minimumWidth());
    fit(settings.WindowHeight, room.height(), window.minimumHeight());
    // The log window has no minimum size to go by, so it uses fixed lower limits of 450 by 415.
    fit(settings.LogWindowWidth, room.width(), 450);
    fit(settings.LogWindowHeight, room.height(), 415);
}

// The controls show the settings; the Log page's grid box is one of them.
void LoadApplicationPage(Ui::PageApplication& ui, QCheckBox& logGrid, const TAppSettings& s) {
    ui.spnAppLogSize->setValue(s.MaxLogSize);
    ui.chkAppLogDetail->setChecked(s.LogDetails);
    ui.txtMailFrom->setText(SettingText(s.MailFrom));
    ui.txtMailReplyTo->setText(SettingText(s.MailReplyTo));
    ui.txtSMTPServer->setText(SettingText(s.SMTPHost));
    ui.txtSMTPUsername->setText(SettingText(s.SMTPUsername));
    ui.txtSMTPPassword->setText(SettingText(s.SMTPPassword));
    // Verify gets the same stored password as its Password edit, so a loaded pair starts equal.
    // The focus-leave check stays quiet until the user edits one of them.
    ui.txtVerifySMTPPassword->setText(SettingText(s.SMTPPassword));
    ui.txtPOPServer->setText(SettingText(s.POP3Host));
    ui.txtPOPUsername->setText(SettingText(s.POP3Username));
    ui.txtPOPPassword->setText(SettingText(s.POP3Password));
    ui.txtVerifyPOPPassword->setText(SettingText(s.POP3Password));
    ui.chkAppPassword->setChecked(s.AppPassRequired);
    ui.chkShowAppWindow->setChecked(s.ShowAppWinOnStart);
    ui.chkPromptBeforeExit->setChecked(s.PromptBeforeExit);
    ui.chkRedIcon->setChecked(s.BlinkingRedIcon);
    ui.txtAppPassword->setText(SettingText(s.AppPassword));
    ui.txtVerifyAppPassword->setText(SettingText(s.AppPassword));
    ui.chkAppTempDir->setChecked(s.UseAppTempDir);
    ui.txtAppTempDir->setText(SettingText(s.AppTempDir));
    logGrid.setChecked(s.LogGrid);
    ui.chkUpdates->setChecked(s.AutoCheckUpdates);
    // The stored interval is the combo's row position. SaveApplicationPage writes it back from
    // currentIndex in the same form.
    ui.cboUpdates->setCurrentIndex(s.AutoCheckUpdateInterval);
    ui.chkUpgrades->setChecked(s.AutoCheckUpgrades);
    ui.cboUpgrades->setCurrentIndex(s.AutoCheckUpgradeInterval);
}

// This is the counterpart of LoadApplicationPage. Each control it fills is read back into S except
// the Verify edits, which are only compared and never stored. Window sizes are not touched here;
// AppSettings adds them.
void SaveApplicationPage(const Ui::PageApplication& ui, const QCheckBox& logGrid, TAppSettings& s) {
    s.MailFrom = SettingBytes(ui.txtMailFrom->text());
    s.MailReplyTo = SettingBytes(ui.txtMailReplyTo->text());
    s.SMTPHost = SettingBytes(ui.txtSMTPServer->text());
    s.SMTPUsername = SettingBytes(ui.txtSMTPUsername->text());
    // The password is taken from the first edit of the pair. A Verify edit that still differs is
    // not stored anywhere.
    s.SMTPPassword = SettingBytes(ui.txtSMTPPassword->text());
    s.POP3Host = SettingBytes(ui.txtPOPServer->text());
    s.POP3Username = SettingBytes(ui.txtPOPUsername->text());
    s.POP3Password = SettingBytes(ui.txtPOPPassword->text());
    s.AppPassRequired = ui.chkAppPassword->isChecked();
    s.ShowAppWinOnStart = ui.chkShowAppWindow->isChecked();
    s.PromptBeforeExit = ui.chkPromptBeforeExit->isChecked();
    s.BlinkingRedIcon = ui.chkRedIcon->isChecked();
    s.AppPassword = SettingBytes(ui.txtAppPassword->text());
    s.UseAppTempDir = ui.chkAppTempDir->isChecked();
    s.AppTempDir = SettingBytes(ui.txtAppTempDir->text());
    s.MaxLogSize = ui.spnAppLogSize->value();
    s.LogDetails = ui.chkAppLogDetail->isChecked();
    s.LogGrid = logGrid.isChecked();
    s.AutoCheckUpdates = ui.chkUpdates->isChecked();
    s.AutoCheckUpdateInterval = ui.cboUpdates->currentIndex();
    s.AutoCheckUpgrades = ui.chkUpgrades->isChecked();
    s.AutoCheckUpgradeInterval = ui.cboUpgrades->currentIndex();
}

void ShowAppMessage(QWidget* window, const QString& text) {
    // Each message of this page goes through here as a plain box with no icon and only an OK
    // button, captioned with the application title.
    dialogs::MessageBox(window, text, Q(AppTitle), dialogs::Icon::None, QMessageBox::Ok);
}

// Writes or deletes the start-with-login entry as the box says; a box whose entry cannot follow goes
// back.
void ApplyRunOnStartup(QWidget* window, QCheckBox* box) {
    // An exception from the autostart calls is shown as a message and leaves the box as it stands,
    // whatever was done before it.
    try {
        if (box->isChecked()) {
            // When the box is checked, the entry is written with this program's quoted path. If
            // the location cannot be opened, the user is told and the box is unchecked, since no
            // entry was written.
            if (autostart::OpenRunKey(true)) {
                autostart::WriteValue(RunValueName, autostart::QuotedPath(platform::ExecutablePath()));
            } else {
                ShowAppMessage(window, texts::RunKeyNotOpened);
                box->setChecked(false);
            }
        } else if (!autostart::OpenRunKey(false)) {
            ShowAppMessage(window, texts::RunKeyNotOpenedForDelete);
        } else if (autostart::ValueExists(RunValueName) && !autostart::DeleteValue(RunValueName)) {
            ShowAppMessage(window, texts::RunValueNotDeleted);
            box->setChecked(true);
        }
    } catch (const std::exception& error) {
        ShowAppMessage(window, "Error: " + Q(error.what()));
    }
}

// Unless the focus went back to Password, a Verify that differs says so and takes the focus again.
void CheckPasswordPair(QWidget* window, QLineEdit* password, QLineEdit* verify, QWidget* newFocus) {
    if (newFocus == password)
        return;
    // Returning to Password is let through so the user can retype the first edit. Any other new
    // focus, including a null one, is checked.
    if (password->text() != verify->text()) {
        ShowAppMessage(window, texts::PasswordsDiffer);
        // The focus goes back to Verify, so leaving it again with unequal texts repeats the
        // message.
        verify->setFocus();
    }
}

} // namespace

void TfrmMain::ConnectApplicationPage() {
    Ui::PageApplication& ui = *m_uiApplication;
    // The page's own state is created here, so SaveAppSettings must not run before
    // ConnectApplicationPage.
    m_applicationPage = std::make_unique<TApplicationPage>();
    ConnectGuarded(ui.cmdAppSettings, &QPushButton::clicked, &TfrmMain::cmdAppSettingsClick);
    ConnectGuarded(ui.pagApplication, &QTabWidget::currentChanged, &TfrmMain::pagApplicationChange);
    ConnectGuarded(ui.lstMailCategory, &QListWidget::itemSelectionChanged, &TfrmMain::lstMailCategoryClick);
    ConnectGuarded(ui.cmdAppTempDir, &QToolButton::clicked, &TfrmMain::cmdAppTempDirClick);
    ConnectGuarded(ui.chkAppTempDir, &QCheckBox::toggled, &TfrmMain::chkAppTempDirClick);
    ConnectGuarded(ui.chkAppLogDetail, &QCheckBox::toggled, &TfrmMain::chkAppTempDirClick);
    ConnectGuarded(ui.chkRedIcon, &QCheckBox::toggled, &TfrmMain::chkAppTempDirClick);
    ConnectGuarded(ui.chkUpdates, &QCheckBox::toggled, &TfrmMain::chkUpdatesClick);
    ConnectGuarded(ui.chkUpgrades, &QCheckBox::toggled, &TfrmMain::chkUpgradesClick);
    // Each Password edit hands the focus to its Verify edit when left. The Verify handlers get the
    // widget taking the focus, so a return to Password passes unchecked.
    m_focusLeave->Watch(ui.txtAppPassword, [this](QWidget*) { txtAppPasswordExit(); });
    m_focusLeave->Watch(ui.txtVerifyAppPassword, [this](QWidget* to) { txtVerifyAppPasswordExit(to); });
    m_focusLeave->Watch(ui.txtSMTPPassword, [this](QWidget*) { txtSMTPPasswordExit(); });
    m_focusLeave->Watch(ui.txtVerifySMTPPassword, [this](QWidget* to) { txtVerifySMTPPasswordExit(to); });
    m_focusLeave->Watch(ui.txtPOPPassword, [this](QWidget*) { txtPOPPasswordExit(); });
    m_focusLeave->Watch(ui.txtVerifyPOPPassword, [this](QWidget* to) { txtVerifyPOPPasswordExit(to); });
    // The lambda captures the edit itself, so one check serves both address edits and reports on
    // the one that was left.
    for (QLineEdit* address : {ui.txtMailFrom, ui.txtMailReplyTo})
        m_focusLeave->Watch(address, [this, address](QWidget*) { VarifyEmailAddress(address); });
}

void TfrmMain::LoadAppSettings() {
    // The file is read and its sizes fitted to the screen before any control or window size uses
    // them.
    m_settings = LoadAppSettingsFile(SettingsFileName());
    FitStoredSizesToScreen(m_settings, *this);
    // The Log page's grid box is stored with these settings, so it is filled and saved together
    // with this page.
    LoadApplicationPage(*m_uiApplication, *m_uiLog->chkShowLogGrid, m_settings);
    // The boxes may already have shown the state read, so the handlers did not run for them.
    chkAppTempDirClick();
    chkShowLogGridClick();
    chkUpdatesClick();
    chkUpgradesClick();
}

void TfrmMain::OpenAtStoredSize(QSize stored) {
    // A missing key reads as its default, which lies below the window's minimum, so the window never
    // writes it: no size is stored, and the window opens at the size that shows its pages' text whole.
    const TAppSettings none;
    const QSize showingText = SizeShowingText(this);
    // A stored height above the default but below the window's minimum is raised to the minimum.
    // One at or below the default is replaced by the height that shows the text. The width follows
    // the same rule.
    const int height = stored.height() > none.WindowHeight ? std::max(stored.height(), minimumHeight())
                                                           : showingText.height();
    const int width =
        stored.width() > none.WindowWidth ? std::max(stored.width(), minimumWidth()) : showingText.width();
    resize(width, height);
}

const TAppSettings& TfrmMain::AppSettings() {
    // The controls and the window's present size are read into m_settings before it is returned,
    // so callers get what is on screen rather than what was loaded. The log window's sizes are
    // left as they are.
    SaveApplicationPage(*m_uiApplication, *m_uiLog->chkShowLogGrid, m_settings);
    m_settings.WindowHeight = height();
    m_settings.WindowWidth = width();
    return m_settings;
}

bool TfrmMain::SaveAppSettings() {
    const platform::Status saved = SaveAppSettingsFile(SettingsFileName(), AppSettings());
    if (saved) {
        // A successful write clears the flag, so the next failure is reported again.
        m_applicationPage->SettingsWriteReported = false;
        return true;
    }
    // Hiding and exit go on regardless; the user hears of it once, not at every hide.
    if (!m_applicationPage->SettingsWriteReported && !m_forcedEnd) {
        m_applicationPage->SettingsWriteReported = true;
        ShowAppMessage(this, texts::SettingsNotSaved + Q(SettingsFileName()) + " (" + Q(saved.Text()) + ").");
    }
    return false;
}

void TfrmMain::pagApplicationChange() {
    // Each change of tab shows the button and names it Apply.
    m_uiApplication->cmdAppSettings->setVisible(true);
    m_uiApplication->cmdAppSettings->setText("Apply");
}

void TfrmMain::cmdAppSettingsClick() {
    // Each override cursor set must be restored once. The settings are written before the
    // start-with-login entry is applied, and a failed write does not stop the entry from being
    // applied.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SaveAppSettings();
    ApplyRunOnStartup(this, m_uiApplication->chkRunOnWindowsStartup);
    QApplication::restoreOverrideCursor();
}

// Sets the box from the entry actually present: no location or an empty value unchecks it. An
// entry whose path differs from this program's quoted path, ignoring letter case, is rewritten to
// that path. Any exception leaves the box unchecked.
void TfrmMain::CheckRunOnStartup() {
    QCheckBox* box = m_uiApplication->chkRunOnWindowsStartup;
    try {
        if (!autostart::OpenRunKey(false)) {
            box->setChecked(false);
            return;
        }
        const std::string value = autostart::ReadValue(RunValueName);
        // An empty value read counts as no entry.
        if (value.empty()) {
            box->setChecked(false);
            return;
        }
        const std::string program = autostart::QuotedPath(platform::ExecutablePath());
        // Paths differing only in letter case count as equal and cause no write; for example
        // "C:\App\x.exe" matches "c:\app\X.EXE".
        if (Q(value).toUpper() != Q(program).toUpper())
            autostart::WriteValue(RunValueName, program);
        box->setChecked(true);
    } catch (...) {
        box->setChecked(false);
    }
}

void TfrmMain::txtAppPasswordExit() {
    // Leaving Password moves straight to Verify, whatever was clicked, so the pair is checked when
    // Verify is left.
    m_uiApplication->txtVerifyAppPassword->setFocus();
}

void TfrmMain::txtVerifyAppPasswordExit(QWidget* newFocus) {
    CheckPasswordPair(this, m_uiApplication->txtAppPassword, m_uiApplication->txtVerifyAppPassword, newFocus);
}

void TfrmMain::txtSMTPPasswordExit() {
    m_uiApplication->txtVerifySMTPPassword->setFocus();
}

void TfrmMain::txtVerifySMTPPasswordExit(QWidget* newFocus) {
    CheckPasswordPair(this, m_uiApplication->txtSMTPPassword, m_uiApplication->txtVerifySMTPPassword,
                      newFocus);
}

void TfrmMain::txtPOPPasswordExit() {
    m_uiApplication->txtVerifyPOPPassword->setFocus();
}

void TfrmMain::txtVerifyPOPPasswordExit(QWidget* newFocus) {
    CheckPasswordPair(this, m_uiApplication->txtPOPPassword, m_uiApplication->txtVerifyPOPPassword, newFocus);
}

void TfrmMain::VarifyEmailAddress(QLineEdit* sender) {
    const QString text = sender->text();
    // An empty address edit is never reported.
    if (text.isEmpty())
        return;
    const qsizetype at = text.indexOf('@');
    const qsizetype dot = at < 0 ? -1 : text.indexOf('.', at + 1);
    // At least one character before the "@" and one between it and the next ".".
    if (at >= 1 && dot >= at + 2)
        return;
    // The message begins with the text entered. The edit is then refocused and fully selected so
    // typing replaces it, and leaving it again repeats the check.
    ShowAppMessage(this, text + texts::InvalidEmailAddress);
    sender->setFocus();
    sender->selectAll();
}

void TfrmMain::lstMailCategoryClick() {
    Ui::PageApplication& ui = *m_uiApplication;
    int row = ui.lstMailCategory->currentRow();
    // With no current row, or with a current row the user deselected, the first category is made
    // current and its panel shown.
    if (row < 0 || !ui.lstMailCategory->currentItem()->isSelected()) {
        row = 0;
        ui.lstMailCategory->setCurrentRow(0);
    }
    // Rows 0, 1 and 2 show the general, SMTP and POP panels in turn; any other row hides all
    // three.
    ui.pnlMailGeneral->setVisible(row == 0);
    ui.pnlMailSMTP->setVisible(row == 1);
    ui.pnlMailPOPAuthenticate->setVisible(row == 2);
}

void TfrmMain::cmdAppTempDirClick() {
    const QString folder = dialogs::ChooseFolder(this, texts::BrowseFolderCaption, texts::BrowseFolderTitle,
                                                 m_uiApplication->txtAppTempDir->text());
    // An empty result from the folder dialog leaves the edit as it was.
    if (!folder.isEmpty())
        m_uiApplication->txtAppTempDir->setText(folder);
}

void TfrmMain::chkAppTempDirClick() {
    // The folder edit and its browse button are usable only while the box is checked. The text is
    // kept while disabled and is still saved by SaveApplicationPage.
    const bool enabled = m_uiApplication->chkAppTempDir->isChecked();
    m_uiApplication->txtAppTempDir->setEnabled(enabled);
    m_uiApplication->cmdAppTempDir->setEnabled(enabled);
}

void TfrmMain::chkUpdatesClick() {
    // The interval choice is kept but greyed out while its box is off, and it is saved either way.
    m_uiApplication->cboUpdates->setEnabled(m_uiApplication->chkUpdates->isChecked());
}

void TfrmMain::chkUpgradesClick() {
    m_uiApplication->cboUpgrades->setEnabled(m_uiApplication->chkUpgrades->isChecked());
}
