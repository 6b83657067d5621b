// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/Korrin.Data.TypeMappings.h"

#include "support/QtPrinters.h"
#include "system/ClassRegistry.h"
#include "system/Korrin.System.JSON.Serialization.h"

#include <gtest/gtest.h>

using enum FieldTypes::TFieldType;

namespace {

// Checks the tables that link declared SQL column types to field types. TDLTypeMappings is the
// plain table: it splits a declaration into name, size and scale, finds a field type for it, and
// builds a declaration from a field type. TDLTypeMappingsExt holds the same rows as objects that
// can be sorted, saved as JSON and copied to and from the plain table, and a TDLTypeMappingExt
// tells its observers about changes. The cases lean on the fallbacks used when no row fits
// exactly.
QString S(const char *AText)
{
    return QString::fromUtf8(AText);
}

// Records the names of changed properties.
struct TRecorder : QObject {
    void Changed(QObject *, const QString &AName) { Changes.append(AName); }
    QStringList Changes;
};

// Has no rows for BIGINT, NVARCHAR, DOUBLE or NUMERIC, so tests that use those names reach the
// fallbacks. The mixed case of "int" and "TEXT" shows that lookups ignore case.
TDLTypeMappings SmallTable()
{
    TDLTypeMappings mappings;
    mappings.AddTypeMapping(S("int"), ftLargeint);
    mappings.AddTypeMapping(S("TEXT"), ftWideString);
    mappings.AddTypeMapping(S("BLOB"), ftBlob);
    mappings.AddTypeMapping(S("FLOAT"), ftFloat);
    return mappings;
}

} // namespace

TEST(TDLTypeMappings, ParsesDeclaredTypes)
{
    struct Case {
        const char *declared;
        const char *name;
        const char *size;
        const char *scale;
    };
    // Size and scale come back as raw text between the brackets and the comma, so inner blanks
    // stay ("10 " and " 2"), while the name is trimmed. Whatever follows the closing bracket, such
    // as UNSIGNED, is dropped.
    const Case cases[] = {
        {"varchar(30)", "varchar", "30", ""},
        {"NUMERIC ( 10 , 2 )", "NUMERIC", "10 ", " 2"},
        {" TEXT ", "TEXT", "", ""},
        {"INT(11) UNSIGNED", "INT", "11", ""},
        {"DECIMAL(10,2) UNSIGNED", "DECIMAL", "10", "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declared);
        QString name;
        QString size;
        QString scale;
        TDLTypeMappings::SQLStrToDataType(S(c.declared), name, size, scale);
        EXPECT_EQ(QStringList({name, size, scale}), QStringList({S(c.name), S(c.size), S(c.scale)}));
    }
    // One has no closing bracket, the other closes before it opens. Both must be refused rather
    // than cut at a wrong position.
    for (const char *bad : {"CHAR(10", "CHAR)10("}) {
        SCOPED_TRACE(bad);
        QString name;
        QString size;
        QString scale;
        // Caught by hand because the message is checked too, which EXPECT_THROW can't do.
        // ADD_FAILURE reports the case where nothing is thrown.
        try {
            TDLTypeMappings::SQLStrToDataType(S(bad), name, size, scale);
            ADD_FAILURE() << "parsed";
        } catch (const ECustomException &e) {
            EXPECT_EQ(e.Message(), S("Error reading field size"));
        }
    }
}

TEST(TDLTypeMappings, MapsDeclaredTypesToFieldTypes)
{
    const TDLTypeMappings mappings = SmallTable();
    struct Case {
        const char *declared;
        TFieldType type;
        int size;
        int scale;
    };
    // A missing size is 0 and a missing scale is -1, so a scale of 0 can be told from none. BIGINT
    // has no row of its own and gets the type of the "int" row. NUMERIC has no row either and
    // falls back to wide text, yet keeps its 10 and 2. A length of 9000 is too long for a string
    // field, so the column becomes a memo and the size is cleared.
    const Case cases[] = {
        {"BIGINT", ftLargeint, 0, -1},
        {"NVARCHAR(100)", ftWideString, 100, -1},
        {"NVARCHAR(9000)", ftWideMemo, 0, -1},
        {"DOUBLE PRECISION", ftFloat, 0, -1},
        // Contains "INT": integer, as SQLite's own affinity rule has it.
        {"POINT", ftLargeint, 0, -1},
        {"", ftWideString, 0, -1},
        {"MEDIUMBLOB", ftBlob, 0, -1},
        {"NUMERIC(10,2)", ftWideString, 10, 2},
        {"INT(11) UNSIGNED", ftLargeint, 11, -1},
        {"DECIMAL(10,2) UNSIGNED", ftWideString, 10, 2},
        // Malformed sizes never keep a table from opening.
        {"CHAR(10", ftWideString, 0, -1},
        {"TEXT", ftWideString, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.declared);
        TFieldType type = ftUnknown;
        // Neither -7 is an expected result, so a call that leaves size or scale unwritten fails
        // the checks below.
        int size = -7;
        int scale = -7;
        // The static overload raises for "CHAR(10"; this one has to absorb that error and answer
        // with the fallback type and no size.
        EXPECT_NO_THROW(mappings.SQLStrToDataType(S(c.declared), type, size, scale));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(scale, c.scale);
    }
    // Without even the fallback row the caller's type stays; 8-bit text types are never answered.
    TDLTypeMappings narrow;
    narrow.AddTypeMapping(S("VARCHAR"), ftString);
    // A type that the table doesn't hold, so it is plain to see whether the call changed it.
    TFieldType type = ftBoolean;
    QString size;
    QString scale;
    narrow.SQLStrToDataType(S("BLOB"), type, size, scale);
    EXPECT_EQ(type, ftBoolean);
    narrow.SQLStrToDataType(S("VARCHAR(20)"), type, size, scale);
    EXPECT_EQ(type, ftWideString);
    // The row says ftString, but length decides as well: 20 characters give ftWideString, while
    // 20000 give ftWideMemo with an empty size.
    narrow.SQLStrToDataType(S("VARCHAR(20000)"), type, size, scale);
    EXPECT_EQ(type, ftWideMemo);
    EXPECT_EQ(size, QString());
}

TEST(TDLTypeMappings, MapsFieldTypesToDeclaredTypes)
{
    TDLTypeMappings mappings;
    mappings.AddTypeMapping(S("BIGINT"), ftLargeint);
    mappings.AddTypeMapping(S("INTEGER"), ftInteger);
    mappings.AddTypeMapping(S("NTEXT"), ftWideString);
    mappings.AddTypeMapping(S("UNIQUEIDENTIFIER"), ftGuid);
    // ftSmallint has no row and borrows the name of the ftInteger row, although the BIGINT row
    // stands first. In the same way ftMemo borrows from ftWideString.
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftSmallint), S("INTEGER"));
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftMemo), S("NTEXT"));
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftGuid), S("UNIQUEIDENTIFIER"));
    // The table has neither GRAPHIC nor TEXT at this point, so this answer and the next one don't
    // come from its rows.
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftGraphic), S("GRAPHIC"));
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftBCD), S("TEXT"));
    // A scale of 0 is left out. A size of 0 drops the brackets altogether, even when a scale is
    // given, since a scale has no meaning without a size.
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftWideString, 10, 0), S("NTEXT(10)"));
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftWideString, 10, 2), S("NTEXT(10,2)"));
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftWideString, 0, 2), S("NTEXT"));
    // Once there is a memo row, ftWideMemo takes its name instead of that of the NTEXT row.
    mappings.AddTypeMapping(S("TEXT"), ftMemo);
    EXPECT_EQ(mappings.DataTypeToSQLStr(ftWideMemo), S("TEXT"));

    // Support includes related types: ftWideMemo counts because of the ftMemo row, although
    // GetDataTypes below lists only the types that the rows name.
    EXPECT_TRUE(mappings.SupportsDataType(ftWideMemo));
    EXPECT_FALSE(mappings.SupportsDataType(ftString));
    EXPECT_EQ(mappings.GetDataTypes(), (QSet<TFieldType>{ftLargeint, ftInteger, ftWideString, ftGuid, ftMemo}));
    QStringList names;
    mappings.GetDeclaredTypes(names);
    EXPECT_EQ(names, QStringList({S("BIGINT"), S("INTEGER"), S("NTEXT"), S("UNIQUEIDENTIFIER"), S("TEXT")}));
    // Names are unique without regard to case, and a different field type doesn't make "bigint" a
    // new row. The count of 5 below also shows that the refused row wasn't added.
    EXPECT_THROW(mappings.AddTypeMapping(S("bigint"), ftInteger), EAssertionFailed);
    // A copy has rows of its own, so clearing it must leave the source whole.
    TDLTypeMappings copy = mappings;
    copy.Clear();
    EXPECT_EQ(mappings.Count(), 5);
}

TEST(TDLTypeMappingExt, NotifiesItsProperties)
{
    TDLTypeMappingExt item;
    TRecorder observer;
    QStringList &changes = observer.Changes;
    item.AddObserver(TPropertyChangedEvent(&observer, &TRecorder::Changed));
    item.SetDeclaredType(S("MONEY"));
    // Setting the same value again must not notify; the expected list holds DeclaredType only
    // once.
    item.SetDeclaredType(S("MONEY"));
    item.SetDataType(ftCurrency);
    EXPECT_EQ(item.DisplayType(), S("Currency"));
    // The display type is another view of the data type. Setting it finds the field type by name,
    // ignoring case, and reports DataType first and DisplayType second.
    item.SetDisplayType(S("widestring"));
    EXPECT_EQ(item.DataType(), ftWideString);
    // Differs from the last text only in case, so it names the same type and reports nothing. The
    // unknown name after it sets ftUnknown and reports both properties.
    item.SetDisplayType(S("WideString"));
    item.SetDisplayType(S("Nonsense"));
    EXPECT_EQ(item.DataType(), ftUnknown);
    EXPECT_EQ(changes, QStringList({S("DeclaredType"), S("DataType"), S("DataType"), S("DisplayType"), S("DataType"),
                                    S("DisplayType")}));
}

TEST(TDLTypeMappingsExt, EnsuresSortsAndCopies)
{
    TDLTypeMappingsExt list;
    list.AddTypeMapping(S("text"), ftMemo);
    // Adds only names that are missing. The "text" row is found without regard to case and keeps
    // its ftMemo, so one row of our own and five added ones make six.
    list.EnsureSQLiteTypeMappings();
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list.FindDeclaredType(S("TEXT"))->DataType(), ftMemo);
    EXPECT_THROW(list.AddTypeMapping(S("Blob"), ftBlob), EAssertionFailed);
    list.Sort();
    QStringList names;
    for (TDLTypeMappingExt *item : list) {
        names.append(item->DeclaredType());
    }
    EXPECT_EQ(names, QStringList({S("ANY"), S("BLOB"), S("INT"), S("INTEGER"), S("REAL"), S("TEXT")}));

    TDLTypeMappings table;
    list.AssignTo(table);
    EXPECT_EQ(table.Count(), 6);
    TDLTypeMappingsExt other;
    other.Assign(table);
    EXPECT_EQ(other.Count(), 6);
    // Row 5 is TEXT because the list was sorted before it was copied; both copies keep the order
    // of the rows.
    EXPECT_EQ(other.Items(5)->DataType(), ftMemo);
    const TDLTypeMappings small = SmallTable();
    // Of the four small rows, int, TEXT and BLOB are present already, in whatever case. A null
    // source, tried below, adds nothing.
    other.EnsureFrom(&small);
    EXPECT_EQ(other.Count(), 7); // FLOAT was missing
    other.EnsureFrom(nullptr);
    EXPECT_EQ(other.Count(), 7);
}

TEST(TDLTypeMappingsExt, RoundTripsThroughJson)
{
    // Done before any JSON is handled, because loading into an empty list has to create the item
    // objects.
    TypeMappings::RegisterTypeMappingClasses();
    TDLTypeMappingsExt list;
    list.AddTypeMapping(S("MONEY"), ftCurrency);
    list.AddTypeMapping(S("NVARCHAR"), ftWideString);
    const QString json = ObjectToJSONString(&list);
    // The field type is written by name, not as a number, so saved tables don't depend on the
    // order of the enum.
    EXPECT_TRUE(json.contains(S("\"ftCurrency\""))) << json.toStdString();
    TDLTypeMappingsExt loaded;
    JSONStringToObject(json, &loaded);
    // ASSERT rather than EXPECT: with fewer items, the reads by index below would have nothing to
    // read.
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(loaded.Items(0)->DeclaredType(), S("MONEY"));
    EXPECT_EQ(loaded.Items(0)->DataType(), ftCurrency);
    EXPECT_EQ(loaded.Items(1)->DataType(), ftWideString);
}
