// SPDX-License-Identifier: GPL-3.0-or-later
#include "sqlite/Korrin.Data.TextImport.h"

#include "dataset/DataSetBuilding.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.Literals.h"

#include <QIODevice>
#include <QMetaMethod>

#include <algorithm>

namespace {

// Turns delimited text into dataset rows or insert statements. DetectFields reads the text once to
// narrow each column's possible types and rebuilds the dataset's fields; ImportRows then reads it
// again from the start and hands each row to a target, which appends it, appends it in blocks or
// builds SQL. Values, names and fields are matched by position throughout. LoadTextIntoMemDataSet
// chains the steps: look for a second row, detect, create and open, import. FCanceled is shared by
// all steps and stops them between rows.
constexpr int ProgressLines = 1024;

// Where detection starts; values only take types away. BLOB is absent because NarrowFieldTypes
// puts it in place of the whole set when it meets a blob literal.
constexpr TFieldTypeSet AutoDetectTypes = FieldTypeBit(TFieldType::ftBoolean) | FieldTypeBit(TFieldType::ftFloat) |
                                          FieldTypeBit(TFieldType::ftWideString) |
                                          FieldTypeBit(TFieldType::ftLargeint) | FieldTypeBit(TFieldType::ftWideMemo);
constexpr TFieldTypeSet NumberTypes = FieldTypeBit(TFieldType::ftFloat) | FieldTypeBit(TFieldType::ftLargeint);

bool Has(TFieldTypeSet ASet, TFieldType AType)
{
    return (ASet & FieldTypeBit(AType)) != 0;
}

// Text fields can hold an empty text, which the dataset target writes to them and withholds from
// other fields.
bool IsTextField(TField *AField)
{
    switch (AField->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftWideString:
    case TFieldType::ftWideMemo:
        return true;
    default:
        return false;
    }
}

bool IsBlobField(TField *AField)
{
    return AField->DataType() == TFieldType::ftBlob || AField->DataType() == TFieldType::ftGraphic;
}

// Accepts nullptr, since a column whose name matches no field has none.
bool IsFloatField(TField *AField)
{
    return AField && AField->DataType() == TFieldType::ftFloat;
}

// Null and unassigned have no text; any other value its own.
QString ValueText(const Variant &AValue)
{
    return AValue.IsNoValue() ? QString() : AValue.AsString();
}

bool IsBlankRow(const TVariantArray &AValues)
{
    return AValues.size() == 1 && ValueText(AValues.first()).trimmed().isEmpty();
}

// The first row gives the fields every later row is read into: when the reader
// cannot read it (a misplaced quote), the rows would be kept without a value.
bool FirstRowUnreadable(const TVariantArray &AValues, const TTextParser &AReader)
{
    return AValues.isEmpty() && !AReader.LastError().isEmpty();
}

// Digits and thousands separators only, at most a leading sign, at least one digit.
bool IsGroupedDigits(const QString &AText, QChar AThousands)
{
    bool digit = false;
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        // isDigit also accepts the digits of other scripts, hence the limit to ASCII.
        if (c.isDigit() && c.unicode() < 128) {
            digit = true;
        } else if (c == AThousands || (i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-')))) {
            continue;
        } else {
            return false;
        }
    }
    return digit;
}

// "name", then "name_1", "name_2", ... until no name of AList equals it ignoring case.
QString UniqueName(const QString &AName, const QStringList &AList, const QString &AFormat)
{
    // The test ignores case, so the names "a", "a", "A" become "a", "a_1", "A_2". DetectFields and
    // ImportRows both name columns through here in header order; if one of them changed, repeated
    // headers would no longer find their fields.
    if (!AList.contains(AName, Qt::CaseInsensitive)) {
        return AName;
    }
    for (int n = 1;; ++n) {
        const QString candidate = AFormat.arg(AName).arg(n);
        if (!AList.contains(candidate, Qt::CaseInsensitive)) {
            return candidate;
        }
    }
}

std::unique_ptr<TTextParser> OpenReader(QIODevice &AStream, QChar ADelimiter, const TEncoding *AEncoding)
{
    // Each pass over the text starts at its beginning, wherever the previous reader stopped.
    AStream.seek(0);
    return TextParsers::CreateTextParser(ADelimiter, &AStream, AEncoding);
}

// Appends rows to the dataset and hands it on by blocks, emptied after each.
class TTextImportTargetBlocks : public TTextImportTargetDataSet {
public:
    // AOnBlock and ACanceled are kept as references and must outlive the target. A block size
    // below 1 is raised to 1.
    TTextImportTargetBlocks(TDataSet *ADataSet, const std::function<bool()> &AOnBlock, int ABlockRows, bool &ACanceled)
        : TTextImportTargetDataSet(ADataSet), FDataSet(ADataSet), FOnBlock(AOnBlock),
          FBlockRows(std::max(1, ABlockRows)), FCanceled(ACanceled)
    {
    }
    void ImportRow(const QStringList &AFieldNames, const QList<TField *> &AFields,
                   const TVariantArray &AValues) override
    {
        // Throws when the row cannot be stored, so FRows counts stored rows only.
        TTextImportTargetDataSet::ImportRow(AFieldNames, AFields, AValues);
        ++FRows;
    }
    // A block's failure is its own, not that of the row that filled it.
    void RowDone() override
    {
        if (FRows >= FBlockRows) {
            Pass();
        }
    }
    // The rows held so far; once at least, so a text of no rows is still passed on.
    void Pass()
    {
        // With blocks of 100, 250 rows are passed on as 100, 100 and 50. With 200 rows the closing
        // call finds FRows at 0 and a block already passed, and does nothing.
        if (FCanceled || (FRows == 0 && FPassed)) {
            return;
        }
        FPassed = true;
        FRows = 0;
        // This is the importer's own flag: a callback that returns false makes ImportRows stop
        // before its next row.
        FCanceled = !FOnBlock();
        // Reopening empties the dataset for the next block. ImportRows looked up its field
        // pointers before the first row and goes on using them, so they must survive this.
        FDataSet->Close();
        FDataSet->Open();
    }

private:
    TDataSet *FDataSet;
    const std::function<bool()> &FOnBlock;
    int FBlockRows;
    bool &FCanceled;
    int FRows = 0;
    bool FPassed = false;
};

} // namespace

TFormatSettings TTextImporter::NumberFormats(QChar ADecimalSeparator)
{
    TFormatSettings formats = TFormatSettings::Invariant();
    formats.DecimalSeparator = ADecimalSeparator;
    // The thousands separator is the opposite character, so the two never coincide: a decimal
    // comma groups with points, a decimal point with commas.
    formats.ThousandSeparator = ADecimalSeparator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    return formats;
}

// False once the import is canceled, with or without a progress handler.
bool TTextImporter::Report(const QString &AMsg)
{
    if (OnProgress) {
        OnProgress(this, AMsg, FCanceled);
    }
    return !FCanceled;
}

// Narrowing by one value: Null changes nothing; a blob literal that converts (not
// merely its shape) leaves BLOB only; any other text keeps the types that can hold
// it (codes with leading zeros and integers beyond 64 bits stay text); an empty CSV
// text leaves the text types.
void TTextImporter::NarrowFieldTypes(TFieldInfo &AInfo, const Variant &AValue, bool ACSVReader,
                                     const TFormatSettings &AFormats)
{
    if (AValue.IsNoValue()) {
        return;
    }
    const QString text = AValue.AsString();
    // Counted in UTF-16 units and before any early return, because DetectFields takes it as the
    // size of a string column.
    AInfo.MaxLength = std::max(AInfo.MaxLength, int(text.size()));
    if (text.isEmpty()) {
        // A tab-separated row has an empty text wherever a value is missing, so there it says
        // nothing about the type.
        if (ACSVReader) {
            AInfo.FieldTypes &= FieldTypeBit(TFieldType::ftWideString) | FieldTypeBit(TFieldType::ftWideMemo);
        }
        return;
    }
    if (IsHexBlobLiteral(text)) {
        // One literal is enough, even after plain texts, and later non-empty texts leave the set
        // as it is, since none of the steps below removes BLOB.
        AInfo.FieldTypes = FieldTypeBit(TFieldType::ftBlob);
        return;
    }
    TFieldTypeSet types = AInfo.FieldTypes;
    // Only the two words count; 0 and 1 make a number column.
    if (Has(types, TFieldType::ftBoolean) && text.compare(QLatin1String("TRUE"), Qt::CaseInsensitive) != 0 &&
        text.compare(QLatin1String("FALSE"), Qt::CaseInsensitive) != 0) {
        types &= ~FieldTypeBit(TFieldType::ftBoolean);
    }
    double number = 0;
    if (Has(types, TFieldType::ftFloat) && !TryStrToFloatLoose(text, number, AFormats)) {
        types &= ~FieldTypeBit(TFieldType::ftFloat);
    }
    // A line break or a NUL leaves the memo as the only text type.
    if (Has(types, TFieldType::ftWideString) && std::any_of(text.cbegin(), text.cend(), [](QChar c) {
            return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0);
        })) {
        types &= ~FieldTypeBit(TFieldType::ftWideString);
    }
    // What follows only takes number types away.
    if ((types & NumberTypes) == 0) {
        AInfo.FieldTypes = types;
        return;
    }
    std::int64_t integer = 0;
    const bool isInteger = TryStrToInt64Grouped(text, integer, AFormats);
    if (Has(types, TFieldType::ftLargeint) && !isInteger) {
        types &= ~FieldTypeBit(TFieldType::ftLargeint);
    }
    // "007" becomes text because a number would drop its zeros. "0" alone stays a number, and so
    // does "0.5" when the point is the decimal separator.
    if (text.size() > 1 && text.startsWith(QLatin1Char('0')) && !text.contains(AFormats.DecimalSeparator)) {
        types &= ~NumberTypes;
    }
    // 12345678901234567890 does not fit 64 bits, yet it parses as a float, which would round its
    // last digits; taking both number types away keeps it as text.
    if (!isInteger && IsGroupedDigits(text, AFormats.ThousandSeparator)) {
        types &= ~NumberTypes;
    }
    AInfo.FieldTypes = types;
}

// Replaces the dataset's fields and leaves it closed, so the caller opens it. A cancel returns
// before the dataset is touched, with its old fields still in place.
void TTextImporter::DetectFields(TDataSet *ADataSet, QIODevice &AStream, bool AAutoDetect, QChar ADelimiter,
                                 QChar ADecimalSeparator, const TEncoding *AEncoding, bool AHasFieldNames)
{
    if (FCanceled) {
        return;
    }
    const TFormatSettings formats = NumberFormats(ADecimalSeparator);
    // Tells NarrowFieldTypes whether an empty text rules out the other types.
    const bool csv = ADelimiter != QLatin1Char('\t');
    std::unique_ptr<TTextParser> reader = OpenReader(AStream, ADelimiter, AEncoding);
    const TVariantArray first = reader->ReadValues();
    // Ends detection whatever FIgnoreErrors says, since without this row there are no columns.
    if (FirstRowUnreadable(first, *reader)) {
        throw EConvertError(QStringLiteral("Line 1: %1").arg(reader->LastError()));
    }
    QList<TFieldInfo> infos;
    QStringList names;
    // The first row fixes the number of columns, whether it holds names or data.
    for (qsizetype i = 0; i < first.size(); ++i) {
        TFieldInfo info;
        info.FieldName = AHasFieldNames ? UniqueName(ValueText(first.at(i)), names, QStringLiteral("%1_%2"))
                                        : QStringLiteral("Field_%1").arg(i + 1);
        names.append(info.FieldName);
        // Without detection every column is a memo, which takes any text.
        info.FieldTypes = AAutoDetect ? AutoDetectTypes : FieldTypeBit(TFieldType::ftWideMemo);
        infos.append(info);
    }
    if (AAutoDetect) {
        auto examine = [&](const TVariantArray &AValues) {
            // A short row leaves the remaining columns as they are; values beyond the first row's
            // width are ignored.
            for (qsizetype i = 0; i < AValues.size() && i < infos.size(); ++i) {
                NarrowFieldTypes(infos[i], AValues.at(i), csv, formats);
            }
        };
        // A row of names must not narrow the types, or a column of numbers would turn into text.
        if (!AHasFieldNames) {
            examine(first);
        }
        int lines = 1;
        // The end is tested by Eof and not by an empty row, because a row that cannot be read is
        // empty too and more may follow.
        while (!reader->Eof()) {
            try {
                examine(reader->ReadValues());
            } catch (const std::exception &) {
                // A row that cannot be read or judged says nothing about the types.
            }
            // Cancellation is noticed here only, once per 1024 rows.
            if (++lines % ProgressLines == 0 && !Report(QStringLiteral("Detecting fields, %1 lines read").arg(lines))) {
                return;
            }
        }
    }
    TDisabledControlsScope controls(*ADataSet);
    ADataSet->Close();
    ADataSet->FieldDefs().Clear();
    ADataSet->Fields().Clear();
    for (const TFieldInfo &info : infos) {
        if (ADataSet->FindField(info.FieldName)) {
            DataSetErrors::DatabaseError(QStringLiteral("Error: duplicate field name: '%1'").arg(info.FieldName));
        }
        const TFieldTypeSet types = info.FieldTypes;
        // The most specific type still possible wins: boolean, integer, float, string, then memo.
        // "1" and "2" give an integer column, "1" and "2.5" a float, "1" and "abc" a string of
        // size 3.
        TFieldType type = TFieldType::ftWideMemo;
        int size = 0;
        // No value had any text, so there is no length to go by and the column gets a fixed size.
        if (Has(types, TFieldType::ftWideString) && info.MaxLength == 0) {
            type = TFieldType::ftWideString;
            size = 50;
        } else if (Has(types, TFieldType::ftString) && info.MaxLength == 0) {
            type = TFieldType::ftString;
            size = 50;
        } else if (Has(types, TFieldType::ftBoolean)) {
            type = TFieldType::ftBoolean;
        } else if (Has(types, TFieldType::ftLargeint)) {
            type = TFieldType::ftLargeint;
        } else if (Has(types, TFieldType::ftFloat)) {
            type = TFieldType::ftFloat;
        } else if (Has(types, TFieldType::ftWideString)) {
            type = TFieldType::ftWideString;
            // The longest text seen in detection, so every text examined fits.
            size = info.MaxLength;
        } else if (Has(types, TFieldType::ftString)) {
            type = TFieldType::ftString;
            size = info.MaxLength;
        } else if (Has(types, TFieldType::ftBlob)) {
            type = TFieldType::ftBlob;
        } else if (!Has(types, TFieldType::ftWideMemo)) {
            // Reached when no type is left, as when a BLOB column meets an empty CSV text.
            type = TFieldType::ftMemo;
        }
        CreateDataSetField(ADataSet, info.FieldName, type, size);
    }
}

// The dataset supplies the fields and, without a header row, the names; it must have its fields by
// now. Rows go to ATarget alone, so opening the dataset is up to the caller where the target needs
// it.
void TTextImporter::ImportRows(TDataSet *ADataSet, QIODevice &AStream, QChar ADelimiter, QChar ADecimalSeparator,
                               const TEncoding *AEncoding, bool ASkipFirstRow, TTextImportTarget &ATarget)
{
    if (FCanceled) {
        return;
    }
    const TFormatSettings formats = NumberFormats(ADecimalSeparator);
    QStringList names;
    for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
        TField *field = ADataSet->Fields().Field(i);
        // Without a header row the values go to the visible fields in field order; hidden ones are
        // passed over.
        if (field->Visible()) {
            names.append(field->FieldName());
        }
    }
    std::unique_ptr<TTextParser> reader = OpenReader(AStream, ADelimiter, AEncoding);
    // Counts rows as read, header and blank rows included, so a quoted value with line breaks in
    // it advances this by one only.
    int line = 0;
    int imported = 0;
    int skipped = 0;
    // A failure of a row: logged and skipped with IgnoreErrors, else it ends the import.
    auto fail = [&](const std::exception &AError) {
        const QString message = QStringLiteral("Line %1: %2").arg(line).arg(QString::fromUtf8(AError.what()));
        if (!FIgnoreErrors) {
            // Copied so that only the message changes and the rest of the exception travels on. It
            // is thrown as ECustomException, whatever subclass it was.
            if (const auto *custom = dynamic_cast<const ECustomException *>(&AError)) {
                ECustomException copy = *custom;
                copy.SetMessage(QStringLiteral("Line %1: %2").arg(line).arg(custom->Message()));
                throw copy;
            }
            throw EDatabaseError(message);
        }
        FErrors.append(message);
        ++skipped;
    };
    if (ASkipFirstRow) {
        ++line;
        try {
            const TVariantArray header = reader->ReadValues();
            if (FirstRowUnreadable(header, *reader)) {
                throw EConvertError(reader->LastError());
            }
            // Cleared only after the header was read: when its failure is ignored, the names of
            // the visible fields remain and the values are matched to those.
            names.clear();
            for (const Variant &value : header) {
                names.append(UniqueName(ValueText(value), names, QStringLiteral("%1_%2")));
            }
        } catch (const std::exception &error) {
            fail(error);
        }
    }
    QList<TField *> fields;
    for (const QString &name : names) {
        // Stays parallel to names, with nullptr for a name the dataset lacks, which the dataset
        // target skips.
        fields.append(ADataSet->FindField(name));
    }
    const QString counts = QStringLiteral("%1 rows imported, %2 rows skipped");
    while (!reader->Eof()) {
        // Seen before every row, so a cancel from the progress handler or a block callback takes
        // effect before another row is read.
        if (FCanceled) {
            return;
        }
        TVariantArray values = reader->ReadValues();
        ++line;
        if (values.isEmpty()) {
            // A misplaced quote, also on a last line without a line end.
            if (!reader->LastError().isEmpty()) {
                // Does not go through fail: the row is logged and skipped even when errors are not
                // ignored, and the import goes on.
                FErrors.append(QStringLiteral("Line %1: %2").arg(line).arg(reader->LastError()));
                ++skipped;
            }
            continue;
        }
        // Counted neither as imported nor as skipped.
        if (IsBlankRow(values)) {
            continue;
        }
        try {
            for (qsizetype i = 0; i < values.size() && i < names.size(); ++i) {
                double number = 0;
                // Converted here because the targets do not know the import's separators: with a
                // decimal comma "1,5" arrives as the number 1.5. A text that does not parse is
                // passed on unchanged and left to the target.
                if (IsFloatField(fields.at(i)) && !values.at(i).IsNoValue() &&
                    TryStrToFloatLoose(values.at(i).AsString(), number, formats)) {
                    values[i] = Variant(number);
                }
            }
            ATarget.ImportRow(names, fields, values);
            ++imported;
            if (imported % ProgressLines == 0 && OnProgress) {
                Report(counts.arg(imported).arg(skipped));
            }
        } catch (const std::exception &error) {
            fail(error);
        }
        // Outside the try, so an exception from the target here ends the import without a line
        // number, even with IgnoreErrors. It is also called after a skipped row.
        ATarget.RowDone();
    }
    if (OnProgress) {
        Report(counts.arg(imported).arg(skipped));
    }
}

void TTextImporter::LoadDataSet(TDataSet *ADataSet, QIODevice &AStream, QChar ADelimiter, QChar ADecimalSeparator,
                                const TEncoding *AEncoding, bool ASkipFirstRow)
{
    TDisabledControlsScope controls(*ADataSet);
    ADataSet->Open();
    TTextImportTargetDataSet target(ADataSet);
    ImportRows(ADataSet, AStream, ADelimiter, ADecimalSeparator, AEncoding, ASkipFirstRow, target);
}

// The dataset only describes the columns and receives no rows; each row becomes one statement
// handed to OnSQLCallback.
void TTextImporter::SQLImport(TDataSet *ADataSet, QIODevice &AStream, const QString &ATableName, QChar ADelimiter,
                              QChar ADecimalSeparator, const TEncoding *AEncoding, bool ASkipFirstRow)
{
    TTextImportDestSQL target(ADataSet, ATableName, OnSQLCallback);
    ImportRows(ADataSet, AStream, ADelimiter, ADecimalSeparator, AEncoding, ASkipFirstRow, target);
}

void TTextImporter::LoadTextIntoMemDataSet(TDataSet *AMemDataSet, QIODevice &AStream, const TEncoding *AEncoding,
                                           QChar ADecimalSeparator, QChar ADelimiter,
                                           const std::function<bool()> &AOnBlock, int ABlockRows)
{
    try {
        AMemDataSet->Close();
        TTextImporter importer;
        // The first row that fails to store ends the load with an exception.
        importer.SetIgnoreErrors(false);
        AMemDataSet->FieldDefs().Clear();
        AMemDataSet->Fields().Clear();
        // A text of one row is a row of data: taking it for the names would paste nothing.
        bool severalRows = false;
        {
            std::unique_ptr<TTextParser> reader = OpenReader(AStream, ADelimiter, AEncoding);
            reader->ReadValues();
            // Stops at the first further row with content, so a single row followed by blank lines
            // still counts as one row and its values are kept as data.
            while (!reader->Eof() && !severalRows) {
                const TVariantArray values = reader->ReadValues();
                severalRows = !values.isEmpty() && !IsBlankRow(values);
            }
        }
        importer.DetectFields(AMemDataSet, AStream, true, ADelimiter, ADecimalSeparator, AEncoding, severalRows);
        // Looked up by name at run time, so a dataset class that has no such method is simply
        // opened.
        const int createTable = AMemDataSet->metaObject()->indexOfMethod("CreateTable()");
        if (createTable >= 0) {
            AMemDataSet->metaObject()->method(createTable).invoke(AMemDataSet);
        }
        AMemDataSet->Open();
        // With a callback the rows leave in blocks and the dataset ends up empty; without one it
        // keeps all rows and stands on the first.
        if (AOnBlock) {
            TDisabledControlsScope controls(*AMemDataSet);
            // Shares the importer's cancel flag, through which the callback's answer reaches the
            // row loop.
            TTextImportTargetBlocks target(AMemDataSet, AOnBlock, ABlockRows, importer.FCanceled);
            importer.ImportRows(AMemDataSet, AStream, ADelimiter, ADecimalSeparator, AEncoding, severalRows, target);
            // Hands over the last, partly filled block, or the single empty one when there were no
            // rows.
            target.Pass();
            return;
        }
        importer.LoadDataSet(AMemDataSet, AStream, ADelimiter, ADecimalSeparator, AEncoding, severalRows);
        AMemDataSet->First();
    } catch (...) {
        // A row that failed halfway may still be in edit state; it is dropped before the exception
        // goes on to the caller.
        if (DataSetStates::IsEditMode(AMemDataSet->State())) {
            AMemDataSet->Cancel();
        }
        throw;
    }
}

void TTextImportTargetDataSet::ImportRow(const QStringList &AFieldNames, const QList<TField *> &AFields,
                                         const TVariantArray &AValues)
{
    TNewRowScope row(*FDataSet, TNewRowScope::TPlace::Append);
    for (qsizetype i = 0; i < AValues.size() && i < AFieldNames.size(); ++i) {
        TField *field = AFields.at(i);
        if (!field) {
            continue;
        }
        const Variant &value = AValues.at(i);
        // Null and empty text differ for text fields: Null clears the field, an empty text is
        // stored as such. Other fields are left as the new row has them, since an empty text is no
        // number or date.
        const bool noContent = value.IsNoValue() || (value.Type() == TVarType::vtString && value.AsString().isEmpty());
        if (noContent && !IsTextField(field)) {
            continue;
        }
        if (value.IsNoValue()) {
            field->Clear();
            continue;
        }
        // The order of the branches matters: a blob literal is stored as bytes whatever the
        // field's type, and only then is a text offered to a BLOB field as a stored value. If the
        // dataset declines, the text falls through to the general assignment.
        if (value.Type() == TVarType::vtString && IsHexBlobLiteral(value.AsString())) {
            field->SetAsBytes(LiteralToBytes(value.AsString()));
        } else if (auto *stored = qobject_cast<TDLDataSet *>(FDataSet); stored && IsBlobField(field) &&
                                                                        value.Type() == TVarType::vtString &&
                                                                        stored->SetStoredValue(field, value)) {
            // A text among BLOBs stays text where the dataset keeps values as stored.
        } else if (IsFloatField(field) && value.Type() == TVarType::vtString) {
            // Only texts that ImportRows could not convert with the import's separators get this
            // far. The exception below makes the row fail as a whole, which ImportRows then skips
            // or reports.
            double number = 0;
            if (!NumberFormat::TryStrToFloat(value.AsString(), number)) {
                throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(value.AsString()));
            }
            field->SetAsFloat(number);
        } else {
            field->SetAsVariant(value);
        }
    }
    row.Post();
    if (auto *dataSet = qobject_cast<TDLDataSet *>(FDataSet)) {
        dataSet->DiscardData({TFieldType::ftBlob, TFieldType::ftGraphic});
    }
}

void TTextImportDestSQL::ImportRow(const QStringList &AFieldNames, const QList<TField *> &,
                                   const TVariantArray &AValues)
{
    TParams params;
    QStringList quotedNames;
    QStringList marks;
    for (qsizetype i = 0; i < AFieldNames.size(); ++i) {
        // Runs over the names, not the values: a short row is filled up with Null and surplus
        // values are dropped, so names, marks and parameters are equal in number.
        const Variant value = i < AValues.size() ? AValues.at(i) : Variant::Null();
        switch (value.Type()) {
        case TVarType::vtEmpty:
        case TVarType::vtNull:
            params.Add(QString(), TFieldType::ftWideString, Variant::Null());
            break;
        case TVarType::vtInt32:
        case TVarType::vtInt64:
            params.Add(QString(), TFieldType::ftLargeint, Variant(static_cast<long long>(value.AsInt64())));
            break;
        case TVarType::vtDouble:
        case TVarType::vtCurrency:
            params.Add(QString(), TFieldType::ftFloat, Variant(value.AsDouble()));
            break;
        default: {
            const QString text = value.AsString();
            // The bytes are bound, not the literal's text.
            if (IsHexBlobLiteral(text)) {
                params.Add(QString(), TFieldType::ftBlob, Variant(LiteralToBytes(text)));
            } else {
                params.Add(QString(), TFieldType::ftWideString, Variant(text));
            }
            break;
        }
        }
        // Column names come from the text: always quoted as raw names, never passed through.
        quotedNames.append(QuoteIdentifierAlways(AFieldNames.at(i)));
        marks.append(QStringLiteral("?"));
    }
    (void)FDataSet;
    // For two columns the text ends in values(?, ?) and the values travel as parameters. All three
    // parts go into one arg call, which replaces in a single pass, so a "%1" inside a column name
    // is not taken for a placeholder.
    const QString sql =
        QStringLiteral("insert into %1(%2) values(%3)")
            .arg(QuoteObjectName(FTableName), quotedNames.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // An exception from the callback counts as this row's failure in ImportRows.
    if (FOnCallback) {
        FOnCallback(sql, params);
    }
}
