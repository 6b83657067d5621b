// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.ValueInspector.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.RecData.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include <algorithm>

namespace {

// Reads the stored value behind one grid field and explains it, then works out whether its row can
// be found again and, if so, writes a new value with an UPDATE of its own. The controller's
// constructor does the loading in a fixed order: storage class, row key, original text, options.
// Later calls start from the memo's text, which EditedText turns back into the value's text before
// it is parsed, compared or bound. Refusal and Confirmation are meant to run before Apply, with
// the same text and option index. The report reads the field again, so the dataset must stay on
// the inspected row.
const QString NullContents = QStringLiteral("(null - nothing is stored)");

TDLSQLDataSet *SQLDataSetOf(TField *AField)
{
    return AField ? qobject_cast<TDLSQLDataSet *>(AField->DataSet()) : nullptr;
}

// A null field, a field of another kind of dataset and a closed dataset all give an empty Variant,
// which the readers below turn into NULL, empty or 0.
Variant ActualValue(TField *AField)
{
    TDLSQLDataSet *dataSet = SQLDataSetOf(AField);
    return dataSet && dataSet->Active() ? dataSet->GetActualValue(AField) : Variant();
}

// The value starts after 21 characters: two spaces, the label padded to 18, and one space. A label
// longer than 18 is not cut; it pushes its value to the right.
QString Item(const QString &ALabel, const QString &AValue)
{
    return QStringLiteral("  ") + ALabel.leftJustified(18) + QLatin1Char(' ') + AValue;
}

QString ToCRLF(const QString &AText)
{
    // Every break is first reduced to LF, CR LF before the lone CR, since the other order would
    // make two breaks of one CR LF. So "a\r\nb\rc" becomes "a\nb\nc" and then "a\r\nb\r\nc".
    QString text = AText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

bool HasLineBreak(const QString &AText)
{
    return AText.contains(QLatin1Char('\n')) || AText.contains(QLatin1Char('\r'));
}

// The BLOB size of the grid the field is shown in: past it a value shows only its first bytes.
int BlobCap(TField *AField)
{
    auto *dataSet = qobject_cast<TDLDataSet *>(AField->DataSet());
    // A dataset limit of 0 or less counts as unset and gives way to the database-wide one. AField
    // must not be null here.
    const int own = dataSet ? dataSet->MaxBlobSize() : 0;
    return own > 0 ? own : SQLiteDatabase::MaxBlobSize();
}

} // namespace

namespace ValueInspector {

TSQLiteStorageClass FieldStorageClass(TField *AField)
{
    switch (ActualValue(AField).Type()) {
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return TSQLiteStorageClass::scInteger;
    case TVarType::vtDouble:
        return TSQLiteStorageClass::scReal;
    case TVarType::vtString:
        return TSQLiteStorageClass::scText;
    case TVarType::vtBytes:
        return TSQLiteStorageClass::scBlob;
    default:
        return TSQLiteStorageClass::scNull;
    }
}

// A BLOB gives empty text just as NULL does, so callers look at the storage class first and show
// bytes as hex instead.
QString FieldActualText(TField *AField)
{
    const Variant value = ActualValue(AField);
    switch (value.Type()) {
    case TVarType::vtInt32:
    case TVarType::vtInt64:
        return QString::number(value.AsInt64());
    case TVarType::vtDouble:
        // Exact, and never in the user's decimal separator: this text is written back.
        return ExactDoubleText(value.AsDouble());
    case TVarType::vtString:
        return value.AsString();
    default:
        return {};
    }
}

double FieldActualFloat(TField *AField)
{
    // Text is not converted: a stored "3.5" answers 0, because its type is a string and not a
    // number.
    const Variant value = ActualValue(AField);
    return value.Type() == TVarType::vtInt32 || value.Type() == TVarType::vtInt64 || value.Type() == TVarType::vtDouble
               ? value.AsDouble()
               : 0;
}

QByteArray FieldRawBytes(TField *AField)
{
    const Variant value = ActualValue(AField);
    if (value.Type() == TVarType::vtBytes) {
        return value.AsBytes();
    }
    // Text is given as its UTF-8 bytes, so "é" yields C3 A9. Numbers and NULL yield an empty
    // array.
    return value.Type() == TVarType::vtString ? value.AsString().toUtf8() : QByteArray();
}

QString FieldDeclaredType(TField *AField)
{
    TDLSQLDataSet *dataSet = SQLDataSetOf(AField);
    return dataSet ? dataSet->GetDeclaredType(AField) : QString();
}

bool FieldIsSuspicious(TField *AField)
{
    // Unlike the declared type, this needs an open dataset, because it judges the current row's
    // value and not the column.
    TDLSQLDataSet *dataSet = SQLDataSetOf(AField);
    return dataSet && dataSet->Active() && dataSet->IsSuspiciousValue(AField);
}

} // namespace ValueInspector

using namespace ValueInspector;

// ---- TValueInspectorController ----------------------------------------------------------

TValueInspectorController::TValueInspectorController(TField *AField, TDLSQLiteDatabase *ADatabase)
    : FField(AField), FDatabase(ADatabase)
{
    Q_ASSERT_X(AField && AField->DataSet(), "TValueInspectorController", "an inspection needs a field of a dataset");
    TDataSet *dataSet = AField->DataSet();
    const bool editing = dataSet->State() == TDataSetState::dsEdit || dataSet->State() == TDataSetState::dsInsert;
    // This comes before the first read of the value, so that the storage class and the text below
    // are taken after the request. A row being inserted is left out, as it is not in the table
    // yet.
    if (auto *data = qobject_cast<TDLDataSet *>(dataSet); data && dataSet->State() != TDataSetState::dsInsert) {
        data->RequestFullData(AField);
    }
    FStorage = FieldStorageClass(AField);
    FindRowKey();
    // Unposted changes are tested first: FindRowKey finds no key outside browse state, so the next
    // branch would otherwise blame the query. A dataset that cannot be modified gets no reason,
    // and FWhyReadOnly stays empty although FCanWrite is false.
    if (editing) {
        FWhyReadOnly = QStringLiteral("This row has changes that have not been posted yet, so the value cannot be "
                                      "written from here.\r\nPost or cancel the row first.");
    } else if (dataSet->CanModify() && !FHasKey) {
        FWhyReadOnly = QStringLiteral("The query draws on more than one table, or on a view, so there is no single "
                                      "row to update.\r\nThe value can only be read here.");
    }

    // Loading the value.
    if (FStorage == TSQLiteStorageClass::scBlob) {
        const QByteArray bytes = FieldRawBytes(AField);
        const int cap = BlobCap(AField);
        // A BLOB of exactly the cap's size is still whole; one byte more makes it capped. With a
        // cap of 1000, 1000 bytes load in full and 1001 load as the first 1000. Writing such a cut
        // text back would lose the rest, hence the read-only reason below.
        FCapped = bytes.size() > cap;
        FOriginalText = BytesToHexPreview(bytes, FCapped ? cap : 0);
        if (FCapped && FWhyReadOnly.isEmpty() && dataSet->CanModify()) {
            FWhyReadOnly = QStringLiteral("This BLOB is longer than the %1 bytes a grid shows, so only its first "
                                          "bytes are here and the value cannot be written from here.")
                               .arg(cap);
        }
    } else if (FStorage != TSQLiteStorageClass::scNull) {
        FOriginalText = FieldActualText(AField);
    }
    // Settled before RefreshOptions, which offers other storage classes only to a writable value.
    FCanWrite = FWhyReadOnly.isEmpty() && FHasKey && dataSet->CanModify() && !AField->ReadOnly();
    FLineBreak = LineBreakKind(FOriginalText);
    // The same text with CR LF endings, kept so that EditedText can recognise an untouched value
    // after the editor has changed its line breaks.
    FOriginalAsEdited = ToCRLF(FOriginalText);
    LoadJson();
    // With -1 there is no earlier choice, so the option matching the stored class is selected if
    // it is offered. Its class becomes the baseline against which ApplyEnabled detects a change of
    // class alone.
    const int selected = RefreshOptions(FOriginalText, -1);
    FLoadedStored = FOptions.value(selected).Stored;
}

void TValueInspectorController::FindRowKey()
{
    TDLSQLDataSet *dataSet = SQLDataSetOf(FField);
    // One source table is required, since an UPDATE names a single one. Each early return in this
    // method leaves FHasKey false, and with it the value read-only.
    if (!dataSet || !FDatabase || dataSet->TableInfoRecs().size() != 1) {
        return;
    }
    const TTableInfoRec &table = dataSet->TableInfoRecs().front();
    const QString schema = UnquoteIdentifier(table.DatabaseName);
    const QString name = UnquoteIdentifier(table.TableName);
    FTableName = Identifiers::MakeRawObjectName(schema, name);
    try {
        FStrict = FDatabase->IsStrict(name);
    } catch (const std::exception &) {
        // A failed lookup counts as not STRICT, and the inspection goes on with affinity rules.
        FStrict = false;
    }
    // The column by its exact name: a column named [x] is not x.
    const TFieldInfoRecs &fields = dataSet->FieldInfoRecs();
    const auto column = std::find_if(fields.cbegin(), fields.cend(), [this](const TFieldInfoRec &ARecord) {
        return ARecord.FinalName.compare(FField->FieldName(), Qt::CaseInsensitive) == 0;
    });
    // A result column that does not come straight from a column of that table has no target for
    // the UPDATE.
    if (column == fields.cend() || column->TableIndex != 0 || column->FieldName.isEmpty()) {
        return;
    }
    FColumnName = QuoteIdentifierAlways(column->FieldName);
    // The key is taken from the current row, so the row must have no pending edit. The table name,
    // column name and strictness are already set by now, and the report still uses the last.
    if (dataSet->State() != TDataSetState::dsBrowse) {
        return;
    }
    try {
        FKeyWhere = FDatabase->GetKeyWhereClauseWithParams(dataSet, FKeyParams);
    } catch (const std::exception &) {
        FKeyWhere.clear();
    }
    if (FKeyWhere.isEmpty()) {
        return;
    }
    // From here on only FKeyShown is filled, a readable key for the confirmation, such as "rowid =
    // 42". The UPDATE finds its row by FKeyWhere and FKeyParams, whatever is shown.
    FHasKey = true;
    if (table.RowIDIndex >= 0 && table.RowIDIndex < int(fields.size())) {
        TField *rowID = dataSet->FindField(fields[std::size_t(table.RowIDIndex)].FinalName);
        if (rowID && !rowID->IsNull()) {
            FKeyShown = QStringLiteral("%1 = %2").arg(table.RowIDField).arg(rowID->AsLargeInt());
            return;
        }
    }
    // Without a usable row id the key fields are listed instead, for example "a = 1, b is null". A
    // key field the dataset lacks appears by name alone.
    QStringList names;
    SplitIdentifierList(dataSet->KeyFieldNames(), names, QLatin1Char(';'));
    QStringList shown;
    for (const QString &keyName : std::as_const(names)) {
        TField *field = dataSet->FindField(keyName);
        if (!field) {
            shown.append(keyName);
        } else if (field->IsNull()) {
            shown.append(keyName + QStringLiteral(" is null"));
        } else {
            shown.append(keyName + QStringLiteral(" = ") + field->AsString());
        }
    }
    FKeyShown = shown.join(QStringLiteral(", "));
}

void TValueInspectorController::LoadJson()
{
    // A capped BLOB is not decoded. FJsonText then stays empty, as it does when decoding throws,
    // and the report leaves out its JSONB line.
    if (FStorage != TSQLiteStorageClass::scBlob || !FDatabase || FCapped) {
        return;
    }
    try {
        const QByteArray bytes = FieldRawBytes(FField);
        if (IsJsonbBlob(FDatabase, bytes)) {
            FJsonText = FormatJsonText(JsonbToText(FDatabase, bytes), 2);
        }
    } catch (const std::exception &) {
        FJsonText.clear();
    }
}

QString TValueInspectorController::Caption() const
{
    // FField is a QPointer and turns null when the field is destroyed; the caption then ends after
    // its prefix.
    return QStringLiteral("Value Inspector: ") + (FField ? FField->FieldName() : QString());
}

QString TValueInspectorController::BuildReport(const QString &AMessage, int AClipWidth) const
{
    QStringList lines;
    const QString declared = FieldDeclaredType(FField);
    const TSQLiteColumnKind kind = GetColumnKind(declared, FStrict);
    lines << QStringLiteral("Column") << Item(QStringLiteral("Name"), FField->FieldName())
          << Item(QStringLiteral("Declared type"), declared);
    if (kind.Strict != TSQLiteStrictType::stNone) {
        lines << Item(QStringLiteral("Strict"), QStringLiteral("yes - the declared type is enforced, not preferred"));
    } else {
        lines << Item(QStringLiteral("Affinity"), AffinityName(kind.Affinity));
    }
    lines << Item(QStringLiteral("Allowed"), StorageClassSetText(AllowedStorageClasses(kind)))
          << Item(QStringLiteral("Access"), FCanWrite ? QStringLiteral("Read-write") : QStringLiteral("Read-only"));
    lines << QString() << QStringLiteral("Value") << Item(QStringLiteral("Storage class"), StorageClassName(FStorage));
    switch (FStorage) {
    case TSQLiteStorageClass::scNull:
        lines << Item(QStringLiteral("Contents"), NullContents);
        break;
    case TSQLiteStorageClass::scInteger:
    case TSQLiteStorageClass::scReal:
        lines << Item(QStringLiteral("Exact value"), FieldActualText(FField));
        break;
    case TSQLiteStorageClass::scText: {
        const QString text = FieldActualText(FField);
        // The clip leaves room for the label column and stays between 20 and 200: a width of 100
        // gives 75, 30 gives 20, and 300 gives 200. An unmeasured width gives 20.
        const int clip = AClipWidth > 0 ? std::clamp(AClipWidth - 25, 20, 200) : 20;
        // Counts UTF-16 units, so a character outside the basic plane, such as an emoji, counts as
        // two.
        lines << Item(QStringLiteral("Length"), QString::number(text.size()))
              << Item(QStringLiteral("Contents"), ShowControlCharsClipped(text, clip));
        break;
    }
    case TSQLiteStorageClass::scBlob: {
        const QByteArray bytes = FieldRawBytes(FField);
        lines << Item(QStringLiteral("Length"), QString::number(bytes.size()));
        if (!FJsonText.isEmpty()) {
            lines << Item(QStringLiteral("Contents"), QStringLiteral("JSONB"));
        }
        lines << Item(QStringLiteral("First bytes"), BytesToHexPreview(bytes, 32));
        break;
    }
    }
    if (FStorage == TSQLiteStorageClass::scInteger || FStorage == TSQLiteStorageClass::scReal) {
        lines << QString() << QStringLiteral("Read as a date");
        const TDateReadings readings = FStorage == TSQLiteStorageClass::scInteger
                                           ? GetDateReadings(ActualValue(FField).AsInt64())
                                           : GetDateReadings(false, FieldActualFloat(FField));
        for (const TDateReading &reading : readings) {
            // A number that is no valid date in one reading keeps its line, so the list has the
            // same shape for every value.
            lines << Item(reading.Name, reading.Valid ? reading.Text : QStringLiteral("(out of range)"));
        }
    }
    if (FieldIsSuspicious(FField)) {
        lines << QString()
              << QStringLiteral("Stored as %1, in a column declared %2. SQLite allows this -- a declared type "
                                "constrains nothing -- and the grid greys the cell to point it out.")
                     .arg(StorageClassName(FStorage), declared);
    }
    if (!AMessage.isEmpty()) {
        lines << QString() << AMessage;
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString TValueInspectorController::EditedText(const QString &AMemoText) const
{
    // An edit that changed nothing keeps the loaded text, its line endings included.
    if (AMemoText == FOriginalText || AMemoText == FOriginalAsEdited) {
        return FOriginalText;
    }
    QString text = AMemoText;
    // A value with one kind of break gets it back: if "a\nb" was loaded, the memo's "a\r\nb\r\nc"
    // becomes "a\nb\nc". Mixed breaks leave FLineBreak empty, and an edited text then keeps the
    // memo's endings.
    if (!FLineBreak.isEmpty() && FLineBreak != QLatin1String("\r\n")) {
        text.replace(QStringLiteral("\r\n"), FLineBreak);
    }
    return text;
}

int TValueInspectorController::RefreshOptions(const QString &AMemoText, int ASelected)
{
    // Taken before FOptions is refilled, because ASelected is an index into the old list and may
    // mean another class in the new one.
    const TSQLiteStorageClass remembered =
        ASelected >= 0 && ASelected < FOptions.size() ? FOptions[ASelected].Stored : FStorage;
    if (FCanWrite) {
        FOptions = GetStorageOptions(GetColumnKind(FieldDeclaredType(FField), FStrict), EditedText(AMemoText));
    } else {
        FOptions = {TSQLiteStorageOption{FStorage, FStorage}};
    }
    for (int i = 0; i < FOptions.size(); ++i) {
        if (FOptions[i].Stored == remembered) {
            return i;
        }
    }
    // The remembered class is no longer offered for this text, so the selection falls back to the
    // first option, or to -1 when there is none.
    return FOptions.isEmpty() ? -1 : 0;
}

QString TValueInspectorController::StorageLabel() const
{
    if (!FCanWrite) {
        return QStringLiteral("Storage class");
    }
    return FOptions.size() >= 2 ? QStringLiteral("Store as") : QStringLiteral("Will be stored as");
}

bool TValueInspectorController::ApplyEnabled(const QString &AMemoText, int ASelected) const
{
    if (!FCanWrite || ASelected < 0 || ASelected >= FOptions.size()) {
        return false;
    }
    // Choosing another storage class is a change in itself, even when the text is the same.
    return EditedText(AMemoText) != FOriginalText || FOptions[ASelected].Stored != FLoadedStored;
}

QString TValueInspectorController::Refusal(const QString &AMemoText, int ASelected) const
{
    const TSQLiteStorageOption option = FOptions.value(ASelected);
    const QString text = EditedText(AMemoText);
    // The text is tested against the bound class, the one handed to SQLite. The stored class can
    // differ, since a column's affinity may convert: text "12" bound to an INTEGER column is
    // stored as the integer 12.
    const TSQLiteValue value = ParseValueAs(option.Bound, text);
    if (value.Problem == TValueProblem::vpNone) {
        return {};
    }
    if (value.Problem == TValueProblem::vpNotHexBytes) {
        return QStringLiteral("This value cannot be stored as a BLOB.\r\n\r\nType hexadecimal byte pairs, as the "
                              "report above shows them: \"48 65 6C 6C 6F\" or \"48656C6C6F\". Spaces are ignored; the "
                              "rest must be 0-9 or A-F, in an even number of digits.");
    }
    const QString bound = StorageClassName(option.Bound);
    // All the arguments go into one arg call, which fills the places in a single pass, so a "%2"
    // inside the user's text stays as typed.
    return QStringLiteral("\"%1\" cannot be stored as %2 -- there is no %3 equal to this text.\r\n\r\nChoose TEXT to "
                          "store it as it stands: a column declared INTEGER or REAL may still hold text.")
        .arg(ShowControlCharsClipped(text, 60), bound, bound);
}

QString TValueInspectorController::UpdateSQL() const
{
    // FKeyWhere brings its own "where". The new value's "?" stands before the key's parameters,
    // and Apply adds its parameters in that order.
    return QStringLiteral("update %1 set %2 = ? %3").arg(FTableName, FColumnName, FKeyWhere);
}

QString TValueInspectorController::Confirmation(const QString &AMemoText, int ASelected) const
{
    const TSQLiteStorageOption option = FOptions.value(ASelected);
    const QString text = EditedText(AMemoText);
    const QString preview = option.Stored == TSQLiteStorageClass::scNull
                                ? NullContents
                                : StoredValuePreview(option, text, ParseValueAs(option.Bound, text), FDatabase);
    QString message =
        QStringLiteral("Store this value as %1?\r\n\r\nThe table will hold:  %2\r\n\r\n%3\r\n\r\n%4\r\n\r\n"
                       "This writes to the table immediately, outside the usual edit and post.")
            .arg(StorageClassName(option.Stored), preview, UpdateSQL(), FKeyShown);
    // An empty FLineBreak in a text that has breaks means they are mixed. The warning is left out
    // when the text is unchanged, as its original endings are then kept, or when no break remains.
    if (FLineBreak.isEmpty() && HasLineBreak(FOriginalText) && text != FOriginalText && HasLineBreak(text)) {
        message += QStringLiteral("\r\n\r\nThe line endings in this value are not all the same. The editor has one "
                                  "kind of line ending, so every line will be stored with the editor's.");
    }
    return message;
}

void TValueInspectorController::Apply(const QString &AMemoText, int ASelected)
{
    if (!FCanWrite || ASelected < 0 || ASelected >= FOptions.size()) {
        return;
    }
    const TSQLiteStorageOption option = FOptions[ASelected];
    const QString text = EditedText(AMemoText);
    // The parse result's Problem is not examined here, so Refusal must have returned empty for
    // this text and option first.
    const TSQLiteValue value = ParseValueAs(option.Bound, text);
    TParams params;
    switch (option.Bound) {
    case TSQLiteStorageClass::scInteger:
        params.Add(QString(), TFieldType::ftLargeint, Variant(static_cast<long long>(value.AsInt)));
        break;
    case TSQLiteStorageClass::scReal:
        params.Add(QString(), TFieldType::ftFloat, Variant(value.AsFloat));
        break;
    case TSQLiteStorageClass::scText:
        params.Add(QString(), TFieldType::ftWideString, Variant(text));
        break;
    case TSQLiteStorageClass::scBlob:
        params.Add(QString(), TFieldType::ftBytes, Variant(value.AsBytes));
        break;
    case TSQLiteStorageClass::scNull:
        params.Add(QString(), TFieldType::ftUnknown, Variant());
        break;
    }
    // The key's parameters follow the new value, matching their places in the statement.
    for (const TParam &key : FKeyParams) {
        params.Add(key.Name(), key.DataType(), key.Value());
    }
    // An exception from here passes to the caller before anything is refreshed.
    FDatabase->Execute(UpdateSQL(), &params);
    TDataSet *dataSet = FField->DataSet();
    auto *sqlData = qobject_cast<TDLSQLDataSet *>(dataSet);
    // The UPDATE bypasses the dataset, which still holds the old value. Re-reading one row is
    // tried first; the full refresh is the fallback.
    if (!sqlData || !sqlData->RefreshCurrentRow()) {
        dataSet->Refresh();
    }
}
