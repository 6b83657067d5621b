// SPDX-License-Identifier: GPL-3.0-or-later
// The base the table, view and virtual-table editors share: a Modified flag
// that notifies, the change script as a plan and as its lines, and the text
// that explains why a change that renames an object failed. The designers own
// one editor per design tab; main thread.
#pragma once

#include "schema/ChangePlan.h"

#include "system/Korrin.System.NotifyProperty.h"

#include <QStringList>

#include <functional>
#include <memory>

class IAsync;

// Owned by its designer; main thread. Refreshes run later on the main
// thread through the editor's own scheduler, at most one pending.
class TSQLiteBaseEditor : public TNotifyPropertyChanged {
    Q_OBJECT
    Q_PROPERTY(bool Modified READ Modified)
public:
    explicit TSQLiteBaseEditor(QObject *AParent = nullptr);
    ~TSQLiteBaseEditor() override;

    bool Modified() const { return FModified; }
    // The change script, one statement an entry, each ended by ";" and CR LF.
    virtual void GetSQL(QStringList &ASQL) = 0;
    // Schedules a refresh of the change script.
    virtual void Refresh();
    // The change as the steps ChangePlan::Apply runs; GetSQL shows the same steps.
    virtual TChangePlan GetPlan() = 0;

    // Empty unless ANameChanged and the message reports an "error in " a view
    // or trigger; then the three paragraphs that explain the failed rename.
    static QString ExplainFailedRename(const QString &AMessage, bool ANameChanged);

protected:
    void SetModified(bool AValue);
    // A new object (ASource nil) whose design is still the empty object of its
    // class: nothing is designed yet, so nothing is pending.
    static bool IsUndesigned(const QObject *ASource, const QObject *ADest);
    // Builds the change script into the edited object (what Refresh schedules).
    virtual void DoRefresh() = 0;
    IAsync &Async() const { return *FAsync; }
    // Moves the observer that refreshes on "GeneratedSQL" from AOld to ANew.
    void FollowEdited(TNotifyPropertyChanged *AOld, TNotifyPropertyChanged *ANew);
    // Calls AGone once AObject is destroyed, in place of what AWatch watched.
    void Watch(QMetaObject::Connection &AWatch, QObject *AObject, std::function<void()> AGone);

private:
    void EditedPropertyChanged(QObject *ASender, const QString &APropertyName);
    void RunRefresh();

    bool FModified = false;
    std::shared_ptr<IAsync> FAsync;
};

namespace EditorBase {
// The savepoint every design change runs in.
inline constexpr char DesignSavepoint[] = "tessaly_apply_design_transaction";
// The prefix of temporary table names.
inline constexpr char TempTablePrefix[] = "_tessaly_temp_table_";
} // namespace EditorBase
