// SPDX-License-Identifier: GPL-3.0-or-later
// Delimited text (CSV or TSV) into a dataset: the fields (names and types) can be
// derived from the text itself, then the rows are appended to a dataset or handed
// to a callback as one INSERT statement each. The grid's paste loads pasted text
// into an in-memory dataset with LoadTextIntoMemDataSet.
#pragma once

#include "sqlite/Korrin.Data.TextParser.h"

#include "dataset/DataParams.h"
#include "dataset/FieldTypes.h"
#include "system/NumberFormat.h"

#include <QObject>
#include <QStringList>

#include <cstdint>
#include <functional>

class QIODevice;
class TDataSet;
class TField;

// Progress of detection and import; setting ACanceled stops the importer for good.
using TImportProgressEvent = std::function<void(QObject *ASender, const QString &AMsg, bool &ACanceled)>;
// One INSERT statement and its parameters.
using TSQLCallbackEvent = std::function<void(const QString &ASQL, const TParams &AParams)>;

// A set of field types (one bit per TFieldType).
using TFieldTypeSet = std::uint64_t;
constexpr TFieldTypeSet FieldTypeBit(TFieldType AType)
{
    return TFieldTypeSet(1) << static_cast<int>(AType);
}

// One text column while its type is being found.
struct TFieldInfo {
    QString FieldName;
    TFieldTypeSet FieldTypes = 0;
    int MaxLength = 0;
};

// Where imported rows go.
class TTextImportTarget {
public:
    virtual ~TTextImportTarget() = default;
    // AFields are the dataset's fields of those names (nullptr where none is), looked up once per import.
    virtual void ImportRow(const QStringList &AFieldNames, const QList<TField *> &AFields,
                           const TVariantArray &AValues) = 0;
    // After each row, outside the row's own error handling.
    virtual void RowDone() {}
};

// Appends each row to a dataset, matching columns to fields by name.
class TTextImportTargetDataSet : public TTextImportTarget {
public:
    explicit TTextImportTargetDataSet(TDataSet *ADataSet) : FDataSet(ADataSet) {}
    void ImportRow(const QStringList &AFieldNames, const QList<TField *> &AFields,
                   const TVariantArray &AValues) override;

private:
    TDataSet *FDataSet;
};

// Hands one parameterised INSERT per row to a callback.
class TTextImportDestSQL : public TTextImportTarget {
public:
    TTextImportDestSQL(TDataSet *ADataSet, const QString &ATableName, TSQLCallbackEvent AOnCallback)
        : FDataSet(ADataSet), FTableName(ATableName), FOnCallback(std::move(AOnCallback))
    {
    }
    void ImportRow(const QStringList &AFieldNames, const QList<TField *> &AFields,
                   const TVariantArray &AValues) override;

private:
    TDataSet *FDataSet;
    QString FTableName;
    TSQLCallbackEvent FOnCallback;
};

// Owned by its caller; used on the dataset's thread. Text is read from the
// stream's start. Numbers are read with the given decimal separator (and ","
// or "." as the thousands separator), independent of the user's locale.
class TTextImporter : public QObject {
    Q_OBJECT

public:
    explicit TTextImporter(QObject *AOwner = nullptr) : QObject(AOwner) {}

    bool IgnoreErrors() const { return FIgnoreErrors; }
    void SetIgnoreErrors(bool AValue) { FIgnoreErrors = AValue; }
    // The messages of skipped lines.
    const QStringList &Errors() const { return FErrors; }
    bool Canceled() const { return FCanceled; }

    // Replaces the dataset's fields by fields derived from the text.
    void DetectFields(TDataSet *ADataSet, QIODevice &AStream, bool AAutoDetect, QChar ADelimiter,
                      QChar ADecimalSeparator, const TEncoding *AEncoding, bool AHasFieldNames);
    // Appends every row of the text to the dataset.
    void LoadDataSet(TDataSet *ADataSet, QIODevice &AStream, QChar ADelimiter, QChar ADecimalSeparator,
                     const TEncoding *AEncoding, bool ASkipFirstRow);
    // Hands every row as an INSERT into ATableName to OnSQLCallback.
    void SQLImport(TDataSet *ADataSet, QIODevice &AStream, const QString &ATableName, QChar ADelimiter,
                   QChar ADecimalSeparator, const TEncoding *AEncoding, bool ASkipFirstRow);
    // The dataset gets the text's fields and rows. The first row names the fields,
    // unless it is the text's only row: then it is data and the fields are Field_1...
    // With AOnBlock the dataset holds at most ABlockRows rows at a time: AOnBlock is
    // called with each block in it (at least once, the last block maybe short or
    // empty), and the dataset is emptied after each; false from it stops the load.
    static void LoadTextIntoMemDataSet(TDataSet *AMemDataSet, QIODevice &AStream, const TEncoding *AEncoding,
                                       QChar ADecimalSeparator, QChar ADelimiter,
                                       const std::function<bool()> &AOnBlock = {}, int ABlockRows = 0);

    // The number formats of a text with that decimal separator.
    static TFormatSettings NumberFormats(QChar ADecimalSeparator);
    // Narrows AInfo's possible types by one value (see the .cpp).
    static void NarrowFieldTypes(TFieldInfo &AInfo, const Variant &AValue, bool ACSVReader,
                                 const TFormatSettings &AFormats);

    TImportProgressEvent OnProgress;
    TSQLCallbackEvent OnSQLCallback;

private:
    void ImportRows(TDataSet *ADataSet, QIODevice &AStream, QChar ADelimiter, QChar ADecimalSeparator,
                    const TEncoding *AEncoding, bool ASkipFirstRow, TTextImportTarget &ATarget);
    bool Report(const QString &AMsg);

    bool FIgnoreErrors = false;
    QStringList FErrors;
    bool FCanceled = false;
};
