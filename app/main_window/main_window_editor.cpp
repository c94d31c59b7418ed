// The profile editor: which profile is selected, showing a profile in the editor pages, the modified
// mark, and the pages "2. Sources", "4. Compression" and "7. Advanced".
#include "app/main_window/main_window.h"

#include "app/app_texts.h"
#include "engine/helpers.h"
#include "ui_page_advanced.h"
#include "ui_page_compression.h"
#include "ui_page_filter.h"
#include "ui_page_profiles.h"
#include "ui_page_schedule.h"
#include "ui_page_sources.h"
#include "widgets/caption_clicks.h"
#include "widgets/dialogs.h"
#include "widgets/focus_leave.h"
#include "widgets/text_conversion.h"

#include <QRegularExpression>
#include <QSignalBlocker>

#include <algorithm>

namespace {

// Sets a box without running its toggled handler, so filling a page never writes to the profile.
void SetChecked(QCheckBox* box, bool checked) {
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

// Unlike the drive path check, this also refuses slash, backslash and colon, because the value is
// a single name and not a path.
bool IsRefusedDestinationName(const QString& name) {
    return name.contains(QRegularExpression(R"([\\/:*?"<>|])"));
}

void EnableRemoveSource(Ui::PageSources& page) {
    // Remove is usable only while at least one source is selected.
    page.cmdRemove->setEnabled(!page.lstSource->selectedItems().isEmpty());
}

// Each Show function fills its page from the profile without changing it.
void ShowSources(Ui::PageSources& page, const TBackupProfile& profile) {
    {
        // The list is rebuilt silently. Its rows match profile.Sources by position, which
        // AddSource and cmdRemoveClick rely on.
        const QSignalBlocker block(page.lstSource);
        page.lstSource->clear();
        for (const std::string& source : profile.Sources)
            page.lstSource->addItem(Q(source));
    }
    // After the rebuild nothing is selected, so Remove starts disabled.
    page.cmdRemove->setEnabled(false);
    const TBackupAttributes& attributes = profile.BackupAttributes;
    SetChecked(page.chkDesktop, attributes.Desktop);
    SetChecked(page.chkMyDocuments, attributes.MyDocuments);
    SetChecked(page.chkFavorites, attributes.Favorites);
}

// Lists Entry as a source of Profile, or selects it when it is one already. True when it was added.
bool AddSource(QListWidget& list, TBackupProfile& profile, const std::string& entry) {
    // Paths differing in letter case are different files here.
    const auto listed = std::find(profile.Sources.begin(), profile.Sources.end(), entry);
    // An entry already listed is selected rather than added twice; its row equals its index in
    // Sources.
    if (listed != profile.Sources.end()) {
        list.item(static_cast<int>(listed - profile.Sources.begin()))->setSelected(true);
        return false;
    }
    list.addItem(Q(entry));
    // The new row is selected, so EndAddSources enables Remove.
    list.item(list.count() - 1)->setSelected(true);
    profile.Sources.push_back(entry);
    return true;
}

void EndAddSources(Ui::PageSources& page) {
    page.lstSource->setFocus();
    EnableRemoveSource(page);
}

void EnableCompressOptions(Ui::PageCompression& page, bool enabled) {
    page.grpCompressOptions->setEnabled(enabled);
    for (QWidget* control : std::initializer_list<QWidget*>{
             page.lblKeep, page.lblCopies, page.lblPassword, page.lblVerifyPassword, page.spnGenerations,
             page.txtPassword, page.txtVerifyPassword, page.chkSelfExtract, page.lblSelfExtract})
        control->setEnabled(enabled);
}

void ShowCompression(Ui::PageCompression& page, const TBackupProfile& profile) {
    const TBackupAttributes& attributes = profile.BackupAttributes;
    SetChecked(page.chkCompression, attributes.Compress);
    EnableCompressOptions(page, attributes.Compress);
    {
        // The box is blocked so that the clamped value shown is not written back. For example, a
        // stored 0 shows as 1 and 5000 shows as 999, while Generations keeps 0 or 5000 until the
        // user changes the box.
        const QSignalBlocker block(page.spnGenerations);
        // A stored count outside the box's range shows at its limit and stays as stored.
        page.spnGenerations->setValue(
            static_cast<int>(std::clamp<std::uint32_t>(attributes.Generations, 1, 999)));
    }
    {
        const QSignalBlocker block(page.txtPassword);
        page.txtPassword->setText(Q(attributes.Password));
    }
    // Verify gets the same text as Password, so a shown profile starts with a matching pair.
    page.txtVerifyPassword->setText(page.txtPassword->text());
    SetChecked(page.chkSelfExtract, attributes.SelfExtracting);
}

void ShowAdvanced(Ui::PageAdvanced& page, const TBackupProfile& profile) {
    const TBackupAttributes& attributes = profile.BackupAttributes;
    {
        const QSignalBlocker block(page.txtAdvancedDestName);
        page.txtAdvancedDestName->setText(Q(attributes.DestinationName));
    }
    {
        const QSignalBlocker block(page.cboAdvancedDestStructure);
        // A stored structure above 2 shows as row 2. The stored value stays until the user picks a
        // row.
        page.cboAdvancedDestStructure->setCurrentIndex(std::min<int>(attributes.DirectoryStructure, 2));
    }
    SetChecked(page.chkAdvancedExcludeMatching, attributes.ExcludeMatching);
    SetChecked(page.chkAdvancedSyncDest, attributes.Synchronize);
}

// Puts the profile's name back into the edit after a refused one.
void RefuseDestinationName(QWidget* window, QLineEdit& edit, const TBackupProfile& profile,
                           const char* message) {
    dialogs::ShowError(window, message);
    {
        const QSignalBlocker block(&edit);
        // The profile holds the last accepted name, so the refused text is dropped. Blocking keeps
        // the restore from running txtAdvancedDestNameChange.
        edit.setText(Q(profile.BackupAttributes.DestinationName));
    }
    edit.setFocus();
    edit.selectAll();
}

} // namespace

TBackupProfile* TfrmMain::ProfileAt(int index) const {
    // An out-of-range index gives null instead of failing. The vector keeps ownership, and callers
    // get a plain pointer.
    if (index < 0 || static_cast<std::size_t>(index) >= FProfiles.size())
        return nullptr;
    return FProfiles[static_cast<std::size_t>(index)].get();
}

TBackupProfile* TfrmMain::SelectedProfile() const {
    return ProfileAt(SelectedProfileIndex());
}

// Mode 0 fills all editor pages and mode 1 only the restore page. Any other mode, or an index with
// no profile, shows nothing.
void TfrmMain::ShowProfile(int index, int mode) {
    TBackupProfile* profile = ProfileAt(index);
    if (!profile)
        return;
    switch (mode) {
    case 0:
        // Each page fills its controls with their signals blocked, so showing a profile never edits it.
        ShowSources(*m_uiSources, *profile);
        ShowDestinations(*profile);
        ShowCompression(*m_uiCompression, *profile);
        ShowFilter(*profile);
        ShowAdvanced(*m_uiAdvanced, *profile);
        ShowSchedule(*profile);
        // Save is usable only while the shown profile has unsaved changes.
        m_uiProfiles->cmdSave->setEnabled(!profile->Saved);
        break;
    case 1:
        ShowRestoreProfile(*profile);
        break;
    default:
        break;
    }
}

void TfrmMain::MarkModified(TBackupProfile& profile) {
    // Called after each change to a profile. Save stays enabled until Saved is set again and the
    // profile is shown.
    profile.Saved = false;
    m_uiProfiles->cmdSave->setEnabled(true);
}

void TfrmMain::ConnectEditorPages() {
    Ui::PageSources& sources = *m_uiSources;
    ConnectGuarded(sources.cmdAddFile, &QPushButton::clicked, &TfrmMain::cmdAddFileClick);
    ConnectGuarded(sources.cmdAddDir, &QPushButton::clicked, &TfrmMain::cmdAddDirClick);
    ConnectGuarded(sources.cmdRemove, &QPushButton::clicked, &TfrmMain::cmdRemoveClick);
    ConnectGuarded(sources.lstSource, &QListWidget::itemSelectionChanged,
                   [this] { EnableRemoveSource(*m_uiSources); });
    // The three source boxes share FlagBoxClick, each naming its attribute by a member pointer.
    ConnectGuarded(sources.chkDesktop, &QCheckBox::toggled,
                   [this] { FlagBoxClick(&TBackupAttributes::Desktop, m_uiSources->chkDesktop); });
    ConnectGuarded(sources.chkMyDocuments, &QCheckBox::toggled,
                   [this] { FlagBoxClick(&TBackupAttributes::MyDocuments, m_uiSources->chkMyDocuments); });
    ConnectGuarded(sources.chkFavorites, &QCheckBox::toggled,
                   [this] { FlagBoxClick(&TBackupAttributes::Favorites, m_uiSources->chkFavorites); });

    Ui::PageCompression& compression = *m_uiCompression;
    ConnectGuarded(compression.chkCompression, &QCheckBox::toggled, &TfrmMain::chkCompressionClick);
    ConnectGuarded(compression.spnGenerations, &QSpinBox::valueChanged, &TfrmMain::spnGenerationsChange);
    ConnectGuarded(compression.txtPassword, &QLineEdit::textChanged, &TfrmMain::txtPasswordChange);
    ConnectGuarded(compression.chkSelfExtract, &QCheckBox::toggled, &TfrmMain::chkSelfExtractClick);
    new CaptionClicks(compression.lblSelfExtract, compression.chkSelfExtract);
    // Leaving Password moves to Verify. Leaving Verify, the generations box or the self-extract
    // box checks the pair unless the focus stays inside the options group.
    m_focusLeave->Watch(compression.txtPassword, [this](QWidget*) { txtPasswordExit(); });
    m_focusLeave->Watch(compression.txtVerifyPassword, [this](QWidget* to) { txtVerifyPasswordExit(to); });
    for (QWidget* control :
         std::initializer_list<QWidget*>{compression.spnGenerations, compression.chkSelfExtract})
        m_focusLeave->Watch(control, [this](QWidget* to) { grpCompressOptionsExit(to); });

    Ui::PageAdvanced& advanced = *m_uiAdvanced;
    ConnectGuarded(advanced.txtAdvancedDestName, &QLineEdit::textChanged,
                   &TfrmMain::txtAdvancedDestNameChange);
    m_focusLeave->Watch(advanced.txtAdvancedDestName, [this](QWidget*) { txtAdvancedDestNameExit(); });
    ConnectGuarded(advanced.cboAdvancedDestStructure, &QComboBox::currentIndexChanged,
                   &TfrmMain::cboAdvancedDestStructureChange);
    ConnectGuarded(advanced.chkAdvancedExcludeMatching, &QCheckBox::toggled,
                   &TfrmMain::chkAdvancedExcludeMatchingClick);
    ConnectGuarded(advanced.chkAdvancedSyncDest, &QCheckBox::toggled, &TfrmMain::chkAdvancedSyncDestClick);

    // Leaving either checklist clears its current row and selection, so no highlight is left
    // behind.
    for (QListWidget* list : {m_uiSchedule->chklstWhenOptions, m_uiFilter->chklstFilterAttributes})
        m_focusLeave->Watch(list, [list](QWidget*) { CheckListExit(list); });
}

void TfrmMain::CheckListExit(QListWidget* list) {
    list->setCurrentRow(-1, QItemSelectionModel::Clear);
}

// Sources.

void TfrmMain::cmdAddFileClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    // Each chosen file is added unless it is listed already, and only files actually added mark
    // the profile.
    for (const QString& file : dialogs::ChooseFiles(this))
        if (AddSource(*m_uiSources->lstSource, *p, S(file)))
            MarkModified(*p);
    EndAddSources(*m_uiSources);
}

void TfrmMain::cmdAddDirClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    const QString folder = dialogs::ChooseFolder(this, texts::BrowseFolderCaption, texts::BrowseFolderTitle);
    if (!folder.isEmpty() &&
        AddSource(*m_uiSources->lstSource, *p, S(folder.endsWith('/') ? folder + "*" : folder + "/*")))
        MarkModified(*p);
    EndAddSources(*m_uiSources);
}

void TfrmMain::cmdRemoveClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    QListWidget* list = m_uiSources->lstSource;
    bool removed = false;
    // The list mirrors Sources in order, so an entry goes by its position.
    for (int row = list->count() - 1; row >= 0; --row) {
        if (!list->item(row)->isSelected())
            continue;
        delete list->takeItem(row);
        // The bound check stops the erase from reaching past the end of Sources when the list
        // holds more rows.
        if (static_cast<std::size_t>(row) < p->Sources.size())
            p->Sources.erase(p->Sources.begin() + row);
        removed = true;
    }
    // After removal the first remaining row is selected, so Remove stays usable while sources
    // remain.
    if (list->count() > 0 && list->selectedItems().isEmpty())
        list->item(0)->setSelected(true);
    EnableRemoveSource(*m_uiSources);
    if (removed)
        MarkModified(*p);
}

// Writes the box's state into the attribute named by Flag and marks the profile, whether or not
// the value changed.
void TfrmMain::FlagBoxClick(bool TBackupAttributes::*flag, const QCheckBox* box) {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    p->BackupAttributes.*flag = box->isChecked();
    MarkModified(*p);
}

// Compression.

void TfrmMain::chkCompressionClick() {
    const bool compress = m_uiCompression->chkCompression->isChecked();
    EnableCompressOptions(*m_uiCompression, compress);
    TBackupProfile* p = SelectedProfile();
    // The options follow the box even with no profile selected. A value equal to the stored one
    // does not mark the profile.
    if (!p || p->BackupAttributes.Compress == compress)
        return;
    p->BackupAttributes.Compress = compress;
    MarkModified(*p);
}

void TfrmMain::spnGenerationsChange() {
    TBackupProfile* p = SelectedProfile();
    const auto generations = static_cast<std::uint32_t>(m_uiCompression->spnGenerations->value());
    // A count equal to the stored one leaves the profile unmarked.
    if (!p || p->BackupAttributes.Generations == generations)
        return;
    p->BackupAttributes.Generations = generations;
    MarkModified(*p);
}

void TfrmMain::txtPasswordChange() {
    TBackupProfile* p = SelectedProfile();
    // Stored as typed, matching the verify box or not: the verify box is only ever compared.
    const std::string password = S(m_uiCompression->txtPassword->text());
    if (!p || p->BackupAttributes.Password == password)
        return;
    p->BackupAttributes.Password = password;
    MarkModified(*p);
}

void TfrmMain::txtPasswordExit() {
    m_uiCompression->txtVerifyPassword->setFocus();
}

void TfrmMain::txtVerifyPasswordExit(QWidget* newFocus) {
    Ui::PageCompression& page = *m_uiCompression;
    // A mismatch keeps the focus on Verify and skips the group check. A match, or a return to
    // Password, goes on to the group check.
    if (newFocus != page.txtPassword && page.txtPassword->text() != page.txtVerifyPassword->text()) {
        dialogs::MessageBox(this, texts::PasswordsDiffer, Q(AppTitle));
        page.txtVerifyPassword->setFocus();
        return;
    }
    grpCompressOptionsExit(newFocus);
}

void TfrmMain::grpCompressOptionsExit(QWidget* newFocus) {
    Ui::PageCompression& page = *m_uiCompression;
    // Moving between controls inside the options group is not checked, while a null new focus
    // counts as leaving it. Leaving with unequal passwords sends the user back to Password with
    // its text selected.
    if (newFocus && page.grpCompressOptions->isAncestorOf(newFocus))
        return;
    if (page.txtPassword->text() == page.txtVerifyPassword->text())
        return;
    dialogs::ShowError(this, texts::PasswordsDifferTryAgain);
    page.txtPassword->setFocus();
    page.txtPassword->selectAll();
}

void TfrmMain::chkSelfExtractClick() {
    FlagBoxClick(&TBackupAttributes::SelfExtracting, m_uiCompression->chkSelfExtract);
}

// Advanced.

void TfrmMain::txtAdvancedDestNameChange() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    const QString name = m_uiAdvanced->txtAdvancedDestName->text();
    // An unchanged name is neither checked nor marked.
    if (S(name) == p->BackupAttributes.DestinationName)
        return;
    // A refused character puts the last accepted name back at once, and nothing is stored.
    if (IsRefusedDestinationName(name)) {
        RefuseDestinationName(this, *m_uiAdvanced->txtAdvancedDestName, *p, texts::DestinationNameCharacters);
        return;
    }
    // "." and ".." would put the copy, and what its synchronisation deletes, into the parent folder. They
    // are refused when the edit is left, since a name may begin with a dot while it is being typed.
    if (name == "." || name == "..")
        return;
    p->BackupAttributes.DestinationName = S(name);
    MarkModified(*p);
}

void TfrmMain::txtAdvancedDestNameExit() {
    const TBackupProfile* p = SelectedProfile();
    const QString name = m_uiAdvanced->txtAdvancedDestName->text();
    // Only "." and ".." exactly are refused here; names such as ".hidden" or "..x" pass.
    if (p && (name == "." || name == ".."))
        RefuseDestinationName(this, *m_uiAdvanced->txtAdvancedDestName, *p, texts::DestinationNameDots);
}

void TfrmMain::cboAdvancedDestStructureChange() {
    TBackupProfile* p = SelectedProfile();
    const int structure = m_uiAdvanced->cboAdvancedDestStructure->currentIndex();
    // Index -1, a combo with no current row, stores nothing.
    if (!p || structure < 0)
        return;
    p->BackupAttributes.DirectoryStructure = static_cast<std::uint8_t>(structure);
    MarkModified(*p);
}

void TfrmMain::chkAdvancedExcludeMatchingClick() {
    FlagBoxClick(&TBackupAttributes::ExcludeMatching, m_uiAdvanced->chkAdvancedExcludeMatching);
}

void TfrmMain::chkAdvancedSyncDestClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    QCheckBox* box = m_uiAdvanced->chkAdvancedSyncDest;
    p->BackupAttributes.Synchronize = box->isChecked();
    MarkModified(*p);
    // Deleting from the destination what is not at the source is only sound for one source folder.
    if (box->isChecked() && m_uiSources->lstSource->count() > 1) {
        dialogs::ShowError(this, texts::SyncNeedsOneSource);
        box->setChecked(false);
    }
}
