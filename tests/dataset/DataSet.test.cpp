// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataset/DataSet.h"

#include "VectorDataSet.h"
#include "dataset/Fields.h"
#include "support/QtPrinters.h"
#include "dataset/DataSetFields.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A dataset of ids 1..3 with names "a", "b", "c".
class DataSetFixture : public ::testing::Test {
protected:
    // Fills only the definitions and the rows. Each test opens the dataset itself, so it can first
    // set events or a filter, or clear the rows.
    DataSetFixture()
    {
        FData.FieldDefs().Add(QStringLiteral("id"), TFieldType::ftInteger);
        FData.FieldDefs().Add(QStringLiteral("name"), TFieldType::ftWideString, 10);
        for (const char *name : {"a", "b", "c"}) {
            // The id is taken from the row count before the row is added: 0 + 1 gives "a" the id
            // 1.
            AddRow(int(FData.Rows().size()) + 1, QString::fromLatin1(name));
        }
    }

    // Builds a row in the stored form, one byte array per field in the order of the definitions:
    // id, then name.
    void AddRow(int AId, const QString &AName)
    {
        TVectorDataSet::TRow row;
        QByteArray id(4, '\0');
        // The integer is stored as four little-endian bytes whatever the host, so 1 becomes 01 00
        // 00 00.
        qToLittleEndian<qint32>(AId, id.data());
        // The length is in bytes, two for each UTF-16 unit, and no terminator is stored: "a" takes
        // 2 bytes.
        QByteArray name(reinterpret_cast<const char *>(AName.utf16()), AName.size() * 2);
        row.Values = {id, name};
        FData.Rows().push_back(row);
    }

    // Reads the stored rows directly, not through the cursor, so it shows what a post really wrote
    // and leaves the current row alone. Every row must have a name, as the value is dereferenced
    // unchecked.
    QStringList Names()
    {
        QStringList names;
        for (const auto &row : FData.Rows()) {
            QString name = QString::fromUtf16(reinterpret_cast<const char16_t *>(row.Values[1]->constData()),
                                              row.Values[1]->size() / 2);
            // Cuts the text at the first zero unit, if there is one. Without one indexOf gives -1,
            // and left(-1) returns the whole string.
            names.append(name.left(name.indexOf(QChar(0))));
        }
        return names;
    }

    // The name in the current row, read through the field. During an edit this is the edited
    // value, while Names() still shows the stored one.
    QString Name() { return FData.FieldByName(QStringLiteral("name"))->AsString(); }

    TVectorDataSet FData;
};

// Records what a data link is told.
class TRecordingLink : public TDataLink {
public:
    // The calls in the order they came. Tests clear it before a step to compare exactly what that
    // step sent.
    QStringList Calls;

protected:
    // Active() is asked during the call, so the entry shows the state the link already has when it
    // is told.
    void ActiveChanged() override { Calls.append(Active() ? QStringLiteral("active") : QStringLiteral("inactive")); }
    void DataSetChanged() override { Calls.append(QStringLiteral("changed")); }
    void LayoutChanged() override { Calls.append(QStringLiteral("layout")); }
    void DataSetScrolled(int ADistance) override { Calls.append(QStringLiteral("scrolled %1").arg(ADistance)); }
    void EditingChanged() override { Calls.append(Editing() ? QStringLiteral("editing") : QStringLiteral("browsing")); }
    void RecordChanged(TField *AField) override
    {
        // A null field, meaning no single field is named, is recorded as "-".
        Calls.append(QStringLiteral("record ") + (AField ? AField->FieldName() : QStringLiteral("-")));
    }
    void UpdateData() override { Calls.append(QStringLiteral("update")); }
};

} // namespace

TEST_F(DataSetFixture, NavigatesInBothDirections)
{
    QStringList events;
    // Both handlers are set before Open so that the scroll made by opening is counted too.
    FData.BeforeScroll = [&events](TDataSet *) { events.append(QStringLiteral("before")); };
    FData.AfterScroll = [&events](TDataSet *) { events.append(QStringLiteral("after")); };
    FData.Open();
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_TRUE(FData.Bof());
    EXPECT_FALSE(FData.Eof());
    EXPECT_EQ(Name(), QStringLiteral("a"));
    // The definition says "id": field names are found without regard to case.
    EXPECT_EQ(FData.FieldByName(QStringLiteral("ID"))->AsInteger(), 1);

    QStringList seen;
    // Eof turns true when Next can't move past the last row, not on reaching it; otherwise this
    // loop would miss "c".
    while (!FData.Eof()) {
        seen.append(Name());
        FData.Next();
    }
    EXPECT_EQ(seen, (QStringList{"a", "b", "c"}));
    EXPECT_EQ(Name(), QStringLiteral("c")) << "at the end the last row stays current";
    EXPECT_EQ(FData.RecNo(), 3);

    FData.Prior();
    EXPECT_EQ(Name(), QStringLiteral("b"));
    // A successful move back clears the end mark.
    EXPECT_FALSE(FData.Eof());
    // MoveBy returns the rows really moved, with their sign: from "b" only one row lies before, so
    // -5 gives -1. From "a" a move of 5 then gives 2.
    EXPECT_EQ(FData.MoveBy(-5), -1);
    EXPECT_TRUE(FData.Bof());
    EXPECT_EQ(FData.MoveBy(5), 2);
    EXPECT_TRUE(FData.Eof());
    FData.First();
    EXPECT_EQ(Name(), QStringLiteral("a"));
    FData.Last();
    EXPECT_EQ(Name(), QStringLiteral("c"));
    EXPECT_TRUE(FData.Eof());
    // Opening scrolls to the first row without a before-scroll.
    EXPECT_EQ(events.count(QStringLiteral("before")) + 1, events.count(QStringLiteral("after")));

    FData.Close();
    EXPECT_EQ(FData.State(), TDataSetState::dsInactive);
    EXPECT_EQ(FData.FieldCount(), 0) << "default fields go with the cursor";
    EXPECT_THROW(FData.Next(), EDatabaseError);
}

TEST_F(DataSetFixture, EmptyDatasetHasNoCurrentRow)
{
    FData.Rows().clear();
    FData.Open();
    EXPECT_TRUE(FData.IsEmpty());
    EXPECT_TRUE(FData.Bof() && FData.Eof());
    // With no row a field still exists and reads as null; only operations that need a row, such as
    // Delete, throw.
    EXPECT_TRUE(FData.FieldByName(QStringLiteral("name"))->IsNull());
    EXPECT_TRUE(FData.Bookmark().isEmpty());
    EXPECT_THROW(FData.Delete(), EDatabaseError);
    // Edit on an empty dataset inserts.
    FData.Edit();
    EXPECT_EQ(FData.State(), TDataSetState::dsInsert);
    FData.Cancel();
    EXPECT_TRUE(FData.IsEmpty());
}

TEST_F(DataSetFixture, EditPostAndCancel)
{
    FData.Open();
    FData.Next();
    FData.Edit();
    EXPECT_EQ(FData.State(), TDataSetState::dsEdit);
    // Entering edit mode is no change in itself; the first write to a field sets Modified.
    EXPECT_FALSE(FData.Modified());
    FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("B2"));
    EXPECT_TRUE(FData.Modified());
    // The value from before the edit stays readable until the record is posted or cancelled.
    EXPECT_EQ(FData.FieldByName(QStringLiteral("name"))->OldValue().AsString(), QStringLiteral("b"));
    FData.Cancel();
    EXPECT_EQ(Name(), QStringLiteral("b"));
    // Checks the store as well as the field, since the edit must not have reached the rows before
    // a post.
    EXPECT_EQ(Names(), (QStringList{"a", "b", "c"}));

    FData.Edit();
    FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("B2"));
    FData.Post();
    EXPECT_EQ(FData.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Names(), (QStringList{"a", "B2", "c"}));
    EXPECT_EQ(Name(), QStringLiteral("B2"));

    // Leaving a modified record by navigation posts it; an untouched one is cancelled.
    FData.Edit();
    FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("B3"));
    FData.Next();
    EXPECT_EQ(Names(), (QStringList{"a", "B3", "c"}));
    EXPECT_EQ(Name(), QStringLiteral("c"));

    // Writing outside edit mode is refused by the dataset.
    EXPECT_THROW(FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("x")), EDatabaseError);
    // The Next above has posted and left edit mode, so it is the read-only flag that makes Edit
    // throw here.
    FData.SetReadOnly(true);
    EXPECT_THROW(FData.Edit(), EDatabaseError);
}

TEST_F(DataSetFixture, InsertAppendAndDelete)
{
    int newRecords = 0;
    // Runs for Insert and for Append alike, while the new record can already be written. The
    // default it sets is visible as soon as Insert returns.
    FData.OnNewRecord = [&newRecords](TDataSet *ADataSet) {
        ++newRecords;
        ADataSet->FieldByName(QStringLiteral("id"))->SetAsInteger(99);
    };
    FData.Open();
    FData.Next();
    // The new row goes in front of the current one: inserted at "b", it lands between "a" and "b".
    FData.Insert();
    EXPECT_EQ(FData.FieldByName(QStringLiteral("id"))->AsInteger(), 99);
    EXPECT_TRUE(FData.FieldByName(QStringLiteral("name"))->IsNull());
    FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("new"));
    FData.Post();
    EXPECT_EQ(Names(), (QStringList{"a", "new", "b", "c"}));
    EXPECT_EQ(Name(), QStringLiteral("new"));

    FData.Append();
    EXPECT_TRUE(FData.Eof());
    FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("end"));
    FData.Post();
    EXPECT_EQ(Names(), (QStringList{"a", "new", "b", "c", "end"}));
    EXPECT_EQ(Name(), QStringLiteral("end"));
    // Counted before the cancelled insert below, which would start a third new record.
    EXPECT_EQ(newRecords, 2);

    // A cancelled insert leaves no row and returns to the row it started from.
    FData.First();
    FData.Next();
    FData.Insert();
    FData.Cancel();
    EXPECT_EQ(Names(), (QStringList{"a", "new", "b", "c", "end"}));
    EXPECT_EQ(Name(), QStringLiteral("new"));

    FData.Delete();
    EXPECT_EQ(Names(), (QStringList{"a", "b", "c", "end"}));
    EXPECT_EQ(Name(), QStringLiteral("b")) << "the row after the deleted one becomes current";
    // No row follows the last one, so after its deletion the row before it becomes current.
    FData.Last();
    FData.Delete();
    EXPECT_EQ(Name(), QStringLiteral("c"));
    // Each Delete must leave a current row while any remain, or the next pass would throw as it
    // does on an empty dataset.
    while (!FData.IsEmpty()) {
        FData.Delete();
    }
    EXPECT_TRUE(FData.Rows().empty());
}

TEST_F(DataSetFixture, BookmarksReturnToTheirRow)
{
    FData.Open();
    FData.Next();
    const TBookmark b = FData.Bookmark();
    ASSERT_EQ(b.size(), 4);
    FData.Last();
    const TBookmark c = FData.Bookmark();
    // Negative because the row of the first bookmark comes before that of the second.
    EXPECT_LT(FData.CompareBookmarks(b, c), 0);
    FData.GotoBookmark(b);
    EXPECT_EQ(Name(), QStringLiteral("b"));
    EXPECT_TRUE(FData.BookmarkValid(b));

    // The cursor follows the active row lazily: moving away re-synchronises it once.
    FData.InternalSetToRecordCalls = 0;
    FData.Next();
    FData.Next();
    // From "b" the first Next reaches "c" and the second meets the end. Neither needs the cursor
    // set back, as it already stands on the active row.
    EXPECT_EQ(FData.InternalSetToRecordCalls, 0);

    FData.GotoBookmark(b);
    FData.Delete();
    EXPECT_FALSE(FData.BookmarkValid(b));
    EXPECT_THROW(FData.GotoBookmark(b), EDatabaseError);
    // The refused jump leaves the current row as the deletion left it.
    EXPECT_EQ(Name(), QStringLiteral("c"));
}

TEST_F(DataSetFixture, ErrorEventsRetryOrAbort)
{
    FData.Open();
    int attempts = 0;
    FData.OnPostError = [&attempts](TDataSet *, const std::exception &AError, TDataAction &AAction) {
        EXPECT_STREQ(AError.what(), "disk full");
        // The first failure makes attempts 1 and asks for a retry; the second makes it 2 and
        // aborts.
        AAction = ++attempts < 2 ? TDataAction::daRetry : TDataAction::daAbort;
    };
    FData.Edit();
    FData.FieldByName(QStringLiteral("id"))->SetAsInteger(7);
    // More failures than the handler allows, so the retry fails as well and the abort is reached.
    FData.FailingPosts = 5;
    // Aborting throws EAbort instead of the error the handler was given.
    EXPECT_THROW(FData.Post(), EAbort);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(FData.State(), TDataSetState::dsEdit) << "a failed post keeps the edit";

    attempts = 0;
    // The record is still in edit mode with id 7, so Post can be called again without Edit. The
    // one failure is used up by the first try and the retry succeeds.
    FData.FailingPosts = 1;
    FData.Post();
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(FData.FieldByName(QStringLiteral("id"))->AsInteger(), 7);

    FData.OnPostError = nullptr;
    FData.Edit();
    FData.FieldByName(QStringLiteral("id"))->SetAsInteger(8);
    FData.FailingPosts = 1;
    // Without a handler the error itself reaches the caller.
    EXPECT_THROW(FData.Post(), EDatabaseError);
}

TEST_F(DataSetFixture, FilterEventHidesRows)
{
    FData.SetOnFilterRecord([](TDataSet *ADataSet, bool &AAccept) {
        // Fields read inside the handler give the row being tested, not the row that was current
        // before the move.
        AAccept = ADataSet->FieldByName(QStringLiteral("name"))->AsString() != QStringLiteral("b");
    });
    FData.SetFiltered(true);
    FData.Open();
    QStringList seen;
    for (; !FData.Eof(); FData.Next()) {
        seen.append(Name());
    }
    EXPECT_EQ(seen, (QStringList{"a", "c"}));
    // Going back skips the hidden row too: from "c" the step passes over "b" to "a".
    FData.Prior();
    EXPECT_EQ(Name(), QStringLiteral("a"));
}

TEST_F(DataSetFixture, DataLinksFollowTheDataset)
{
    TDataSource source;
    TRecordingLink link;
    // The link is attached while the source has no dataset yet, so it must learn of the opening
    // through the source.
    link.SetDataSource(&source);
    source.SetDataSet(&FData);
    QStringList sourceCalls;
    source.OnDataChange = [&sourceCalls](TDataSource *, TField *AField) {
        sourceCalls.append(AField ? AField->FieldName() : QStringLiteral("-"));
    };

    FData.Open();
    EXPECT_EQ(link.Calls.first(), QStringLiteral("active"));
    link.Calls.clear();
    FData.Next();
    FData.Prior();
    // The distance carries the direction, 1 for forward and -1 for back.
    EXPECT_EQ(link.Calls, (QStringList{"scrolled 1", "scrolled -1"}));

    link.Calls.clear();
    FData.Edit();
    FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("x"));
    FData.Post();
    // "update" comes before "browsing": controls hand in their pending text while the record can
    // still be written. "changed" follows once the post is done.
    EXPECT_EQ(link.Calls, (QStringList{"editing", "record -", "record name", "update", "browsing", "changed"}));
    EXPECT_TRUE(sourceCalls.contains(QStringLiteral("name")));

    // Controls disabled: nothing until the outermost enable, then one change.
    link.Calls.clear();
    // Disabling is counted, so two calls need two enables. The two moves made meanwhile are not
    // replayed as scrolls but end in a single "changed".
    FData.DisableControls();
    FData.DisableControls();
    FData.Next();
    FData.Next();
    FData.EnableControls();
    EXPECT_TRUE(link.Calls.isEmpty());
    FData.EnableControls();
    EXPECT_EQ(link.Calls, (QStringList{"changed"}));

    // Reopened while disabled (a refresh), its default fields are new ones: a grid that
    // kept the old ones read freed fields after the enable.
    link.Calls.clear();
    FData.DisableControls();
    FData.Close();
    FData.Open();
    FData.EnableControls();
    // "layout" must come first, so that a control takes up the new fields before "changed" makes
    // it read them.
    EXPECT_EQ(link.Calls, (QStringList{"layout", "changed"}));

    link.Calls.clear();
    FData.Close();
    EXPECT_EQ(link.Calls, (QStringList{"inactive"}));
    EXPECT_FALSE(link.Active());
}

TEST_F(DataSetFixture, ASourceSwitchedBetweenOpenDatasetsTellsItsLinks)
{
    TVectorDataSet other;
    other.FieldDefs().Add(QStringLiteral("x"), TFieldType::ftInteger);
    other.Open();
    FData.Open();
    TDataSource source;
    source.SetDataSet(&FData);
    TRecordingLink link;
    link.SetDataSource(&source);
    // Drops what attaching to an already open dataset recorded, leaving only the switch.
    link.Calls.clear();
    source.SetDataSet(&other);
    // Both datasets are open, yet the link is told of a close and an opening. Without the pair it
    // could go on using fields of the old dataset.
    EXPECT_EQ(link.Calls, (QStringList{"inactive", "active"}));
    EXPECT_TRUE(link.Active());
}

TEST_F(DataSetFixture, LinksAndSourcesMayDieInAnyOrder)
{
    auto source = std::make_unique<TDataSource>();
    source->SetDataSet(&FData);
    {
        // Dies before its source, which must forget it so that the later Open does not call a
        // destroyed link.
        TRecordingLink shortLived;
        shortLived.SetDataSource(source.get());
    }
    TRecordingLink link;
    link.SetDataSource(source.get());
    FData.Open();
    EXPECT_TRUE(link.Active());
    // Now the source dies first; the link must lose its pointer to it and become inactive.
    source.reset();
    EXPECT_EQ(link.DataSource(), nullptr);
    EXPECT_FALSE(link.Active());
    FData.Next(); // must not reach the dead source or link
    EXPECT_EQ(Name(), QStringLiteral("b"));

    auto data = std::make_unique<TVectorDataSet>();
    TDataSource other;
    other.SetDataSet(data.get());
    // The dataset dies before its source, which must be left with no dataset.
    data.reset();
    EXPECT_EQ(other.DataSet(), nullptr);
}

TEST_F(DataSetFixture, MasterLinkFollowsTheMasterRow)
{
    TVectorDataSet detail;
    detail.FieldDefs().Add(QStringLiteral("x"), TFieldType::ftInteger);
    detail.Open();
    TDataSource source;
    source.SetDataSet(&FData);
    TMasterDataLink link(&detail);
    QStringList calls;
    link.OnMasterChange = [&calls] { calls.append(QStringLiteral("change")); };
    link.OnMasterDisable = [&calls] { calls.append(QStringLiteral("disable")); };
    // Names can be set before there is a source; they are turned into fields when the master is
    // open.
    link.SetFieldNames(QStringLiteral("id"));
    link.SetDataSource(&source);
    EXPECT_EQ(calls, QStringList{QStringLiteral("disable")}) << "the master is closed";

    calls.clear();
    FData.Open();
    ASSERT_EQ(link.Fields().size(), 1u);
    // The link holds the master's own field object, which exists only while the master is open
    // because default fields go at Close.
    EXPECT_EQ(link.Fields()[0], FData.FieldByName(QStringLiteral("id")));
    EXPECT_FALSE(calls.isEmpty());
    calls.clear();
    FData.Next();
    EXPECT_EQ(calls.size(), 1) << "a new master row";
    FData.Edit();
    // Cleared after Edit, so only the field writes below are counted.
    calls.clear();
    FData.FieldByName(QStringLiteral("name"))->SetAsString(QStringLiteral("z"));
    EXPECT_TRUE(calls.isEmpty()) << "not a linked field";
    FData.FieldByName(QStringLiteral("id"))->SetAsInteger(9);
    // Writing the linked field reports a change at once, before the post.
    EXPECT_EQ(calls, QStringList{QStringLiteral("change")});
    FData.Post();

    calls.clear();
    FData.Close();
    EXPECT_EQ(calls, QStringList{QStringLiteral("disable")});

    // A detail's master source leading back to itself is a cycle.
    EXPECT_TRUE(FData.IsLinkedTo(&source));
    // The source leads to FData and not to the detail, so using it as the detail's master makes no
    // cycle.
    EXPECT_FALSE(detail.IsLinkedTo(&source));
    // Names are separated by semicolons. The master is closed here, so the unknown name comes to
    // light only when it opens.
    link.SetFieldNames(QStringLiteral("id;missing"));
    EXPECT_THROW(FData.Open(), EDatabaseError);
}

TEST_F(DataSetFixture, FieldDefsFromPersistentFields)
{
    TVectorDataSet data;
    auto *name = AddField<TWideStringField>(data, QStringLiteral("name"));
    name->SetSize(12);
    name->SetRequired(true);
    auto *calc = AddField<TIntegerField>(data, QStringLiteral("calc"));
    calc->SetFieldKind(TFieldKind::fkCalculated);
    // Works the opposite way to opening, where fields are made from definitions. The calculated
    // field holds no stored data and gets none, so two fields yield one definition.
    data.InitFieldDefsFromFields();
    ASSERT_EQ(data.FieldDefs().Count(), 1);
    const TFieldDef *def = data.FieldDefs().Item(0);
    EXPECT_EQ(def->Name(), QStringLiteral("name"));
    EXPECT_EQ(def->DataType(), TFieldType::ftWideString);
    EXPECT_EQ(def->Size(), 12);
    EXPECT_TRUE(def->Required());
    std::vector<TField *> list;
    // Brackets around a name are taken off, and bracketed and bare names can be mixed. The list
    // keeps the order asked for and finds calculated fields too, though they have no definition.
    data.GetFieldList(list, QStringLiteral("[name];calc"));
    EXPECT_EQ(list, (std::vector<TField *>{name, calc}));
    EXPECT_THROW(data.GetFieldList(list, QStringLiteral("nope")), EDatabaseError);
}
