// SPDX-License-Identifier: GPL-3.0-or-later
// TSQLFilterState, what a dataset that writes its filter into its own statement
// keeps of it: the translation, remembered for the filter and source it was made
// for, and the filter the open statement was built with.
#pragma once

#include "dataset/DataSet.h"

#include <QString>

#include <exception>
#include <functional>
#include <utility>

// Part of its dataset; main thread only.
class TSQLFilterState {
public:
    // What decides the translation: the dataset's filter and the statement or table it filters.
    struct TKey {
        bool Filtered = false;
        QString Text;
        TFilterOptions Options = 0;
        QString Source;
        bool operator==(const TKey &) const = default;
    };
    // Makes the SQL condition of a filter that is on and not blank; "" keeps it with the dataset.
    using TTranslate = std::function<QString(const TKey &)>;

    explicit TSQLFilterState(TTranslate ATranslate) : FTranslate(std::move(ATranslate)) {}

    // The condition for AKey ("" when the filter stays with the dataset); a failed translation keeps it there.
    QString Translated(const TKey &AKey) const
    {
        if (FTranslationValid && AKey == FTranslatedKey) {
            return FTranslation;
        }
        QString condition;
        if (AKey.Filtered && !AKey.Text.trimmed().isEmpty()) {
            try {
                condition = FTranslate(AKey);
            } catch (const std::exception &) {
                condition.clear();
            }
        }
        FTranslatedKey = AKey;
        FTranslation = condition;
        FTranslationValid = true;
        return condition;
    }
    // The source's columns may have changed: the next translation is made afresh.
    void Forget() { FTranslationValid = false; }
    // Translates AKey afresh for a statement being built, and notes what went into it.
    QString Build(const TKey &AKey)
    {
        Forget();
        const QString condition = Translated(AKey);
        FBuiltKey = AKey;
        FBuilt = true;
        FInSQL = !condition.isEmpty();
        return condition;
    }
    // Whether the filter is (or, once rebuilt, will be) part of the statement.
    bool InSQL(const TKey &ACurrent) const
    {
        if (FBuilt && ACurrent == FBuiltKey) {
            return FInSQL;
        }
        // The filter changed since the statement was built: a rebuild is needed when
        // either the old or the new one is in the statement.
        return FInSQL || !Translated(ACurrent).isEmpty();
    }

private:
    TTranslate FTranslate;
    TKey FBuiltKey;
    bool FBuilt = false;
    bool FInSQL = false;
    mutable bool FTranslationValid = false;
    mutable TKey FTranslatedKey;
    mutable QString FTranslation;
};
