// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.SQLite3.RecordSet.h"

#include "system/Korrin.System.Exceptions.h"

// Drops the column names along with the rows, so AddField is allowed again and must come before
// the next Append.
void TRecordSet::Clear()
{
    FNames.clear();
    FRecs.clear();
}

void TRecordSet::AddField(const QString &AName)
{
    // Rows get their width in Append; a column added later would leave them short, and CheckCell,
    // which tests against FNames, would pass an index beyond their end.
    Assertions::Assert(FRecs.isEmpty(),
                       QStringLiteral("TRecordSet: Adding column is not allowed if result set not empty."));
    FNames.append(AName);
}

void TRecordSet::Append()
{
    // With no columns yet this still adds a record, but one without cells.
    FRecs.append(QStringList(QList<QString>(FNames.size())));
}

int TRecordSet::FieldIndex(const QString &AFieldName) const
{
    for (qsizetype i = 0; i < FNames.size(); ++i) {
        if (FNames.at(i).compare(AFieldName, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    throw EAssertionFailed(QStringLiteral("Assertion failure"));
}

void TRecordSet::CheckCell(int ARecNo, int AFieldNo) const
{
    Assertions::Assert(ARecNo >= 0 && ARecNo < FRecs.size() && AFieldNo >= 0 && AFieldNo < FNames.size(),
                       QStringLiteral("Assertion failure"));
}

QString TRecordSet::GetValueByName(int ARecNo, const QString &AFieldName) const
{
    // A linear name search on each call; loops over many rows can use GetValue with a fixed index.
    return GetValue(ARecNo, FieldIndex(AFieldName));
}

void TRecordSet::SetValueByName(int ARecNo, const QString &AFieldName, const QString &AValue)
{
    SetValue(ARecNo, FieldIndex(AFieldName), AValue);
}

QString TRecordSet::GetValue(int ARecNo, int AFieldNo) const
{
    CheckCell(ARecNo, AFieldNo);
    return FRecs.at(ARecNo).at(AFieldNo);
}

void TRecordSet::SetValue(int ARecNo, int AFieldNo, const QString &AValue)
{
    CheckCell(ARecNo, AFieldNo);
    // The non-const access detaches shared data, so a copy taken earlier from GetRecs keeps its
    // old text.
    FRecs[ARecNo][AFieldNo] = AValue;
}

IRecordSetPtr CreateRecordSet()
{
    return std::make_shared<TRecordSet>();
}
