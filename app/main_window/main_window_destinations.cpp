// The editor page "3. Destinations": where a run puts its backup and who is told about it.
#include "app/main_window/main_window.h"

#include "app/app_texts.h"
#include "app/dialogs/email_form.h"
#include "ui_page_destinations.h"
#include "widgets/caption_clicks.h"
#include "widgets/dialogs.h"
#include "widgets/focus_leave.h"
#include "widgets/text_conversion.h"

#include <QRegularExpression>
#include <QSignalBlocker>

#include <initializer_list>
#include <utility>

namespace {

// The two address lists the page edits, with what their dialog says and where their text shows.
struct TAddressLists {
    // This is the object name of the button that opens the list; EmailAddressesClick matches the
    // sender's name against it.
    const char* button;
    const char* caption;
    const char* banner;
    // A member pointer to the part of the profile whose To, CC and BCC the dialog edits.
    TEmailDestination TBackupProfile::*part;
    // A member pointer to the page's edit that shows the part's addresses as text after the dialog
    // closes with OK.
    QLineEdit* Ui::PageDestinations::*shown;
};

// There is one entry for each button connected in ConnectDestinationsPage. A button named in no
// entry opens nothing.
const TAddressLists AddressLists[] = {
    {"cmdEmailDest", texts::EmailDestinationCaption, texts::EmailDestinationBanner,
     &TBackupProfile::EmailDestination, &Ui::PageDestinations::txtEmailDest},
    {"cmdEmailNotification", texts::EmailNotificationCaption, texts::EmailNotificationBanner,
     &TBackupProfile::EmailNotification, &Ui::PageDestinations::txtEmailNotification},
};

// Characters that many file systems refuse in a name (a backup disk may be formatted for another
// system); "/" is this system's separator and belongs in a path.
bool HasRefusedPathCharacter(const QString& path) {
    // The expression is built once and reused. A path with any of these characters is reported
    // when the edit is left, but it is still stored.
    static const QRegularExpression refused(QStringLiteral("[*?\"<>|]"));
    return path.contains(refused);
}

// The notification's address list, its button and its options follow its check box.
void EnableNotificationControls(Ui::PageDestinations& page, bool enabled) {
    // Only these controls follow the box; the notification box itself stays usable.
    for (QWidget* control : std::initializer_list<QWidget*>{
             page.txtEmailNotification, page.cmdEmailNotification, page.chkNotifyOnError,
             page.chkNotifyLogErrors, page.chkNotifyLogWarnings, page.chkNotifyLogSuccesses})
        control->setEnabled(enabled);
}

} // namespace

void TfrmMain::ConnectDestinationsPage() {
    Ui::PageDestinations& page = *m_uiDestinations;
    ConnectGuarded(page.chkDriveDest, &QCheckBox::toggled, &TfrmMain::chkDriveDestClick);
    ConnectGuarded(page.txtDriveDest, &QLineEdit::textChanged, &TfrmMain::txtDriveDestChange);
    // Leaving the path edit checks its characters and ends the path with a slash.
    m_focusLeave->Watch(page.txtDriveDest, [this](QWidget*) { txtDriveDestExit(); });
    ConnectGuarded(page.cmdDriveDest, &QToolButton::clicked, &TfrmMain::cmdDriveDestClick);
    ConnectGuarded(page.chkEmailDest, &QCheckBox::toggled, &TfrmMain::chkEmailDestClick);
    for (QToolButton* button : {page.cmdEmailDest, page.cmdEmailNotification})
        ConnectGuarded(button, &QToolButton::clicked, [this, button] { EmailAddressesClick(button); });
    new CaptionClicks(page.lblEmailNotification, page.chkEmailNotification);
    ConnectGuarded(page.chkEmailNotification, &QCheckBox::toggled, &TfrmMain::chkEmailNotificationClick);
    ConnectGuarded(page.chkNotifyOnError, &QCheckBox::toggled, &TfrmMain::chkNotifyOnErrorClick);
    // Each box stands for one bit of EmailNotifyLogFlags, and toggling it sets or clears only that
    // bit.
    const std::pair<QCheckBox*, std::uint8_t> logBoxes[] = {{page.chkNotifyLogErrors, nlErrors},
                                                            {page.chkNotifyLogWarnings, nlWarnings},
                                                            {page.chkNotifyLogSuccesses, nlSuccesses}};
    for (const auto& [box, bit] : logBoxes)
        ConnectGuarded(box, &QCheckBox::toggled,
                       [this, box, bit] { chkNotifyLogClick(bit, box->isChecked()); });
}

void TfrmMain::ShowDestinations(const TBackupProfile& profile) {
    Ui::PageDestinations& page = *m_uiDestinations;
    // Filled with signals blocked, so that showing a profile never writes to it.
    const QSignalBlocker blockDrive(page.chkDriveDest);
    const QSignalBlocker blockPath(page.txtDriveDest);
    const QSignalBlocker blockEmail(page.chkEmailDest);
    const QSignalBlocker blockFTP(page.chkFTPDest);
    const QSignalBlocker blockNotification(page.chkEmailNotification);
    const QSignalBlocker blockOnError(page.chkNotifyOnError);
    const QSignalBlocker blockLogErrors(page.chkNotifyLogErrors);
    const QSignalBlocker blockLogWarnings(page.chkNotifyLogWarnings);
    const QSignalBlocker blockLogSuccesses(page.chkNotifyLogSuccesses);
    page.txtDriveDest->setText(Q(profile.DriveDestination.Path));
    // The tooltip is set here too, because the blocked textChanged signal does not run
    // txtDriveDestChange.
    page.txtDriveDest->setToolTip(page.txtDriveDest->text());
    page.txtEmailDest->setText(Q(EmailAddressText(profile.EmailDestination)));
    page.chkDriveDest->setChecked(profile.DriveDestination.Active);
    page.chkEmailDest->setChecked(profile.EmailDestination.Active);
    page.chkFTPDest->setChecked(profile.FTPDestination.Active);
    page.chkEmailNotification->setChecked(profile.EmailNotification.Active);
    // The enabled state is set directly, since the blocked toggled signal does not run
    // chkEmailNotificationClick.
    EnableNotificationControls(page, profile.EmailNotification.Active);
    page.chkNotifyOnError->setChecked(profile.EmailNotifyErrorsOnly);
    // Each box shows whether its bit is set. For example, flags with nlErrors and nlSuccesses set
    // check the first and third box and leave the warnings box clear.
    page.chkNotifyLogErrors->setChecked((profile.EmailNotifyLogFlags & nlErrors) != 0);
    page.chkNotifyLogWarnings->setChecked((profile.EmailNotifyLogFlags & nlWarnings) != 0);
    page.chkNotifyLogSuccesses->setChecked((profile.EmailNotifyLogFlags & nlSuccesses) != 0);
    page.txtEmailNotification->setText(Q(EmailAddressText(profile.EmailNotification)));
}

void TfrmMain::chkDriveDestClick() {
    TBackupProfile* p = SelectedProfile();
    // With no profile selected, the box still changes but nothing is stored.
    if (!p)
        return;
    p->DriveDestination.Active = m_uiDestinations->chkDriveDest->isChecked();
    MarkModified(*p);
}

void TfrmMain::txtDriveDestChange() {
    QLineEdit* edit = m_uiDestinations->txtDriveDest;
    // The whole path shows when the mouse rests on a path too long for the edit.
    edit->setToolTip(edit->text());
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    // Each change of the text, typed or set by code, is stored in the profile and marks it
    // modified.
    p->DriveDestination.Path = S(edit->text());
    MarkModified(*p);
}

void TfrmMain::txtDriveDestExit() {
    QLineEdit* edit = m_uiDestinations->txtDriveDest;
    // Nothing is checked and no slash is added when no profile is selected or the path is empty.
    if (!SelectedProfile() || edit->text().isEmpty())
        return;
    // The path is kept as typed even when refused: the user is told and put back into the edit.
    const bool refused = HasRefusedPathCharacter(edit->text());
    if (refused)
        dialogs::ShowError(this, Q(texts::DrivePathCharacters));
    // Appending the slash changes the text, and through textChanged this stores the new path and
    // marks the profile; for example "backup" becomes "backup/".
    if (!edit->text().endsWith(QLatin1Char('/')))
        edit->setText(edit->text() + QLatin1Char('/'));
    // The focus is put back after the slash is added, so the selection covers the whole path
    // including it.
    if (refused) {
        edit->setFocus();
        edit->selectAll();
    }
}

void TfrmMain::cmdDriveDestClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    QLineEdit* edit = m_uiDestinations->txtDriveDest;
    const QString folder =
        dialogs::ChooseFolder(this, Q(texts::BrowseFolderCaption), Q(texts::BrowseFolderTitle), edit->text());
    if (folder.isEmpty())
        return;
    edit->setText(folder);
    // Written here too: choosing the folder already shown changes no text.
    p->DriveDestination.Path = S(edit->text());
    MarkModified(*p);
}

void TfrmMain::chkEmailDestClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    p->EmailDestination.Active = m_uiDestinations->chkEmailDest->isChecked();
    MarkModified(*p);
}

void TfrmMain::EmailAddressesClick(QObject* sender) {
    TBackupProfile* p = SelectedProfile();
    if (!p || !sender)
        return;
    for (const TAddressLists& lists : AddressLists) {
        // The sender's object name picks the address list. A name found in no entry leaves the
        // profile untouched.
        if (sender->objectName() != QLatin1String(lists.button))
            continue;
        // This is a reference into the selected profile, so the dialog's results are written
        // straight into it.
        TEmailDestination& part = p->*lists.part;
        TfrmEmail dialog(this);
        dialog.setWindowTitle(Q(lists.caption));
        dialog.lblBanner()->setText(Q(lists.banner));
        dialog.SetAddresses(part.To, part.CC, part.BCC);
        // Any result but OK leaves the addresses, the shown text and the modified mark unchanged.
        if (dialogs::ExecDialog(dialog) != mrOk)
            return;
        part.To = dialog.ToAddresses();
        part.CC = dialog.CCAddresses();
        part.BCC = dialog.BCCAddresses();
        ((*m_uiDestinations).*lists.shown)->setText(Q(EmailAddressText(part)));
        MarkModified(*p);
        return;
    }
}

void TfrmMain::chkEmailNotificationClick() {
    // The controls follow the box even when no profile is selected, but the flag is stored only in
    // a selected profile.
    const bool checked = m_uiDestinations->chkEmailNotification->isChecked();
    EnableNotificationControls(*m_uiDestinations, checked);
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    p->EmailNotification.Active = checked;
    MarkModified(*p);
}

void TfrmMain::chkNotifyOnErrorClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    p->EmailNotifyErrorsOnly = m_uiDestinations->chkNotifyOnError->isChecked();
    MarkModified(*p);
}

// Setting ORs the bit in and clearing ANDs with its complement, so the other bits are kept. The
// cast brings the int result of the bit operators back to one byte.
void TfrmMain::chkNotifyLogClick(std::uint8_t bit, bool checked) {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    if (checked)
        p->EmailNotifyLogFlags = static_cast<std::uint8_t>(p->EmailNotifyLogFlags | bit);
    else
        p->EmailNotifyLogFlags = static_cast<std::uint8_t>(p->EmailNotifyLogFlags & ~bit);
    MarkModified(*p);
}
