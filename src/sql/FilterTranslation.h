// SPDX-License-Identifier: GPL-3.0-or-later
// The dataset filter's translation to SQL (Korrin.SQLite3.Parser) told what
// each name holds, for the connection, which knows its columns' declared types:
// only then do comparisons of a name with a number or a text reach SQL.
#pragma once

#include "dataset/FilterReading.h"

#include <QString>
#include <QStringList>

#include <functional>

// As TranslateFilterExpression(AFilter, AFieldNames), also empty for a filter
// SQL would read otherwise than the filter language (FilterReading::SQLReading);
// AKindOf tells what a name, as written, holds.
QString TranslateFilterExpression(const QString &AFilter, const QStringList &AFieldNames,
                                  const std::function<TFilterValueKind(const QString &AName)> &AKindOf);
