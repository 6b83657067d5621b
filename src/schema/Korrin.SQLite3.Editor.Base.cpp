// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.Base.h"

void TSQLiteBaseEditor::SetModified(bool AValue)
{
    if (FModified != AValue) {
        FModified = AValue;
        NotifyPropertyChanged(QStringLiteral("Modified"));
    }
}

QString TSQLiteBaseEditor::ExplainFailedRename(const QString &AMessage, bool ANameChanged)
{
    if (!ANameChanged || !AMessage.toLower().contains(QLatin1String("error in "))) {
        return QString();
    }
    return QStringLiteral("This change was not applied, because another object in the database no longer works:") +
           QStringLiteral("\r\n\r\n    ") + AMessage.trimmed() + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Renaming carries the new name into every view and trigger that refers to the old ") +
           QStringLiteral("one, and SQLite cannot do that while any of them is broken.") + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Correct or drop the object named above, then try again. Nothing has been changed.");
}
