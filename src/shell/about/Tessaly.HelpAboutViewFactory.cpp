// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about/Tessaly.HelpAboutViewFactory.h"

#include "shell/about/Tessaly.HelpAboutView.h"
#include "shell/about/Tessaly.HelpAboutViewModel.h"

#include "ui/binding/Korrin.Binding.Action.h"
#include "ui/binding/Korrin.Binding.Properties.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

// Puts the About card into a borderless form and wires it to its view model. BindViewModelToView
// prepares the form, builds the view inside it, and adds the bindings last, when both ends exist.
// The view model's OnExecute leads to the form's Execute, while closing runs the other way: the
// form's close event reaches the view, whose OnClose calls the view model's ViewClose.
TViewModelClass TTessalyHelpAboutViewFactory::ViewModelClass() const
{
    return &TTessalyHelpAboutViewModel::staticMetaObject;
}

void TTessalyHelpAboutViewFactory::BindViewModelToView(TViewModel *AViewModel, TViewModel *, QObject *AView) const
{
    auto *form = qobject_cast<TViewForm *>(AView);
    Q_ASSERT_X(form != nullptr, "HelpAbout", "the container is a form");
    form->SetPersistPlacement(false);
    form->SetCaption(QString());
    form->setWindowFlags(form->windowFlags() | Qt::FramelessWindowHint);
    QPalette palette = form->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    form->setPalette(palette);
    QWidget *main = MainForm();
    // Centres on the main form when there is one and it is not this very form, else on the screen.
    form->SetPosition(main != nullptr && main != form ? TPosition::poOwnerFormCenter : TPosition::poScreenCenter);

    auto *view = new TTessalyHelpAboutView(form);
    form->setCentralWidget(view);
    // The size comes from the finished view, so the view has to be built before the form is fixed
    // to it.
    form->setFixedSize(view->CardSize());
    form->installEventFilter(view);
    form->SetOnClose(TCloseEvent(view, &TTessalyHelpAboutView::ViewClose));

    TPropertyBinding &properties = PropertyBinding();
    // Selected is bound in both directions; Title and Version go only from the view model to the
    // view.
    properties.Add(view, QStringLiteral("Selected"), AViewModel, QStringLiteral("Selected"),
                   QStringLiteral("OnSelectedChange"));
    properties.Add(AViewModel, QStringLiteral("Selected"), view, QStringLiteral("Selected"));
    properties.Add(AViewModel, QStringLiteral("Title"), view, QStringLiteral("Title"));
    properties.Add(AViewModel, QStringLiteral("Version"), view, QStringLiteral("Version"));
    TActionBinding &actions = ActionBinding();
    actions.Add(AViewModel, QStringLiteral("OnExecute"), form, QStringLiteral("Execute"));
    actions.Add(view, QStringLiteral("OnClose"), AViewModel, QStringLiteral("ViewClose"));
}

void RegisterHelpAboutViewFactory()
{
    TViewFactory::RegisterViewFactoryClass(ViewFactoryClassOf<TTessalyHelpAboutViewFactory>());
}
