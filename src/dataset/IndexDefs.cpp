// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/IndexDefs.h"

#include "dataset/DataSet.h"

// Keeps a dataset's index definitions in an ordered list that owns each one through a unique_ptr.
// The raw pointers handed out therefore stay good while the list grows, but dangle once Clear or
// an Assign from another list has run. Searches by name all go through IndexOf, which takes the
// first match ignoring case, and differ only in how they report a miss. The search by fields scans
// the list itself.
TIndexDef *TIndexDefs::AddIndexDef()
{
    FItems.push_back(std::make_unique<TIndexDef>());
    return FItems.back().get();
}

// Names are not checked for duplicates: a second definition with a name already present is kept,
// but a search by name reaches only the first.
TIndexDef *TIndexDefs::Add(const QString &AName, const QString &AFields, TIndexOptions AOptions)
{
    TIndexDef *def = AddIndexDef();
    def->SetName(AName);
    def->SetFields(AFields);
    def->SetOptions(AOptions);
    return def;
}

void TIndexDefs::Clear()
{
    FItems.clear();
}

void TIndexDefs::Assign(const TIndexDefs &ASource)
{
    // With the same object on both sides, the clearing below would empty the source before it is
    // copied.
    if (&ASource == this) {
        return;
    }
    FItems.clear();
    for (const auto &item : ASource.FItems) {
        // Each definition is copied into a new object, so later changes to one list do not show in
        // the other.
        FItems.push_back(std::make_unique<TIndexDef>(*item));
    }
    FUpdated = ASource.FUpdated;
}

int TIndexDefs::IndexOf(const QString &AName) const
{
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        if (FItems[i]->Name().compare(AName, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

TIndexDef *TIndexDefs::FindIndexForName(const QString &AName) const
{
    const int index = IndexOf(AName);
    return index >= 0 ? FItems[std::size_t(index)].get() : nullptr;
}

TIndexDef *TIndexDefs::Find(const QString &AName) const
{
    TIndexDef *def = FindIndexForName(AName);
    if (!def) {
        DataSetErrors::DatabaseError(QStringLiteral("Index '%1' not found").arg(AName));
    }
    return def;
}

TIndexDef *TIndexDefs::GetIndexForFields(const QString &AFields, bool ACaseInsensitive) const
{
    const QString wanted = AFields.trimmed();
    if (wanted.isEmpty()) {
        return nullptr;
    }
    // Only a fallback: the scan goes on after a prefix match, because an exact match further down
    // the list wins over it.
    TIndexDef *prefixMatch = nullptr;
    for (const auto &def : FItems) {
        if (ACaseInsensitive && !def->HasOption(TIndexOption::ixCaseInsensitive)) {
            continue;
        }
        const QString fields = def->Fields();
        if (fields.compare(wanted, Qt::CaseInsensitive) == 0) {
            return def.get();
        }
        // The ';' right after the wanted text makes the match end on a whole field name: "Id"
        // finds "Id;Name" but not "IdCode". The size test must stay in front, as at() needs an
        // index inside the text.
        if (!prefixMatch && fields.size() > wanted.size() && fields.at(wanted.size()) == QLatin1Char(';') &&
            fields.left(wanted.size()).compare(wanted, Qt::CaseInsensitive) == 0) {
            prefixMatch = def.get();
        }
    }
    return prefixMatch;
}
