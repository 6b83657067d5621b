// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.DataTools.h"

#include "editing/Korrin.RichEdit.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.DataSet.h"
#include "dataset/Korrin.Data.FieldLiterals.h"
#include "sqlite/Korrin.SQLite3.Json.h"
#include "system/UnhandledErrors.h"
#include "ui/forms/WaitCursor.h"
#include "ui/images/Korrin.UI.ImageTools.Intf.h"

#include <QBuffer>
#include <QMetaObject>
#include <QRegularExpression>

namespace {

// The cell texts and emitted lines count towards the limit as characters.
constexpr int ProgressStep = 314;
constexpr int OneLineLength = 60;
constexpr int SeparatorLength = 60;

// Fields of these types are shown through BlobText; the others go through their display text.
bool IsBlobField(TFieldType AType)
{
    return AType == TFieldType::ftBlob || AType == TFieldType::ftGraphic || AType == TFieldType::ftBytes ||
           AType == TFieldType::ftVarBytes || AType == TFieldType::ftTypedBinary;
}

bool IsRightAligned(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
    case TFieldType::ftFMTBcd:
        return true;
    default:
        return false;
    }
}

bool StartsWith(const QByteArray &ABytes, const QByteArray &APrefix)
{
    return ABytes.size() >= APrefix.size() && ABytes.startsWith(APrefix);
}

// Adds one space after the padded text, so neighbouring columns never touch: "12" at width 5
// aligned right gives three spaces, "12" and one space. Text longer than the width is not cut.
QString Pad(const QString &AText, int AWidth, bool ARight)
{
    return (ARight ? AText.rightJustified(AWidth, QLatin1Char(' ')) : AText.leftJustified(AWidth, QLatin1Char(' '))) +
           QLatin1Char(' ');
}

QString TrimRight(const QString &AText)
{
    qsizetype end = AText.size();
    while (end > 0 && AText[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    return AText.left(end);
}

// Keeps the order of AFields, because the layouts use one index for field, label and width.
QStringList VisibleLabels(const std::vector<TField *> &AFields)
{
    QStringList labels;
    for (TField *field : AFields) {
        labels << field->DisplayName();
    }
    return labels;
}

std::vector<TField *> VisibleFields(TDataSet &ADataSet)
{
    std::vector<TField *> fields;
    for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
        if (TField *field = ADataSet.Fields()[i]; field->Visible()) {
            fields.push_back(field);
        }
    }
    return fields;
}

void Report(const DataTools::TProgress &AProgress, const char *AFormat, qint64 ANumber)
{
    if (AProgress) {
        AProgress(QString::fromLatin1(AFormat).arg(ANumber));
    }
}

// Disables the controls while the rows are walked; the first record is current again afterwards.
class TWalk {
public:
    explicit TWalk(TDataSet &ADataSet) : FDataSet(ADataSet)
    {
        // Before the first move, so bound controls do not follow the walk row by row.
        FDataSet.DisableControls();
        FDataSet.First();
    }
    // Runs also when reading a row throws, so the controls are enabled again. The rewind's own
    // exception is swallowed because leaving a destructor with one would end the program.
    ~TWalk()
    {
        try {
            FDataSet.First();
        } catch (...) {
            // The text is written; a failing rewind leaves the row where it is.
        }
        FDataSet.EnableControls();
    }
    TWalk(const TWalk &) = delete;
    TWalk &operator=(const TWalk &) = delete;

private:
    TDataSet &FDataSet;
};

// Works in two passes, since a column's width is known only after its last row was read. The first
// pass keeps the cell texts in memory and the second pads them into lines.
void TableLayout(TDataSet &ADataSet, QStringList &ALines, const DataTools::TProgress &AProgress, qint64 ALimit,
                 const DataTools::TTextOptions &AOptions, bool &ACut)
{
    const std::vector<TField *> fields = VisibleFields(ADataSet);
    const QStringList labels = VisibleLabels(fields);
    std::vector<int> widths;
    for (const QString &label : labels) {
        // A column starts as wide as its label and grows with its cells: label "id" with the
        // values 7 and 1024 ends at width 4.
        widths.push_back(int(label.size()));
    }
    TDataSetData data(int(fields.size()));
    qint64 total = 0;
    int rows = 0;
    {
        // The block ends the walk before the lines are built, so the dataset is rewound and its
        // controls enabled by then.
        TWalk walk(ADataSet);
        while (!ADataSet.Eof()) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                // The compact form keeps a cell on one line; a line break inside it would tear the
                // table row.
                const QString text = DataTools::CellText(fields[i], false, AOptions);
                widths[i] = std::max(widths[i], int(text.size()));
                data.SetValue(int(i), rows, text);
                total += text.size();
            }
            ++rows;
            // Tested after a whole row is stored, so the row that passes the limit is still
            // written. With a limit of 100 and rows of 40 characters the totals are 40, 80 and
            // 120, and the walk stops after the third row.
            if (total > ALimit) {
                ACut = true;
                break;
            }
            if (rows % ProgressStep == 0) {
                Report(AProgress, "Scanning %1 records...", rows);
            }
            ADataSet.Next();
        }
    }
    QString header;
    QString rule;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        header += Pad(labels[int(i)], widths[i], IsRightAligned(fields[i]->DataType()));
        rule += QString(widths[i], QLatin1Char('-')) + QLatin1Char(' ');
    }
    ALines << header << rule;
    for (int row = 0; row < data.RowCount(); ++row) {
        if (row % ProgressStep == 0) {
            Report(AProgress, "Generating %1 records...", row);
        }
        QString line;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            line += Pad(data.Value(int(i), row), widths[i], IsRightAligned(fields[i]->DataType()));
        }
        ALines << line;
    }
    Report(AProgress, "Generated %1 records...", data.RowCount());
}

// Needs one pass only, because the label width depends on the fields and not on the rows. Lines go
// straight to ALines.
void RecordLayout(TDataSet &ADataSet, QStringList &ALines, const DataTools::TProgress &AProgress, qint64 ALimit,
                  const DataTools::TTextOptions &AOptions, bool &ACut)
{
    const std::vector<TField *> fields = VisibleFields(ADataSet);
    const QStringList labels = VisibleLabels(fields);
    int labelWidth = 0;
    for (const QString &label : labels) {
        labelWidth = std::max(labelWidth, int(label.size()));
    }
    // Leaves two spaces after the longest label: "id" and "name" give a width of 6, so each value
    // starts in the seventh column.
    labelWidth += 2;
    const QString indent(labelWidth, QLatin1Char(' '));
    // CR LF comes first in the pattern, so the pair counts as one break and not as two with an
    // empty line between.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    qint64 total = 0;
    int written = 0;
    const auto addLine = [&](const QString &ALine) {
        ALines << ALine;
        // The total covers labels, separators and a fixed 4 per line, so this layout reaches the
        // same limit with fewer rows than the table, which counts cell texts alone.
        total += ALine.size() + 4;
    };
    {
        TWalk walk(ADataSet);
        while (!ADataSet.Eof()) {
            // Numbers start at 1. The first separator is "-[ 1 ]", 6 characters, followed by 54
            // dashes.
            addLine(QStringLiteral("-[ %1 ]").arg(written + 1).leftJustified(SeparatorLength, QLatin1Char('-')));
            for (std::size_t i = 0; i < fields.size(); ++i) {
                const QStringList lines = DataTools::CellText(fields[i], true, AOptions).split(lineBreak);
                for (int l = 0; l < lines.size(); ++l) {
                    // The label stands on the value's first line only; further lines are indented
                    // to the same column.
                    const QString prefix = l == 0 ? labels[int(i)].leftJustified(labelWidth, QLatin1Char(' ')) : indent;
                    const QString &text = lines[l];
                    // An empty line is written without its padding, so an empty value leaves just
                    // the label.
                    addLine(text.isEmpty() ? TrimRight(prefix) : prefix + text);
                }
            }
            ++written;
            if (total > ALimit) {
                ACut = true;
                break;
            }
            if (written % ProgressStep == 0) {
                Report(AProgress, "Generating %1 records...", written);
            }
            ADataSet.Next();
        }
    }
    Report(AProgress, "Generated %1 records...", written);
}

} // namespace

const QString &TDataSetData::Value(int ACol, int ARow) const
{
    // Checked in debug builds only; the caller must keep to the table's bounds.
    Q_ASSERT_X(ARow >= 0 && ARow < RowCount() && ACol >= 0 && ACol < FFieldCount, "TDataSetData::Value",
               "cell outside the table");
    return FRows[std::size_t(ARow)][ACol];
}

void TDataSetData::SetValue(int ACol, int ARow, const QString &AValue)
{
    Q_ASSERT_X(ARow >= 0 && ACol >= 0 && ACol < FFieldCount, "TDataSetData::SetValue", "cell outside the table");
    // Rows are added up to ARow, each with its full number of empty cells, so Value can index any
    // column. Setting row 2 of an empty table makes rows 0, 1 and 2.
    while (RowCount() <= ARow) {
        FRows.emplace_back();
        for (int i = 0; i < FFieldCount; ++i) {
            FRows.back() << QString();
        }
    }
    FRows[std::size_t(ARow)][ACol] = AValue;
}

namespace DataTools {

QString BlobKind(const QByteArray &ABytes)
{
    if (ABytes.isEmpty()) {
        return {};
    }
    QBuffer head;
    // The image test sees at most the first 128 bytes, so a large BLOB is not handed over whole.
    head.setData(ABytes.left(128));
    head.open(QIODevice::ReadOnly);
    TImageFormat format = TImageFormat::ifUnknown;
    qint64 offset = 0;
    ImageTools().GetImageFormat(head, format, offset);
    // Indexed by the numeric value of TImageFormat, so the order here must follow that enum.
    static const char *const images[] = {"", "JPG", "PNG", "GIF", "TIFF", "BMP", "ICO"};
    // A format past the end of the names is not an error; it goes on to the prefix tests.
    if (format != TImageFormat::ifUnknown && int(format) < int(std::size(images))) {
        return QString::fromLatin1(images[int(format)]);
    }
    // The SQLite prefix has its length given as 16 because the zero byte after the 15 visible
    // characters belongs to it.
    static const struct {
        QByteArray Prefix;
        const char *Kind;
    } prefixes[] = {
        {QByteArrayLiteral("%PDF-"), "PDF"},
        {QByteArrayLiteral("PK\x03\x04"), "ZIP"},
        {QByteArray("SQLite format 3\0", 16), "SQLite database"},
        {QByteArrayLiteral("{\\rt"), "RTF"},
        {QByteArrayLiteral("ID3"), "MP3"},
    };
    for (const auto &prefix : prefixes) {
        if (StartsWith(ABytes, prefix.Prefix)) {
            return QString::fromLatin1(prefix.Kind);
        }
    }
    // The size is tested before the bytes are read. The casts matter where char is signed: 0x8B
    // would compare as a negative number.
    if (ABytes.size() >= 2 && quint8(ABytes[0]) == 0x1F && quint8(ABytes[1]) == 0x8B) {
        return QStringLiteral("GZIP");
    }
    return {};
}

QString BlobSummary(const QByteArray &ABytes, bool AKnown)
{
    // The bytes held may be only a part of the value, so neither kind nor size is told.
    if (!AKnown) {
        return QStringLiteral("(blob)");
    }
    QString kind = BlobKind(ABytes);
    if (kind.isEmpty()) {
        kind = QStringLiteral("blob");
    }
    return QStringLiteral("(%1, %2 bytes)").arg(kind).arg(ABytes.size());
}

QString BlobText(TField *AField, bool AFormatted, const TTextOptions &AOptions)
{
    const QByteArray bytes = AField->AsBytes();
    auto *rows = qobject_cast<TDLDataSet *>(AField->DataSet());
    // A dataset that is no TDLDataSet cannot be asked, and its bytes count as whole.
    const bool known = !rows || rows->HasFullData(AField);
    // A partly loaded value is never tried as JSONB.
    if (known && AOptions.JsonbAsText && !bytes.isEmpty()) {
        TDLSQLiteDatabase *database = SQLiteJson::FieldConnection(AField);
        try {
            // Only a library that has JSONB is asked; an error on this cell shows it as any BLOB.
            if (database && SQLiteJson::SupportsJsonb(database) && IsJsonbBlob(database, bytes)) {
                const QString text = JsonbToText(database, bytes);
                return AFormatted ? FormatJsonText(text, 2) : text;
            }
        } catch (...) {
        }
    }
    return BlobSummary(bytes, known);
}

// AFull also decides whether JSON is indented: the record layout asks for the full text, the table
// for the compact one.
QString CellText(TField *AField, bool AFull, const TTextOptions &AOptions)
{
    if (AField->IsNull()) {
        return QStringLiteral("(null)");
    }
    const QString text = IsBlobField(AField->DataType()) ? BlobText(AField, AFull, AOptions) : AField->DisplayText();
    return AFull ? text : CompactText(text, OneLineLength);
}

void RecordsAsText(TDataSet *ADataSet, QStringList &ALines, int ALayout, const TProgress &AProgress, qint64 ALimit,
                   const TTextOptions &AOptions)
{
    // Cleared before the test, so a missing or closed dataset gives an empty text and not the
    // previous rows.
    ALines.clear();
    if (!ADataSet || !ADataSet->Active()) {
        return;
    }
    bool cut = false;
    if (ALayout == tlRecords) {
        RecordLayout(*ADataSet, ALines, AProgress, ALimit, AOptions, cut);
    } else {
        TableLayout(*ADataSet, ALines, AProgress, ALimit, AOptions, cut);
    }
    if (cut) {
        // Two empty lines set the message apart from the last row.
        ALines << QString() << QString()
               << QStringLiteral("Could not load all records: memory limit of %1 bytes reached.").arg(ALimit);
    }
}

void RecordsToRichEdit(TDataSet *ADataSet, TKorrinRichEdit *AEdit, int ALayout, const TProgress &AProgress,
                       qint64 ALimit, const TTextOptions &AOptions)
{
    TWaitCursorScope wait;
    QStringList lines;
    RecordsAsText(ADataSet, lines, ALayout, AProgress, ALimit, AOptions);
    // The whole text is replaced in one call, so an exception while reading rows leaves the
    // editor's old text in place.
    AEdit->SetText(lines.join(QStringLiteral("\r\n")));
    AEdit->setCursorPosition(0, 0);
    AEdit->selectAll(false);
}

} // namespace DataTools

TDataSetTextPresenter::TDataSetTextPresenter(TKorrinRichEdit *AEdit, QObject *AParent) : QObject(AParent), FEdit(AEdit)
{
}

void TDataSetTextPresenter::SetLayout(int AValue)
{
    if (FLayout != AValue) {
        FLayout = AValue;
        Changed();
    }
}

void TDataSetTextPresenter::SetLimit(qint64 AValue)
{
    if (FLimit != AValue) {
        FLimit = AValue;
        Changed();
    }
}

void TDataSetTextPresenter::SetOptions(const DataTools::TTextOptions &AValue)
{
    // Compares the single option there is; a new member of TTextOptions must be compared here too,
    // or its change writes nothing.
    if (FOptions.JsonbAsText != AValue.JsonbAsText) {
        FOptions = AValue;
        Changed();
    }
}

// Showing the text writes it at once if it is stale, without the queue. Hiding it leaves FStale
// alone, so changes made meanwhile are caught up on later.
void TDataSetTextPresenter::SetEnabled(bool AValue)
{
    FEnabled = AValue;
    if (FEnabled) {
        Update();
    }
}

void TDataSetTextPresenter::Changed()
{
    // Events raised by the write's own walk over the rows are dropped; otherwise each write could
    // ask for the next.
    if (FWriting) {
        return;
    }
    // Set even while disabled, when nothing is queued; SetEnabled then finds the mark.
    FStale = true;
    // Three changes before the event loop runs again queue one call, which writes the final state
    // once.
    if (!FQueued && FEnabled) {
        FQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the write, so a failing one does not keep later changes from
                // queuing.
                FQueued = false;
                try {
                    Update();
                } catch (...) {
                    // Handled here because an exception must not escape into Qt's event loop.
                    HandleApplicationException(QStringLiteral("data text"), std::current_exception());
                }
            },
            Qt::QueuedConnection);
    }
}

void TDataSetTextPresenter::Update()
{
    if (!FEnabled || !FStale || !FEdit || FWriting) {
        return;
    }
    TDataSet *dataSet = DataSet();
    // An edit in progress is written once it is posted.
    if (dataSet && dataSet->State() != TDataSetState::dsBrowse && dataSet->State() != TDataSetState::dsInactive) {
        // FStale stays set, so the next change notified or a direct Update after the edit writes
        // the rows.
        return;
    }
    FWriting = true;
    FStale = false;
    try {
        DataTools::RecordsToRichEdit(dataSet, FEdit, FLayout, {}, FLimit, FOptions);
    } catch (...) {
        // Reset before rethrowing; left set, it would make Changed and Update ignore everything
        // from then on.
        FWriting = false;
        throw;
    }
    FWriting = false;
    // Counts completed writes only; one that threw is left out.
    ++FWrites;
}
