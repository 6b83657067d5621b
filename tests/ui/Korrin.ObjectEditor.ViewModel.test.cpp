// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.ViewModel.h"

#include "ObjectEditorTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/binding/Reflection.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CheckListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.DirectoryNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.Rtti.h"

#include <gtest/gtest.h>

namespace {

// Checks the descriptions from which the object editor builds its rows, without showing a window.
// Settings are parsed from comma text into a description, and descriptions are either added by
// hand or derived from Qt's meta-objects, with FillFromRtti joining both in one model. The
// registry then maps an object class to its view model class. The small classes declared first
// feed these tests and carry Q_OBJECT in a source file, so the moc output has to be included at
// the end.
class TSheetObjectViewModel : public TObjectViewModelOf<TSheetObject> {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the constructor into the meta-object, so an instance can be made by code
    // that knows only the class's QMetaObject.
    Q_INVOKABLE explicit TSheetObjectViewModel(QObject *AParent = nullptr) : TObjectViewModelOf(AParent)
    {
        // Name is described by hand so that a later FillFromRtti meets a property it must not add
        // again.
        Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Name"));
    }
};

class TSheetItemViewModel : public TObjectViewModelOf<TSheetItem> {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TSheetItemViewModel(QObject *AParent = nullptr) : TObjectViewModelOf(AParent) {}
};

// Counts its instances: a view model like the settings', whose making is costly.
class TCostlyViewModel : public TObjectViewModelOf<TSheetItem> {
    Q_OBJECT
public:
    // Counting in the constructor catches every instance made through it, including one made from
    // the meta-object.
    Q_INVOKABLE explicit TCostlyViewModel(QObject *AParent = nullptr) : TObjectViewModelOf(AParent) { ++Made; }
    // Shared by the whole test program, so a test sets it to 0 before it counts.
    static inline int Made = 0;
};

// An enumeration that does not start at 0.
class TOddEnumObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(TOdd Odd READ Odd WRITE SetOdd)
public:
    // With odOne = 1 the value and the position in the list differ by one: position 0 would be
    // value 1. This is the case Initialize refuses.
    enum TOdd { odOne = 1, odTwo = 2 };
    // Puts the names and values into the meta-object, which is where a property description can
    // read them.
    Q_ENUM(TOdd)
    TOdd Odd() const { return FOdd; }
    void SetOdd(TOdd AValue) { FOdd = AValue; }

private:
    TOdd FOdd = odOne;
};

// Looks a property of TSheetObject up by name, so the tests can ask for the description of a
// single one.
QMetaProperty SheetProperty(const char *AName)
{
    return Reflection::FindProperty(&TSheetObject::staticMetaObject, QString::fromLatin1(AName));
}

class TObjectViewModelTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        // Comes after the common setup and registers the description classes that
        // CreatePropertyFromRtti is expected to choose from.
        RegisterPropertyDescriptions();
    }
};

} // namespace

TEST(PropertySettings, CommaTextReadsAndWritesQuotedItems)
{
    // Quotes enclose an item that holds a comma, a doubled quote inside them stands for one,
    // blanks are kept, and an empty place between or after commas is an item of its own. Only
    // empty text gives no items.
    const struct {
        const char *Text;
        QStringList Items;
    } cases[] = {
        {"Page=General,Group=,Label=Name", {"Page=General", "Group=", "Label=Name"}},
        {"\"Label=a, b\",Page=X", {"Label=a, b", "Page=X"}},
        {"\"Hint=say \"\"hi\"\"\"", {"Hint=say \"hi\""}},
        {" Label = padded ", {" Label = padded "}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(PropertySettings::ReadCommaText(QString::fromUtf8(c.Text)), c.Items);
        // Written text need not equal the original, since quotes may differ, but it has to read
        // back to the same items. Empty lists are left out of this round trip.
        if (!c.Items.isEmpty()) {
            EXPECT_EQ(PropertySettings::ReadCommaText(PropertySettings::WriteCommaText(c.Items)), c.Items);
        }
    }
    // Only items with a comma or a quote are quoted: Page=P stays bare, while Hint="x" has its
    // quotes doubled and is enclosed in another pair.
    EXPECT_EQ(PropertySettings::WriteCommaText({"Label=a,b", "Hint=\"x\"", "Page=P"}),
              QStringLiteral("\"Label=a,b\",\"Hint=\"\"x\"\"\",Page=P"));
}

TEST_F(TObjectViewModelTest, SettingsAreFoundWithoutCaseAndTheFirstOfARepeatWins)
{
    TObjectViewModel model;
    // Page occurs twice and multiline is in lower case. Reading Page stops at General, and Other
    // stays in the list unread.
    TProperty *description = model.Add<TProperty>(
        QStringLiteral("Name"), QStringLiteral("Page=General,Group=,\"Label=Name, full\",multiline=TRUE,Page=Other"));
    EXPECT_EQ(description->Page(), QStringLiteral("General"));
    EXPECT_EQ(description->Group(), QString());
    EXPECT_EQ(description->Label(), QStringLiteral("Name, full"));
    // Neither the name nor the value depends on case: "multiline=TRUE" answers for MultiLine. A
    // setting that is absent counts as not true.
    EXPECT_TRUE(description->IsTrue(QStringLiteral("MultiLine")));
    EXPECT_FALSE(description->IsTrue(QStringLiteral("ReadOnly")));
    EXPECT_TRUE(description->ShowInEditor()) << "off only when False";
    // Writing follows the same search as reading: PAGE finds the first Page item and replaces its
    // value in place, so the repeat at the end is untouched.
    description->SetValue(QStringLiteral("PAGE"), QStringLiteral("Third"));
    EXPECT_EQ(description->Page(), QStringLiteral("Third"));
    EXPECT_EQ(description->Settings().last(), QStringLiteral("Page=Other")) << "the first item was written";
    // This setting was not in the text, so writing it also covers a name that is new to the list.
    description->SetValue(QStringLiteral("ShowInEditor"), QStringLiteral("false"));
    EXPECT_FALSE(description->ShowInEditor());
    description->SetProperties(QString());
    EXPECT_TRUE(description->Settings().isEmpty());
}

TEST_F(TObjectViewModelTest, AddedAndTypeInformationDescriptions)
{
    TDescriptionEvents events;
    TObjectViewModel model;
    // The handler is set before Add because Add itself raises the event.
    model.SetOnAttributeInit(TPropertyInitEvent(&events, &TDescriptionEvents::Inited));
    TProperty *added = model.Add<TProperty>(QStringLiteral("Count"), QStringLiteral("ReadOnly=True"));
    EXPECT_EQ(added->Label(), QString()) << "Add gives no label default";
    EXPECT_EQ(added->Owner(), &model);
    EXPECT_EQ(events.Inits, QStringList{QStringLiteral("Count|ReadOnly=True|owned")})
        << "OnAttributeInit once, after the settings and the owner";

    // Made from type information, a description takes the property's name as its label, unlike the
    // added one above. It belongs to the caller and not to the model.
    std::unique_ptr<TProperty> typed = ObjectViewModels::CreatePropertyFromRtti(SheetProperty("Name"));
    EXPECT_EQ(typed->Name(), QStringLiteral("Name"));
    EXPECT_EQ(typed->Label(), QStringLiteral("Name"));
    // Lookup by name ignores case as well and gives null for an unknown name.
    EXPECT_EQ(model.GetPropertyByName(QStringLiteral("COUNT")), added);
    EXPECT_EQ(model.GetPropertyByName(QStringLiteral("Missing")), nullptr);

    // A plain view model has no class of its own to describe.
    model.FillFromRtti();
    EXPECT_EQ(model.Properties().Count(), 1);
    TSheetObjectViewModel sheet;
    sheet.FillFromRtti();
    // propertyCount() includes inherited properties, so those of QObject are subtracted; what
    // remains are the sheet's own and those of classes between the two.
    EXPECT_EQ(sheet.Properties().Count(),
              TSheetObject::staticMetaObject.propertyCount() - QObject::staticMetaObject.propertyCount())
        << "every published property once, the described Name not twice";
    // The description added in the constructor keeps its place, and the derived ones follow it.
    EXPECT_EQ(sheet.Properties().First()->Name(), QStringLiteral("Name"));
}

TEST_F(TObjectViewModelTest, DescriptionClassOfEachPropertyKind)
{
    const struct {
        const char *Property;
        const QMetaObject *Class;
    } cases[] = {
        {"Enabled", &TProperty::staticMetaObject},      {"Count", &TProperty::staticMetaObject},
        {"Kind", &TPickListProperty::staticMetaObject}, {"Options", &TCheckListProperty::staticMetaObject},
        {"File", &TFileNameProperty::staticMetaObject}, {"Folder", &TDirectoryNameProperty::staticMetaObject},
        {"Name", &TStringProperty::staticMetaObject},   {"Item", &TProperty::staticMetaObject},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Property);
        std::unique_ptr<TProperty> description = ObjectViewModels::CreatePropertyFromRtti(SheetProperty(c.Property));
        // Compares the exact class, so a description of a derived class would fail here.
        EXPECT_EQ(description->metaObject(), c.Class);
    }
    auto kind = ObjectViewModels::CreatePropertyFromRtti(SheetProperty("Kind"));
    auto *pickList = qobject_cast<TPickListProperty *>(kind.get());
    // The items are the enumeration's key names in the order of their values.
    EXPECT_EQ(pickList->Items(), (QStringList{"skAlpha", "skBeta", "skGamma"}));
    EXPECT_EQ(pickList->EditorType(), TPickListProperty::plRadioGroup);
    auto options = ObjectViewModels::CreatePropertyFromRtti(SheetProperty("Options"));
    EXPECT_EQ(qobject_cast<TCheckListProperty *>(options.get())->Items(), (QStringList{"soA", "soB", "soC"}));

    // An enumeration edited here starts at 0.
    TPickListProperty odd;
    EXPECT_THROW(odd.Initialize(Reflection::FindProperty(&TOddEnumObject::staticMetaObject, QStringLiteral("Odd"))),
                 EAssertionFailed);
}

TEST_F(TObjectViewModelTest, DisplayValuesFallBackToItems)
{
    TPickListProperty list;
    list.SetItems({"a", "b", "c"});
    list.SetDisplayValues({"Alpha", "Beta"});
    EXPECT_EQ(list.GetDisplayValue(0), QStringLiteral("Alpha"));
    // Position 2 has no display value and falls back to the item "c"; position 5 is past both
    // lists and gives an empty string instead of failing.
    EXPECT_EQ(list.GetDisplayValue(2), QStringLiteral("c"));
    EXPECT_EQ(list.GetDisplayValue(5), QString());
}

TEST_F(TObjectViewModelTest, ViewModelClassesAreFoundForExactlyTheirClass)
{
    ObjectViewModels::RegisterObjectViewModel<TSheetObjectViewModel>();
    ObjectViewModels::RegisterObjectViewModel<TSheetItemViewModel>();
    EXPECT_EQ(ObjectViewModels::FindObjectViewModelClass(&TSheetObject::staticMetaObject),
              &TSheetObjectViewModel::staticMetaObject);
    // A base class finds nothing either: the lookup goes neither up nor down the inheritance
    // chain.
    EXPECT_EQ(ObjectViewModels::FindObjectViewModelClass(&TNotifyPropertyChanged::staticMetaObject), nullptr);
    EXPECT_EQ(ObjectViewModels::FindObjectViewModelClass(&TSheetSpecialItem::staticMetaObject), nullptr)
        << "a descendant of a registered class has no view model of its own";
    // TSheetItem is an object to be edited and not a view model, so it is refused on registration
    // instead of at first use.
    EXPECT_THROW(ObjectViewModels::RegisterObjectViewModel(&TSheetItem::staticMetaObject), EInvalidCast);
}

// Registering the settings' view model at start made one, which described both
// SQLite libraries before the window showed.
TEST_F(TObjectViewModelTest, RegisteringAViewModelOfAKnownClassMakesNone)
{
    TCostlyViewModel::Made = 0;
    ObjectViewModels::RegisterObjectViewModel<TCostlyViewModel>();
    // Registration stores the class only; an instance is left to whoever needs one.
    EXPECT_EQ(TCostlyViewModel::Made, 0);
    EXPECT_EQ(ObjectViewModels::FindObjectViewModelClass(&TSheetItem::staticMetaObject),
              &TCostlyViewModel::staticMetaObject);
    // The form that is told the object class separately still checks that the other argument is a
    // view model class.
    EXPECT_THROW(
        ObjectViewModels::RegisterObjectViewModel(&TSheetItem::staticMetaObject, &TSheetItem::staticMetaObject),
        EInvalidCast);
}

#include "Korrin.ObjectEditor.ViewModel.test.moc"
