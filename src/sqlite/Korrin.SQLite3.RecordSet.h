// SPDX-License-Identifier: GPL-3.0-or-later
// The small in-memory table of texts that catalog queries, pragma listings and
// counts fill: column names and one list of texts per row. Code reads it rather
// than showing it; the connection's GetRecordSet fills one from a SELECT or a
// PRAGMA, and the set is freed with its last reference.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class IRecordSet {
public:
    virtual ~IRecordSet() = default;
    virtual const QStringList &GetNames() const = 0;
    virtual const QList<QStringList> &GetRecs() const = 0;
    virtual int GetRecordCount() const = 0;
    virtual void Clear() = 0;
    // EAssertionFailed while the set has rows.
    virtual void AddField(const QString &AName) = 0;
    // A row with one empty text per column.
    virtual void Append() = 0;
    // Rows and columns count from 0; a cell outside the table, or a name that is
    // no column (compared ignoring case, first match wins), is EAssertionFailed.
    virtual QString GetValueByName(int ARecNo, const QString &AFieldName) const = 0;
    virtual void SetValueByName(int ARecNo, const QString &AFieldName, const QString &AValue) = 0;
    virtual QString GetValue(int ARecNo, int AFieldNo) const = 0;
    virtual void SetValue(int ARecNo, int AFieldNo, const QString &AValue) = 0;
};

using IRecordSetPtr = std::shared_ptr<IRecordSet>;

// The one implementation; owned through IRecordSetPtr, any thread, one at a time.
class TRecordSet : public IRecordSet {
public:
    const QStringList &GetNames() const override { return FNames; }
    const QList<QStringList> &GetRecs() const override { return FRecs; }
    int GetRecordCount() const override { return int(FRecs.size()); }
    void Clear() override;
    void AddField(const QString &AName) override;
    void Append() override;
    QString GetValueByName(int ARecNo, const QString &AFieldName) const override;
    void SetValueByName(int ARecNo, const QString &AFieldName, const QString &AValue) override;
    QString GetValue(int ARecNo, int AFieldNo) const override;
    void SetValue(int ARecNo, int AFieldNo, const QString &AValue) override;

private:
    int FieldIndex(const QString &AFieldName) const;
    void CheckCell(int ARecNo, int AFieldNo) const;

    QStringList FNames;
    QList<QStringList> FRecs;
};

IRecordSetPtr CreateRecordSet();
