// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.Capabilities.h"

#include <QStringList>

#include <algorithm>

// Collects a routine's argument counts without repeats and renders them as text, and keeps the
// list that owns the routines, which is searched front to back.
void TSQLiteRoutine::AddArgCount(int AValue)
{
    if (!FArgCounts.contains(AValue)) {
        FArgCounts.append(AValue);
    }
}

// Sorts a copy, so the stored order stays. The negative codes come first: 2, -1 and -3 give "1+,
// any, 2".
QString TSQLiteRoutine::ArgCountText() const
{
    QList<int> counts = FArgCounts;
    std::sort(counts.begin(), counts.end());
    QStringList texts;
    for (int count : std::as_const(counts)) {
        if (count >= 0) {
            texts.append(QString::number(count));
        } else if (count == -1) {
            texts.append(QStringLiteral("any"));
        } else if (count < -2) {
            texts.append(QString::number(-count - 2) + u'+');
        }
    }
    return texts.join(QStringLiteral(", "));
}

TSQLiteRoutine *TSQLiteRoutineList::Add()
{
    // The vector holds pointers, so a routine handed out earlier stays where it is when the vector
    // grows.
    FItems.push_back(std::make_unique<TSQLiteRoutine>());
    return FItems.back().get();
}

TSQLiteRoutine *TSQLiteRoutineList::Find(const QString &AName, TSQLiteRoutineKind AKind) const
{
    for (const auto &item : FItems) {
        if (item->Kind == AKind && item->Name.compare(AName, Qt::CaseInsensitive) == 0) {
            return item.get();
        }
    }
    return nullptr;
}
