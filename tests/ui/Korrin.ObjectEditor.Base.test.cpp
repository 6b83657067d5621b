// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/Korrin.ObjectEditor.Base.h"

#include "ObjectEditorTestObjects.h"
#include "support/QtPrinters.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"
#include "ui/objecteditor/ObjectClassCheck.h"

#include "system/ClassRegistry.h"
#include "system/Korrin.System.Exceptions.h"
#include "system/Korrin.System.JSON.Serialization.h"
#include "system/Korrin.System.Rtti.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

// A row controller that remembers the objects it was given.
class TRecordingRow : public TPropertyEditorHelper {
    Q_OBJECT
public:
    using TPropertyEditorHelper::TPropertyEditorHelper;
    // The classes of the objects given, nil left out.
    QStringList Sources;

protected:
    // Adds one entry for each attached source, so the length of the list shows how often a row was
    // given an object. A sheet that shows a placeholder and then a working copy leaves two entries
    // of the same class name.
    void AttachSource() override
    {
        if (Source() != nullptr) {
            Sources.append(QString::fromLatin1(Source()->metaObject()->className()));
        }
    }
};

// Rows for every property; string lists ask for separators.
class TRecordingPropertyEditor : public TPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TRecordingPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *) const override
    {
        // Fonts are turned down on purpose: no other editor registered by the fixture takes them,
        // which gives the page test a property that ends up without a row.
        return AProperty.metaType() != QMetaType::fromType<QFont>();
    }
    void AddPropertyEditor(const QMetaObject *, const QString &APropertyName, TProperty *, QObject *,
                           TObjectEditorHelper *AController) const override
    {
        // The row is a child of the controller, which frees it and lets RowSources find it with
        // findChildren. Its property name has to be set before a source arrives, because a row
        // with an empty name raises EAssertionFailed in SetSource.
        auto *row = new TRecordingRow(AController);
        row->SetPropertyName(APropertyName);
    }
};

// Takes string lists only. The class name it reports differs from its base class's, so the "Row"
// entries in the call log show which of the two editors was chosen.
class TSeparatedPropertyEditor : public TRecordingPropertyEditor {
public:
    QString ClassName() const override { return QStringLiteral("TSeparatedPropertyEditor"); }
    bool HandlesProperty(const QMetaProperty &AProperty, TProperty *) const override
    {
        return AProperty.metaType() == QMetaType::fromType<QStringList>();
    }
    // The separator is expected between two rows and not after the last: Lines and Columns
    // together give a single "Separator" entry.
    bool RequiresSeparators() const override { return true; }
};

class TRecordingHelper : public TObjectEditorHelper {
    Q_OBJECT
public:
    using TObjectEditorHelper::TObjectEditorHelper;
    // The release runs here, while this class's overrides and its Changes list still exist. By the
    // time a base destructor runs, virtual calls such as BufferChanged no longer reach this class.
    ~TRecordingHelper() override { ReleaseForDestruction(); }

    // Names are kept in the order they arrive, repeats included. Tests clear the list just before
    // the step they examine, so that notices from building and filling the sheet do not count.
    void BufferChanged(QObject *, const QString &APropertyName) override { Changes.append(APropertyName); }
    void MapListBoxToPageControl() override { Mapped = true; }

    QStringList Changes;
    bool Mapped = false;
    bool ResetAnswer = true;
    int ResetQuestions = 0;

protected:
    // Takes the place of the question to the user. Counting the calls lets a test tell a reset
    // that was refused from one that never asked.
    bool ConfirmReset() override
    {
        ++ResetQuestions;
        return ResetAnswer;
    }
};

// Accepts null, which is logged as "nil". An object without a name gives an empty string, so the
// two cases stay apart in the log.
QString NameOf(QObject *AObject)
{
    return AObject != nullptr ? AObject->objectName() : QStringLiteral("nil");
}

// Records the core's calls; every part is a plain object named after what it is.
class TRecordingObjectEditor : public TObjectEditor {
public:
    // Mutable because the toolkit methods are const yet have to write here. Entries pile up in
    // call order over all the sheets made through the same toolkit; nothing clears them between
    // two sheets.
    mutable QStringList Calls;
    // The user's part of a modal sheet: edits through the controller, answers OK or not.
    std::function<bool(TObjectEditorHelper &)> User;

    void CreatePageList(QObject *, TObjectEditorHelper *AController) const override
    {
        // An empty page name shows up as nothing after a bar: the pages General, Advanced and ""
        // are written as "General|Advanced|".
        Calls.append(QStringLiteral("PageList ") + AController->Pages().join(QLatin1Char('|')));
    }
    // Only notes the call; children of the container stay where they are.
    void ClearContainer(QObject *AContainer) const override
    {
        Calls.append(QStringLiteral("Clear ") + NameOf(AContainer));
    }
    // The row belongs to its group and is freed with it. The log names the chosen editor along
    // with the property, so one entry checks both the order of the rows and the choice of editor.
    QObject *CreatePropertyContainer(QObject *AGroup, TProperty *ADescription, TObjectEditorHelper *,
                                     TPropertyEditorClass AEditor) const override
    {
        Calls.append(QStringLiteral("Row ") + ADescription->Name() + QLatin1Char(' ') + AEditor->ClassName());
        auto *row = new QObject(AGroup);
        row->setObjectName(ADescription->Name());
        return row;
    }
    void CreatePages(QObject *AContainer, TObjectEditorHelper *AController, const TObjectEditorContextRef &,
                     bool AShowTabs) const override
    {
        Calls.append(QStringLiteral("Pages ") + AController->Pages().join(QLatin1Char('|')) +
                     (AShowTabs ? QStringLiteral(" tabs") : QString()));
        // Each page is handed back under the index of its name, which is how GetContainer can
        // later find it by name. The "page " prefix keeps even the empty page visible in the log:
        // a group without a name on it reads "Group page /".
        for (int i = 0; i < AController->Pages().size(); ++i) {
            auto *page = new QObject(AContainer);
            page->setObjectName(QStringLiteral("page ") + AController->Pages()[i]);
            AController->SetPageContainer(i, page);
        }
    }
    QObject *CreateLabel(TProperty *ADescription, QObject *ARow, TObjectEditorHelper *) const override
    {
        Calls.append(QStringLiteral("Label ") + ADescription->Label());
        auto *label = new QObject(ARow);
        // The label text becomes the object name because AlignLabels receives only the objects and
        // has to print something that identifies them.
        label->setObjectName(ADescription->Label());
        return label;
    }
    void AlignLabels(const QList<QObject *> &ALabels) const override
    {
        // An empty list still leaves an entry, "AlignLabels " with nothing after it. The page test
        // relies on this to see that a page without labels gets its call too.
        QStringList names;
        for (QObject *label : ALabels) {
            names.append(label->objectName());
        }
        Calls.append(QStringLiteral("AlignLabels ") + names.join(QLatin1Char('|')));
    }
    void InitContainer(QObject *, TObjectViewModel *AViewModel) const override
    {
        Calls.append(QStringLiteral("Init ") + AViewModel->Title());
    }
    void FinishContainer(QObject *, TObjectViewModel *) const override { Calls.append(QStringLiteral("Finish")); }
    void CreateButtons(QObject *, TObjectEditorHelper *, bool AShowOk, bool AShowCancel, bool AShowApply,
                       bool AShowReset) const override
    {
        // Each button has a fixed place, with a dash where it is absent: all four give "OCAR", and
        // OK with Cancel alone would give "OC--".
        Calls.append(
            QStringLiteral("Buttons %1%2%3%4")
                .arg(AShowOk ? "O" : "-", AShowCancel ? "C" : "-", AShowApply ? "A" : "-", AShowReset ? "R" : "-"));
    }
    QObject *CreateGroup(QObject *APage, const QString &AGroupName, TObjectEditorHelper *, bool AFill) const override
    {
        // The entry reads page, slash, group, with " fill" added when the group is to take up the
        // page's space, as in "Group page Advanced/ fill".
        Calls.append(QStringLiteral("Group ") + NameOf(APage) + QLatin1Char('/') + AGroupName +
                     (AFill ? QStringLiteral(" fill") : QString()));
        auto *group = new QObject(APage);
        group->setObjectName(AGroupName);
        return group;
    }
    // The container owns the controller, so destroying the container ends the sheet.
    // ShowFormContainer also depends on this parentage to find the controller again.
    TObjectEditorHelper *CreateHelper(QObject *AContainer) const override { return new TRecordingHelper(AContainer); }
    void GroupCreated(QObject *, const QList<QObject *> &ARows) const override
    {
        // The number counts rows really made. A group whose only property got no row is reported
        // with 0.
        Calls.append(QStringLiteral("GroupCreated %1").arg(ARows.size()));
    }
    void AddSeparator(QObject *, TObjectEditorHelper *) const override { Calls.append(QStringLiteral("Separator")); }
    std::unique_ptr<QObject> CreateFormContainer(const QString &AName) const override
    {
        Calls.append(QStringLiteral("Form ") + AName);
        // The form has no parent and passes to the caller as a unique pointer. Everything built
        // inside it, the controller included, goes when the caller lets go of it.
        auto form = std::make_unique<QObject>();
        form->setObjectName(AName);
        return form;
    }
    bool ShowFormContainer(QObject *AForm) const override
    {
        Calls.append(QStringLiteral("Show ") + AForm->objectName());
        // Nothing hands the controller over, so it is looked up among the form's descendants. It
        // is used without a null check, which means the sheet must have been built in the form
        // before it is shown.
        auto *controller = AForm->findChild<TObjectEditorHelper *>();
        // User runs synchronously, inside the call that shows the form. With no User set the
        // answer is no, as if the sheet had been cancelled, and Ok is not called.
        const bool ok = User ? User(*controller) : false;
        if (ok) {
            controller->Ok(controller);
        }
        return ok;
    }
};

// The registered view model of the edited class, filled from type information.
class TSheetObjectViewModel : public TObjectViewModelOf<TSheetObject> {
    Q_OBJECT
public:
    // Q_INVOKABLE makes the constructor known to the meta-object, so that an instance can be made
    // from type information alone.
    Q_INVOKABLE explicit TSheetObjectViewModel(QObject *AParent = nullptr) : TObjectViewModelOf(AParent) {}
};

// Refuses an empty name and names the problem.
class TNameContext : public TObjectEditorContext {
public:
    void Validate(QObject *AObject, QStringList &AErrors) override
    {
        // The list is cleared first, so what it holds afterwards is the result of this check
        // alone. Null and objects of other classes fail the cast and pass without an error.
        AErrors.clear();
        if (const auto *sheet = qobject_cast<TSheetObject *>(AObject); sheet != nullptr && sheet->Name().isEmpty()) {
            AErrors.append(QStringLiteral("A name is required"));
        }
    }
};

// A view model of its own, read-only rows and defaults for the working copy.
class TOwnViewModelContext : public TObjectEditorContext {
public:
    // Gives the same one-row model whatever class is asked for. It does not set the row read-only
    // itself; that has to come from the context's own flag, which the test switches on.
    std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
    {
        auto model = std::make_unique<TObjectViewModel>();
        model->SetTitle(QStringLiteral("Own"));
        model->Add<TStringProperty>(QStringLiteral("Name"), QStringLiteral("Label=Name"));
        return model;
    }
    void SetDefault(QObject *AObject) override
    {
        if (auto *sheet = qobject_cast<TSheetObject *>(AObject)) {
            // Seven differs from the 0 that a fresh sheet object has, so finding it in the working
            // copy proves that this method ran after the source's values were copied.
            sheet->SetCount(7);
        }
    }
};

// Receiver for the apply and cancel events. All handlers write to one list, so a single comparison
// checks which events came and in what order.
class TApplyLog : public QObject {
    Q_OBJECT
public:
    void Before(QObject *, QObject *ASource, QObject *ATarget) { Log(QStringLiteral("Before"), ASource, ATarget); }
    // ASource is the object being edited and ATarget the working copy, so the values travel from
    // target to source here. The entry is logged before the throw, which keeps a failing run
    // visible in Events. The added star shows that the handler wrote the name and not the built-in
    // copying: "typed" arrives as "typed*".
    void Apply(QObject *, QObject *ASource, QObject *ATarget)
    {
        Log(QStringLiteral("Apply"), ASource, ATarget);
        if (Fail) {
            throw ECustomException(QStringLiteral("apply failed"));
        }
        // The handler does the work: here it writes the name into the source itself.
        qobject_cast<TSheetObject *>(ASource)->SetName(qobject_cast<TSheetObject *>(ATarget)->Name() + "*");
    }
    void After(QObject *, QObject *ASource, QObject *ATarget) { Log(QStringLiteral("After"), ASource, ATarget); }
    void Cancelled(QObject *) { Events.append(QStringLiteral("Cancel")); }

    QStringList Events;
    bool Fail = false;

private:
    // Compares the two pointers, not their values: " copy" means that the sheet edits a separate
    // object, " same" that it edits the source itself.
    void Log(const QString &AWhat, QObject *ASource, QObject *ATarget)
    {
        Events.append(AWhat + (ASource != ATarget ? QStringLiteral(" copy") : QStringLiteral(" same")));
    }
};

class TObjectEditorCoreTest : public TObjectEditorFixture {
protected:
    void SetUp() override
    {
        TObjectEditorFixture::SetUp();
        RegisterPropertyDescriptions();
        // The editor class receives the address of a fixture member. Google Test makes a new
        // fixture for each test, so every test begins with an empty call log and no User.
        SetObjectEditorClass(&Toolkit);
        // Both editors accept string lists. The general one is registered first and the one for
        // lists second, and the page test expects the second to get Lines and Columns.
        TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TRecordingPropertyEditor>());
        TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TSeparatedPropertyEditor>());
        Container.setObjectName(QStringLiteral("container"));
    }

    // A sheet for TSheetObject from a view model the context hands over.
    TRecordingHelper *Build(std::function<void(TObjectViewModel &)> ADescribe,
                            TObjectEditorContextRef AContext = nullptr)
    {
        // Wraps the test's own context: the view model comes from Describe, while read-only,
        // same-value and validation questions are passed on to Inner. Without an Inner the answers
        // are false and no errors.
        class TContext : public TObjectEditorContext {
        public:
            std::function<void(TObjectViewModel &)> Describe;
            TObjectEditorContextRef Inner;
            std::unique_ptr<TObjectViewModel> CreateViewModel(const QMetaObject *) override
            {
                // Written for the edited class, so that an empty one is filled from type information.
                auto model = std::make_unique<TObjectViewModelOf<TSheetObject>>();
                // The callback has to run before the model is handed over, because whether it
                // added any properties decides if the rows come from type information.
                Describe(*model);
                return model;
            }
            bool ReadOnly() const override { return Inner && Inner->ReadOnly(); }
            bool AcceptSameValue() const override { return Inner && Inner->AcceptSameValue(); }
            void Validate(QObject *AObject, QStringList &AErrors) override
            {
                AErrors.clear();
                if (Inner) {
                    Inner->Validate(AObject, AErrors);
                }
            }
        };
        auto context = std::make_shared<TContext>();
        context->Describe = std::move(ADescribe);
        context->Inner = std::move(AContext);
        // The cast is valid because the toolkit's CreateHelper makes nothing but TRecordingHelper
        // objects. The container owns the result, so callers keep a plain pointer and do not
        // delete it.
        return static_cast<TRecordingHelper *>(
            ObjectEditorClass().MakeObjectView(&TSheetObject::staticMetaObject, &Container, context));
    }

    // The buffered sheet of every property, with OK, Cancel and Apply.
    TRecordingHelper *BuildBuffered(TObjectEditorContextRef AContext = nullptr)
    {
        // The empty callback adds no properties and touches no button settings, so the rows come
        // from the class and the model's default buttons stand. Those defaults are what makes the
        // sheet buffered.
        return Build([](TObjectViewModel &) {}, std::move(AContext));
    }

    // The toolkit is declared before the container, and members are destroyed in reverse order.
    // The container and the controllers in it are therefore gone before the toolkit is.
    TRecordingObjectEditor Toolkit;
    QObject Container;
};

QStringList RowSources(const TObjectEditorHelper &AController, const QString &AProperty)
{
    // Joins the records of every row with this property name, compared with regard to case. The
    // list is empty both when there is no such row and when its rows never got an object.
    QStringList sources;
    for (const TRecordingRow *row : AController.findChildren<TRecordingRow *>()) {
        if (row->PropertyName() == AProperty) {
            sources.append(row->Sources);
        }
    }
    return sources;
}

} // namespace

TEST_F(TObjectEditorCoreTest, PagesAndGroupsAreCollectedWithoutRegardToCase)
{
    // Four of the eight properties get rows. Kind is hidden by its description, Missing is not
    // found in the class, and Font has no editor; Missing still brings up the nameless group on
    // General, with 0 rows. Name and Count share one group although their page and group names
    // differ in case. Columns and Enabled have rows but no label, since their descriptions give
    // none.
    TObjectEditorHelper *controller = Build([](TObjectViewModel &AModel) {
        AModel.SetTitle(QStringLiteral("Sheet"));
        AModel.Add<TProperty>(QStringLiteral("Name"), QStringLiteral("Page=General,Group=Main,Label=Name"));
        AModel.Add<TProperty>(QStringLiteral("Count"), QStringLiteral("Page=general,Group=MAIN,Label=Number of rows"));
        AModel.Add<TProperty>(QStringLiteral("Kind"), QStringLiteral("Page=General,Group=Main,ShowInEditor=False"));
        AModel.Add<TProperty>(QStringLiteral("Missing"), QStringLiteral("Page=General,Label=Gone"));
        AModel.Add<TProperty>(QStringLiteral("Lines"), QStringLiteral("Page=Advanced,AlignToClient=True,Label=Lines"));
        AModel.Add<TProperty>(QStringLiteral("Columns"), QStringLiteral("Page=Advanced"));
        AModel.Add<TProperty>(QStringLiteral("Font"), QStringLiteral("Page=Advanced,Label=No editor"));
        AModel.Add<TProperty>(QStringLiteral("Enabled"), QString());
        AModel.SetShowResetButton(true);
    });
    // The whole list is compared, so the order counts as well: the container is cleared and
    // prepared first, buttons and pages come before any group, and labels are aligned page by page
    // once all rows exist.
    EXPECT_EQ(Toolkit.Calls, (QStringList{
                                 "Clear container",
                                 "Init Sheet",
                                 "Buttons OCAR",
                                 "PageList General|Advanced|",
                                 "Pages General|Advanced| tabs",
                                 // One group for Main and MAIN, named as the first writes it.
                                 "Group page General/Main",
                                 "Row Name TRecordingPropertyEditor",
                                 "Label Name",
                                 "Row Count TRecordingPropertyEditor",
                                 "Label Number of rows",
                                 "GroupCreated 2",
                                 // A group shown on its page's empty group; a fill row fills its group.
                                 "Group page General/",
                                 "GroupCreated 0",
                                 "Group page Advanced/ fill",
                                 "Row Lines TSeparatedPropertyEditor",
                                 "Label Lines",
                                 "Separator",
                                 "Row Columns TSeparatedPropertyEditor",
                                 "GroupCreated 2",
                                 // The empty page is a page like any other.
                                 "Group page /",
                                 "Row Enabled TRecordingPropertyEditor",
                                 "GroupCreated 1",
                                 "AlignLabels Name|Number of rows",
                                 "AlignLabels Lines",
                                 "AlignLabels ",
                                 "Finish",
                             }));
    EXPECT_EQ(controller->Pages(), (QStringList{"General", "Advanced", ""}));
    // Pages are looked up without regard to case as well, and the object found keeps the spelling
    // that was used first.
    EXPECT_EQ(controller->GetContainer(QStringLiteral("ADVANCED"))->objectName(), QStringLiteral("page Advanced"));
    EXPECT_TRUE(static_cast<TRecordingHelper *>(controller)->Mapped);
}

TEST_F(TObjectEditorCoreTest, OnePageWithoutButtonsEditsTheSourceDirectly)
{
    TSheetObject source;
    auto *controller = Build([](TObjectViewModel &AModel) {
        AModel.Add<TProperty>(QStringLiteral("Name"), QStringLiteral("Label=Name"));
        // A sheet is direct when OK, Cancel and Apply are all absent. Reset is left on to show
        // that it neither calls for buttons nor makes the sheet buffered.
        AModel.SetShowOkButton(false);
        AModel.SetShowCancelButton(false);
        AModel.SetShowApplyButton(false);
        AModel.SetShowResetButton(true);
        AModel.SetShowTabs(false);
    });
    EXPECT_FALSE(Toolkit.Calls.join(QLatin1Char(';')).contains(QStringLiteral("Buttons"))) << "Reset alone makes none";
    EXPECT_FALSE(Toolkit.Calls.join(QLatin1Char(';')).contains(QStringLiteral("PageList")));
    // This is the entire entry: one page with an empty name and no " tabs" at the end.
    EXPECT_TRUE(Toolkit.Calls.contains(QStringLiteral("Pages ")));
    EXPECT_FALSE(controller->Buffered());

    // Before the source arrives the rows show a placeholder the controller owns.
    QPointer<QObject> placeholder = controller->Buffer();
    ASSERT_FALSE(placeholder.isNull());
    EXPECT_EQ(RowSources(*controller, QStringLiteral("Name")), QStringList{"TSheetObject"});
    controller->SetSource(&source);
    EXPECT_TRUE(placeholder.isNull()) << "the placeholder is freed when the source arrives";
    EXPECT_EQ(controller->Buffer(), &source);
    qobject_cast<TSheetObject *>(controller->Buffer())->SetName(QStringLiteral("direct"));
    EXPECT_EQ(source.Name(), QStringLiteral("direct"));
    // All three calls must do nothing here, since there is no copy to apply, restore or reset.
    // ApplyChanges still answers true, and Reset does not even ask its question.
    controller->Cancel(nullptr);
    controller->Reset(nullptr);
    EXPECT_TRUE(controller->ApplyChanges());
    EXPECT_EQ(source.Name(), QStringLiteral("direct")) << "Apply, Cancel and Reset leave a direct sheet alone";
    EXPECT_EQ(source.Resets, 0);
    EXPECT_EQ(static_cast<TRecordingHelper *>(controller)->ResetQuestions, 0);
}

TEST_F(TObjectEditorCoreTest, APlaceholderIsFreedWithItsSheet)
{
    // Declared outside the block so that it outlives the container. No source is ever set, which
    // leaves the placeholder as the buffer until the end.
    QPointer<QObject> placeholder;
    {
        QObject container;
        auto context = std::make_shared<TObjectEditorContext>();
        // The controller is a child of the local container. Leaving the block destroys the
        // container, then the controller, and the placeholder has to go with them.
        TObjectEditorHelper *controller =
            ObjectEditorClass().MakeObjectView(&TSheetObject::staticMetaObject, &container, context);
        placeholder = controller->Buffer();
        ASSERT_FALSE(placeholder.isNull());
    }
    EXPECT_TRUE(placeholder.isNull());
}

TEST_F(TObjectEditorCoreTest, BufferedSheetsEditACopyUntilApply)
{
    TSheetObject source;
    source.SetName(QStringLiteral("original"));
    auto *controller = BuildBuffered();
    EXPECT_TRUE(controller->Buffered());
    controller->SetSource(&source);
    auto *copy = qobject_cast<TSheetObject *>(controller->Buffer());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, &source);
    EXPECT_EQ(RowSources(*controller, QStringLiteral("Name")), (QStringList{"TSheetObject", "TSheetObject"}))
        << "the placeholder, then the copy";

    // Clears what was reported while the sheet was filled, so that the one name expected below can
    // only come from the edit.
    controller->Changes.clear();
    copy->SetName(QStringLiteral("edited"));
    EXPECT_EQ(controller->Changes, QStringList{"Name"}) << "the copy's notices reach BufferChanged";
    EXPECT_EQ(source.Name(), QStringLiteral("original"));
    // The weak pointer is taken before Apply because the plain pointer dangles afterwards. From
    // there on the working copy must be fetched anew from Buffer.
    QPointer<QObject> old = copy;
    EXPECT_TRUE(controller->ApplyChanges());
    EXPECT_EQ(source.Name(), QStringLiteral("edited"));
    EXPECT_TRUE(old.isNull()) << "Apply frees the copy and makes a fresh one";
    EXPECT_TRUE(SameObjectProperties(controller->Buffer(), &source));
}

TEST_F(TObjectEditorCoreTest, CancelAndResetPutValuesBack)
{
    TApplyLog log;
    TSheetObject source;
    source.SetName(QStringLiteral("original"));
    source.Item()->SetName(QStringLiteral("sub"));
    auto *controller = BuildBuffered();
    controller->SetOnCancelChanges(TKorrinNotifyEvent(&log, &TApplyLog::Cancelled));
    controller->SetSource(&source);
    auto *copy = qobject_cast<TSheetObject *>(controller->Buffer());

    // First case: a Cancel on an untouched copy. The event still fires, but no property may report
    // a change.
    controller->Changes.clear();
    controller->Cancel(nullptr);
    EXPECT_EQ(log.Events, QStringList{"Cancel"});
    EXPECT_TRUE(controller->Changes.isEmpty()) << "nothing to put back";

    // Second case: a plain value, a value inside a sub-object and an added list item are changed
    // together, so Cancel has to restore all three depths.
    copy->SetName(QStringLiteral("changed"));
    copy->Item()->SetName(QStringLiteral("changed sub"));
    copy->Items()->Add(new TSheetItem);
    controller->Cancel(nullptr);
    EXPECT_EQ(log.Events, (QStringList{"Cancel", "Cancel"}));
    // Unlike Apply, Cancel keeps the same object, which is why the test can go on using this
    // pointer.
    EXPECT_EQ(controller->Buffer(), copy) << "the same copy, with the source's values";
    EXPECT_TRUE(SameObjectProperties(copy, &source));
    EXPECT_EQ(copy->Item()->Name(), QStringLiteral("sub"));
    EXPECT_EQ(copy->Items()->Count(), 0);

    // Reset asks first; No changes nothing, Yes resets the copy but not the source.
    copy->SetName(QStringLiteral("before reset"));
    controller->ResetAnswer = false;
    controller->Reset(nullptr);
    EXPECT_EQ(copy->Name(), QStringLiteral("before reset"));
    controller->ResetAnswer = true;
    controller->Reset(nullptr);
    // One question for the refused reset and one for the accepted one. The name "default" below is
    // the value that the object's own reset gives.
    EXPECT_EQ(controller->ResetQuestions, 2);
    EXPECT_EQ(copy->Name(), QStringLiteral("default"));
    EXPECT_EQ(source.Name(), QStringLiteral("original"));
    EXPECT_EQ(source.Resets, 0);
}

TEST_F(TObjectEditorCoreTest, ResetAsksNothingOfAnObjectThatCannotReset)
{
    QObject container;
    TPlainObject plain;
    // Built without a context and without the Build helper, because that one is fixed to
    // TSheetObject. The cast holds for the same toolkit.
    auto *controller = static_cast<TRecordingHelper *>(
        ObjectEditorClass().MakeObjectView(&TPlainObject::staticMetaObject, &container));
    controller->SetSource(&plain);
    controller->Reset(nullptr);
    EXPECT_EQ(controller->ResetQuestions, 0);
}

TEST_F(TObjectEditorCoreTest, ApplyRefusesAnInvalidCopyAndKeepsTheSheet)
{
    TSheetObject source;
    source.SetName(QStringLiteral("valid"));
    auto *controller = BuildBuffered(std::make_shared<TNameContext>());
    controller->SetSource(&source);
    auto *copy = qobject_cast<TSheetObject *>(controller->Buffer());
    copy->SetName(QString());
    // The count is valid by itself. It is changed along with the bad name to show that a refused
    // Apply writes nothing at all: the source keeps 0 until the name is fixed, and then both
    // values arrive together.
    copy->SetCount(5);
    EXPECT_FALSE(controller->ApplyChanges());
    EXPECT_EQ(controller->Buffer(), copy) << "the sheet keeps the user's edits";
    EXPECT_EQ(source.Name(), QStringLiteral("valid"));
    EXPECT_EQ(source.Count(), 0);
    // The pointer is still good here, since a refused Apply does not replace the working copy.
    copy->SetName(QStringLiteral("fixed"));
    EXPECT_TRUE(controller->ApplyChanges());
    EXPECT_EQ(source.Name(), QStringLiteral("fixed"));
    EXPECT_EQ(source.Count(), 5);
}

TEST_F(TObjectEditorCoreTest, CustomApplyLeavesTheWorkToItsEvents)
{
    TApplyLog log;
    TSheetObject source;
    auto *controller = BuildBuffered();
    // With this set, ApplyChanges runs the three events and leaves out its own copying from the
    // working copy to the source.
    controller->SetCustomApplyChanges(true);
    controller->SetBeforeApplyChanges(TApplyChangesEvent(&log, &TApplyLog::Before));
    controller->SetOnApplyChanges(TApplyChangesEvent(&log, &TApplyLog::Apply));
    controller->SetAfterApplyChanges(TApplyChangesEvent(&log, &TApplyLog::After));
    controller->SetSource(&source);
    auto *copy = qobject_cast<TSheetObject *>(controller->Buffer());
    copy->SetName(QStringLiteral("typed"));
    // The handler carries over only the name. The count of 3 therefore never reaches the source,
    // and it is lost from the sheet too when the copy is refreshed, going back to 0.
    copy->SetCount(3);
    EXPECT_TRUE(controller->ApplyChanges());
    EXPECT_EQ(log.Events, (QStringList{"Before copy", "Apply copy", "After copy"}));
    EXPECT_EQ(source.Name(), QStringLiteral("typed*"));
    EXPECT_EQ(source.Count(), 0) << "the working copy is not copied into the source";
    EXPECT_TRUE(SameObjectProperties(controller->Buffer(), &source)) << "the copy is refreshed from the source";

    // A failing handler still gets its After, and its error reaches the caller.
    log.Events.clear();
    // Apply logs its entry and then throws, so the expected list is the same as for the successful
    // run. What is tested is that "After copy" follows even so.
    log.Fail = true;
    EXPECT_THROW(controller->ApplyChanges(), ECustomException);
    EXPECT_EQ(log.Events, (QStringList{"Before copy", "Apply copy", "After copy"}));
}

TEST_F(TObjectEditorCoreTest, ContextsGiveViewModelsDefaultsAndReadOnlyRows)
{
    auto own = std::make_shared<TOwnViewModelContext>();
    own->SetReadOnly(true);
    // The context's CreateViewModel makes an ordinary row, so a read-only row in the result shows
    // that the static function applies the context's flag to the finished model.
    std::unique_ptr<TObjectViewModel> model = TObjectEditor::CreateViewModel(&TSheetObject::staticMetaObject, own);
    EXPECT_EQ(model->Title(), QStringLiteral("Own"));
    EXPECT_TRUE(model->Properties().First()->ReadOnly());

    TSheetObject source;
    TObjectEditorHelper *controller =
        ObjectEditorClass().MakeObjectView(&TSheetObject::staticMetaObject, &Container, own);
    controller->SetSource(&source);
    // The source's count is 0, so 7 can only come from SetDefault, called once the source's values
    // were in the copy.
    EXPECT_EQ(qobject_cast<TSheetObject *>(controller->Buffer())->Count(), 7) << "SetDefault on every working copy";

    // Rows described from type information are read-only too.
    ObjectViewModels::RegisterObjectViewModel<TSheetObjectViewModel>();
    auto readOnly = std::make_shared<TObjectEditorContext>();
    readOnly->SetReadOnly(true);
    // A second container, because the first one still holds the controller built above.
    QObject other;
    controller = ObjectEditorClass().MakeObjectView(&TSheetObject::staticMetaObject, &other, readOnly);
    // Makes sure that the model was really filled from the class. With an empty model the loop
    // below would pass without checking anything.
    ASSERT_GT(controller->ViewModel()->Properties().Count(), 10);
    for (const TProperty *description : controller->ViewModel()->Properties()) {
        EXPECT_TRUE(description->ReadOnly()) << description->Name().toStdString();
    }
}

TEST_F(TObjectEditorCoreTest, EditObjectShowsAWindowNamedAfterTheClassAndFreesTheCopy)
{
    TSheetObject source;
    QPointer<QObject> copy;
    // Plays the user while EditObject is still running. The working copy lives only that long, so
    // a weak pointer carries it out for the check afterwards.
    Toolkit.User = [&copy](TObjectEditorHelper &AController) {
        copy = AController.Buffer();
        qobject_cast<TSheetObject *>(AController.Buffer())->SetName(QStringLiteral("confirmed"));
        return true;
    };
    EXPECT_TRUE(ObjectEditorClass().EditObject(&source));
    // The form is the first thing asked for, since the sheet is built inside it.
    EXPECT_EQ(Toolkit.Calls.first(), QStringLiteral("Form TSheetObject_Editor"));
    EXPECT_TRUE(Toolkit.Calls.contains(QStringLiteral("Show TSheetObject_Editor")));
    EXPECT_EQ(source.Name(), QStringLiteral("confirmed"));
    // By the time EditObject returns, the form and everything in it have been freed, the working
    // copy among them.
    EXPECT_TRUE(copy.isNull());

    // The same edit, answered with no: the working copy is dropped and the source keeps the name
    // from the first round.
    Toolkit.User = [](TObjectEditorHelper &AController) {
        qobject_cast<TSheetObject *>(AController.Buffer())->SetName(QStringLiteral("dropped"));
        return false;
    };
    EXPECT_FALSE(ObjectEditorClass().EditObject(&source));
    EXPECT_EQ(source.Name(), QStringLiteral("confirmed"));
}

// The copy never shares a sub-object with its source: freeing it leaves the
// source's own parts readable (the sanitizers watch this), and Apply and
// Cancel copy values into the parts each side owns.
TEST_F(TObjectEditorCoreTest, WorkingCopiesOwnTheirSubObjects)
{
    TSheetObject source;
    source.Item()->SetName(QStringLiteral("sub"));
    // The plain pointer is kept to compare addresses: a list item in a copy must be a different
    // object from this one.
    auto *listed = new TSheetItem;
    listed->SetSize(4);
    source.Items()->Add(listed);

    std::unique_ptr<TSheetObject> clone = CloneObject(&source);
    EXPECT_NE(clone->Item(), source.Item());
    EXPECT_NE(clone->Items()->Items(0), listed);
    // The clone is destroyed before the source is read again. Had the two shared a part, the next
    // two lines would read freed memory.
    clone.reset();
    EXPECT_EQ(source.Item()->Name(), QStringLiteral("sub"));
    EXPECT_EQ(listed->Size(), 4);

    auto *controller = BuildBuffered();
    controller->SetSource(&source);
    auto *copy = qobject_cast<TSheetObject *>(controller->Buffer());
    EXPECT_NE(copy->Item(), source.Item());
    // Being a child of the copy means that the sub-object is freed with the copy.
    EXPECT_EQ(copy->Item()->parent(), copy);
    EXPECT_NE(copy->Items()->Items(0), listed);
    copy->Item()->SetName(QStringLiteral("edited sub"));
    copy->Items()->Items(0)->SetSize(9);
    EXPECT_EQ(source.Item()->Name(), QStringLiteral("sub"));
    EXPECT_EQ(listed->Size(), 4);

    // Remembers the address, because equal values alone would not show whether Apply replaced the
    // source's sub-object or wrote into it.
    TSheetItem *sourceItem = source.Item();
    EXPECT_TRUE(controller->ApplyChanges());
    EXPECT_EQ(source.Item(), sourceItem) << "the source keeps its own sub-object";
    EXPECT_EQ(source.Item()->Name(), QStringLiteral("edited sub"));
    EXPECT_EQ(source.Items()->Items(0)->Size(), 9);
    // Apply has freed the earlier copy, so the old pointer may not be used from here on.
    auto *fresh = qobject_cast<TSheetObject *>(controller->Buffer());
    EXPECT_NE(fresh->Items()->Items(0), source.Items()->Items(0));

    // The size has gone from 4 to 9 by Apply. Setting it to 1 and cancelling must bring back 9,
    // the source's present value, and not the 4 from the start.
    fresh->Items()->Items(0)->SetSize(1);
    controller->Cancel(nullptr);
    EXPECT_NE(fresh->Items()->Items(0), source.Items()->Items(0));
    EXPECT_EQ(fresh->Items()->Items(0)->Size(), 9);

    // Freeing the sheet frees the copy; the source's parts stay whole.
    std::unique_ptr<QObject> doomed(controller);
    doomed.reset();
    EXPECT_EQ(source.Items()->Items(0)->Size(), 9);
    EXPECT_EQ(source.Item()->Name(), QStringLiteral("edited sub"));
}

TEST_F(TObjectEditorCoreTest, AnObjectOfAnotherClassIsAProgrammingError)
{
    auto *controller = BuildBuffered();
    TPlainObject plain;
    // The sheet was built for TSheetObject, and TPlainObject does not fit it. The controller
    // raises an assertion and does not edit the wrong class.
    EXPECT_THROW(controller->SetSource(&plain), EAssertionFailed);
    auto *row = controller->findChild<TRecordingRow *>();
    // Takes away the name that the property editor gave the row. The sheet object would be
    // acceptable otherwise, so the missing name alone causes the assertion.
    row->SetPropertyName(QString());
    TSheetObject sheet;
    EXPECT_THROW(row->SetSource(&sheet), EAssertionFailed) << "a row without a property name";
}

TEST(ObjectClassCheck, ObjectsFromOutsideAreMadeOnlyOfTheExpectedClass)
{
    // The JSON text carries its class by name, so the classes have to be known to the registry
    // before objects can be made from it.
    ClassRegistry::RegisterClass<TSheetItem>();
    ClassRegistry::RegisterClass<TSheetSpecialItem>();
    ClassRegistry::RegisterClass<TSheetStranger>();
    TSheetSpecialItem special;
    special.SetName(QStringLiteral("kept"));
    // The text names TSheetSpecialItem while TSheetItem is expected. The result must be of the
    // class named in the text, with its values read, and not a plain TSheetItem.
    std::unique_ptr<QObject> made =
        ObjectClassCheck::ObjectFromJSON(ObjectToJSONString(&special), &TSheetItem::staticMetaObject);
    ASSERT_NE(qobject_cast<TSheetSpecialItem *>(made.get()), nullptr) << "a descendant of the item class is welcome";
    EXPECT_EQ(qobject_cast<TSheetItem *>(made.get())->Name(), QStringLiteral("kept"));

    TSheetStranger stranger;
    // Written out as a try block because the message is checked too, which EXPECT_THROW alone does
    // not do. The stranger is registered, so it is refused for its class and not for being
    // unknown.
    try {
        ObjectClassCheck::ObjectFromJSON(ObjectToJSONString(&stranger), &TSheetItem::staticMetaObject);
        ADD_FAILURE() << "a foreign class was made";
    } catch (const EInvalidCast &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("An object of class TSheetStranger cannot be used where a TSheetItem is "
                                              "expected"));
    }
    // Text that breaks off in the middle is a parse error: there is no class name to check yet.
    EXPECT_THROW(ObjectClassCheck::ObjectFromJSON(QStringLiteral("{\"Type\":"), &TSheetItem::staticMetaObject),
                 EJSONParseError);
    // Well-formed text with an unregistered class name gives the same exception type as a foreign
    // class, so callers need only one handler for a wrong class.
    EXPECT_THROW(ObjectClassCheck::ObjectFromJSON(QStringLiteral("{\"Type\":\"TNoSuchClass\",\"Value\":{}}"),
                                                  &TSheetItem::staticMetaObject),
                 EInvalidCast);
    // The registry outlives this test, so the three classes are taken out again to leave later
    // tests without them.
    ClassRegistry::UnregisterClass(&TSheetStranger::staticMetaObject);
    ClassRegistry::UnregisterClass(&TSheetSpecialItem::staticMetaObject);
    ClassRegistry::UnregisterClass(&TSheetItem::staticMetaObject);
}

#include "Korrin.ObjectEditor.Base.test.moc"
