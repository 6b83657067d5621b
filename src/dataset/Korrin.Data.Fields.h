// SPDX-License-Identifier: GPL-3.0-or-later
// The field classes every in-house dataset creates: text fields that read their
// text straight from the record buffer and tell null from empty, memo fields
// that show their text, blob fields that read and write through a stream over
// the record buffer, and float and currency fields with a scale. Datasets get
// them once RegisterDLFieldClasses has made them the default classes.
#pragma once

#include "dataset/Fields.h"

#include <QBuffer>
#include <QByteArray>

class TDLDataSet;
class TDLRecData;

namespace DLFieldClasses {

// Makes these classes the default field classes of their types (start-up and test fixtures).
void RegisterDLFieldClasses();

} // namespace DLFieldClasses

class TDLBlobField : public TBlobField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLBlobField();
    bool GetIsNull() override;
    void Clear() override;
    QString GetAsWideString() override;
    Variant GetAsVariant() override;
};

class TDLGraphicField : public TDLBlobField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLGraphicField();
};

class TDLMemoField : public TMemoField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLMemoField();
    bool GetIsNull() override;
    void Clear() override;
    Variant GetAsVariant() override;

protected:
    void GetText(QString &AText, bool ADisplayText) override;
};

class TDLWideMemoField : public TWideMemoField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLWideMemoField();
    bool GetIsNull() override;
    void Clear() override;
    QString GetAsWideString() override;
    Variant GetAsVariant() override;

protected:
    void GetText(QString &AText, bool ADisplayText) override;
};

// Text kept as UTF-16 in the record buffer in both directions; an empty text is
// a value, not null. The size is not enforced: SQLite keeps text of any length
// whatever the declared VARCHAR(n), so cutting it would lose data.
class TDLStringField : public TStringField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLStringField();
    int GetDataSize() const override;
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    Variant GetAsVariant() override;
};

class TDLWideStringField : public TWideStringField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLWideStringField();
    int GetDataSize() const override;
    QString GetAsString() override;
    void SetAsString(const QString &AValue) override;
    void SetAsWideString(const QString &AValue) override { SetAsString(AValue); }
    Variant GetAsVariant() override;
};

// Scale -1 (the start) means none set: the general form for floats, the user's
// currency decimals for currency fields.
class TDLFloatField : public TFloatField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLFloatField();
    int Scale() const { return FScale; }
    // Clamped to 0..Precision.
    void SetScale(int AValue);

protected:
    void GetText(QString &AText, bool ADisplayText) override;

private:
    int FScale = -1;
};

class TDLCurrencyField : public TCurrencyField {
    Q_OBJECT
public:
    Q_INVOKABLE TDLCurrencyField();
    int Scale() const { return FScale; }
    // Capped at Precision; a negative value stays and means the user's currency decimals.
    void SetScale(int AValue);

protected:
    void GetText(QString &AText, bool ADisplayText) override;

private:
    int FScale = -1;
};

// A blob field's value as a stream over the record buffer that was active when
// the stream was made; a changed stream hands its bytes back to that buffer when
// it is destroyed. Created by TDLDataSet::CreateBlobStream; owned by the caller.
class TDLBlobStream : public QBuffer {
    Q_OBJECT
public:
    TDLBlobStream(TField *AField, TBlobStreamMode AMode);
    ~TDLBlobStream() override;
    // Empties the value (marking the stream changed).
    void Truncate();
    bool Modified() const { return FModified; }

protected:
    qint64 writeData(const char *AData, qint64 ALength) override;

private:
    TField *FField;
    TDLDataSet *FDataSet;
    TDLRecData *FBuffer;
    TBlobStreamMode FMode;
    bool FModified = false;
};
