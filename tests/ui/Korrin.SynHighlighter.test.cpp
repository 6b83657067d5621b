// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Korrin.SynHighlighter.h"

#include "support/QtPrinters.h"
#include "system/ClassRegistry.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Rtti.h"
#include "ui/highlighters/JSONHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/highlighters/Tessaly.SynHighlighters.h"
#include "ui/skins/Korrin.UI.ColorTools.h"
#include "ui/skins/Korrin.UI.EditorThemes.h"

#include "UiTestObjects.h"

#include <gtest/gtest.h>

#include <memory>

// A highlighter whose one property refuses a value, to make copying fail.
class TRefusingHighlighter : public TKorrinSynSQLSyn {
    Q_OBJECT
    Q_PROPERTY(int Mood READ Mood WRITE SetMood)
public:
    // Q_INVOKABLE exposes the constructor to the meta-object system, so an instance can be made
    // from the class's QMetaObject alone.
    Q_INVOKABLE explicit TRefusingHighlighter(QObject *AParent = nullptr) : TKorrinSynSQLSyn(AParent) {}
    int Mood() const { return FMood; }
    void SetMood(int AValue)
    {
        // The check comes before the assignment, so a refused value leaves FMood as it was.
        if (AValue < 0) {
            throw ECustomException(QStringLiteral("bad mood"));
        }
        FMood = AValue;
    }
    // Public so that a test can store a negative value without passing the setter. Copying then
    // reads -1 from the source and meets the exception when it writes the property on the copy.
    int FMood = 0;
};

// A registered class that is no highlighter; counts what was made of it.
class TNotAHighlighter : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TNotAHighlighter(QObject *AParent = nullptr) : QObject(AParent) { ++Made; }
    // Shared by the whole process, so a test that reads it sets it back to 0 first.
    static inline int Made = 0;
};

namespace {

using ColorTools::RGBColor;

// Receives a list's change event, counts the calls and checks that the list itself is named as the
// sender.
class TChangeCounter : public QObject {
public:
    explicit TChangeCounter(QObject *AExpectedSender) : FExpectedSender(AExpectedSender) {}
    void ListChange(QObject *ASender)
    {
        EXPECT_EQ(ASender, FExpectedSender);
        ++Changes;
    }
    int Changes = 0;

private:
    QObject *FExpectedSender;
};

// Registers the highlighter classes and the non-highlighter before each test, then undoes the
// process-wide changes afterwards: the extra class registration, the shared highlighter list and
// the editor theme. Without that, a test that fills the shared list would change what the next one
// finds there.
class TKorrinSyntaxHighlighterListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterHighlighterClasses();
        ClassRegistry::RegisterClass<TNotAHighlighter>();
    }
    void TearDown() override
    {
        ClassRegistry::UnregisterClass(&TNotAHighlighter::staticMetaObject);
        SyntaxHighlighters().Clear();
        SetEditorTheme(nullptr);
    }

    // Counts the list's OnChange through a handler set in code, as editors listen.
    static int CountChanges(TKorrinSyntaxHighlighterList &AList, const std::function<void()> &AAction)
    {
        // The counter lives only for this call, so the handler pointing to it has to be taken off
        // the list before returning. An action that expects an exception catches it itself, which
        // lets control reach that step.
        TChangeCounter counter(&AList);
        AList.SetOnChange(TKorrinNotifyEvent(&counter, &TChangeCounter::ListChange));
        AAction();
        // An empty event detaches the counter; a later change of the list would otherwise call
        // into a destroyed object.
        AList.SetOnChange(TKorrinNotifyEvent());
        return counter.Changes;
    }
};

TEST_F(TKorrinSyntaxHighlighterListTest, FindsSetsByLanguageAndDarknessOrByDisplayName)
{
    TKorrinSyntaxHighlighterList list;
    EXPECT_EQ(list.Find(QStringLiteral("SQL"), false), nullptr);
    // The defaults are four sets, with light SQL at 0, dark SQL at 1 and dark JSON at 3. Several
    // tests below rely on these positions.
    ResetDefaultHighlighters(list);
    TSynCustomHighlighter *dark = list.Items(1);
    // Language and display name are both matched without regard to case: "sql" finds the set of
    // language "SQL", and "sql dark" below finds "SQL Dark".
    EXPECT_EQ(list.Find(QStringLiteral("sql"), true), dark);
    EXPECT_EQ(list.Find(QStringLiteral("SQL Dark")), dark);
    EXPECT_EQ(list.Find(QStringLiteral("sql dark")), dark);
    EXPECT_EQ(list.Find(QStringLiteral("SQL"), false), list.Items(0));
    EXPECT_EQ(list.Find(QStringLiteral("json"), true), list.Items(3));
    EXPECT_EQ(list.Find(QStringLiteral("Lua"), false), nullptr);
    EXPECT_EQ(GetHighlighterDisplayName(*dark), QStringLiteral("SQL Dark"));
    EXPECT_TRUE(IsDarkHighlighter(*dark));
    EXPECT_FALSE(IsDarkHighlighter(*list.Items(0)));
}

TEST_F(TKorrinSyntaxHighlighterListTest, AssignCopiesEverySetAndTellsOnce)
{
    TKorrinSyntaxHighlighterList source;
    ResetDefaultHighlighters(source);
    auto *sql = static_cast<TKorrinSynSQLSyn *>(source.Items(0));
    // Moving the source away from its defaults makes the comparison mean something: freshly made
    // sets that copied nothing would still have the default colour and no table names.
    sql->KeyAttri()->SetForeground(RGBColor(1, 2, 3));
    sql->SetTableNames({QStringLiteral("planets")});

    TKorrinSyntaxHighlighterList target;
    // The target starts with a set of its own, so the count of 4 afterwards shows that Assign
    // replaces the content instead of appending to it. The released pointer passes to the list,
    // and the test does not delete it.
    target.Add(std::make_unique<TSynJSONSyn>().release());
    EXPECT_EQ(CountChanges(target, [&] { target.Assign(source); }), 1);
    ASSERT_EQ(target.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        // A different address with the same class and equal properties means that each set was
        // duplicated, not shared between the two lists.
        EXPECT_NE(target.Items(i), source.Items(i));
        EXPECT_STREQ(target.Items(i)->metaObject()->className(), source.Items(i)->metaObject()->className());
        EXPECT_TRUE(SameObjectProperties(target.Items(i), source.Items(i))) << i;
    }
    // CopyProperties assigns and tells again.
    TKorrinSyntaxHighlighterList copy;
    EXPECT_EQ(CountChanges(copy, [&] { copy.CopyProperties(&source); }), 2);
    EXPECT_EQ(copy.Count(), 4);
    // So does copying the list as an object.
    TKorrinSyntaxHighlighterList clone;
    CopyObjectProperties(&source, &clone);
    EXPECT_TRUE(SameObjectProperties(clone.Items(0), sql));
}

TEST_F(TKorrinSyntaxHighlighterListTest, AssignKeepsTheSetsCopiedBeforeAFailure)
{
    // The refusing set stands in the middle, so the outcome tells three things apart: the set
    // before it is kept, the refusing one is not, and the one after it is never reached.
    TKorrinSyntaxHighlighterList source;
    source.Add(std::make_unique<TKorrinSynSQLiteSyn>().release());
    auto refusing = std::make_unique<TRefusingHighlighter>();
    refusing->FMood = -1;
    source.Add(refusing.release());
    source.Add(std::make_unique<TSynJSONSyn>().release());

    TKorrinSyntaxHighlighterList target;
    try {
        target.Assign(source);
        ADD_FAILURE() << "nothing raised";
    } catch (const ECustomException &e) {
        // The message names the class and property that failed; the setter's own text "bad mood"
        // does not take its place.
        EXPECT_EQ(e.Message(), QStringLiteral("Can not copy property TRefusingHighlighter.Mood"));
    }
    ASSERT_EQ(target.Count(), 1);
    EXPECT_NE(qobject_cast<TKorrinSynSQLiteSyn *>(target.Items(0)), nullptr);
    // The update state must be left on the failing path as well as on success, or the list would
    // still count as being updated after the exception.
    EXPECT_FALSE(target.IsUpdating());
}

TEST_F(TKorrinSyntaxHighlighterListTest, CopyingNeedsTheSameClassOrADescendant)
{
    TSynJSONSyn json;
    TKorrinSynSQLiteSyn sql;
    try {
        // The source comes first and the target second, and the message names them in that order.
        // JSON and SQL highlighters are unrelated classes, so nothing can be copied between them.
        CopyHighlighter(json, sql);
        ADD_FAILURE() << "nothing raised";
    } catch (const ECustomException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Cannot copy TSynJSONSyn to TKorrinSynSQLiteSyn"));
    }
    TKorrinSynSQLSyn plain;
    plain.StringAttri()->SetForeground(clRed);
    // The other direction of the rule: a TKorrinSynSQLSyn may be copied into its descendant
    // TKorrinSynSQLiteSyn, which has the same attributes.
    CopyHighlighter(plain, sql);
    EXPECT_EQ(sql.StringAttri()->Foreground(), clRed);
}

TEST_F(TKorrinSyntaxHighlighterListTest, JSONRoundTripKeepsSetsOrderAndColours)
{
    TKorrinSyntaxHighlighterList list;
    ResetDefaultHighlighters(list);
    // One change in the last set and two style flags in the first make the later comparison depend
    // on stored values and on order, not on defaults.
    static_cast<TSynJSONSyn *>(list.Items(3))->KeyAttri()->SetForeground(RGBColor(9, 8, 7));
    static_cast<TKorrinSynSQLSyn *>(list.Items(0))
        ->CommentAttri()
        ->SetStyle(TSynHighlighterAttributes::fsBold | TSynHighlighterAttributes::fsUnderline);
    const TJSONObject json = JsonSerialization::ObjectToJSON(&list);
    EXPECT_EQ(json["Type"], "TKorrinSyntaxHighlighterList");
    // The type name appears twice because ObjectToJSON wraps the list in a Type and Value pair,
    // while the list's own JSON inside it carries a Type next to its Items.
    EXPECT_EQ(json["Value"]["Type"], "TKorrinSyntaxHighlighterList");
    ASSERT_EQ(json["Value"]["Items"].size(), 4u);
    EXPECT_EQ(json["Value"]["Items"][0]["Type"], "TKorrinSynSQLiteSyn");
    EXPECT_EQ(json["Value"]["Items"][0]["Value"]["SQLDialect"], "sqlSQLite");
    EXPECT_EQ(json["Value"]["Items"][0]["Value"]["KeyAttri"]["Value"]["Foreground"], clNavy.Value);
    // A set of flags is written as the flag names joined by commas, not as a number.
    EXPECT_EQ(json["Value"]["Items"][0]["Value"]["CommentAttri"]["Value"]["Style"], "fsBold,fsUnderline");

    TKorrinSyntaxHighlighterList loaded;
    // This set must be gone after loading. The count of 4 shows the replacement, and the single
    // change shows that clearing and refilling are reported together.
    loaded.Add(std::make_unique<TSynJSONSyn>().release());
    EXPECT_EQ(CountChanges(loaded, [&] { JSONStringToObject(ObjectToJSONString(&list), &loaded); }), 1);
    ASSERT_EQ(loaded.Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(loaded.Items(i)->metaObject()->className(), list.Items(i)->metaObject()->className());
        EXPECT_TRUE(SameObjectProperties(loaded.Items(i), list.Items(i))) << i;
        EXPECT_EQ(GetHighlighterDisplayName(*loaded.Items(i)), GetHighlighterDisplayName(*list.Items(i)));
    }
}

TEST_F(TKorrinSyntaxHighlighterListTest, FromJSONRefusesAnotherListBeforeTouchingTheContent)
{
    TKorrinSyntaxHighlighterList list;
    ResetDefaultHighlighters(list);
    // ToJSON gives the inner form with Type and Items, without the wrapper that ObjectToJSON adds,
    // and FromJSON takes the same form.
    TJSONObject value = list.ToJSON();
    value["Type"] = "TExtensionList";
    // No change event and an unchanged count show that the type is checked before any set is
    // removed.
    EXPECT_EQ(CountChanges(list,
                           [&] {
                               try {
                                   list.FromJSON(value);
                                   ADD_FAILURE() << "nothing raised";
                               } catch (const EAssertionFailed &e) {
                                   EXPECT_EQ(e.Message(), QStringLiteral("Assertion failure"));
                               }
                           }),
              0);
    EXPECT_EQ(list.Count(), 4);
    // The type name is compared without regard to case. The count stays at 4 and does not become
    // 8, because an accepted load replaces the sets.
    value["Type"] = "tkorrinsyntaxhighlighterlist";
    list.FromJSON(value);
    EXPECT_EQ(list.Count(), 4);
}

TEST_F(TKorrinSyntaxHighlighterListTest, FromJSONMakesOnlyHighlightersOfRegisteredClasses)
{
    TKorrinSyntaxHighlighterList defaults;
    ResetDefaultHighlighters(defaults);
    const TJSONObject good = defaults.ToJSON();

    // The rows fail at different points: a class name that is not registered, a registered class
    // of the wrong kind, and two items that are not objects and so have no Type at all.
    const struct {
        TJSONObject Item;
        const char *Message;
    } cases[] = {
        {{{"Type", "TNoSuchHighlighter"}, {"Value", TJSONObject::object()}},
         "JSONToObject: unregistered class \"TNoSuchHighlighter\""},
        {{{"Type", "TNotAHighlighter"}, {"Value", TJSONObject::object()}},
         "JSONToObject: class \"TNotAHighlighter\" is not a TSynCustomHighlighter"},
        {nullptr, "JSONToObject: missing \"Type\" property"},
        {7, "JSONToObject: missing \"Type\" property"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Item.dump());
        // Each row starts from an unspoilt copy and replaces the second of the four sets, which
        // leaves good sets on both sides of the bad one.
        TJSONObject value = good;
        value["Items"][1] = c.Item;
        TKorrinSyntaxHighlighterList list;
        TNotAHighlighter::Made = 0;
        try {
            // Although this raises, the sets after the bad one are loaded too, so the error is
            // held back until the remaining items have been read.
            list.FromJSON(value);
            ADD_FAILURE() << "nothing raised";
        } catch (const ECustomException &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.Message));
        }
        // The bad one is left out, the sets around it are in; nothing was made of the bad one.
        ASSERT_EQ(list.Count(), 3);
        EXPECT_EQ(GetHighlighterDisplayName(*list.Items(0)), GetHighlighterDisplayName(*defaults.Items(0)));
        // With default 1 left out, default 2 moves up to index 1.
        EXPECT_EQ(GetHighlighterDisplayName(*list.Items(1)), GetHighlighterDisplayName(*defaults.Items(2)));
        // The class is checked before an object is made; checking the finished object instead
        // would have run the constructor and raised the counter.
        EXPECT_EQ(TNotAHighlighter::Made, 0);
    }
}

TEST_F(TKorrinSyntaxHighlighterListTest, ALanguageWithoutASetGetsContrastColours)
{
    TKorrinSyntaxHighlighterList &sets = SyntaxHighlighters();
    // The shared list holds nothing but an SQL set, so the search for a JSON set finds none and
    // the fallback colours apply.
    sets.Add(std::make_unique<TKorrinSynSQLiteSyn>().release());
    TSynJSONSyn json;
    // A colour of its own shows that the fallback overwrites what the highlighter had before.
    json.KeyAttri()->SetForeground(clRed);
    for (const TColor background : {RGBColor(250, 240, 230), RGBColor(20, 30, 40)}) {
        ApplyHighlighterColorsFor(json, background);
        // The text colour is the opposite of the background: white on the dark one, black on the
        // light one. Each attribute gets the same pair, so nothing stands out from the rest.
        const TColor text = IsDarkColor(background) ? clWhite : clBlack;
        for (int i = 0; i < json.AttrCount(); ++i) {
            EXPECT_EQ(json.Attribute(i)->Background(), background) << i;
            EXPECT_EQ(json.Attribute(i)->Foreground(), text) << i;
        }
    }
}

TEST_F(TKorrinSyntaxHighlighterListTest, TheEditorBackgroundPicksTheLightOrDarkSet)
{
    ResetDefaultHighlighters(SyntaxHighlighters());
    TKorrinSynSQLiteSyn editor;
    // Applying a set changes many attributes, but the editor should hear of it once, or it would
    // repaint for each of them.
    int changes = 0;
    QObject::connect(&editor, &TSynCustomHighlighter::HighlightChanged, [&changes] { ++changes; });

    ApplyHighlighterColorsFor(editor, RGBColor(15, 15, 15));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(editor.KeyAttri()->Foreground(), clAqua);
    EXPECT_EQ(editor.CommentAttri()->Foreground(), clSilver);
    EXPECT_EQ(editor.IdentifierAttri()->Foreground(), clWhite);
    // The background stays the editor's, not the set's black.
    EXPECT_EQ(editor.KeyAttri()->Background(), RGBColor(15, 15, 15));
    EXPECT_EQ(editor.KeyAttri()->Style(), TSynHighlighterAttributes::fsBold);

    // The same highlighter goes from dark to light, so the colours left by the first call have to
    // be replaced.
    ApplyHighlighterColorsFor(editor, clWhite);
    EXPECT_EQ(editor.KeyAttri()->Foreground(), clNavy);
    EXPECT_EQ(editor.StringAttri()->Foreground(), clGreen);
    EXPECT_EQ(editor.SpaceAttri()->Background(), clWhite);

    // The current editor theme's background decides by default.
    ApplyHighlighterColors(editor);
    EXPECT_EQ(editor.SpaceAttri()->Background(), EditorTheme()->GetColor());
}

TEST_F(TKorrinSyntaxHighlighterListTest, AStoredSetOfAnotherDialectChangesOnlyColours)
{
    // Regression: applying a stored set of another dialect switched SQLite
    // editors to that dialect's rules.
    auto stored = std::make_unique<TKorrinSynSQLiteSyn>();
    // The default colours go in first and one of them is then changed. Purple instead of navy in
    // the editor later proves that this stored set was the one applied.
    SetHighlighterColors(*stored, clWhite);
    stored->KeyAttri()->SetForeground(clPurple);
    // The set is still chosen for a SQLite editor, since the choice depends on language and
    // darkness, not on dialect.
    stored->SetSQLDialect(TSQLDialect::sqlMySQL);
    stored->SetTableNames({QStringLiteral("stored_table")});
    SyntaxHighlighters().Add(stored.release());

    TKorrinSynSQLiteSyn editor;
    // The editor has table names of its own, so it shows if applying the colours also brought over
    // the stored names.
    editor.SetTableNames({QStringLiteral("planets")});
    ApplyHighlighterColorsFor(editor, clWhite);
    EXPECT_EQ(editor.KeyAttri()->Foreground(), clPurple);
    EXPECT_EQ(editor.SQLDialect(), TSQLDialect::sqlSQLite);
    EXPECT_EQ(editor.TableNames(), QStringList{QStringLiteral("planets")});
}

} // namespace

// Editors listen to the process-wide list the way every view listens to a
// control: their published handler is bound by name to its OnChange.
TEST_F(TBindingTest, TheHighlighterListsOnChangeIsBoundByName)
{
    TUiTestViewModel editor;
    TKorrinSyntaxHighlighterList list;
    // Both ends are given as text: the list's event is looked up as "OnChange" and the editor's
    // handler as "ButtonClick".
    ActionBinding().Add(&list, QStringLiteral("OnChange"), &editor, QStringLiteral("ButtonClick"));
    TKorrinSyntaxHighlighterList other;
    // Assigning one empty list to another still tells once, so the event reports the assignment
    // and not a difference in content.
    list.Assign(other);
    EXPECT_EQ(editor.Calls, QStringList{QStringLiteral("ButtonClick")});
    EXPECT_EQ(editor.LastSender, &list);
}

#include "Korrin.SynHighlighter.test.moc"
