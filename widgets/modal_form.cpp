// Modal forms with modal results.
#include "widgets/modal_form.h"

#include <QAbstractButton>

namespace {
constexpr const char* ModalResultProperty = "modalResult";
}

TModalForm::TModalForm(QWidget* parent) : QDialog(parent) {}

void TModalForm::SetModalResult(QAbstractButton* button, int result) {
    // Only the first call for a button connects the click handler; later calls just replace the
    // stored result, which the handler reads at click time.
    if (!button->property(ModalResultProperty).isValid()) {
        connect(button, &QAbstractButton::clicked, this, [this, button] {
            const int code = button->property(ModalResultProperty).toInt();
            if (code != mrNone)
                done(code);
        });
    }
    button->setProperty(ModalResultProperty, result);
}

void TModalForm::reject() {
    // Escape or the close box ends with mrCancel.
    done(mrCancel);
}
