// The editor page "6. Filter": the folder and the file filter of the selected profile, each an attribute
// mask, a switch, an include/exclude flag and a list of name masks.
#include "app/main_window/filter_patterns.h"
#include "app/main_window/main_window.h"
#include "engine/helpers.h"
#include "platform/file_attributes.h"
#include "ui_page_filter.h"
#include "widgets/text_conversion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <memory>

namespace {

const QString kEnterAddText = QStringLiteral("Please enter the filter text you wish to add.");
const QString kFilterExists = QStringLiteral("Filter already exists.");
const QString kSelectToReplace = QStringLiteral("You must select an item to replace.");
const QString kEnterReplaceText =
    QStringLiteral("Please enter the filter text you wish to replace the entry with.");
const QString kSelectToDelete = QStringLiteral("You must select an item to delete.");
const QString kInvalidPattern = QStringLiteral("The filter text is not a valid pattern.");

// The profile fields of one filter; the page edits the folder or the file filter with the same code.
struct TFilterFields {
    std::int32_t TBackupAttributes::*Mask;
    bool TBackupAttributes::*Switch;
    std::uint8_t TBackupAttributes::*Flag;
    std::vector<std::string> TBackupAttributes::*Patterns;
    std::array<const char*, 3> AttributeTexts;
    const char* Description;
};

const TFilterFields kDirectoryFields{
    &TBackupAttributes::DirectoryAttributeMask,
    &TBackupAttributes::FilterDirectories,
    &TBackupAttributes::DirectoryFilterFlag,
    &TBackupAttributes::DirectoryFilter,
    {"Include Read-Only directories.", "Include Hidden directories.", "Include System directories."},
    "directories that match:"};
const TFilterFields kFileFields{
    &TBackupAttributes::FileAttributeMask,
    &TBackupAttributes::FilterFiles,
    &TBackupAttributes::FileFilterFlag,
    &TBackupAttributes::FileFilter,
    {"Include Read-Only files.", "Include Hidden files.", "Include System files."},
    "files that match:"};

const TFilterFields& FieldsOf(bool files) {
    return files ? kFileFields : kDirectoryFields;
}

std::string NormalizeFilter(bool files, const std::string& typed) {
    return files ? NormalizeFileFilter(typed) : NormalizeDirFilter(typed);
}

// The attribute bits of the check list's items: read-only, hidden, system. Every edit starts again from
// all six bits allowed.
constexpr std::array<int, 3> kAttributeBits{platform::faReadOnly, platform::faHidden, platform::faSysFile};

bool EditingFileFilter(const Ui::PageFilter& page) {
    return page.cboFilterType->currentIndex() == 1;
}

// The flag, its label, the pattern list, the edit and the three buttons follow the switch.
void EnableFilterControls(Ui::PageFilter& page, bool on) {
    for (QWidget* control :
         {static_cast<QWidget*>(page.cboFilterFlag), static_cast<QWidget*>(page.lblFilterDesc),
          static_cast<QWidget*>(page.lstFilterStrings), static_cast<QWidget*>(page.txtFilterString),
          static_cast<QWidget*>(page.cmdAddFilter), static_cast<QWidget*>(page.cmdReplaceFilter),
          static_cast<QWidget*>(page.cmdDeleteFilter)})
        control->setEnabled(on);
}

// Fills the page with the filter cboFilterType names; writes nothing.
void FillFilterPage(Ui::PageFilter& page, const TBackupProfile& profile) {
    const TFilterFields& fields = FieldsOf(EditingFileFilter(page));
    const TBackupAttributes& attributes = profile.BackupAttributes;
    const QSignalBlocker blockAttributes(page.chklstFilterAttributes);
    const QSignalBlocker blockSwitch(page.chkFilter);
    const QSignalBlocker blockFlag(page.cboFilterFlag);
    const QSignalBlocker blockPatterns(page.lstFilterStrings);
    const std::int32_t mask = attributes.*fields.Mask;
    for (int i = 0; i < 3; ++i) {
        QListWidgetItem* item = page.chklstFilterAttributes->item(i);
        item->setText(fields.AttributeTexts[static_cast<std::size_t>(i)]);
        item->setCheckState((mask & kAttributeBits[static_cast<std::size_t>(i)]) ? Qt::Checked
                                                                                 : Qt::Unchecked);
    }
    const bool on = attributes.*fields.Switch;
    page.chkFilter->setChecked(on);
    // A flag the list has no item for is shown as "Exclude" and left as stored.
    page.cboFilterFlag->setCurrentIndex(std::min<int>(attributes.*fields.Flag, 1));
    page.lblFilterDesc->setText(fields.Description);
    page.lstFilterStrings->clear();
    for (const std::string& pattern : attributes.*fields.Patterns)
        page.lstFilterStrings->addItem(Q(pattern));
    EnableFilterControls(page, on);
}

// The selected pattern's row, or -1.
int SelectedFilterRow(const QListWidget& list) {
    const QList<QListWidgetItem*> selected = list.selectedItems();
    return selected.isEmpty() ? -1 : list.row(selected.front());
}

// The row holding Pattern, letter case ignored, or -1.
int FilterRowOf(const QListWidget& list, const QString& pattern) {
    for (int row = 0; row < list.count(); ++row) {
        if (list.item(row)->text().compare(pattern, Qt::CaseInsensitive) == 0)
            return row;
    }
    return -1;
}

void SelectFilterRow(QListWidget& list, int row) {
    // Selecting from code is no pick: the edit keeps its text.
    const QSignalBlocker block(&list);
    list.setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// The list field of the shown filter takes the list's entries, in order.
void StoreFilterList(const Ui::PageFilter& page, TBackupProfile& profile) {
    std::vector<std::string>& patterns = profile.BackupAttributes.*FieldsOf(EditingFileFilter(page)).Patterns;
    patterns.clear();
    const QListWidget* list = page.lstFilterStrings;
    for (int row = 0; row < list->count(); ++row)
        patterns.push_back(S(list->item(row)->text()));
}

void ShowFilterMessage(QWidget* window, Ui::PageFilter& page, const QString& text, bool focusEdit) {
    dialogs::MessageBox(window, text, Q(AppTitle), dialogs::Icon::None, QMessageBox::Ok);
    if (focusEdit)
        page.txtFilterString->setFocus();
}

// False, after telling the user, when the normalised Pattern would break every run.
bool CheckFilterPattern(QWidget* window, Ui::PageFilter& page, const std::string& pattern) {
    if (IsValidFilterPattern(pattern))
        return true;
    ShowFilterMessage(window, page, kInvalidPattern, true);
    return false;
}

} // namespace

void TfrmMain::ConnectFilterPage() {
    Ui::PageFilter& page = *m_uiFilter;
    ConnectGuarded(page.cboFilterType, &QComboBox::currentIndexChanged, &TfrmMain::cboFilterTypeChange);
    ConnectGuarded(page.chklstFilterAttributes, &QListWidget::itemChanged,
                   &TfrmMain::chklstFilterAttributesClickCheck);
    ConnectGuarded(page.chkFilter, &QCheckBox::toggled, &TfrmMain::chkFilterClick);
    ConnectGuarded(page.cboFilterFlag, &QComboBox::currentIndexChanged, &TfrmMain::cboFilterFlagChange);
    ConnectGuarded(page.cmdAddFilter, &QPushButton::clicked, &TfrmMain::cmdAddFilterClick);
    // A click on the entry already selected copies it again, over whatever was typed since.
    ConnectGuarded(page.lstFilterStrings, &QListWidget::itemSelectionChanged,
                   &TfrmMain::lstFilterStringsClick);
    ConnectGuarded(page.lstFilterStrings, &QListWidget::itemClicked, &TfrmMain::lstFilterStringsClick);
    ConnectGuarded(page.cmdReplaceFilter, &QPushButton::clicked, &TfrmMain::cmdReplaceFilterClick);
    ConnectGuarded(page.cmdDeleteFilter, &QPushButton::clicked, &TfrmMain::cmdDeleteFilterClick);
}

void TfrmMain::ShowFilter(const TBackupProfile& profile) {
    {
        const QSignalBlocker block(m_uiFilter->cboFilterType);
        m_uiFilter->cboFilterType->setCurrentIndex(0);
    }
    FillFilterPage(*m_uiFilter, profile);
}

void TfrmMain::cboFilterTypeChange() {
    // Filling writes nothing, so switching between the two filters never marks the profile modified.
    if (const TBackupProfile* p = SelectedProfile())
        FillFilterPage(*m_uiFilter, *p);
}

void TfrmMain::chklstFilterAttributesClickCheck() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    int mask = platform::faAnyFile;
    for (int i = 0; i < 3; ++i) {
        if (m_uiFilter->chklstFilterAttributes->item(i)->checkState() != Qt::Checked)
            mask &= ~kAttributeBits[static_cast<std::size_t>(i)];
    }
    p->BackupAttributes.*FieldsOf(EditingFileFilter(*m_uiFilter)).Mask = mask;
    MarkModified(*p);
}

void TfrmMain::chkFilterClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    const bool on = m_uiFilter->chkFilter->isChecked();
    p->BackupAttributes.*FieldsOf(EditingFileFilter(*m_uiFilter)).Switch = on;
    EnableFilterControls(*m_uiFilter, on);
    MarkModified(*p);
}

void TfrmMain::cboFilterFlagChange() {
    TBackupProfile* p = SelectedProfile();
    const int item = m_uiFilter->cboFilterFlag->currentIndex();
    if (!p || item < 0)
        return;
    p->BackupAttributes.*FieldsOf(EditingFileFilter(*m_uiFilter)).Flag = static_cast<std::uint8_t>(item);
    MarkModified(*p);
}

void TfrmMain::cmdAddFilterClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    Ui::PageFilter& page = *m_uiFilter;
    const std::string typed = S(page.txtFilterString->text());
    if (typed.empty()) {
        ShowFilterMessage(this, page, kEnterAddText, true);
        return;
    }
    const bool files = EditingFileFilter(page);
    const std::string pattern = NormalizeFilter(files, typed);
    if (!CheckFilterPattern(this, page, pattern))
        return;
    if (const int existing = FilterRowOf(*page.lstFilterStrings, Q(pattern)); existing >= 0) {
        SelectFilterRow(*page.lstFilterStrings, existing);
        ShowFilterMessage(this, page, kFilterExists, false);
        return;
    }
    page.lstFilterStrings->addItem(Q(pattern));
    SelectFilterRow(*page.lstFilterStrings, page.lstFilterStrings->count() - 1);
    (p->BackupAttributes.*FieldsOf(files).Patterns).push_back(pattern);
    MarkModified(*p);
    page.txtFilterString->clear();
}

void TfrmMain::lstFilterStringsClick() {
    if (!SelectedProfile())
        return;
    if (const int row = SelectedFilterRow(*m_uiFilter->lstFilterStrings); row >= 0)
        m_uiFilter->txtFilterString->setText(m_uiFilter->lstFilterStrings->item(row)->text());
}

void TfrmMain::cmdReplaceFilterClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    Ui::PageFilter& page = *m_uiFilter;
    const int row = SelectedFilterRow(*page.lstFilterStrings);
    if (row < 0) {
        ShowFilterMessage(this, page, kSelectToReplace, true);
        return;
    }
    const std::string typed = S(page.txtFilterString->text());
    if (typed.empty()) {
        ShowFilterMessage(this, page, kEnterReplaceText, true);
        return;
    }
    // Normalised as Add does, so that a replaced entry matches full paths too and a bare name is found
    // among the stored patterns.
    const std::string pattern = NormalizeFilter(EditingFileFilter(page), typed);
    if (!CheckFilterPattern(this, page, pattern))
        return;
    if (FilterRowOf(*page.lstFilterStrings, Q(pattern)) >= 0) {
        ShowFilterMessage(this, page, kFilterExists, true);
        return;
    }
    page.lstFilterStrings->item(row)->setText(Q(pattern));
    StoreFilterList(*m_uiFilter, *p);
    MarkModified(*p);
    page.txtFilterString->clear();
}

void TfrmMain::cmdDeleteFilterClick() {
    TBackupProfile* p = SelectedProfile();
    if (!p)
        return;
    QListWidget* list = m_uiFilter->lstFilterStrings;
    const int row = SelectedFilterRow(*list);
    if (row < 0) {
        ShowFilterMessage(this, *m_uiFilter, kSelectToDelete, false);
        return;
    }
    {
        // The edit keeps its text, and no other entry becomes selected for a second Delete to remove.
        const QSignalBlocker block(list);
        const std::unique_ptr<QListWidgetItem> removed(list->takeItem(row));
        list->clearSelection();
        list->setCurrentRow(-1);
    }
    StoreFilterList(*m_uiFilter, *p);
    MarkModified(*p);
}
