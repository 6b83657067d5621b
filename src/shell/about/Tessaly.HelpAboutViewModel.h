// SPDX-License-Identifier: GPL-3.0-or-later
// The view model of the About box, which also serves as the splash screen:
// the product's line and its version. Freed when its view closes. Main thread.
#pragma once

#include "ui/actions/Korrin.UI.ViewModel.h"
#include "ui/binding/EventProperties.h"

#include <QStringList>

namespace HelpAbout {

// "Version: " and the file version ("5.3 (debug)" when there is none), then the architecture.
QString VersionLine(const QString &AFileVersion);
// The main window's title: the product, the first two parts of the version
// ("6.0" when there is none), the architecture.
QString WindowTitle(const QString &AFileVersion);
// The architecture text, e.g. "(x86_64)".
QString ArchitectureText();
// The one-line slogans the card picks from.
const QStringList &Slogans();

} // namespace HelpAbout

class TTessalyHelpAboutViewModel : public TViewModel {
    Q_OBJECT
    Q_PROPERTY(QString Version READ Version WRITE SetVersion)
    Q_PROPERTY(TKorrinNotifyEvent OnExecute READ OnExecute WRITE SetOnExecute)
public:
    Q_INVOKABLE explicit TTessalyHelpAboutViewModel(QObject *AParent = nullptr);

    QString Version() const { return FVersion; }
    void SetVersion(const QString &AValue);
    TKorrinNotifyEvent OnExecute() const { return FOnExecute; }
    void SetOnExecute(const TKorrinNotifyEvent &AValue) { FOnExecute = AValue; }

    bool IsSplashScreen() const override { return true; }
    // Shows the box (its view's form binds itself to OnExecute).
    Q_INVOKABLE void Execute();
    // The view closed: the view model goes too.
    Q_INVOKABLE void ViewClose(QObject *ASender);

private:
    QString FVersion;
    TKorrinNotifyEvent FOnExecute;
};
