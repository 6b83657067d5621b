// SPDX-License-Identifier: GPL-3.0-or-later
// The window toolkit's property editors: which editor a property gets, and
// values travelling both ways between the controls and the working copy.
#include "ObjectEditorTestObjects.h"
#include "Screenshots.h"
#include "support/QtPrinters.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.CheckBox.h"
#include "ui/controls/Korrin.ColorBox.h"
#include "ui/controls/Korrin.ComboBox.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.Labels.h"
#include "ui/controls/Korrin.Memo.h"
#include "ui/controls/Korrin.RadioButton.h"
#include "ui/controls/Korrin.SpinEdit.h"
#include "ui/controls/Korrin.SpinEdit64.h"
#include "ui/controls/Korrin.SynMemo.h"
#include "ui/controls/Korrin.ToggleSwitch.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"
#include "ui/highlighters/HighlighterLexer.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CheckListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CommandProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FieldListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FieldListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FontProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include "dataset/Korrin.Data.Identifier.h"

#include "system/Korrin.UI.Settings.Intf.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <limits>

namespace {

// A view model for TSheetObject without any description of its own. SetUp registers it, so that a
// sheet opened without a Describe function still finds a model and takes its rows from type
// information.
class TRttiSheetViewModel : public TObjectViewModelOf<TSheetObject> {
    Q_OBJECT
public:
    // Q_INVOKABLE lets the registered class be instantiated through its meta-object.
    Q_INVOKABLE explicit TRttiSheetViewModel(QObject *AParent = nullptr) : TObjectViewModelOf(AParent) {}
};

// The editor settings of the user interface, as the settings object serves them.
class TFakeUISettings : public QObject, public IUISettings {
    Q_OBJECT
    Q_PROPERTY(QFont EditorFont READ EditorFont WRITE SetEditorFont)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)
public:
    // Required by IUISettings but of no interest to these tests, so the value is fixed and the
    // setter ignores its argument.
    bool LargeToolbarIcons() const override { return false; }
    void SetLargeToolbarIcons(bool) override {}
    // Not part of the IUISettings interface: the font and the word wrap are published as Qt
    // properties, so code holding just the interface has to reach them by property name.
    QFont EditorFont() const { return FEditorFont; }
    void SetEditorFont(const QFont &AValue) { FEditorFont = AValue; }
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool AValue) { FWordWrap = AValue; }

private:
    // MemosFollowTheEditorSettings expects exactly this family, this size and word wrap being on;
    // change both places together.
    QFont FEditorFont{QStringLiteral("DejaVu Sans Mono"), 15};
    bool FWordWrap = true;
};

// Serves one existing settings object. It keeps a plain pointer and hands out non-owning
// references, so the caller keeps ownership and must keep the object alive while the service is in
// use.
class TUISettingsFactory : public TServiceFactory {
public:
    explicit TUISettingsFactory(TFakeUISettings *ASettings) : FSettings(ASettings) {}
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<IUISettings>(FSettings); }
    TServiceClass ClassType() const override
    {
        // Names the concrete class together with the interface it is served under.
        return TServiceClass::Of<TFakeUISettings, IUISettings>(QStringLiteral("TFakeUISettings"));
    }

private:
    TFakeUISettings *FSettings;
};

// Offers a second set of items when asked to refresh.
class TRefresher : public QObject {
    Q_OBJECT
public:
    // The sender is the pick list property itself, so the new items go straight into the
    // description. The first two entries match the old ones; "three" is the one that makes the
    // group grow.
    void Refresh(QObject *ASender) { qobject_cast<TPickListProperty *>(ASender)->SetItems({"one", "two", "three"}); }
};

// Lets each test describe its sheet with a function. The function is kept in the context, so
// whatever it captures by reference must live as long as a view model may still be asked for.
class TDescribedContext : public TObjectEditorContext {
public:
    std::function<void(TObjectViewModel &)> Describe;
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
    {
        // Returning null leaves the choice to the registered view models, here
        // TRttiSheetViewModel.
        if (!Describe) {
            return nullptr;
        }
        auto model = std::make_unique<TObjectViewModelOf<TSheetObject>>();
        Describe(*model);
        return model;
    }
};

// Opens one sheet at a time over Source and gives the tests its working copy. Tests fill Source
// before calling Open, then compare the controls with the copy and not with Source.
class TPropertyEditorsTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        Dialogs.Register();
        InitObjectEditor();
        // Needed by the tests that call Open() without a description.
        ObjectViewModels::RegisterObjectViewModel<TRttiSheetViewModel>();
        Context = std::make_shared<TDescribedContext>();
    }
    void TearDown() override
    {
        // The form goes before the base class cleans up, so no control is left when the shared
        // set-up is taken down.
        Form.reset();
        TObjectEditorFixture::TearDown();
    }

    // A sheet of the working copy of Source, described by Describe (from type information without one).
    TSheetObject &Open(std::function<void(TObjectViewModel &)> ADescribe = nullptr)
    {
        // Must be set before MakeObjectView, which is given the context and so the function in it.
        // An empty function selects the sheet made from type information.
        Context->Describe = std::move(ADescribe);
        Form = std::make_unique<TViewForm>();
        // An unchecked cast: it relies on InitObjectEditor() having made the window toolkit's
        // helper the class that ObjectEditorClass() returns.
        Controller = static_cast<TVclHelper *>(
            ObjectEditorClass().MakeObjectView(&TSheetObject::staticMetaObject, Form.get(), Context));
        Controller->SetSource(&Source);
        Form->resize(640, 900);
        Form->show();
        QCoreApplication::processEvents();
        // This is the controller's buffer and not Source, so the reference must not be used after
        // the form has been replaced or destroyed.
        return *qobject_cast<TSheetObject *>(Controller->Buffer());
    }

    // Finds a control by object name at any depth of the form. Names are mostly a prefix for the
    // kind of control and the property name, such as "edName" or "spCount". A missing control is
    // reported with its name, but null is still returned.
    template <class T> T *Find(const QString &AName) const
    {
        T *found = Form->findChild<T *>(AName);
        EXPECT_NE(found, nullptr) << AName.toStdString();
        return found;
    }

    TScriptedDialogs Dialogs;
    // Receives the events of the descriptions: it supplies the items in Offered and remembers the
    // object it was last asked for.
    TDescriptionEvents Events;
    std::shared_ptr<TDescribedContext> Context;
    TSheetObject Source;
    std::unique_ptr<TViewForm> Form;
    TVclHelper *Controller = nullptr;
};

// The first editing control of a property's row.
QWidget *RowControl(const QWidget &AForm, const char *AProperty)
{
    // Rows are named after their property, so "Name" is looked up as "rowName"; a property without
    // a row gives null.
    auto *row = AForm.findChild<QWidget *>(QStringLiteral("row") + QLatin1String(AProperty));
    if (row == nullptr) {
        return nullptr;
    }
    // Looks at direct children and skips labels, so the caption is passed over and an editor made
    // of several controls is represented by its panel or frame, not by a control inside it.
    for (QWidget *child : row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<TKorrinLabel *>(child) == nullptr) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

TEST_F(TPropertyEditorsTest, TypeInformationPicksAnEditorForEachKind)
{
    Open();
    // The class names are compared exactly, so a control that is merely derived from the expected
    // class would fail. Kind and Options show up as panels, since their radio buttons and check
    // boxes sit inside one.
    const struct {
        const char *Property;
        const char *Control;
    } cases[] = {
        {"Name", "TKorrinEdit"},      {"Count", "TKorrinSpinEdit"},
        {"Big", "TKorrinSpinEdit64"}, {"Enabled", "TKorrinToggleSwitch"},
        {"Kind", "TKorrinPanel"},     {"Options", "TKorrinPanel"},
        {"Color", "TKorrinColorBox"}, {"File", "TKorrinEdit"},
        {"Folder", "TKorrinEdit"},    {"Lines", "QFrame"},
        {"Font", "QFrame"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Property);
        QWidget *control = RowControl(*Form, c.Property);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->metaObject()->className(), c.Control);
    }
    EXPECT_EQ(Form->findChild<QWidget *>(QStringLiteral("rowItem")), nullptr)
        << "an object property has no editor here";
    EXPECT_EQ(Find<TKorrinSpinEdit>(QStringLiteral("spCount"))->Min(), std::numeric_limits<int>::min())
        << "the whole range of the type";
    EXPECT_EQ(Find<TKorrinSpinEdit64>(QStringLiteral("spBig"))->Max(), std::numeric_limits<qint64>::max());
    // Radio buttons are numbered from zero, so "rb2" is the third value. Without texts in the
    // description its caption is the name of the value.
    EXPECT_EQ(Form->findChild<TKorrinRadioButton *>(QStringLiteral("rb2"))->Caption(), QStringLiteral("skGamma"));
    // One check box for each of the three flags.
    EXPECT_EQ(Find<QWidget>(QStringLiteral("pnlOptions"))->findChildren<TKorrinCheckBox *>().size(), 3);
    EXPECT_NE(Find<TKorrinButton>(QStringLiteral("btnFile")), nullptr);
    EXPECT_NE(Find<TKorrinButton>(QStringLiteral("btnFolder")), nullptr);
    Screenshots::Save(*Form, QStringLiteral("objecteditor_every_editor"));
}

TEST_F(TPropertyEditorsTest, ValuesTravelBothWays)
{
    // For most properties one direction is tested after the other: a change to the copy must show
    // in the control, and a change in the control must reach the copy, without any OK or Apply
    // between them.
    TSheetObject &copy = Open();
    copy.SetName(QStringLiteral("from the copy"));
    EXPECT_EQ(Find<TKorrinEdit>(QStringLiteral("edName"))->Text(), QStringLiteral("from the copy"));
    Find<TKorrinEdit>(QStringLiteral("edName"))->SetText(QStringLiteral("typed"));
    EXPECT_EQ(copy.Name(), QStringLiteral("typed"));

    Find<TKorrinSpinEdit>(QStringLiteral("spCount"))->SetValue(42);
    EXPECT_EQ(copy.Count(), 42);
    // Beyond the largest 32-bit integer, 2147483647, so the value would be damaged by any step
    // that narrows it to int.
    copy.SetBig(9000000000LL);
    EXPECT_EQ(Find<TKorrinSpinEdit64>(QStringLiteral("spBig"))->Value(), 9000000000LL);
    Find<TKorrinSpinEdit64>(QStringLiteral("spBig"))->SetValue(-5);
    EXPECT_EQ(copy.Big(), -5);

    Find<TKorrinToggleSwitch>(QStringLiteral("tglEnabled"))->SetChecked(true);
    EXPECT_TRUE(copy.Enabled());

    // skGamma is the third value and checks "rb2"; clicking "rb0" writes the first value, skAlpha.
    copy.SetKind(TSheetObject::skGamma);
    EXPECT_TRUE(Find<TKorrinRadioButton>(QStringLiteral("rb2"))->Checked());
    Find<TKorrinRadioButton>(QStringLiteral("rb0"))->click();
    EXPECT_EQ(copy.Kind(), TSheetObject::skAlpha);

    // The set {a, c} checks the first and third box; unchecking the first leaves {c}, the value 4.
    copy.SetOptions(TSheetObject::soA | TSheetObject::soC);
    const QList<TKorrinCheckBox *> boxes =
        Find<QWidget>(QStringLiteral("pnlOptions"))->findChildren<TKorrinCheckBox *>();
    EXPECT_TRUE(boxes[0]->Checked());
    EXPECT_FALSE(boxes[1]->Checked());
    EXPECT_TRUE(boxes[2]->Checked());
    boxes[0]->click();
    EXPECT_EQ(int(copy.Options()), 4);

    Find<TKorrinColorBox>(QStringLiteral("cbColor"))->SetSelected(clRed);
    EXPECT_EQ(copy.Color(), clRed);
    // A colour without a name is shown as its hexadecimal text, two digits each for red, green and
    // blue: 1, 2, 3 gives #010203.
    const TColor custom = ColorTools::RGBColor(1, 2, 3);
    copy.SetColor(custom);
    EXPECT_EQ(Find<TKorrinColorBox>(QStringLiteral("cbColor"))->Selected(), custom);
    EXPECT_EQ(Find<TKorrinColorBox>(QStringLiteral("cbColor"))->currentText(), QStringLiteral("#010203"));

    // The file is tested from the edit to the copy and the folder from the copy to the edit; both
    // wrap their path in a type of its own.
    Find<TKorrinEdit>(QStringLiteral("edFile"))->SetText(QStringLiteral("/tmp/a.db"));
    EXPECT_EQ(copy.File().Value, QStringLiteral("/tmp/a.db"));
    copy.SetFolder(TDirectoryName{QStringLiteral("/tmp")});
    EXPECT_EQ(Find<TKorrinEdit>(QStringLiteral("edFolder"))->Text(), QStringLiteral("/tmp"));

    Find<TKorrinMemo>(QStringLiteral("mmLines"))->SetText(QStringLiteral("one\ntwo"));
    // Each line of the memo becomes one entry of the list. The extra parentheses keep the
    // preprocessor from taking the comma inside the braces as a separator of macro arguments.
    EXPECT_EQ(copy.Lines(), (QStringList{"one", "two"}));
    copy.SetLines({"three"});
    EXPECT_EQ(Find<TKorrinMemo>(QStringLiteral("mmLines"))->Text(), QStringLiteral("three"));

    QFont font(QStringLiteral("DejaVu Sans"), 13);
    copy.SetFont(font);
    EXPECT_EQ(Find<TKorrinLabel>(QStringLiteral("lblFontName"))->Caption(), TFontPropertyHelper::FontText(font));
    // Fixes the format itself, family and point size. The check before it would still pass if
    // FontText changed, as it compares the label with the same function.
    EXPECT_EQ(TFontPropertyHelper::FontText(font), QStringLiteral("DejaVu Sans, 13"));
    EXPECT_EQ(Find<TKorrinLabel>(QStringLiteral("lblSample"))->font().pointSize(), 13);
}

TEST_F(TPropertyEditorsTest, SecretsAreMaskedAndCodeRowsFollowTheirSettings)
{
    // Filled before Open, because the working copy is made from Source when the sheet gets its
    // source.
    Source.SetPassword(QStringLiteral("s3cret"));
    Source.SetSql(QStringLiteral("SELECT 1"));
    Open([](TObjectViewModel &AModel) {
        // Secret and MultiLine are set together on purpose: Secret wins, so the row is a
        // single-line edit named "edPassword" and not a memo.
        AModel.Add<TStringProperty>(QStringLiteral("Password"), QStringLiteral("Label=Key,Secret=True,MultiLine=True"));
        AModel.Add<TStringProperty>(QStringLiteral("Sql"),
                                    QStringLiteral("Label=SQL,MultiLine=True,Syntax=SQL,ShowGutter=False"));
        AModel.Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Text,MultiLine=True,Syntax=Text"));
    });
    auto *key = Find<TKorrinEdit>(QStringLiteral("edPassword"));
    EXPECT_EQ(key->echoMode(), QLineEdit::Password) << "a secret is never a memo and never in clear";
    EXPECT_EQ(key->Text(), QStringLiteral("s3cret"));
    // Text() gives the real value, while displayText() gives what is drawn, which must differ from
    // it.
    EXPECT_NE(key->displayText(), QStringLiteral("s3cret"));

    auto *sql = Find<TKorrinSynMemo>(QStringLiteral("mmSql"));
    EXPECT_NE(qobject_cast<THighlighterLexer *>(sql->lexer()), nullptr) << "SQL is highlighted";
    // Margin 0 holds the line numbers, and a width of zero hides it. ShowGutter=False is set for
    // the SQL row alone, so the Text row below keeps its margin.
    EXPECT_EQ(sql->marginWidth(0), 0) << "no gutter";
    EXPECT_EQ(sql->Text(), QStringLiteral("SELECT 1"));
    auto *text = Find<TKorrinSynMemo>(QStringLiteral("mmName"));
    EXPECT_EQ(text->lexer(), nullptr) << "another syntax: a code editor without highlighting";
    EXPECT_GT(text->marginWidth(0), 0) << "with its line numbers";
}

TEST_F(TPropertyEditorsTest, ListsShowValuesTheyDoNotHoldWithoutChangingThem)
{
    Events.Offered = {"fast", "safe", "extra"};
    Source.SetMode(QStringLiteral("extra"));
    Source.SetCommand(QStringLiteral("go"));
    Source.SetName(QStringLiteral("third"));
    Source.SetPassword(QStringLiteral("absent"));
    // Four rows cover four cases: a drop-down that can ask for more items, a radio group, a
    // command without a caption, and a drop-down that has nobody to ask.
    TSheetObject &copy = Open([this](TObjectViewModel &AModel) {
        auto *mode = AModel.Add<TPickListProperty>(QStringLiteral("Mode"), QStringLiteral("Label=Mode"));
        mode->SetItems({"fast", "safe"});
        mode->SetEditorType(TPickListProperty::plDropDownList);
        // Offers "extra", which the two items set above lack and which is the current value of
        // Mode.
        mode->SetOnGetItems(TGetItemsEvent(&Events, &TDescriptionEvents::GetItems));
        // No editor type is set, which gives radio buttons. They are named by index alone, so a
        // sheet should have one radio group if Find is to hit the right one.
        auto *radio = AModel.Add<TPickListProperty>(QStringLiteral("Name"), QStringLiteral("Label=Radio"));
        radio->SetItems({"first", "second"});
        AModel.Add<TCommandProperty>(QStringLiteral("Command"), QStringLiteral("Label=Command"));
        auto *fixed = AModel.Add<TPickListProperty>(QStringLiteral("Password"), QStringLiteral("Label=Fixed"));
        fixed->SetItems({"a", "b"});
        fixed->SetEditorType(TPickListProperty::plDropDownList);
    });
    // Showing a value a fixed list lacks must not write the list's empty text back.
    EXPECT_EQ(Find<TKorrinComboBox>(QStringLiteral("cbPassword"))->ItemIndex(), -1);
    EXPECT_EQ(copy.Password(), QStringLiteral("absent"));
    // A fixed list asks OnGetItems for its items before it shows a value it lacks.
    auto *combo = Find<TKorrinComboBox>(QStringLiteral("cbMode"));
    EXPECT_EQ(combo->Text(), QStringLiteral("extra"));
    EXPECT_EQ(combo->Items(), (QStringList{"fast", "safe", "extra"}));
    // The event is given the working copy, so a handler sees edits that have not reached Source
    // yet.
    EXPECT_EQ(Events.LastSource, &copy);
    // Index 1 is "safe" in the items the event supplied.
    combo->setCurrentIndex(1);
    EXPECT_EQ(copy.Mode(), QStringLiteral("safe"));

    // A value that is not an item checks the first radio button and stays as it is.
    EXPECT_TRUE(Find<TKorrinRadioButton>(QStringLiteral("rb0"))->Checked());
    EXPECT_EQ(copy.Name(), QStringLiteral("third"));
    copy.SetName(QStringLiteral("second"));
    EXPECT_TRUE(Find<TKorrinRadioButton>(QStringLiteral("rb1"))->Checked());

    // Without items from OnGetItems a fixed list shows no selection and writes nothing back.
    Events.Offered.clear();
    copy.SetMode(QStringLiteral("unknown"));
    EXPECT_EQ(combo->ItemIndex(), -1);
    EXPECT_EQ(copy.Mode(), QStringLiteral("unknown"));

    auto *run = Find<TKorrinButton>(QStringLiteral("btnCommand"));
    EXPECT_EQ(run->Caption(), QStringLiteral("...")) << "no ButtonCaption";
    EXPECT_TRUE(Find<TKorrinEdit>(QStringLiteral("edCommand"))->ReadOnly());
}

// Names holding a comma, a quote or brackets come back from the edit's text unchanged.
// A drop-down of an enumeration showed the value names ("skGamma") where its
// description gives texts for the user.
TEST_F(TPropertyEditorsTest, AnEnumerationsDropDownShowsItsTextsAndWritesItsValues)
{
    Source.SetKind(TSheetObject::skBeta);
    TSheetObject &copy = Open([](TObjectViewModel &AModel) {
        auto *kind = AModel.Add<TPickListProperty>(QStringLiteral("Kind"), QStringLiteral("Label=Kind"));
        const QMetaObject &meta = TSheetObject::staticMetaObject;
        // The property is added by hand, so it is given the enumeration through the meta-object's
        // entry for Kind. The texts set below match the values by position: "Beta text" stands for
        // skBeta.
        kind->Initialize(meta.property(meta.indexOfProperty("Kind")));
        kind->SetEditorType(TPickListProperty::plDropDownList);
        kind->SetDisplayValues({"Alpha text", "Beta text", "Gamma text"});
    });
    auto *combo = Find<TKorrinComboBox>(QStringLiteral("cbKind"));
    EXPECT_EQ(combo->Items(), (QStringList{"Alpha text", "Beta text", "Gamma text"}));
    EXPECT_EQ(combo->Text(), QStringLiteral("Beta text"));
    // Index 2 is shown as "Gamma text" but stored as skGamma; the change back to skAlpha checks
    // the other direction.
    combo->setCurrentIndex(2);
    EXPECT_EQ(copy.Kind(), TSheetObject::skGamma);
    copy.SetKind(TSheetObject::skAlpha);
    EXPECT_EQ(combo->Text(), QStringLiteral("Alpha text"));
}

TEST_F(TPropertyEditorsTest, FieldListsQuoteSplitAndAsk)
{
    // Each name tests a different risk: a plain one, a blank, the separator itself, quotes, and
    // the brackets used for quoting.
    const QStringList names{"plain", "with blank", "a,b", "say \"hi\"", "[x]"};
    Source.SetColumns(names);
    TSheetObject &copy = Open([this](TObjectViewModel &AModel) {
        auto *columns = AModel.Add<TFieldListProperty>(QStringLiteral("Columns"), QStringLiteral("Label=Columns"));
        columns->SetOnGetItems(TGetItemsEvent(&Events, &TDescriptionEvents::GetItems));
        AModel.Add<TFieldListProperty>(QStringLiteral("Lines"), QStringLiteral("Label=Lines"));
    });
    auto *edit = Find<TKorrinEdit>(QStringLiteral("edColumns"));
    EXPECT_TRUE(edit->ReadOnly());
    EXPECT_EQ(edit->Text(), FieldLists::JoinNames(names));
    EXPECT_TRUE(edit->Text().startsWith(QStringLiteral("[plain], [with blank], ")));
    // Splitting the joined text must give back the very same names, including those that contain a
    // comma, quotes or brackets.
    EXPECT_EQ(FieldLists::SplitNames(edit->Text()), names);
    // Typed text may use brackets or double quotes; the comma inside the quotes belongs to the
    // name, so this makes two names and not three.
    edit->SetText(QStringLiteral("[one], \"t,wo\""));
    EXPECT_EQ(copy.Columns(), (QStringList{"one", "t,wo"}));

    // With OnGetItems the field selection offers its names.
    Events.Offered = {"id", "name", "total"};
    // The answer is queued before the click, because the dialog takes it while the click is being
    // handled.
    Dialogs.AnswerSelectFields({"total", "id"});
    Find<TKorrinButton>(QStringLiteral("btnColumns"))->click();
    // The order of the answer is kept, "total" before "id", although the names were offered the
    // other way round.
    EXPECT_EQ(copy.Columns(), (QStringList{"total", "id"}));
    ASSERT_EQ(Dialogs.Questions().size(), 1);
    EXPECT_EQ(Dialogs.Questions()[0].Caption, QStringLiteral("Select Columns"));
    EXPECT_EQ(Dialogs.Questions()[0].Items, Events.Offered);

    // Without OnGetItems the names are typed.
    Dialogs.AnswerText(QStringLiteral("[a], [b]"));
    // Lines was added without an OnGetItems event, so the button asks for a text, which is split
    // by the same rules as the edit's.
    Find<TKorrinButton>(QStringLiteral("btnLines"))->click();
    EXPECT_EQ(copy.Lines(), (QStringList{"a", "b"}));
    // Questions are collected over the whole test, so this second dialog is at index 1.
    EXPECT_EQ(Dialogs.Questions()[1].Prompt, QStringLiteral("Lines"));
    EXPECT_EQ(Dialogs.PendingAnswers(), 0);
}

TEST_F(TPropertyEditorsTest, BrowseAndCommandButtonsAskAndWrite)
{
    Source.SetFile(TFileName{QStringLiteral("/data/old.db")});
    TSheetObject &copy = Open([this](TObjectViewModel &AModel) {
        auto *file = AModel.Add<TFileNameProperty>(QStringLiteral("File"), QStringLiteral("Label=File"));
        // The dialog's kind, title and filter come from the description, and the recorded question
        // below is checked against each of them.
        file->SetIsSaveDialog(true);
        file->SetTitle(QStringLiteral("Save the database as"));
        file->SetFilter(QStringLiteral("Databases|*.db"));
        auto *command = AModel.Add<TCommandProperty>(QStringLiteral("Command"),
                                                     QStringLiteral("Label=Command,ButtonCaption=Append"));
        // Binds the button to the handler, which changes the command on the working copy; the edit
        // must then follow that change.
        command->SetOnExecute(TKorrinNotifyEvent(&Events, &TDescriptionEvents::Execute));
    });
    Dialogs.AnswerFile(QStringLiteral("/data/new.db"));
    Find<TKorrinButton>(QStringLiteral("btnFile"))->click();
    EXPECT_EQ(copy.File().Value, QStringLiteral("/data/new.db"));
    ASSERT_EQ(Dialogs.Questions().size(), 1);
    const TScriptedDialogs::TQuestion &asked = Dialogs.Questions()[0];
    EXPECT_TRUE(asked.IsSaveDialog);
    EXPECT_EQ(asked.Caption, QStringLiteral("Save the database as"));
    EXPECT_EQ(asked.Filter, QStringLiteral("Databases|*.db"));
    EXPECT_EQ(asked.Value, QStringLiteral("/data/old.db")) << "the dialog starts at the file in the edit";

    // Queued for the file dialog of the second click. The path chosen before must survive the
    // cancelled dialog.
    Dialogs.Cancel(TScriptedDialogs::TKind::dkFile);
    Find<TKorrinButton>(QStringLiteral("btnFile"))->click();
    EXPECT_EQ(copy.File().Value, QStringLiteral("/data/new.db")) << "cancelled: nothing changes";

    auto *run = Find<TKorrinButton>(QStringLiteral("btnCommand"));
    EXPECT_EQ(run->Caption(), QStringLiteral("Append"));
    run->click();
    // The handler's result is checked twice, in the working copy and in the edit that shows it.
    EXPECT_EQ(copy.Command(), QStringLiteral("!"));
    EXPECT_EQ(Find<TKorrinEdit>(QStringLiteral("edCommand"))->Text(), QStringLiteral("!"));
}

TEST_F(TPropertyEditorsTest, ReadOnlyRowsShowButDoNotChange)
{
    // Set on the context before the sheet is opened, so that it holds for the whole sheet without
    // a setting on any property.
    Context->SetReadOnly(true);
    Open();
    // Controls with a text are made read-only, so it can still be selected and copied; switches,
    // radio buttons, check boxes, the colour box and the browse button are disabled instead.
    EXPECT_TRUE(Find<TKorrinEdit>(QStringLiteral("edName"))->ReadOnly());
    EXPECT_TRUE(Find<TKorrinSpinEdit>(QStringLiteral("spCount"))->ReadOnly());
    EXPECT_TRUE(Find<TKorrinSpinEdit64>(QStringLiteral("spBig"))->ReadOnly());
    EXPECT_FALSE(Find<TKorrinToggleSwitch>(QStringLiteral("tglEnabled"))->isEnabled());
    EXPECT_FALSE(Find<TKorrinRadioButton>(QStringLiteral("rb0"))->isEnabled());
    EXPECT_FALSE(Find<QWidget>(QStringLiteral("pnlOptions"))->findChild<TKorrinCheckBox *>()->isEnabled());
    EXPECT_FALSE(Find<TKorrinColorBox>(QStringLiteral("cbColor"))->isEnabled());
    EXPECT_FALSE(Find<TKorrinButton>(QStringLiteral("btnFile"))->isEnabled());
    EXPECT_TRUE(Find<TKorrinMemo>(QStringLiteral("mmLines"))->ReadOnly());
    // isVisibleTo() asks whether the button would show along with the form, so a button hidden by
    // itself or through its parent counts as not visible.
    EXPECT_FALSE(Find<TKorrinButton>(QStringLiteral("btnModify"))->isVisibleTo(Form.get()));
}

TEST_F(TPropertyEditorsTest, IntegerBoundsComeFromTheSettings)
{
    Open([](TObjectViewModel &AModel) {
        AModel.Add<TProperty>(QStringLiteral("Count"), QStringLiteral("Label=Count,Min=-3,Max=12"));
        // "ten" is not a number, so that bound is ignored without affecting the other one. The
        // maximum of 5000000000 does not fit into 32 bits and must be read as a 64-bit value.
        AModel.Add<TProperty>(QStringLiteral("Big"), QStringLiteral("Label=Big,Min=ten,Max=5000000000"));
    });
    auto *count = Find<TKorrinSpinEdit>(QStringLiteral("spCount"));
    EXPECT_EQ(count->Min(), -3);
    EXPECT_EQ(count->Max(), 12);
    auto *big = Find<TKorrinSpinEdit64>(QStringLiteral("spBig"));
    EXPECT_EQ(big->Min(), std::numeric_limits<qint64>::min()) << "a malformed bound leaves the type's";
    EXPECT_EQ(big->Max(), 5000000000LL);
}

TEST_F(TPropertyEditorsTest, MemosFollowTheEditorSettings)
{
    TFakeUISettings settings;
    // Registered before Open, so that the settings can be found while the memo is being built.
    RegisterServiceFactory(std::make_unique<TUISettingsFactory>(&settings));
    Open([](TObjectViewModel &AModel) {
        AModel.Add<TProperty>(QStringLiteral("Lines"), QStringLiteral("Label=Lines"));
    });
    auto *memo = Find<TKorrinMemo>(QStringLiteral("mmLines"));
    // The family, the size and the word wrap all come from the initial values of TFakeUISettings;
    // the description sets none of them.
    EXPECT_EQ(memo->Font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(memo->Font().pointSize(), 15);
    EXPECT_TRUE(memo->WordWrap());
}

TEST_F(TPropertyEditorsTest, ARefreshedRadioGroupKeepsItsValueAndGrows)
{
    TRefresher refresher;
    // "two" is at index 1 both before and after the refresh, so "rb1" has to be checked again once
    // the group has been rebuilt.
    Source.SetMode(QStringLiteral("two"));
    TSheetObject &copy = Open([&refresher](TObjectViewModel &AModel) {
        auto *mode =
            AModel.Add<TPickListProperty>(QStringLiteral("Mode"), QStringLiteral("Label=Mode,RefreshCaption=Reload"));
        mode->SetItems({"one", "two"});
        mode->SetOnRefreshItems(TRefreshItemsEvent(&refresher, &TRefresher::Refresh));
    });
    const auto guide = GetUxGuide();
    auto *row = Find<QWidget>(QStringLiteral("rowMode"));
    // Heights are measured in text boxes of the user interface guide and not in pixels, so the
    // test does not depend on the font. Two items give four text box heights and one spacing; each
    // further item should add one height.
    EXPECT_EQ(row->height(), 4 * guide->GetTextBoxHeight() + guide->GetSpacingRelatedControlsVert())
        << "two items and the Refresh button";
    auto *reload = Find<TKorrinButton>(QStringLiteral("btnRefresh"));
    EXPECT_EQ(reload->Caption(), QStringLiteral("Reload"));
    // Runs TRefresher::Refresh, which replaces the two items with three, so the row grows from
    // four heights to five.
    reload->click();
    EXPECT_EQ(row->height(), 5 * guide->GetTextBoxHeight() + guide->GetSpacingRelatedControlsVert());
    EXPECT_TRUE(Find<TKorrinRadioButton>(QStringLiteral("rb1"))->Checked()) << "the value is kept";
    // This button exists only since the refresh; clicking it shows that it is connected to the
    // working copy like the others.
    Find<TKorrinRadioButton>(QStringLiteral("rb2"))->click();
    EXPECT_EQ(copy.Mode(), QStringLiteral("three"));
}

#include "Korrin.ObjectEditor.Vcl.PropertyEditors.test.moc"
