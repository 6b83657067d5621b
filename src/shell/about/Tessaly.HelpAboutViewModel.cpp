// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/about/Tessaly.HelpAboutViewModel.h"

#include "shell/about/Korrin.System.Version.h"
#include "shell/TessalyVersion.h"

namespace HelpAbout {

QString ArchitectureText()
{
    return QStringLiteral("(%1)").arg(QString::fromLatin1(TessalyVersion::Architecture));
}

QString VersionLine(const QString &AFileVersion)
{
    const QString version = AFileVersion.isEmpty() ? QStringLiteral("5.3 (debug)") : AFileVersion;
    return QStringLiteral("Version") + QStringLiteral(": ") + version + QLatin1Char(' ') + ArchitectureText();
}

QString WindowTitle(const QString &AFileVersion)
{
    QString shortVersion = QStringLiteral("6.0");
    if (!AFileVersion.isEmpty()) {
        const QStringList parts = AFileVersion.split(QLatin1Char('.'));
        shortVersion = parts.size() >= 2 ? parts[0] + QLatin1Char('.') + parts[1] : AFileVersion;
    }
    return QString::fromLatin1(TessalyVersion::ProductName) + QLatin1Char(' ') + shortVersion + QLatin1Char(' ') +
           ArchitectureText();
}

const QStringList &Slogans()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid for callers.
    static const QStringList slogans{
        QStringLiteral("Discover the Power of SQLite."),
        QStringLiteral("The Joy of SQLite."),
        QStringLiteral("Inspired by SQLite."),
        QStringLiteral("One file, the whole database."),
        QStringLiteral("Small, fast, reliable: pick all three."),
        QStringLiteral("Your data, in a single file."),
        QStringLiteral("Serverless and proud of it."),
        QStringLiteral("Zero configuration, full SQL."),
        QStringLiteral("Transactions you can trust."),
        QStringLiteral("ACID, even when the power fails."),
        QStringLiteral("The database that travels with you."),
        QStringLiteral("Select the best, leave the rest."),
        QStringLiteral("Where tables feel at home."),
        QStringLiteral("Every row in its right place."),
        QStringLiteral("Indexes make it fly."),
        QStringLiteral("Query it, join it, love it."),
        QStringLiteral("From one row to millions."),
        QStringLiteral("Schemas made simple."),
        QStringLiteral("Keep calm and VACUUM."),
        QStringLiteral("Write-ahead, never behind."),
        QStringLiteral("Full-text search at your fingertips."),
        QStringLiteral("JSON inside, SQL outside."),
        QStringLiteral("Common table expressions, uncommonly easy."),
        QStringLiteral("Window functions with a view."),
        QStringLiteral("A file format built to last."),
        QStringLiteral("Type affinity, not type anxiety."),
        QStringLiteral("Backups in the blink of an eye."),
        QStringLiteral("Attach, detach, explore."),
        QStringLiteral("Triggers that never miss."),
        QStringLiteral("Views worth looking at."),
        QStringLiteral("Constraints that keep you honest."),
        QStringLiteral("Foreign keys, familiar faces."),
        QStringLiteral("Explain the plan, enjoy the speed."),
        QStringLiteral("Pragmas for the curious."),
        QStringLiteral("The most deployed database, at your desk."),
        QStringLiteral("Rows in, answers out."),
        QStringLiteral("Less server, more data."),
        QStringLiteral("Open a file, open a world."),
        QStringLiteral("Lightweight, not lightweighted."),
        QStringLiteral("SQL the way it should feel."),
    };
    return slogans;
}

} // namespace HelpAbout

TTessalyHelpAboutViewModel::TTessalyHelpAboutViewModel(QObject *AParent) : TViewModel(AParent)
{
    SetTitle(QString::fromLatin1(TessalyVersion::ProductName));
    // Set directly and not through SetVersion, so no property notice is sent while the object is
    // still being constructed.
    FVersion = HelpAbout::VersionLine(ProgramVersionInfo().FileVersion());
}

void TTessalyHelpAboutViewModel::SetVersion(const QString &AValue)
{
    // An equal value ends here without a notice, so listeners are told of real changes only.
    if (FVersion != AValue) {
        FVersion = AValue;
        NotifyPropertyChanged(QStringLiteral("Version"));
    }
}

// Does no showing itself: it fires OnExecute, which the view factory has bound to the form's
// Execute. The binding must therefore be in place before this is called.
void TTessalyHelpAboutViewModel::Execute()
{
    FOnExecute(this);
}

void TTessalyHelpAboutViewModel::ViewClose(QObject *)
{
    // The call arrives through the view's OnClose, with this object's method still on the stack.
    // Deletion is left to the event loop, so the object outlives the call that ends it.
    deleteLater();
}
