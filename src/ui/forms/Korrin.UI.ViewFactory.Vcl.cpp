// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QPointer>

namespace {

// Builds a window for each view model and remembers the first non-splash one as main form, through
// a pointer that clears itself when the window is destroyed.
QPointer<QWidget> &MainFormSlot()
{
    static QPointer<QWidget> form;
    return form;
}

// Kept apart from the pointer, so a later window does not become main form after the first is
// destroyed; only ResetMainForm reopens the choice.
bool MainFormTaken = false;

} // namespace

std::unique_ptr<QObject> TViewFactoryVcl::CreateViewContainer(TViewModel *AViewModel) const
{
    auto form = std::make_unique<TViewForm>();
    if (!AViewModel->IsSplashScreen() && !MainFormTaken) {
        MainFormSlot() = form.get();
        MainFormTaken = true;
    }
    if (!AViewModel->IsMainViewModel()) {
        // System menu and maximize only: no minimize button.
        form->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    }
    form->SetPersistPlacement(true);
    // metaObject is virtual, so the name follows the view model's actual class.
    form->SetName(QString::fromLatin1(AViewModel->metaObject()->className()));
    return form;
}

QWidget *TViewFactoryVcl::MainForm()
{
    return MainFormSlot().data();
}

void TViewFactoryVcl::ResetMainForm()
{
    MainFormSlot() = nullptr;
    MainFormTaken = false;
}
