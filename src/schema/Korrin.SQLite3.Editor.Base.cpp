// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.Base.h"

#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Logging.h"
#include "system/Korrin.System.Rtti.h"

// Turns changes of the edited object into deferred rebuilds of its change script. FollowEdited
// attaches the observer, a "GeneratedSQL" notification calls Refresh, and Refresh queues
// RunRefresh, which calls the derived editor's DoRefresh. Several notifications before the event
// loop runs therefore cost one rebuild.
TSQLiteBaseEditor::TSQLiteBaseEditor(QObject *AParent) : TNotifyPropertyChanged(AParent), FAsync(CreateAsync()) {}

TSQLiteBaseEditor::~TSQLiteBaseEditor()
{
    // A queued refresh is bound to this editor and would call the virtual DoRefresh after the
    // derived part is gone.
    FAsync->StopAllTasks();
}

bool TSQLiteBaseEditor::IsUndesigned(const QObject *ASource, const QObject *ADest)
{
    if (ASource != nullptr || ADest == nullptr) {
        return false;
    }
    // Comparing with a fresh object of the same runtime class counts defaults as undesigned; a
    // class that cannot be created gives false.
    const std::unique_ptr<QObject> blank = CreateObjectOfClass(ADest->metaObject());
    return blank && blank->property("GeneratedSQL") == ADest->property("GeneratedSQL");
}

void TSQLiteBaseEditor::Refresh()
{
    FAsync->DoLater(TThreadMethod(this, &TSQLiteBaseEditor::RunRefresh), TTaskOption::toIfNotQueued);
}

void TSQLiteBaseEditor::RunRefresh()
{
    // A refresh runs from the event loop: nothing it raises may leave it.
    try {
        DoRefresh();
    } catch (...) {
        TLogging::LogUnhandled(QStringLiteral("building a change script"));
    }
}

void TSQLiteBaseEditor::FollowEdited(TNotifyPropertyChanged *AOld, TNotifyPropertyChanged *ANew)
{
    // Built anew on each call, so removal relies on the same object and method matching the
    // observer added earlier.
    const TPropertyChangedEvent observer(this, &TSQLiteBaseEditor::EditedPropertyChanged);
    if (AOld) {
        AOld->RemoveObserver(observer);
    }
    if (ANew) {
        ANew->AddObserver(observer);
    }
}

void TSQLiteBaseEditor::EditedPropertyChanged(QObject *, const QString &APropertyName)
{
    if (APropertyName.compare(QLatin1String("GeneratedSQL"), Qt::CaseInsensitive) == 0) {
        Refresh();
    }
}

void TSQLiteBaseEditor::Watch(QMetaObject::Connection &AWatch, QObject *AObject, std::function<void()> AGone)
{
    // Dropping the old connection first keeps a replaced object's destruction from calling its
    // AGone.
    disconnect(AWatch);
    AWatch = AObject ? connect(AObject, &QObject::destroyed, this, std::move(AGone)) : QMetaObject::Connection();
}

void TSQLiteBaseEditor::SetModified(bool AValue)
{
    if (FModified != AValue) {
        // Set before notifying, so observers already read the new value.
        FModified = AValue;
        NotifyPropertyChanged(QStringLiteral("Modified"));
    }
}

QString TSQLiteBaseEditor::ExplainFailedRename(const QString &AMessage, bool ANameChanged)
{
    // Lower-casing lets "Error in view v1: ..." match too.
    if (!ANameChanged || !AMessage.toLower().contains(QLatin1String("error in "))) {
        return QString();
    }
    return QStringLiteral("This change was not applied, because another object in the database no longer works:") +
           QStringLiteral("\r\n\r\n    ") + AMessage.trimmed() + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Renaming carries the new name into every view and trigger that refers to the old ") +
           QStringLiteral("one, and SQLite cannot do that while any of them is broken.") + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Correct or drop the object named above, then try again. Nothing has been changed.");
}
