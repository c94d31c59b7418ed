// The new-profile wizard.
#include "app/dialogs/wizard_form.h"
#include "widgets/text_conversion.h"

#include "app/app_texts.h"
#include "app/dialogs/email_form.h"
#include "platform/file_attributes.h"
#include "ui_wizard_form.h"
#include "widgets/dialogs.h"
#include "widgets/focus_leave.h"
#include "widgets/form_sizing.h"
#include "widgets/heading_band.h"

#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QScopedValueRollback>
#include <QStyle>
#include <QTime>
#include <QTimeEdit>

#include <utility>

namespace {

// This is the number of steps, pages in pnlSteps and step labels; ShowStep and HighlightStep
// number steps 1..StepCount.
constexpr int StepCount = 5;
// The longest run-log suffix a profile name gets: "_mmddyyyy_hhnnss.log".
constexpr std::size_t RunLogSuffixLength = 20;
// The longest file name allowed, in bytes. Together with the run-log suffix, it limits a profile
// name to 235 bytes.
constexpr std::size_t MaxFileNameLength = 255;
// Text colours of the step labels: the current step takes the second colour and every other step
// the first.
const QColor StepColour(0xff, 0xff, 0xff);
const QColor CurrentStepColour(0x00, 0xff, 0x00);

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
}

// A picker's time of day as a TDateTime (only the time of day counts for a schedule).
TDateTime PickerTime(const QTimeEdit* picker) {
    // Milliseconds since midnight divided by the 86,400,000 in a day give the fraction of a day.
    // For example, 06:00 gives 21,600,000 / 86,400,000 = 0.25.
    return picker->time().msecsSinceStartOfDay() / 86400000.0;
}

} // namespace

bool IsUsableProfileName(const std::string& name) {
    // The name becomes part of a file name, so it is checked as one: ".", "..", path separators
    // and control bytes are refused.
    if (name.empty() || name == "." || name == "..")
        return false;
    // Length counts bytes, not characters: 235 bytes pass and 236 fail, because 236 + 20 > 255. A
    // name in a multi-byte encoding reaches the limit with fewer characters.
    if (name.size() + RunLogSuffixLength > MaxFileNameLength)
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

TfrmBVWizard::TfrmBVWizard(QWidget* owner, std::vector<std::string> existingNames)
    : TModalForm(owner), m_ui(std::make_unique<Ui::TfrmBVWizard>()),
      m_existingNames(std::move(existingNames)) {
    m_ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Ui::TfrmBVWizard& ui = *m_ui;
    SetBackground(ui.pnlPicture, Qt::black);
    PaintHeadingBands(this);
    // No FTP destination is offered.
    for (QWidget* ftp : {static_cast<QWidget*>(ui.chkFTPDest), static_cast<QWidget*>(ui.txtFTPDest),
                         static_cast<QWidget*>(ui.cmdFTPDest)})
        ftp->hide();
    // No day is chosen at first, and cmdNextFinishClick refuses to finish a weekly schedule until
    // one is.
    ui.cboDay->setCurrentIndex(-1);
    // Only Cancel closes the dialog through its modal result; Finish closes through done(mrOk)
    // after its own check.
    SetModalResult(ui.cmdCancel, mrCancel);
    PaintPicture();
    // ConnectHandlers runs after setupUi so that its findChildren sees every widget setupUi made.
    // FormCreate runs last and sizes the form to them.
    ConnectHandlers();
    FormCreate();
}

TfrmBVWizard::~TfrmBVWizard() = default;

void TfrmBVWizard::ConnectHandlers() {
    Ui::TfrmBVWizard& ui = *m_ui;
    connect(ui.cmdNextFinish, &QPushButton::clicked, this, &TfrmBVWizard::cmdNextFinishClick);
    connect(ui.cmdPrevious, &QPushButton::clicked, this, &TfrmBVWizard::cmdPreviousClick);
    connect(ui.cmdAddFile, &QPushButton::clicked, this, &TfrmBVWizard::cmdAddFileClick);
    connect(ui.cmdAddDir, &QPushButton::clicked, this, &TfrmBVWizard::cmdAddDirClick);
    connect(ui.cmdRemove, &QPushButton::clicked, this, &TfrmBVWizard::cmdRemoveClick);
    connect(ui.txtDriveDest, &QLineEdit::textChanged, this, &TfrmBVWizard::txtDriveDestChange);
    connect(ui.cmdDriveDest, &QPushButton::clicked, this, &TfrmBVWizard::cmdDriveDestClick);
    connect(ui.cmdEmailDest, &QPushButton::clicked, this,
            [this] { EmailAddressesClick(m_ui->cmdEmailDest); });
    connect(ui.cmdEmailNotification, &QPushButton::clicked, this,
            [this] { EmailAddressesClick(m_ui->cmdEmailNotification); });
    connect(ui.chkEmailNotification, &QCheckBox::toggled, this, &TfrmBVWizard::chkEmailNotificationClick);
    connect(ui.chkCompression, &QCheckBox::toggled, this, &TfrmBVWizard::chkCompressionClick);
    // Moving to Cancel skips the checks: the wizard ends anyway. So does a leave that the checks of a step
    // change set off, or one after which the edit has the focus again (a step change checked it then).
    auto* focusLeave = new FocusLeaveWatcher(this);
    focusLeave->Watch(ui.txtDriveDest, [this](QWidget* newFocus) {
        if (newFocus != m_ui->cmdCancel && !m_checkingStep && !m_ui->txtDriveDest->hasFocus())
            txtDriveDestExit();
    });
    focusLeave->Watch(ui.txtVerifyPassword, [this](QWidget* newFocus) {
        if (newFocus != m_ui->cmdCancel && !m_checkingStep && !m_ui->txtVerifyPassword->hasFocus())
            txtVerifyPasswordExit();
    });
    // The schedule group's filter catches its resize and layout events, which re-place the
    // controls drawn over its radio buttons.
    ui.rgrSchedule->installEventFilter(this);
    // The form sees key releases before its controls.
    installEventFilter(this);
    // Every child gets the filter too, so Page Up and Page Down work whichever control has the
    // focus. This covers only the children that exist at this point.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
}

void TfrmBVWizard::FormCreate() {
    FitClientToControl(this, m_ui->cmdNextFinish);
    setFixedSize(size());
}

void TfrmBVWizard::showEvent(QShowEvent* event) {
    TModalForm::showEvent(event);
    // Placement runs at show time, once the radio buttons have their laid-out geometry. Each show
    // then starts again at step 1, which ShowStep enters without any check.
    PlaceScheduleControls();
    FormShow();
}

void TfrmBVWizard::FormShow() {
    ShowStep(1);
}

void TfrmBVWizard::PaintPicture() {
    // A drive with an arrow pointing into it.
    const int size = 72;
    // The pixmap is 144 by 144 device pixels with a device pixel ratio of 2, so it shows as 72 by
    // 72, and every coordinate below is in those 72 units.
    QPixmap picture(size * 2, size * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x60, 0x80, 0xc0), 2));
    painter.setBrush(QColor(0x20, 0x30, 0x60));
    painter.drawRoundedRect(QRectF(8, 40, 56, 24), 4, 4);
    painter.setBrush(CurrentStepColour);
    painter.drawEllipse(QPointF(54, 52), 3, 3);
    painter.setPen(Qt::NoPen);
    // These seven points outline an arrow whose tip at (36, 34) sits just above the drive body,
    // which starts at y 40.
    const QPointF arrow[] = {{28, 6}, {44, 6}, {44, 20}, {52, 20}, {36, 34}, {20, 20}, {28, 20}};
    painter.drawPolygon(arrow, 7);
    painter.end();
    m_ui->imgWizard->setPixmap(picture);
}

void TfrmBVWizard::HighlightStep(int step) {
    Ui::TfrmBVWizard& ui = *m_ui;
    QLabel* const labels[] = {ui.lblStep1, ui.lblStep2, ui.lblStep3, ui.lblStep4, ui.lblStep5};
    for (QLabel* label : labels)
        SetTextColour(label, StepColour);
    // Every label is reset first, so a step outside 1..StepCount leaves none highlighted.
    if (step >= 1 && step <= StepCount)
        SetTextColour(labels[step - 1], CurrentStepColour);
}

void TfrmBVWizard::ShowStep(int step) {
    Ui::TfrmBVWizard& ui = *m_ui;
    // Each step may only be entered when the ones before it are complete; otherwise the one before it
    // stays on screen. The drive path is checked here too: Enter and Page Down leave its step without
    // leaving the edit.
    const QScopedValueRollback<bool> checking(m_checkingStep, true);
    // Only the step being entered is checked, and a failure falls back by one step only. This also
    // runs when moving backward, so Previous from step 5 to step 4 checks the destinations again.
    if (step == 2 && !CheckProfileName())
        step = 1;
    else if (step == 3 && ui.lstSource->count() == 0 && !ui.chkWizDesktop->isChecked() &&
             !ui.chkWizMyDocuments->isChecked() && !ui.chkWizFavorites->isChecked()) {
        dialogs::ShowError(this, Q(texts::WizardNoSource));
        step = 2;
    } else if (step == 4 && (!ValidateDestinations() || (ui.chkDriveDest->isChecked() && !CheckDrivePath())))
        step = 3;
    else if (step == 5 && !CheckPasswordsMatch())
        step = 4;

    // The step shown may differ from the one asked for, and m_currentStep records the one actually
    // on screen.
    m_currentStep = step;
    ui.cmdNextFinish->setText(step == StepCount ? QStringLiteral("&Finish") : QStringLiteral("&Next >"));
    ui.pnlSteps->setCurrentIndex(step - 1);
    ui.cmdPrevious->setEnabled(step > 1);
    if (step == 1)
        ui.txtProfileName->setFocus();
    HighlightStep(step);
}

// Three checks run in order: empty, unusable as a file name, and already taken. Only a taken name
// clears the edit; an unusable one is selected for correction.
bool TfrmBVWizard::CheckProfileName() {
    QLineEdit* edit = m_ui->txtProfileName;
    const QString name = edit->text();
    if (name.isEmpty()) {
        dialogs::ShowError(this, Q(texts::WizardNoProfileName));
        edit->setFocus();
        return false;
    }
    if (!IsUsableProfileName(S(name))) {
        dialogs::ShowError(this, Q(texts::ProfileNameUnusable));
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    if (ProfileNameExists()) {
        dialogs::ShowError(this, Q(texts::WizardProfileExists) + name + Q(texts::WizardProfileExistsEnd));
        edit->clear();
        edit->setFocus();
        return false;
    }
    return true;
}

bool TfrmBVWizard::ProfileNameExists() const {
    const QLocale locale;
    // Both sides are upper-cased with the current locale, so names differing only in letter case
    // count as the same profile.
    const QString name = locale.toUpper(m_ui->txtProfileName->text());
    for (const std::string& existing : m_existingNames)
        if (locale.toUpper(Q(existing)) == name)
            return true;
    return false;
}

// The checks stop at the first failure. A drive destination needs a path, an e-mail destination
// needs at least one To address (CC or BCC alone are not enough), and at least one destination
// must be chosen.
bool TfrmBVWizard::ValidateDestinations() {
    Ui::TfrmBVWizard& ui = *m_ui;
    if (ui.chkDriveDest->isChecked() && ui.txtDriveDest->text().isEmpty()) {
        dialogs::ShowError(this, Q(texts::WizardNoDrivePath));
        ui.txtDriveDest->setFocus();
        return false;
    }
    if (ui.chkEmailDest->isChecked() && m_destination.To.empty()) {
        dialogs::ShowError(this, Q(texts::WizardNoToAddress));
        ui.txtEmailDest->setFocus();
        return false;
    }
    if (!ui.chkDriveDest->isChecked() && !ui.chkEmailDest->isChecked()) {
        dialogs::ShowError(this, Q(texts::WizardNoDestination));
        return false;
    }
    return true;
}

// The verify box is checked when it loses the focus, but a click on Next never takes the focus from it
// when it was not the last edit used, so the pair is compared again on the way into the schedule.
bool TfrmBVWizard::CheckPasswordsMatch() {
    Ui::TfrmBVWizard& ui = *m_ui;
    if (ui.txtPassword->text() == ui.txtVerifyPassword->text())
        return true;
    dialogs::ShowError(this, Q(texts::PasswordsDifferTryAgain));
    ui.txtPassword->clear();
    ui.txtVerifyPassword->clear();
    ui.txtPassword->setFocus();
    return false;
}

void TfrmBVWizard::cmdNextFinishClick() {
    // Before the last step, Next only moves on through ShowStep's checks. On the last step, the
    // weekly day check below is the only one made before closing.
    if (m_currentStep < StepCount) {
        ShowStep(m_currentStep + 1);
        return;
    }
    Ui::TfrmBVWizard& ui = *m_ui;
    // A weekly schedule needs its day: without one, no day of the week could be stored.
    if (ui.rgrScheduleItem2->isChecked() && ui.cboDay->currentIndex() < 0) {
        dialogs::ShowError(this, Q(texts::WizardNoDay));
        ui.cboDay->setFocus();
        return;
    }
    done(mrOk);
}

void TfrmBVWizard::cmdPreviousClick() {
    if (m_currentStep > 1)
        ShowStep(m_currentStep - 1);
}

// Page Up and Page Down act as Previous and Next, bounded by the first and last steps.
void TfrmBVWizard::FormKeyUp(int key) {
    if (key == Qt::Key_PageUp && m_currentStep > 1)
        ShowStep(m_currentStep - 1);
    else if (key == Qt::Key_PageDown && m_currentStep < StepCount)
        ShowStep(m_currentStep + 1);
}

void TfrmBVWizard::AddSource(const QString& entry) {
    QListWidget* list = m_ui->lstSource;
    // Sources are files of the file system: the same path only in another case is another file.
    QList<QListWidgetItem*> found = list->findItems(entry, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An entry already in the list is selected again instead of being added twice.
    QListWidgetItem* item = found.isEmpty() ? nullptr : found.front();
    if (!item) {
        list->addItem(entry);
        item = list->item(list->count() - 1);
    }
    item->setSelected(true);
}

void TfrmBVWizard::cmdAddFileClick() {
    const QStringList files = dialogs::ChooseFiles(this);
    for (const QString& file : files)
        AddSource(file);
    m_ui->lstSource->setFocus();
    // Remove is enabled only while something in the list is selected.
    m_ui->cmdRemove->setEnabled(!m_ui->lstSource->selectedItems().isEmpty());
}

void TfrmBVWizard::cmdAddDirClick() {
    const QString folder =
        dialogs::ChooseFolder(this, Q(texts::BrowseFolderCaption), Q(texts::BrowseFolderTitle));
    if (!folder.trimmed().isEmpty())
        AddSource(folder.endsWith(QLatin1Char('/')) ? folder + QLatin1Char('*')
                                                    : folder + QStringLiteral("/*"));
    m_ui->lstSource->setFocus();
    m_ui->cmdRemove->setEnabled(!m_ui->lstSource->selectedItems().isEmpty());
}

void TfrmBVWizard::cmdRemoveClick() {
    QListWidget* list = m_ui->lstSource;
    if (!list->selectedItems().isEmpty()) {
        // Rows are taken from last to first, so removing one does not shift the rows still to be
        // visited.
        for (int row = list->count() - 1; row >= 0; --row)
            if (list->item(row)->isSelected())
                std::unique_ptr<QListWidgetItem> removed(list->takeItem(row));
    }
    if (list->count() == 0) {
        m_ui->cmdRemove->setEnabled(false);
        return;
    }
    // When nothing is left selected, the first row is selected so that Remove stays usable without
    // another click.
    if (list->selectedItems().isEmpty())
        list->item(0)->setSelected(true);
}

void TfrmBVWizard::txtDriveDestChange() {
    // The tooltip shows the full path, which may be wider than the edit.
    m_ui->txtDriveDest->setToolTip(m_ui->txtDriveDest->text());
}

void TfrmBVWizard::txtDriveDestExit() {
    CheckDrivePath();
}

bool TfrmBVWizard::CheckDrivePath() {
    QLineEdit* edit = m_ui->txtDriveDest;
    static const QRegularExpression refused(QStringLiteral("[*?\"<>|]"));
    // The path is refused when it contains any of these characters.
    const bool bad = edit->text().contains(refused);
    if (bad)
        dialogs::ShowError(this, Q(texts::DrivePathCharacters));
    // The trailing slash is added whether or not the path was refused, after the error has been
    // shown. For example, "/mnt/backup" becomes "/mnt/backup/".
    if (!edit->text().isEmpty() && !edit->text().endsWith(QLatin1Char('/')))
        edit->setText(edit->text() + QLatin1Char('/'));
    if (bad) {
        edit->setFocus();
        edit->selectAll();
    }
    return !bad;
}

void TfrmBVWizard::cmdDriveDestClick() {
    const QString folder =
        dialogs::ChooseFolder(this, Q(texts::BrowseFolderCaption), Q(texts::DriveDestBrowseTitle));
    if (folder.isEmpty())
        return;
    // The path is a folder: the same form as a path typed and left.
    m_ui->txtDriveDest->setText(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

void TfrmBVWizard::EmailAddressesClick(QObject* sender) {
    Ui::TfrmBVWizard& ui = *m_ui;
    TEmailDestination* lists = nullptr;
    QLineEdit* shown = nullptr;
    const char* caption = nullptr;
    const char* banner = nullptr;
    // The sender's object name picks the list pair, the edit that shows it and the dialog's texts;
    // any other sender does nothing.
    if (sender && sender->objectName() == QLatin1String("cmdEmailDest")) {
        lists = &m_destination;
        shown = ui.txtEmailDest;
        caption = texts::EmailDestinationCaption;
        banner = texts::EmailDestinationBanner;
    } else if (sender && sender->objectName() == QLatin1String("cmdEmailNotification")) {
        lists = &m_notification;
        shown = ui.txtEmailNotification;
        caption = texts::EmailNotificationCaption;
        banner = texts::EmailNotificationBanner;
    } else {
        return;
    }
    // The dialog works on copies. The stored lists change only when it closes with OK, and the
    // edit then shows them in EmailAddressText's one-line form, with the same text as its tooltip.
    TfrmEmail dialog(this);
    dialog.setWindowTitle(Q(caption));
    dialog.lblBanner()->setText(Q(banner));
    dialog.SetAddresses(lists->To, lists->CC, lists->BCC);
    if (dialogs::ExecDialog(dialog) != mrOk)
        return;
    lists->To = dialog.ToAddresses();
    lists->CC = dialog.CCAddresses();
    lists->BCC = dialog.BCCAddresses();
    shown->setText(Q(EmailAddressText(*lists)));
    shown->setToolTip(shown->text());
}

void TfrmBVWizard::chkEmailNotificationClick() {
    Ui::TfrmBVWizard& ui = *m_ui;
    // These six controls are enabled or disabled together with the notification check box.
    const bool enabled = ui.chkEmailNotification->isChecked();
    for (QWidget* control :
         {static_cast<QWidget*>(ui.txtEmailNotification), static_cast<QWidget*>(ui.cmdEmailNotification),
          static_cast<QWidget*>(ui.chkNotifyOnError), static_cast<QWidget*>(ui.chkNotifyLogErrors),
          static_cast<QWidget*>(ui.chkNotifyLogWarnings), static_cast<QWidget*>(ui.chkNotifyLogSuccesses)})
        control->setEnabled(enabled);
}

void TfrmBVWizard::chkCompressionClick() {
    // The group's labels, spin box, password edits and self-extract box follow the group.
    m_ui->grpCompressOptions->setEnabled(m_ui->chkCompression->isChecked());
}

void TfrmBVWizard::txtVerifyPasswordExit() {
    Ui::TfrmBVWizard& ui = *m_ui;
    // This is the same comparison as CheckPasswordsMatch, run when the verify edit loses the
    // focus. On a mismatch both edits are cleared so the pair is entered again.
    if (ui.txtPassword->text() == ui.txtVerifyPassword->text())
        return;
    dialogs::ShowError(this, Q(texts::PasswordsDifferTryAgain));
    ui.txtPassword->clear();
    ui.txtVerifyPassword->clear();
    ui.txtPassword->setFocus();
}

bool TfrmBVWizard::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Auto-repeated releases are ignored, so a held key moves only one step. Returning true
        // stops the release from reaching the watched object.
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown)) {
            FormKeyUp(key->key());
            return true;
        }
        break;
    }
    case QEvent::Resize:
    case QEvent::LayoutRequest:
        // Only size and layout changes of the schedule group re-place its controls.
        if (watched == m_ui->rgrSchedule)
            PlaceScheduleControls();
        break;
    default:
        break;
    }
    return TModalForm::eventFilter(watched, event);
}

void TfrmBVWizard::PlaceScheduleControls() {
    Ui::TfrmBVWizard& ui = *m_ui;
    struct Placement {
        QRadioButton* item;
        QWidget* inGap; // over the wide blanks of the item's text
        QWidget* after; // after the item's text
    };
    const Placement placements[] = {
        {ui.rgrScheduleItem0, ui.spnHours, nullptr},
        {ui.rgrScheduleItem1, nullptr, ui.datDailyTime},
        {ui.rgrScheduleItem2, ui.cboDay, ui.datDayTime},
        {ui.rgrScheduleItem3, ui.spnDayOfMonth, ui.datDayOfMonthTime},
    };
    // The row height is the tallest size hint among the placed controls. Each radio button is made
    // at least that tall, so the controls fit in its row.
    int rowHeight = 0;
    for (const auto& placement : placements)
        for (QWidget* control : {placement.inGap, placement.after})
            if (control)
                rowHeight = std::max(rowHeight, control->sizeHint().height());
    static const QRegularExpression gap(QStringLiteral(" {2,}"));
    for (const auto& placement : placements) {
        QRadioButton* item = placement.item;
        item->setMinimumHeight(rowHeight);
        const QFontMetrics metrics(item->font());
        const QStyle* style = item->style();
        // The text starts after the radio indicator and the label spacing, measured from the
        // button's left edge in its parent.
        const int textLeft = item->x() +
                             style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, item) +
                             style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, item);
        const QString text = item->text();
        // Each control is centred vertically on its button's row and raised above it. setGeometry
        // takes parent coordinates, and left and top come from the button's geometry.
        const auto place = [&](QWidget* control, int left, int width) {
            const int height = control->sizeHint().height();
            control->setGeometry(left, item->y() + (item->height() - height) / 2, width, height);
            control->raise();
        };
        if (placement.inGap) {
            const QRegularExpressionMatch blanks = gap.match(text);
            const int space = metrics.horizontalAdvance(QLatin1Char(' '));
            // The gap control starts one space into the first run of two or more blanks and spans
            // the run less a space at each end, but never narrower than its minimum size hint.
            // With 4-pixel spaces and 10 blanks, that is 40 − 8 = 32 pixels.
            const int left = textLeft + metrics.horizontalAdvance(text.left(blanks.capturedStart())) + space;
            const int width = std::max(metrics.horizontalAdvance(blanks.captured()) - 2 * space,
                                       placement.inGap->minimumSizeHint().width());
            place(placement.inGap, left, width);
        }
        if (placement.after) {
            // The control after the text starts one space past the text's end and takes its own
            // preferred width.
            const int left =
                textLeft + metrics.horizontalAdvance(text) + metrics.horizontalAdvance(QLatin1Char(' '));
            place(placement.after, left, placement.after->sizeHint().width());
        }
    }
}

std::string TfrmBVWizard::ProfileName() const {
    return S(m_ui->txtProfileName->text());
}

void TfrmBVWizard::WriteAnswers(TBackupProfile& profile) const {
    const Ui::TfrmBVWizard& ui = *m_ui;
    // The profile is filled in place, and sources are appended to whatever it already holds.
    profile.Name = ProfileName();
    for (int row = 0; row < ui.lstSource->count(); ++row)
        profile.Sources.push_back(S(ui.lstSource->item(row)->text()));
    TBackupAttributes& attributes = profile.BackupAttributes;
    attributes.Desktop = ui.chkWizDesktop->isChecked();
    attributes.MyDocuments = ui.chkWizMyDocuments->isChecked();
    attributes.Favorites = ui.chkWizFavorites->isChecked();
    profile.DriveDestination.Active = ui.chkDriveDest->isChecked();
    profile.DriveDestination.Path = S(ui.txtDriveDest->text());
    profile.EmailDestination.Active = ui.chkEmailDest->isChecked();
    profile.EmailDestination.To = m_destination.To;
    profile.EmailDestination.CC = m_destination.CC;
    profile.EmailDestination.BCC = m_destination.BCC;
    profile.EmailNotification.Active = ui.chkEmailNotification->isChecked();
    profile.EmailNotification.To = m_notification.To;
    profile.EmailNotification.CC = m_notification.CC;
    profile.EmailNotification.BCC = m_notification.BCC;
    profile.EmailNotifyErrorsOnly = ui.chkNotifyOnError->isChecked();
    // Each checked box adds its flag to the OR; errors and warnings checked give nlErrors |
    // nlWarnings.
    profile.EmailNotifyLogFlags =
        static_cast<std::uint8_t>((ui.chkNotifyLogErrors->isChecked() ? nlErrors : 0) |
                                  (ui.chkNotifyLogWarnings->isChecked() ? nlWarnings : 0) |
                                  (ui.chkNotifyLogSuccesses->isChecked() ? nlSuccesses : 0));
    attributes.Compress = ui.chkCompression->isChecked();
    attributes.Password = S(ui.txtPassword->text());
    attributes.Generations = static_cast<std::uint32_t>(ui.spnGenerations->value());
    attributes.SelfExtracting = ui.chkSelfExtract->isChecked();
    attributes.DirectoryAttributeMask = platform::faAnyFile;
    attributes.FileAttributeMask = platform::faAnyFile;

    TBackupSchedule& schedule = profile.Schedule;
    if (ui.rgrScheduleItem0->isChecked()) {
        schedule.ScheduleType = stHourly;
        schedule.SetHours(ui.spnHours->value());
    } else if (ui.rgrScheduleItem1->isChecked()) {
        schedule.ScheduleType = stDaily;
        schedule.DailyTime = PickerTime(ui.datDailyTime);
    } else if (ui.rgrScheduleItem2->isChecked()) {
        // The wizard does not finish a weekly schedule without its day.
        const int day = ui.cboDay->currentIndex();
        // The first day-list entry means weekdays. Later entries are weekly days numbered from 0,
        // so entry 3 stores Day 2.
        if (day == 0) {
            schedule.ScheduleType = stWeekdays;
        } else {
            schedule.ScheduleType = stWeekly;
            schedule.Day = static_cast<std::uint8_t>(std::max(day - 1, 0));
        }
        schedule.DayTime = PickerTime(ui.datDayTime);
    } else if (ui.rgrScheduleItem3->isChecked()) {
        schedule.ScheduleType = stMonthly;
        schedule.DayOfMonth = ui.spnDayOfMonth->value();
        schedule.DayOfMonthTime = PickerTime(ui.datDayOfMonthTime);
    } else {
        // With no schedule option chosen, the profile is run by hand only.
        schedule.ScheduleType = stManual;
    }
}
