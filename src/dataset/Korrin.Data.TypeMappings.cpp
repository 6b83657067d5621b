// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.TypeMappings.h"

#include "dataset/Korrin.Data.Identifier.h"
#include "system/ClassRegistry.h"
#include "system/NumberFormat.h"

namespace {

// CompatibleTypes treats these four types as interchangeable, and DefaultDataTypeToSQLStr writes
// them all as TEXT, so adding a type here changes both.
bool IsTextFamily(TFieldType AType)
{
    return AType == TFieldType::ftString || AType == TFieldType::ftMemo || AType == TFieldType::ftWideString ||
           AType == TFieldType::ftWideMemo;
}

// The integer counterpart: a row for one member can supply the declared type for another, and the
// default name for them all is INTEGER.
bool IsIntegerFamily(TFieldType AType)
{
    return AType == TFieldType::ftSmallint || AType == TFieldType::ftInteger || AType == TFieldType::ftWord ||
           AType == TFieldType::ftAutoInc || AType == TFieldType::ftLargeint;
}

// Touches only a to z, so the result does not depend on the locale and other letters stay as
// typed: "straße" becomes "STRAßE".
QString AsciiUpper(const QString &AText)
{
    QString upper = AText;
    for (QChar &c : upper) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) {
            // Lower and upper case lie 32 apart in ASCII: 'a' is 97, 'A' is 65.
            c = QChar(char16_t(c.unicode() - 32));
        }
    }
    return upper;
}

// The row whose declared type stands in for a name the table lacks.
QString FallbackRow(const QString &AName)
{
    // The order matters, as the first part found anywhere in the name wins, much as in SQLite's
    // affinity rules: "FLOATING POINT" contains INT and so takes the INT row, not FLOAT. The parts
    // are matched by case, so the name must already be in upper case.
    static const struct {
        const char *Part;
        const char *Row;
    } Rules[] = {{"INT", "INT"},   {"CHAR", "TEXT"},  {"TEXT", "TEXT"},  {"CLOB", "TEXT"},
                 {"BLOB", "BLOB"}, {"REAL", "FLOAT"}, {"FLOA", "FLOAT"}, {"DOUB", "FLOAT"}};
    for (const auto &rule : Rules) {
        if (AName.contains(QLatin1String(rule.Part))) {
            return QLatin1String(rule.Row);
        }
    }
    // Names with no known part, and the empty name of a column declared without a type, are shown
    // as text.
    return QStringLiteral("TEXT");
}

} // namespace

// The pointer belongs to the table. Rows are held by unique_ptr, so it survives later additions,
// but not Clear or Assign.
const TDLTypeMapping *TDLTypeMappings::FindDeclaredType(const QString &ADeclaredType) const
{
    for (const auto &item : FItems) {
        if (Identifiers::SameText(item->DeclaredType(), ADeclaredType)) {
            return item.get();
        }
    }
    return nullptr;
}

// Matches the exact type and returns the first such row; the text and integer families are not
// considered here.
const TDLTypeMapping *TDLTypeMappings::FindDataType(TFieldType ADataType) const
{
    for (const auto &item : FItems) {
        if (item->DataType() == ADataType) {
            return item.get();
        }
    }
    return nullptr;
}

void TDLTypeMappings::AddTypeMapping(const QString &ADeclaredType, TFieldType ADataType)
{
    // Lookups stop at the first match, so a second row with the same name could never be reached
    // by its declared type.
    Assertions::Assert(FindDeclaredType(ADeclaredType) == nullptr,
                       QStringLiteral("Duplicate declared type %1").arg(ADeclaredType));
    FItems.push_back(std::make_unique<TDLTypeMapping>(AsciiUpper(ADeclaredType), ADataType));
}

bool TDLTypeMappings::CompatibleTypes(TFieldType ALeft, TFieldType ARight)
{
    return ALeft == ARight || (IsTextFamily(ALeft) && IsTextFamily(ARight)) ||
           (IsIntegerFamily(ALeft) && IsIntegerFamily(ARight));
}

// Consults no table: this is the preferred name, which DataTypeToSQLStr still checks against the
// rows.
QString TDLTypeMappings::DefaultDataTypeToSQLStr(TFieldType ADataType)
{
    if (IsTextFamily(ADataType)) {
        return QStringLiteral("TEXT");
    }
    if (IsIntegerFamily(ADataType)) {
        return QStringLiteral("INTEGER");
    }
    switch (ADataType) {
    case TFieldType::ftBoolean:
        return QStringLiteral("BOOLEAN");
    case TFieldType::ftFloat:
        return QStringLiteral("FLOAT");
    case TFieldType::ftCurrency:
        return QStringLiteral("CURRENCY");
    case TFieldType::ftDate:
        return QStringLiteral("DATE");
    case TFieldType::ftTime:
        return QStringLiteral("TIME");
    case TFieldType::ftDateTime:
        return QStringLiteral("DATETIME");
    case TFieldType::ftBlob:
        return QStringLiteral("BLOB");
    case TFieldType::ftGraphic:
        return QStringLiteral("GRAPHIC");
    case TFieldType::ftGuid:
        return QStringLiteral("GUID");
    default:
        return QStringLiteral("TEXT");
    }
}

// Tries the default name, then the first compatible row, then the default name again, so there is
// a result even for an empty table. With a single row INT for ftLargeint, ftInteger has the
// default INTEGER, which is missing, and gets INT.
QString TDLTypeMappings::DataTypeToSQLStr(TFieldType ADataType) const
{
    const QString fallback = DefaultDataTypeToSQLStr(ADataType);
    // The name alone is not enough: if the row TEXT were mapped to ftBlob, a text column declared
    // TEXT would be read back as a blob.
    if (const TDLTypeMapping *row = FindDeclaredType(fallback); row && CompatibleTypes(row->DataType(), ADataType)) {
        return fallback;
    }
    for (const auto &item : FItems) {
        if (CompatibleTypes(item->DataType(), ADataType)) {
            return item->DeclaredType();
        }
    }
    return fallback;
}

// A scale counts only together with a size: size 10 and scale 2 add "(10,2)", size 0 and scale 2
// add nothing.
QString TDLTypeMappings::DataTypeToSQLStr(TFieldType ADataType, int ASize, int AScale) const
{
    const QString name = DataTypeToSQLStr(ADataType);
    if (ASize > 0 && AScale > 0) {
        return QStringLiteral("%1(%2,%3)").arg(name).arg(ASize).arg(AScale);
    }
    if (ASize > 0) {
        return QStringLiteral("%1(%2)").arg(name).arg(ASize);
    }
    return name;
}

// "DECIMAL(10, 2)" gives the name "DECIMAL", the size "10" and the scale " 2"; the blank stays, so
// callers trim before converting. AName is set only on success, while size and scale are cleared
// before anything can throw.
void TDLTypeMappings::SQLStrToDataType(const QString &ADeclaredType, QString &AName, QString &ASize, QString &AScale)
{
    const QString text = ADeclaredType.trimmed();
    ASize.clear();
    AScale.clear();
    const qsizetype open = text.indexOf(QLatin1Char('('));
    if (open < 0) {
        AName = text;
        return;
    }
    const qsizetype close = text.indexOf(QLatin1Char(')'));
    // Covers both errors: in "INT(11" the closing position is -1, and in "A)(1" it is 1 against an
    // opening position of 2.
    if (close < open) {
        throw ECustomException(QStringLiteral("Error reading field size"));
    }
    const QString inner = text.mid(open + 1, close - open - 1).trimmed();
    // Only the first comma separates: "1,2,3" gives the size "1" and the scale "2,3", which the
    // integer overload then turns into -1.
    const qsizetype comma = inner.indexOf(QLatin1Char(','));
    if (comma < 0) {
        ASize = inner;
    } else {
        ASize = inner.left(comma);
        AScale = inner.mid(comma + 1);
    }
    AName = text.left(open).trimmed();
}

// Parses, finds the row by name or by FallbackRow, then adjusts text types by size. If the table
// has neither row, ADataType keeps the value the caller passed in.
void TDLTypeMappings::SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, QString &ASize,
                                       QString &AScale) const
{
    QString name;
    try {
        SQLStrToDataType(ADeclaredType, name, ASize, AScale);
    } catch (const ECustomException &) {
        // An unreadable size never keeps a table from opening: map by the name alone.
        const QString text = ADeclaredType.trimmed();
        // The parser throws only after it has found an opening parenthesis, so there is always a
        // position to cut at.
        name = text.left(text.indexOf(QLatin1Char('('))).trimmed();
        ASize.clear();
        AScale.clear();
    }
    // FindDeclaredType ignores case by itself; the upper case is needed for FallbackRow.
    name = AsciiUpper(name);
    const TDLTypeMapping *row = FindDeclaredType(name);
    if (row == nullptr) {
        row = FindDeclaredType(FallbackRow(name));
    }
    if (row != nullptr) {
        ADataType = row->DataType();
    }
    // A missing or non-numeric size counts as 0 and so never turns a string into a memo.
    const std::int64_t size = NumberFormat::StrToInt64Def(ASize.trimmed(), 0);
    // Long strings are handled as memos, and the size is dropped with the change: with a row
    // mapping VARCHAR to ftWideString, VARCHAR(8000) stays a string and VARCHAR(8001) becomes
    // ftWideMemo without a size.
    if (ADataType == TFieldType::ftWideString && size > 8000) {
        ADataType = TFieldType::ftWideMemo;
        ASize.clear();
    } else if (ADataType == TFieldType::ftString && size > 8000) {
        ADataType = TFieldType::ftMemo;
        ASize.clear();
    }
    // Must follow the size test, which still tells narrow from wide. Afterwards the result is
    // never ftString or ftMemo: a narrow string over 8000 goes to ftMemo above and to ftWideMemo
    // here.
    if (ADataType == TFieldType::ftString) {
        ADataType = TFieldType::ftWideString;
    } else if (ADataType == TFieldType::ftMemo) {
        ADataType = TFieldType::ftWideMemo;
    }
}

void TDLTypeMappings::SQLStrToDataType(const QString &ADeclaredType, TFieldType &ADataType, int &ASize,
                                       int &AScale) const
{
    QString size;
    QString scale;
    SQLStrToDataType(ADeclaredType, ADataType, size, scale);
    int value = 0;
    ASize = NumberFormat::TryStrToInt(size.trimmed(), value) ? value : 0;
    // The -1 keeps a missing scale apart from a written 0, as in DECIMAL(10,0).
    AScale = NumberFormat::TryStrToInt(scale.trimmed(), value) ? value : -1;
}

// Appends in table order; what the list already holds stays.
void TDLTypeMappings::GetDeclaredTypes(QStringList &AList) const
{
    for (const auto &item : FItems) {
        AList.append(item->DeclaredType());
    }
}

QSet<TFieldType> TDLTypeMappings::GetDataTypes() const
{
    QSet<TFieldType> types;
    for (const auto &item : FItems) {
        types.insert(item->DataType());
    }
    return types;
}

// The substitution runs one way: a memo row does not serve a string type. Nor does the integer
// family count, so a lone ftLargeint row does not support ftInteger.
bool TDLTypeMappings::SupportsDataType(TFieldType ADataType) const
{
    if (FindDataType(ADataType) != nullptr) {
        return true;
    }
    if (ADataType == TFieldType::ftMemo) {
        return FindDataType(TFieldType::ftString) != nullptr;
    }
    if (ADataType == TFieldType::ftWideMemo) {
        return FindDataType(TFieldType::ftWideString) != nullptr;
    }
    return false;
}

void TDLTypeMappings::Assign(const TDLTypeMappings &AOther)
{
    // Without this test, clearing the rows would also empty the source before it is copied.
    if (&AOther == this) {
        return;
    }
    FItems.clear();
    for (const auto &item : AOther.FItems) {
        // Each table owns its own rows, so the copy does not depend on the lifetime of the source.
        FItems.push_back(std::make_unique<TDLTypeMapping>(*item));
    }
}

TDLTypeMappingExt::TDLTypeMappingExt(QObject *AParent) : TNotifyPropertyChanged(AParent) {}

// Stores the text as given, without upper-casing or a check for duplicates; AssignTo deals with
// both. The comparison minds case, so changing "int" to "INT" does notify.
void TDLTypeMappingExt::SetDeclaredType(const QString &AValue)
{
    if (FDeclaredType != AValue) {
        FDeclaredType = AValue;
        NotifyPropertyChanged(QStringLiteral("DeclaredType"));
    }
}

void TDLTypeMappingExt::SetDataType(TFieldType AValue)
{
    if (FDataType != AValue) {
        FDataType = AValue;
        NotifyPropertyChanged(QStringLiteral("DataType"));
    }
}

QString TDLTypeMappingExt::DisplayType() const
{
    // Cuts off the two letters "ft", so ftWideString is shown as WideString; SetDisplayType puts
    // them back.
    return FieldTypes::FieldTypeName(FDataType).mid(2);
}

void TDLTypeMappingExt::SetDisplayType(const QString &AValue)
{
    TFieldType type = TFieldType::ftUnknown;
    if (!FieldTypes::TryFieldTypeFromName(QStringLiteral("ft") + AValue, type)) {
        // Makes the outcome ftUnknown whatever the failed lookup left in the variable.
        type = TFieldType::ftUnknown;
    }
    // DisplayType is derived from FDataType, so a change made here is reported under both property
    // names.
    if (type != FDataType) {
        SetDataType(type);
        NotifyPropertyChanged(QStringLiteral("DisplayType"));
    }
}

TDLTypeMappingsExt::TDLTypeMappingsExt(QObject *AParent) : TKorrinObjectList<TDLTypeMappingExt>(AParent) {}

// The item returned is the list's own, so edits made through it change the list.
TDLTypeMappingExt *TDLTypeMappingsExt::FindDeclaredType(const QString &ADeclaredType) const
{
    for (TDLTypeMappingExt *item : *this) {
        if (Identifiers::SameText(item->DeclaredType(), ADeclaredType)) {
            return item;
        }
    }
    return nullptr;
}

void TDLTypeMappingsExt::AddTypeMapping(const QString &ADeclaredType, TFieldType ADataType)
{
    Assertions::Assert(FindDeclaredType(ADeclaredType) == nullptr,
                       QStringLiteral("Duplicate declared type %1").arg(ADeclaredType));
    // The item is filled before it joins the list, and the unique_ptr frees it if anything throws
    // before release.
    auto item = std::make_unique<TDLTypeMappingExt>();
    item->SetDeclaredType(AsciiUpper(ADeclaredType));
    item->SetDataType(ADataType);
    Add(item.release());
}

void TDLTypeMappingsExt::EnsureTypeMapping(const QString &ADeclaredType, TFieldType ADataType)
{
    if (FindDeclaredType(ADeclaredType) == nullptr) {
        AddTypeMapping(ADeclaredType, ADataType);
    }
}

// Merges without overwriting: a declared type already in the list keeps its own field type. A null
// source adds nothing.
void TDLTypeMappingsExt::EnsureFrom(const TDLTypeMappings *ASource)
{
    if (ASource == nullptr) {
        return;
    }
    BeginUpdate();
    for (int i = 0; i < ASource->Count(); ++i) {
        EnsureTypeMapping(ASource->Item(i).DeclaredType(), ASource->Item(i).DataType());
    }
    EndUpdate();
}

// INT, TEXT and BLOB are also rows that FallbackRow asks for, so tables filled from this list rely
// on them for unknown names.
void TDLTypeMappingsExt::EnsureSQLiteTypeMappings()
{
    EnsureTypeMapping(QStringLiteral("INT"), TFieldType::ftLargeint);
    EnsureTypeMapping(QStringLiteral("INTEGER"), TFieldType::ftLargeint);
    EnsureTypeMapping(QStringLiteral("REAL"), TFieldType::ftFloat);
    EnsureTypeMapping(QStringLiteral("TEXT"), TFieldType::ftWideString);
    EnsureTypeMapping(QStringLiteral("BLOB"), TFieldType::ftBlob);
    EnsureTypeMapping(QStringLiteral("ANY"), TFieldType::ftWideString);
}

// Sorting is more than display: AssignTo copies the rows in this order, and in DataTypeToSQLStr
// the first compatible row wins.
void TDLTypeMappingsExt::Sort()
{
    BeginUpdate();
    // The base list compares plain QObjects; the casts hold because this list takes only
    // TDLTypeMappingExt items. Equal names must yield false, hence the strict comparison with 0.
    TKorrinObjectListBase::Sort([](const QObject *ALeft, const QObject *ARight) {
        return Identifiers::CompareTextIgnoringAsciiCase(
                   static_cast<const TDLTypeMappingExt *>(ALeft)->DeclaredType(),
                   static_cast<const TDLTypeMappingExt *>(ARight)->DeclaredType()) < 0;
    });
    EndUpdate();
}

// Replaces the whole list and keeps the table's row order.
void TDLTypeMappingsExt::Assign(const TDLTypeMappings &ASource)
{
    BeginUpdate();
    Clear();
    for (int i = 0; i < ASource.Count(); ++i) {
        auto item = std::make_unique<TDLTypeMappingExt>();
        item->SetDeclaredType(ASource.Item(i).DeclaredType());
        item->SetDataType(ASource.Item(i).DataType());
        Add(item.release());
    }
    EndUpdate();
}

// Rebuilds the target from nothing, so the test for duplicates sees only rows copied in this call.
// AddTypeMapping upper-cases names typed in lower case: of "int" and a later "INT", the first is
// kept, as INT.
void TDLTypeMappingsExt::AssignTo(TDLTypeMappings &ATarget) const
{
    ATarget.Clear();
    for (const TDLTypeMappingExt *item : *this) {
        // The settings file may hold what AddTypeMapping refuses (a duplicate typed by hand): keep the first.
        if (ATarget.FindDeclaredType(item->DeclaredType()) == nullptr) {
            ATarget.AddTypeMapping(item->DeclaredType(), item->DataType());
        }
    }
}

namespace TypeMappings {

void RegisterTypeMappingClasses()
{
    ClassRegistry::RegisterClass<TDLTypeMappingExt>();
    ClassRegistry::RegisterClass<TDLTypeMappingsExt>();
}

} // namespace TypeMappings
