// SPDX-License-Identifier: GPL-3.0-or-later
// TDLDataSet's own behaviour, driven through the in-memory dataset, its simplest descendant.
#include "dataset/Korrin.Data.DataSet.h"

#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Fields.h"
#include "dataset/Korrin.Data.Bytes.h"
#include "dataset/Korrin.Data.Expr.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "support/QtPrinters.h"
#include "dataset/DataSetFields.h"
#include "MallocCount.h"
#include "support/CaughtErrors.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// ID, Code (8-bit text type), Name (wide text) and Notes (wide memo).
class TDLDataSetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FId = AddField<TLargeintField>(FData, QStringLiteral("ID"));
        FCode = AddField<TDLStringField>(FData, QStringLiteral("Code"));
        FName = AddField<TDLWideStringField>(FData, QStringLiteral("Name"));
        FNotes = AddField<TDLWideMemoField>(FData, QStringLiteral("Notes"));
        FData.Open();
    }

    void AppendRow(qint64 AId, const QString &AName, const QString &ANotes = QString())
    {
        FData.Append();
        FId->SetAsLargeInt(AId);
        FCode->SetAsString(AName);
        FName->SetAsString(AName);
        if (!ANotes.isEmpty()) {
            FNotes->SetAsString(ANotes);
        }
        FData.Post();
    }

    // Every visible row as "name:recno", walking from the first.
    QStringList Walk()
    {
        QStringList rows;
        for (FData.First(); !FData.Eof(); FData.Next()) {
            rows.append(FName->AsString() + u':' + QString::number(FData.RecNo()));
        }
        return rows;
    }

    TDLMemDataSet FData;
    TLargeintField *FId = nullptr;
    TDLStringField *FCode = nullptr;
    TDLWideStringField *FName = nullptr;
    TDLWideMemoField *FNotes = nullptr;
};

TEST_F(TDLDataSetTest, FilteredNumbersStayRightAfterPostInsertAndDelete)
{
    for (const char *name : {"a", "k1", "b", "c", "k2"}) {
        AppendRow(1, QString::fromLatin1(name));
    }
    FData.SetFilterText(QStringLiteral("Name LIKE 'k%'"));
    FData.SetFiltered(true);
    EXPECT_EQ(FData.RecordCount(), 2);
    FData.Last();
    EXPECT_EQ(FName->AsString(), QStringLiteral("k2"));
    EXPECT_EQ(FData.RecNo(), 2);
    FData.SetRecNo(1);
    EXPECT_EQ(FName->AsString(), QStringLiteral("k1"));

    AppendRow(2, QStringLiteral("k3"));
    EXPECT_EQ(FData.RecordCount(), 3);
    EXPECT_EQ(FData.RecNo(), 3);
    // A new row the filter rejects is stored but neither counted nor shown.
    AppendRow(3, QStringLiteral("z"));
    EXPECT_EQ(FData.RecordCount(), 3);
    EXPECT_EQ(Walk(), (QStringList{QStringLiteral("k1:1"), QStringLiteral("k2:2"), QStringLiteral("k3:3")}));

    FData.SetRecNo(2);
    FData.Insert();
    FName->SetAsString(QStringLiteral("k0"));
    FData.Post();
    EXPECT_EQ(FData.RecNo(), 2);
    EXPECT_EQ(FData.RecordCount(), 4);
    EXPECT_EQ(Walk(), (QStringList{QStringLiteral("k1:1"), QStringLiteral("k0:2"), QStringLiteral("k2:3"),
                                   QStringLiteral("k3:4")}));

    // An edit that leaves the filter takes the row out of the numbering.
    FData.SetRecNo(1);
    FData.Edit();
    FName->SetAsString(QStringLiteral("x1"));
    FData.Post();
    EXPECT_EQ(FData.RecordCount(), 3);
    EXPECT_EQ(Walk(), (QStringList{QStringLiteral("k0:1"), QStringLiteral("k2:2"), QStringLiteral("k3:3")}));

    FData.SetRecNo(2);
    FData.Delete();
    EXPECT_EQ(FData.RecordCount(), 2);
    EXPECT_EQ(Walk(), (QStringList{QStringLiteral("k0:1"), QStringLiteral("k3:2")}));
    FData.Last();
    EXPECT_EQ(FData.RecNo(), 2);

    FData.SetFiltered(false);
    EXPECT_EQ(FData.RecordCount(), 7);
}

// With the accepted rows numbered, stepping tests only the rows it lands on, in
// both directions, and still ends where stepping through every row would.
TEST_F(TDLDataSetTest, SteppingUnderANumberedFilterTestsOnlyTheRowsItReaches)
{
    for (int i = 1; i <= 40; ++i) {
        AppendRow(i, i % 10 == 3 ? QStringLiteral("k%1").arg(i) : QStringLiteral("x%1").arg(i));
    }
    int tests = 0;
    FData.SetOnFilterRecord([&tests](TDataSet *, bool &) { ++tests; });
    FData.SetFilterText(QStringLiteral("Name LIKE 'k%'"));
    FData.SetFiltered(true);
    EXPECT_EQ(FData.RecordCount(), 4);
    tests = 0;
    EXPECT_EQ(Walk(), QStringList({QStringLiteral("k3:1"), QStringLiteral("k13:2"), QStringLiteral("k23:3"),
                                   QStringLiteral("k33:4")}));
    EXPECT_LE(tests, 8) << "40 rows, 4 of them accepted";
    EXPECT_TRUE(FData.Eof());
    tests = 0;
    QStringList back;
    for (FData.Last(); !FData.Bof(); FData.Prior()) {
        back.append(FName->AsString());
    }
    EXPECT_EQ(back,
              QStringList({QStringLiteral("k33"), QStringLiteral("k23"), QStringLiteral("k13"), QStringLiteral("k3")}));
    EXPECT_LE(tests, 8);
    EXPECT_EQ(FId->AsLargeInt(), 3);
    FData.SetFiltered(false);
}

TEST_F(TDLDataSetTest, CancelAndDeleteUnderAFilterLandOnPassingRows)
{
    for (const char *name : {"k1", "x", "k2", "y"}) {
        AppendRow(1, QString::fromLatin1(name));
    }
    FData.SetFilterText(QStringLiteral("Name LIKE 'k%'"));
    FData.SetFiltered(true);
    FData.First();
    FData.Append();
    FName->SetAsString(QStringLiteral("k3"));
    FData.Cancel();
    EXPECT_EQ(FName->AsString(), QStringLiteral("k2"));
    EXPECT_EQ(FData.RecNo(), 2);
    FData.First();
    FData.Insert();
    FName->SetAsString(QStringLiteral("k0"));
    FData.Cancel();
    EXPECT_EQ(FName->AsString(), QStringLiteral("k1"));
    EXPECT_EQ(FData.RecNo(), 1);
    // The last passing row goes; rejected rows after it are not shown in its place.
    FData.Last();
    FData.Delete();
    EXPECT_EQ(FName->AsString(), QStringLiteral("k1"));
    EXPECT_EQ(FData.RecordCount(), 1);
    FData.Delete();
    EXPECT_TRUE(FData.IsEmpty());
    EXPECT_EQ(FData.RecNo(), -1);
    EXPECT_EQ(FData.RecordCount(), 0);
    FData.SetFiltered(false);
    EXPECT_EQ(FData.RecordCount(), 2);
}

// The filter reads integers and texts straight from the rows: nulls, empty texts,
// both integer sizes and the text fields that go through their field agree with
// what the fields give; and once warm, testing a row allocates nothing.
TEST(TDLDataSetFilterReads, RowsReadAsTheFieldsReadThem)
{
    TDLMemDataSet data;
    auto *id = AddField<TLargeintField>(data, QStringLiteral("ID"));
    auto *small = AddField<TIntegerField>(data, QStringLiteral("Small"));
    auto *name = AddField<TDLWideStringField>(data, QStringLiteral("Name"));
    auto *code = AddField<TDLStringField>(data, QStringLiteral("Code"));
    auto *ratio = AddField<TFloatField>(data, QStringLiteral("Ratio"));
    data.Open();
    const int rows = 200;
    for (int i = 0; i < rows; ++i) {
        data.Append();
        if (i % 7 != 0) {
            id->SetAsLargeInt(qint64(i) * 10000000000LL - 5);
            small->SetAsInteger(-i);
            name->SetAsString(i % 5 == 0 ? QString() : QStringLiteral("n%1\u00e9").arg(i));
            code->SetAsString(QStringLiteral("c%1").arg(i));
            ratio->SetAsFloat((i % 13) / 4.0);
        }
        data.Post();
    }
    // The oracle: the same language over the values the fields give.
    TDLExpr oracle;
    oracle.OnGetIdentifier = [&data](const QString &AName, Variant &AValue) {
        AValue = data.FieldByName(AName)->AsVariant();
    };
    const struct {
        const char *Filter;
        int Accepted;
    } cases[] = {
        // A null sorts before every value.
        {"ID > 1000000000000", 85},
        {"Small <= -100", 115},
        {"ID IS NULL", 29},
        {"Name IS NULL", 29},
        {"Name = ''", 34},
        {"Name LIKE 'n1%'", 77},
        {"Name LIKE '%9_'", 17},
        {"(Name > 'n5') AND (Small > -60)", 10},
        {"(Code LIKE 'c1_') OR (ID = 49999999995)", 10},
        // Numbers against numbers, integers and doubles mixed, nulls among them.
        {"Ratio < 0.5", 55},
        {"Ratio = 1", 14},
        {"(ID > 1000000000000) AND (Ratio >= 2.5)", 21},
        {"Ratio > Small", 171},
        {"ID > 999999999994.5", 86},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Filter);
        data.SetFiltered(false);
        data.SetFilterText(QString::fromLatin1(c.Filter));
        oracle.SetExpression(QString::fromLatin1(c.Filter));
        int expected = 0;
        for (data.First(); !data.Eof(); data.Next()) {
            oracle.Execute();
            expected += oracle.Value().Type() == TVarType::vtBoolean && oracle.Value().AsBoolean() ? 1 : 0;
        }
        data.SetFiltered(true);
        EXPECT_EQ(data.RecordCount(), expected);
        EXPECT_EQ(expected, c.Accepted);
    }
    if (!MallocCountAvailable()) {
        return;
    }
    data.SetFilterText(QStringLiteral("(ID > 0) AND (Name LIKE 'n1%')"));
    data.SetFiltered(false);
    data.SetFiltered(true);
    data.SetFiltered(false);
    TMallocCount count;
    data.SetFiltered(true);
    // The numbering's own list grows a few times; the rows cost nothing.
    EXPECT_LT(count.Count(), rows / 10);
}

TEST_F(TDLDataSetTest, FilterNamingAMissingFieldRejectsEveryRowQuietly)
{
    AppendRow(1, QStringLiteral("a"));
    FData.SetFilterText(QStringLiteral("Missing = 1"));
    EXPECT_NO_THROW(FData.SetFiltered(true));
    EXPECT_TRUE(FData.IsEmpty());
    EXPECT_EQ(FData.RecordCount(), 0);
    // Said only when asked.
    EXPECT_EQ(FData.FilterProblem(), QStringLiteral("Field 'Missing' not found"));
    FData.SetFilterText(QStringLiteral("(Name = 'a'"));
    EXPECT_EQ(FData.FilterProblem(), QStringLiteral("Error in the filter at line 1, column 12: \")\" expected"));
    FData.SetFilterText(QStringLiteral("[Name] = 'a'"));
    EXPECT_EQ(FData.FilterProblem(), QString());
}

// Regression: a name holding a quote, a bracket or a line break could not be
// written in a filter at all, and the filter silently rejected every row.
TEST(TDLDataSetFilter, NamesAreQuotedAsSQLQuotesThem)
{
    TDLMemDataSet data;
    for (const char *name : {"a]b", "x'y", "q\"r", "two\r\nlines", "[s]"}) {
        AddField<TDLWideStringField>(data, QString::fromUtf8(name));
    }
    data.Open();
    for (const char *value : {"v", "w"}) {
        data.Append();
        for (int i = 0; i < data.Fields().Count(); ++i) {
            data.Fields().Field(i)->SetAsString(QString::fromUtf8(value));
        }
        data.Post();
    }
    const char *const filters[] = {
        "\"a]b\" = 'v'", "[x'y] = 'v'",          "\"x'y\" = 'v'", "\"q\"\"r\" = 'v'",
        "[q\"r] = 'v'",  "[two\r\nlines] = 'v'", "\"[s]\" = 'v'", "(\"a]b\" = 'v') AND ([x'y] = 'v')",
    };
    for (const char *filter : filters) {
        SCOPED_TRACE(filter);
        data.SetFiltered(false);
        data.SetFilterText(QString::fromUtf8(filter));
        data.SetFiltered(true);
        EXPECT_EQ(data.RecordCount(), 1);
        EXPECT_EQ(data.FilterProblem(), QString());
    }
}

struct TLocateCase {
    const char *Fields;
    QList<Variant> Keys;
    TLocateOptions Options;
    int FoundId; // 0: not found
};

TEST_F(TDLDataSetTest, LocateAndLookupOptionMatrix)
{
    AppendRow(1, QStringLiteral("SMITH   "), QStringLiteral("Smith's notes"));
    AppendRow(2, QStringLiteral("jones"), QStringLiteral("JONES NOTES"));
    AppendRow(3, QStringLiteral("Smithers"));
    const int ci = int(TLocateOption::loCaseInsensitive);
    const int partial = int(TLocateOption::loPartialKey);
    const TLocateCase cases[] = {
        // Each text type: trailing blanks ignored, case and partial keys as asked.
        {"Code", {Variant(QStringLiteral("smith"))}, ci, 1},
        {"Name", {Variant(QStringLiteral("smith"))}, ci, 1},
        {"Name", {Variant(QStringLiteral("smith"))}, 0, 0},
        {"Name", {Variant(QStringLiteral("SMITH"))}, 0, 1},
        {"Code", {Variant(QStringLiteral("sm"))}, ci | partial, 1},
        {"Name", {Variant(QStringLiteral("sm"))}, ci | partial, 1},
        {"Name", {Variant(QStringLiteral("sm"))}, ci, 0},
        {"Name", {Variant(QStringLiteral("Smithe"))}, partial, 3},
        {"Notes", {Variant(QStringLiteral("jones n"))}, ci | partial, 2},
        {"Notes", {Variant(QStringLiteral("jones notes"))}, ci, 2},
        {"Notes", {Variant(QStringLiteral("jones notes"))}, 0, 0},
        // A 32-bit key finds the 64-bit column.
        {"ID", {Variant(std::int32_t(2))}, 0, 2},
        {"ID", {Variant(QStringLiteral("3"))}, 0, 3},
        {"ID;Name", {Variant(std::int32_t(2)), Variant(QStringLiteral("JONES"))}, ci, 2},
        {"ID;Name", {Variant(std::int32_t(1)), Variant(QStringLiteral("jones"))}, ci, 0},
        // Fewer values than fields: not found, nothing moves.
        {"ID;Name", {Variant(std::int32_t(2))}, 0, 0},
        {"Notes", {Variant::Null()}, 0, 3},
        {"ID", {Variant::Null()}, 0, 0},
    };
    for (const TLocateCase &c : cases) {
        const QString fields = QString::fromLatin1(c.Fields);
        const QString key = c.Keys.first().IsNull() ? QStringLiteral("null") : c.Keys.first().AsString();
        SCOPED_TRACE(fields.toStdString() + " " + key.toStdString() + " options " + std::to_string(c.Options));
        // A bare null is no key at all: a null key travels in an array.
        const Variant keys = c.Keys.size() == 1 && !c.Keys.first().IsNull() ? c.Keys.first() : Variant(c.Keys);
        FData.Last();
        EXPECT_EQ(FData.Locate(fields, keys, c.Options), c.FoundId != 0);
        EXPECT_EQ(FId->AsLargeInt(), c.FoundId != 0 ? c.FoundId : 3);
        if (c.Options == 0) {
            FData.First();
            const Variant found = FData.Lookup(fields, keys, QStringLiteral("ID"));
            EXPECT_EQ(found, c.FoundId != 0 ? Variant(static_cast<long long>(c.FoundId)) : Variant::Null());
            // Lookup reads the row without moving to it.
            EXPECT_EQ(FId->AsLargeInt(), 1);
        }
    }
    EXPECT_THROW(FData.Locate(QStringLiteral("Missing"), Variant(1), 0), EDatabaseError);
    FData.First();
    EXPECT_EQ(FData.Lookup(QStringLiteral("ID"), Variant(std::int32_t(3)), QStringLiteral("ID;Name")),
              Variant(QList<Variant>{Variant(3LL), Variant(QStringLiteral("Smithers"))}));
}

TEST_F(TDLDataSetTest, LocateWithinTestsTheCurrentRowThenTheFirstRows)
{
    for (int id = 1; id <= 12; ++id) {
        AppendRow(id, QStringLiteral("row %1").arg(id));
    }
    FData.SetRecNo(10);
    EXPECT_FALSE(FData.LocateWithin(QStringLiteral("ID"), Variant(std::int32_t(5)), 3, 0));
    EXPECT_EQ(FData.RecNo(), 10);
    EXPECT_TRUE(FData.LocateWithin(QStringLiteral("ID"), Variant(std::int32_t(3)), 3, 0));
    EXPECT_EQ(FData.RecNo(), 3);
}

TEST_F(TDLDataSetTest, CloseWithAPendingEditPostsItOrReportsTheFailure)
{
    AppendRow(1, QStringLiteral("a"));
    int posts = 0;
    FData.AfterPost = [&](TDataSet *) { ++posts; };
    FData.Edit();
    FName->SetAsString(QStringLiteral("b"));
    FData.BeforePost = [](TDataSet *) { throw EDatabaseError(QStringLiteral("Name must be unique")); };
    // The failed post reaches the caller; the dataset stays open with the edit.
    EXPECT_THROW(FData.Close(), EDatabaseError);
    EXPECT_TRUE(FData.Active());
    EXPECT_EQ(FData.State(), TDataSetState::dsEdit);
    EXPECT_EQ(FName->AsString(), QStringLiteral("b"));
    EXPECT_EQ(posts, 0);

    FData.BeforePost = nullptr;
    FData.Close();
    EXPECT_FALSE(FData.Active());
    EXPECT_EQ(posts, 1);
}

TEST_F(TDLDataSetTest, EditStateGuardsFieldWrites)
{
    AppendRow(1, QStringLiteral("a"));
    try {
        FName->SetAsString(QStringLiteral("b"));
        FAIL() << "a write in browse state went through";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Not editing"));
    }
    FData.SetReadOnly(true);
    EXPECT_THROW(FData.Edit(), EDatabaseError);
}

TEST(TDLDataSetReadOnly, CalculatedFieldsAreStillComputed)
{
    // Regression: a read-only dataset refused its calculated values ("Can not edit")
    // and could not move to any row.
    TDLMemDataSet data;
    auto *id = AddField<TLargeintField>(data, QStringLiteral("ID"));
    auto *twice = AddField<TLargeintField>(data, QStringLiteral("Twice"));
    twice->SetFieldKind(TFieldKind::fkCalculated);
    data.OnCalcFields = [&](TDataSet *) { twice->SetAsLargeInt(id->AsLargeInt() * 2); };
    data.Open();
    data.Append();
    id->SetAsLargeInt(4);
    data.Post();
    data.SetReadOnly(true);
    EXPECT_NO_THROW(data.First());
    EXPECT_EQ(twice->AsLargeInt(), 8);
    EXPECT_THROW(data.Insert(), EDatabaseError);
}

TEST_F(TDLDataSetTest, CopyRecsReportsProgressAndConvertsOnlyBetweenTypes)
{
    for (int id = 1; id <= 1200; ++id) {
        AppendRow(id, QStringLiteral("n%1").arg(id), id == 7 ? QStringLiteral("seven") : QString());
    }
    FData.SetRecNo(600);

    TDLMemDataSet target;
    // Another type under the same name: the value is converted, not its bytes copied.
    auto *id = AddField<TDLWideStringField>(target, QStringLiteral("ID"));
    auto *name = AddField<TDLWideStringField>(target, QStringLiteral("Name"));
    auto *notes = AddField<TDLWideMemoField>(target, QStringLiteral("Notes"));
    std::vector<std::int64_t> progress;
    target.CopyRecs(&FData, [&](QObject *, bool &, std::int64_t ACount) { progress.push_back(ACount); });
    EXPECT_EQ(progress, (std::vector<std::int64_t>{500, 1000}));
    EXPECT_EQ(target.RecordCount(), 1200);
    EXPECT_EQ(FData.RecNo(), 600);
    EXPECT_EQ(target.RecNo(), 1);
    target.SetRecNo(7);
    EXPECT_EQ(id->AsString(), QStringLiteral("7"));
    EXPECT_EQ(name->AsString(), QStringLiteral("n7"));
    EXPECT_EQ(notes->AsString(), QStringLiteral("seven"));
    target.Next();
    EXPECT_TRUE(notes->IsNull());

    TDLMemDataSet cancelled;
    AddField<TLargeintField>(cancelled, QStringLiteral("ID"));
    cancelled.CopyRecs(&FData, [](QObject *, bool &ACancel, std::int64_t) { ACancel = true; });
    EXPECT_EQ(cancelled.RecordCount(), 500);

    FData.Close();
    try {
        cancelled.CopyRecs(&FData);
        FAIL() << "copied from a closed dataset";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Source dataset closed"));
    }
}

TEST_F(TDLDataSetTest, CopyRecsLeavesNoPartlyCopiedRowBehind)
{
    // Regression: a row whose copy failed stayed pending, and closing the target posted it.
    AppendRow(1, QStringLiteral("1"));
    AppendRow(2, QStringLiteral("two"));
    TDLMemDataSet target;
    AddField<TLargeintField>(target, QStringLiteral("ID"));
    // "two" is no number: the second row cannot be copied.
    AddField<TLargeintField>(target, QStringLiteral("Name"));
    EXPECT_THROW(target.CopyRecs(&FData), EVariantTypeCastError);
    EXPECT_EQ(target.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(target.RecordCount(), 1);
    target.Last();
    EXPECT_EQ(target.FieldByName(QStringLiteral("ID"))->AsLargeInt(), 1);
}

TEST_F(TDLDataSetTest, CopyRecsGivesTheSourceBackWhenItsRowIsGone)
{
    // Regression: the copy posted the source's pending edit, which took the row out
    // of the filter; going back to it failed, and the source's controls stayed off.
    for (const char *name : {"k1", "k2", "k3"}) {
        AppendRow(1, QString::fromLatin1(name));
    }
    FData.SetFilterText(QStringLiteral("Name LIKE 'k%'"));
    FData.SetFiltered(true);
    FData.SetRecNo(2);
    FData.Edit();
    FName->SetAsString(QStringLiteral("x2"));
    TDLMemDataSet target;
    AddField<TDLWideStringField>(target, QStringLiteral("Name"));
    EXPECT_NO_THROW(target.CopyRecs(&FData));
    EXPECT_EQ(target.RecordCount(), 2);
    EXPECT_FALSE(FData.ControlsDisabled());

    // A source whose pending edit cannot be posted: the error reaches the caller,
    // and the source is left usable all the same.
    FData.SetRecNo(1);
    FData.Edit();
    FName->SetAsString(QStringLiteral("k9"));
    FData.BeforePost = [](TDataSet *) { throw EDatabaseError(QStringLiteral("Name must be unique")); };
    EXPECT_THROW(target.CopyRecs(&FData), EDatabaseError);
    EXPECT_FALSE(FData.ControlsDisabled());
    FData.BeforePost = nullptr;
}

TEST_F(TDLDataSetTest, FilterHandlerHasTheLastWord)
{
    for (const char *name : {"ka", "kb", "b"}) {
        AppendRow(1, QString::fromUtf8(name));
    }
    FData.SetFilterText(QStringLiteral("Name LIKE 'k%'"));
    FData.SetFiltered(true);
    FData.SetOnFilterRecord([this](TDataSet *, bool &AAccept) { AAccept = AAccept && FName->AsString() != "ka"; });
    EXPECT_EQ(Walk(), QStringList{QStringLiteral("kb:1")});
    // Without a text the handler alone decides.
    FData.SetFilterText(QString());
    EXPECT_EQ(Walk(), (QStringList{QStringLiteral("kb:1"), QStringLiteral("b:2")}));
    FData.SetOnFilterRecord(nullptr);
    EXPECT_EQ(FData.RecordCount(), 3);
}

TEST(TDLDataSetRecNoField, ShowsTheNumberOfTheRowAsTheDatasetCountsIt)
{
    TDLMemDataSet data;
    auto *recNo = AddField<TLargeintField>(data, QString::fromUtf16(RecNoFieldName));
    auto *name = AddField<TDLWideStringField>(data, QStringLiteral("Name"));
    data.Open();
    for (const char *text : {"a", "k1", "b", "k2"}) {
        data.Append();
        name->SetAsString(QString::fromLatin1(text));
        data.Post();
    }
    data.Last();
    EXPECT_EQ(recNo->AsLargeInt(), 4);
    data.SetFilterText(QStringLiteral("Name LIKE 'k%'"));
    data.SetFiltered(true);
    data.Last();
    EXPECT_EQ(name->AsString(), QStringLiteral("k2"));
    EXPECT_EQ(recNo->AsLargeInt(), 2);
}

TEST_F(TDLDataSetTest, OldValuesAreTheStoredRow)
{
    AppendRow(1, QStringLiteral("before"));
    FData.Edit();
    FName->SetAsString(QStringLiteral("after"));
    EXPECT_EQ(FName->OldValue(), Variant(QStringLiteral("before")));
    EXPECT_EQ(FName->AsString(), QStringLiteral("after"));
    FData.Post();
    EXPECT_EQ(FName->OldValue(), Variant(QStringLiteral("after")));
}

// Loads its rows from Source whenever it opens, as the SQL datasets reload a query.
class TSourcedDataSet : public TDLDataSet {
public:
    TSourcedDataSet()
    {
        FId = AddField<TLargeintField>(*this, QStringLiteral("ID"));
        FName = AddField<TDLWideStringField>(*this, QStringLiteral("Name"));
        SetKeyFieldNames(QStringLiteral("ID"));
    }

    std::vector<std::pair<qint64, QString>> Source;
    TLargeintField *FId;
    TDLWideStringField *FName;

protected:
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override
    {
        auto store = std::make_unique<TDLMemDataSetData>(this);
        for (const auto &[id, name] : Source) {
            std::unique_ptr<TDLRecData> row = store->CreateRecData(&TDLRecData::Create);
            row->SetRawData(FId, Int64ToBytes(id));
            row->SetHasData(FId, true);
            row->SetAsString(FName, name);
            row->SetHasData(FName, true);
            store->Append(std::move(row));
        }
        return store;
    }
};

TEST(TDLDataSetRefresh, ReloadFindsTheRowByKeyThenByNumber)
{
    TSourcedDataSet data;
    data.Source = {
        {1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}, {4, QStringLiteral("d")}};
    data.Open();
    data.SetRecNo(3);
    // The row moved in the reloaded result: its key finds it.
    data.Source = {
        {4, QStringLiteral("d")}, {3, QStringLiteral("c")}, {2, QStringLiteral("b")}, {1, QStringLiteral("a")}};
    data.Refresh();
    EXPECT_EQ(data.FName->AsString(), QStringLiteral("c"));
    EXPECT_EQ(data.RecNo(), 2);
    // The row is gone: the record number stands.
    data.SetRecNo(3);
    data.Source = {{4, QStringLiteral("d")}, {3, QStringLiteral("c")}, {1, QStringLiteral("a")}};
    data.Refresh();
    EXPECT_EQ(data.FName->AsString(), QStringLiteral("a"));
    EXPECT_EQ(data.RecNo(), 3);
}

TEST(TDLDataSetRecNoField, FirstRowOfAFilteredOpenShowsNumberOne)
{
    // Regression: the first row was read before the filtered rows were numbered and
    // showed its place among all rows.
    TSourcedDataSet data;
    auto *recNo = AddField<TLargeintField>(data, QString::fromUtf16(RecNoFieldName));
    data.Source = {{1, QStringLiteral("a")}, {2, QStringLiteral("b")}, {3, QStringLiteral("c")}};
    data.SetFilterText(QStringLiteral("ID > 1"));
    data.SetFiltered(true);
    data.Open();
    EXPECT_EQ(data.FName->AsString(), QStringLiteral("b"));
    EXPECT_EQ(data.RecNo(), 1);
    EXPECT_EQ(recNo->AsLargeInt(), 1);
}

// Does not know its row count yet, as a query does before its background count arrives.
class TUncountedDataSet : public TSourcedDataSet {
public:
    bool ValidRecordCount() override { return false; }
};

TEST(TDLDataSetUncounted, RecordNumberPastTheFilteredRowsMovesNothing)
{
    // Regression: without a known count, a number past the passing rows was read
    // from beyond the list of their positions.
    TUncountedDataSet data;
    data.Source = {{1, QStringLiteral("a")},
                   {2, QStringLiteral("b")},
                   {3, QStringLiteral("c")},
                   {4, QStringLiteral("d")},
                   {5, QStringLiteral("e")}};
    data.SetFilterText(QStringLiteral("ID > 3"));
    data.SetFiltered(true);
    data.Open();
    data.SetRecNo(2);
    EXPECT_EQ(data.FName->AsString(), QStringLiteral("e"));
    for (int recNo : {3, 1000}) {
        SCOPED_TRACE(recNo);
        EXPECT_NO_THROW(data.SetRecNo(recNo));
        EXPECT_EQ(data.FName->AsString(), QStringLiteral("e"));
        EXPECT_EQ(data.RecNo(), 2);
    }
}

// Holds its result in a read-only window loaded on demand, as a query dataset does.
class TWindowedDataSet : public TDLDataSet {
public:
    TWindowedDataSet() { FId = AddField<TLargeintField>(*this, QStringLiteral("ID")); }

    int StoreRecordCount() override { return Rows; }

    int Rows = 5;
    TLargeintField *FId;

protected:
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override
    {
        auto store = std::make_unique<TDLBufferedReadOnlyData>(this);
        store->OnLoadRecords = [this](TDLBufferedData *AStore, std::int64_t ALimit, std::int64_t AOffset) {
            for (std::int64_t id = AOffset + 1; id <= std::min<std::int64_t>(AOffset + ALimit, Rows); ++id) {
                std::unique_ptr<TDLRecData> row = AStore->CreateRecData(&TDLRecData::Create);
                row->SetRawData(FId, Int64ToBytes(id));
                row->SetHasData(FId, true);
                AStore->Append(std::move(row));
            }
        };
        return store;
    }
};

TEST(TDLDataSetBookmarks, BookmarkOfARowTheReloadDroppedFindsNothing)
{
    // Regression: the missing row counted as found, so the move failed with
    // "Record not found", even where a bookmark that is not found must be ignored.
    TWindowedDataSet data;
    data.Open();
    data.Last();
    ASSERT_EQ(data.FId->AsLargeInt(), 5);
    const TBookmark fifth = data.Bookmark();
    data.Close();
    data.Rows = 3;
    data.Open();
    data.SetRecNo(2);
    EXPECT_FALSE(data.BookmarkValid(fifth));
    EXPECT_NO_THROW(data.TryGotoBookmark(fifth));
    EXPECT_EQ(data.FId->AsLargeInt(), 2);
    EXPECT_THROW(data.GotoBookmark(fifth), EBookmarkError);
    EXPECT_EQ(data.FId->AsLargeInt(), 2);
}

// An editable window of two rows over a result of Rows rows.
class TEditableWindowDataSet : public TDLDataSet {
public:
    TEditableWindowDataSet() { FId = AddField<TLargeintField>(*this, QStringLiteral("ID")); }

    int StoreRecordCount() override { return Rows; }

    int Rows = 10;
    TLargeintField *FId;

protected:
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override
    {
        auto store = std::make_unique<TDLBufferedEditableData>(this);
        store->SetLimit(2);
        store->OnLoadRecords = [this](TDLBufferedData *AStore, std::int64_t ALimit, std::int64_t AOffset) {
            for (std::int64_t id = AOffset + 1; id <= std::min<std::int64_t>(AOffset + ALimit, Rows); ++id) {
                std::unique_ptr<TDLRecData> row = AStore->CreateRecData(&TDLRecData::Create);
                row->SetRawData(FId, Int64ToBytes(id));
                row->SetHasData(FId, true);
                AStore->Append(std::move(row));
            }
        };
        return store;
    }
};

TEST(TDLDataSetPost, EditOfARowTheWindowNoLongerReachesFailsInsteadOfCrashing)
{
    // Regression: the post wrote through the missing row and crashed.
    TEditableWindowDataSet data;
    data.Open();
    data.SetRecNo(8);
    ASSERT_EQ(data.FId->AsLargeInt(), 8);
    data.Edit();
    data.FId->SetAsLargeInt(80);
    // Another reader moves the window away, and the result shrinks meanwhile.
    data.RecordStore()->GetItems(0);
    data.Rows = 3;
    EXPECT_THROW(data.Post(), EDatabaseError);
    EXPECT_EQ(data.State(), TDataSetState::dsEdit);
    EXPECT_EQ(data.FId->AsLargeInt(), 80);
}

// What a dataset's store saw after the dataset's subclass was destroyed.
struct TLifetimeLog {
    bool SubclassGone = false;
    int LateLoads = 0;
    int Rows = 10;
};

// The editable window above, with loads that count calls after its destructor ran.
class TLifetimeDataSet : public TDLDataSet {
public:
    explicit TLifetimeDataSet(std::shared_ptr<TLifetimeLog> ALog) : FLog(std::move(ALog))
    {
        FId = AddField<TLargeintField>(*this, QStringLiteral("ID"));
    }
    ~TLifetimeDataSet() override { FLog->SubclassGone = true; }

    int StoreRecordCount() override { return FLog->Rows; }

    TLargeintField *FId;

protected:
    std::unique_ptr<TDLDataSetData> CreateRecordStore() override
    {
        auto store = std::make_unique<TDLBufferedEditableData>(this);
        store->SetLimit(2);
        // Only what outlives the subclass is captured: the log and the base's field.
        store->OnLoadRecords = [log = FLog, id = FId](TDLBufferedData *AStore, std::int64_t ALimit,
                                                      std::int64_t AOffset) {
            if (log->SubclassGone) {
                ++log->LateLoads;
            }
            for (std::int64_t row = AOffset + 1; row <= std::min<std::int64_t>(AOffset + ALimit, log->Rows); ++row) {
                std::unique_ptr<TDLRecData> data = AStore->CreateRecData(&TDLRecData::Create);
                data->SetRawData(id, Int64ToBytes(row));
                data->SetHasData(id, true);
                AStore->Append(std::move(data));
            }
        };
        return store;
    }

private:
    std::shared_ptr<TLifetimeLog> FLog;
};

TEST(TDLDataSetLifetime, DestroyedWhileEditingCallsNoDestroyedPartAndReportsTheLostEdit)
{
    // Regression: the base destructor closed the dataset, and closing posted the
    // pending edit through the store's load callback of the destroyed subclass.
    auto log = std::make_shared<TLifetimeLog>();
    TCaughtErrors caught;
    {
        TLifetimeDataSet data(log);
        data.setObjectName(QStringLiteral("Rows"));
        data.Open();
        data.SetRecNo(8);
        data.Edit();
        data.FId->SetAsLargeInt(80);
        data.RecordStore()->GetItems(0);
        log->Rows = 3;
    }
    EXPECT_TRUE(log->SubclassGone);
    EXPECT_EQ(log->LateLoads, 0);
    EXPECT_EQ(caught.Messages,
              QStringList{QStringLiteral("Rows: Dataset destroyed while editing: the changes were not posted")});
}

TEST(TDLDataSetLifetime, InMemoryDatasetPostsItsPendingEditBeforeItGoes)
{
    TCaughtErrors caught;
    bool posted = false;
    {
        TDLMemDataSet data;
        AddField<TLargeintField>(data, QStringLiteral("ID"));
        data.Open();
        data.Append();
        data.Fields().Field(0)->SetAsLargeInt(1);
        data.AfterPost = [&posted](TDataSet *) { posted = true; };
    }
    EXPECT_TRUE(posted);
    EXPECT_TRUE(caught.Messages.isEmpty()) << caught.Messages.join(QLatin1Char('\n')).toStdString();
}

} // namespace
