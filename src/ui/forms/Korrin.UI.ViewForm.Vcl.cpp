// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include "ui/forms/Korrin.UI.UxGuide.Intf.h"

#include "system/UnhandledErrors.h"

#include <QApplication>
#include <QScreen>

// Gives a form its starting size and keeps its selected state in step with the application's
// focus. The constructor connects to focusChanged, FocusChanged turns each move into a call of
// SetSelected, and that notifies the handler only when the state flips.
TViewForm::TViewForm(QWidget *AOwner) : TKorrinForm(AOwner)
{
    setObjectName(QStringLiteral("ViewForm"));
    // Stands only when the guide offers no main form and there is no primary screen.
    resize(635, 337);
    const std::shared_ptr<IUxGuide> guide = TryGetService<IUxGuide>();
    if (guide && guide->GetMainForm() != nullptr) {
        resize(guide->GetHorzBaseUnits() * 50, guide->GetVertBaseUnits() * 5);
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        // Four fifths of the screen: 1920 by 1080 gives 1536 by 864.
        resize(screen->geometry().width() * 4 / 5, screen->geometry().height() * 4 / 5);
    }
    SetPosition(TPosition::poOwnerFormCenter);
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        connect(application, &QApplication::focusChanged, this, &TViewForm::FocusChanged);
    }
}

TViewForm::~TViewForm()
{
    // A form freed while shown hides in QWidget's destructor, and the focus
    // change that causes must not reach this part of it any more.
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        disconnect(application, &QApplication::focusChanged, this, &TViewForm::FocusChanged);
    }
}

void TViewForm::SetHideBorder(bool AValue)
{
    if (FHideBorder == AValue) {
        return;
    }
    FHideBorder = AValue;
    // Qt hides a shown window when its flags change, so a visible form only records the value.
    if (!isVisible()) {
        setWindowFlags(AValue ? Qt::Window | Qt::FramelessWindowHint : Qt::Window);
    }
}

void TViewForm::SetSelected(bool AValue)
{
    if (FSelected != AValue) {
        FSelected = AValue;
        FOnSelectedChanged(this);
    }
}

void TViewForm::Execute(QObject *)
{
    ShowModal();
    // Deletion waits for the event loop, so the call that led here can still return through the
    // form.
    deleteLater();
}

void TViewForm::FocusChanged(QWidget *, QWidget *ANow)
{
    const bool inside = ANow != nullptr && (ANow == this || isAncestorOf(ANow));
    // Exceptions must not travel through Qt's signal delivery, so a handler's exception ends here.
    try {
        SetSelected(inside);
    } catch (...) {
        HandleApplicationException(QStringLiteral("focus change of ") + objectName());
    }
}
