// SPDX-License-Identifier: GPL-3.0-or-later
// Index definitions of a dataset: each index's name, its ";"-separated field
// list and options. The table dataset reads them from the catalog to order its
// rows, to find the primary key and to create tables with their indexes.
#pragma once

#include <QString>

#include <memory>
#include <vector>

enum class TIndexOption {
    ixPrimary = 1,
    ixUnique = 2,
    ixDescending = 4,
    ixCaseInsensitive = 8,
    ixExpression = 16,
    ixNonMaintained = 32
};
using TIndexOptions = int;

class TIndexDef {
public:
    const QString &Name() const { return FName; }
    void SetName(const QString &AValue) { FName = AValue; }
    // The indexed fields, ";"-separated.
    const QString &Fields() const { return FFields; }
    void SetFields(const QString &AValue) { FFields = AValue; }
    TIndexOptions Options() const { return FOptions; }
    void SetOptions(TIndexOptions AValue) { FOptions = AValue; }
    bool HasOption(TIndexOption AOption) const { return (FOptions & int(AOption)) != 0; }
    // The fields among Fields that sort descending, and those compared ignoring case.
    const QString &DescFields() const { return FDescFields; }
    void SetDescFields(const QString &AValue) { FDescFields = AValue; }
    const QString &CaseInsFields() const { return FCaseInsFields; }
    void SetCaseInsFields(const QString &AValue) { FCaseInsFields = AValue; }

private:
    QString FName;
    QString FFields;
    TIndexOptions FOptions = 0;
    QString FDescFields;
    QString FCaseInsFields;
};

// The index definitions of one dataset, in order. Owned by the dataset.
class TIndexDefs {
public:
    int Count() const { return int(FItems.size()); }
    TIndexDef *Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    TIndexDef *AddIndexDef();
    TIndexDef *Add(const QString &AName, const QString &AFields, TIndexOptions AOptions);
    void Clear();
    void Assign(const TIndexDefs &ASource);
    // By name ignoring case; nullptr when missing.
    TIndexDef *FindIndexForName(const QString &AName) const;
    // By name ignoring case; raises "Index '...' not found" when missing.
    TIndexDef *Find(const QString &AName) const;
    int IndexOf(const QString &AName) const;
    // The index whose fields are AFields, or the first whose fields begin with
    // them; with ACaseInsensitive only indexes with that option. nullptr when none.
    TIndexDef *GetIndexForFields(const QString &AFields, bool ACaseInsensitive) const;
    // Whether the definitions were read from their source since they last changed there.
    bool Updated() const { return FUpdated; }
    void SetUpdated(bool AValue) { FUpdated = AValue; }

private:
    std::vector<std::unique_ptr<TIndexDef>> FItems;
    bool FUpdated = false;
};
