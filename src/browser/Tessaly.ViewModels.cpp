// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.ViewModels.h"

#include "ui/Korrin.Localization.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FieldListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"

namespace {

// Lays out the property sheets for tables, views, virtual tables and the items listed inside them.
// A constructor sets the title and buttons, then adds rows through TRow, whose chained calls write
// page, label and other settings as text into the model's properties. Rows for constraint names
// depend on this shared flag, read while a constructor runs, so a change reaches only the models
// made after it. RegisterViewModels announces the classes and sets the flag back to true, so a
// choice of false has to be made after that call.
bool GShowConstraintNames = true;

// Settings travel as text, so a switch is written as one of these two words.
const QString True = QStringLiteral("True");
const QString False = QStringLiteral("False");

// One row of a sheet, its settings written one by one (a translated text may
// hold a comma, which a settings text would split).
class TRow {
public:
    // The property joins the model here, before any setting is written. TRow keeps just a pointer
    // to it, so a temporary TRow can end with its statement. The name is plain text that the
    // compiler can't check against the object's properties.
    TRow(TObjectViewModel &AModel, const QMetaObject *AClass, const char *AName)
        : FProperty(AModel.Add(AClass, QString::fromLatin1(AName)))
    {
    }
    // Returns the row itself, so calls chain and run left to right on one property.
    TRow &Set(const char *ASetting, const QString &AValue)
    {
        FProperty->SetValue(QString::fromLatin1(ASetting), AValue);
        return *this;
    }
    TRow &Page(const char *AText) { return Set("Page", Localize(QString::fromUtf8(AText))); }
    TRow &Group(const char *AText) { return Set("Group", Localize(QString::fromUtf8(AText))); }
    TRow &Label(const char *AText) { return Set("Label", Localize(QString::fromUtf8(AText))); }
    TRow &Hint(const char *AText) { return Set("Hint", Localize(QString::fromUtf8(AText))); }
    TRow &ColumnTitle(const char *AText) { return Set("ColumnTitle", Localize(QString::fromUtf8(AText))); }
    // The column header reads as the label.
    TRow &Titled() { return Set("ColumnTitle", FProperty->Label()); }
    TRow &ReadOnly() { return Set("ReadOnly", True); }
    // Drops the column but leaves the row in the editor; ListOnly does the reverse. Paired rows
    // such as ChildKey and ChildKeyDisplay use one each, so the list shows the display form and
    // the editor the editable one.
    TRow &HiddenColumn() { return Set("ColumnVisible", False); }
    TRow &ListOnly() { return Set("ShowInEditor", False); }
    // Includes Fill, so a caller adds no Fill of its own.
    TRow &SQLText() { return Set("MultiLine", True).Set("Syntax", QStringLiteral("SQL")).Fill(); }
    TRow &Copy() { return Set("AllowCopyPaste", True); }
    TRow &Sortable() { return Set("Sortable", True); }
    TRow &Fill() { return Set("AlignToClient", True); }
    // The row must have been made with the Pick class, since the cast gives null for any other.
    // The items serve as both stored values and shown texts, so SQL keywords stay untranslated.
    TRow &Items(const QStringList &AItems, TPickListProperty::TPickListEditorType AType)
    {
        auto *pick = qobject_cast<TPickListProperty *>(FProperty);
        Q_ASSERT_X(pick, "TRow::Items", "items on a row that is no pick list");
        pick->SetItems(AItems);
        pick->SetDisplayValues(AItems);
        pick->SetEditorType(AType);
        return *this;
    }

private:
    TProperty *FProperty;
};

// The class handed to a row decides which kind of property it becomes; Items works only on Pick
// rows.
const QMetaObject *const Plain = &TProperty::staticMetaObject;
const QMetaObject *const String = &TStringProperty::staticMetaObject;
const QMetaObject *const Pick = &TPickListProperty::staticMetaObject;
const QMetaObject *const FieldList = &TFieldListProperty::staticMetaObject;

// DropDown serves the module name, the SQL type and the foreign key's match name; the other pick
// lists here use DropDownList.
constexpr auto DropDown = TPickListProperty::plDropDown;
constexpr auto DropDownList = TPickListProperty::plDropDownList;

// Offers SQLite's five conflict algorithms after an empty item for no choice. Page and label are
// left to the caller, because the row appears on different pages. The returned copy points at the
// same property, so chaining on it still changes the row in the model.
TRow ConflictRow(TObjectViewModel &AModel, const char *AName)
{
    TRow row(AModel, Pick, AName);
    row.Items({QString(), QStringLiteral("ROLLBACK"), QStringLiteral("ABORT"), QStringLiteral("FAIL"),
               QStringLiteral("IGNORE"), QStringLiteral("REPLACE")},
              DropDownList);
    return row;
}

// A row of a list item: page General, the column header as the label.
TRow ItemRow(TObjectViewModel &AModel, const QMetaObject *AClass, const char *AName, const char *ALabel)
{
    TRow row(AModel, AClass, AName);
    // Titled reads the label back from the property, so it has to come after Label.
    row.Page("General").Label(ALabel).Titled();
    return row;
}

// Item sheets call this before adding their other rows, which makes the number their first row.
void AddRecNo(TObjectViewModel &AModel)
{
    ItemRow(AModel, Plain, "RecNo", "RecNo").ReadOnly();
}

// The change script pages every designed object ends with.
void AddScriptPages(TObjectViewModel &AModel)
{
    // Both scripts are shown but not edited, and long SQL gets no column in a list.
    TRow(AModel, String, "ChangeScript").Page("Change Script").HiddenColumn().SQLText().ReadOnly();
    TRow(AModel, String, "LastChangeScript").Page("Last Change Script").HiddenColumn().SQLText().ReadOnly();
}

// A designed object's sheet: no OK, no page list.
void InitObjectSheet(TObjectViewModel &AModel, const char *ATitle)
{
    AModel.SetTitle(Localize(QString::fromUtf8(ATitle)));
    AModel.SetShowOkButton(false);
    AModel.SetShowList(false);
}

// A list item's sheet: no Apply; a page list only where asked.
void InitItemSheet(TObjectViewModel &AModel, const char *ATitle, bool AShowList)
{
    AModel.SetTitle(Localize(QString::fromUtf8(ATitle)));
    AModel.SetShowApplyButton(false);
    // Passing true doesn't switch the page list on; it leaves the model's own setting as it was.
    // Passing false turns it off.
    if (!AShowList) {
        AModel.SetShowList(false);
    }
}

} // namespace

TSQLiteTableInfoViewModel::TSQLiteTableInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitObjectSheet(*this, "Table Editor");
    TRow(*this, String, "TableName").Page("General").Label("Table Name");
    TRow(*this, Plain, "IsTemporary")
        .Page("General")
        .Label("Temporary")
        .Hint("A table that is gone when the connection closes.");
    TRow(*this, Plain, "Strict")
        .Page("General")
        .Label("Strict")
        .Hint("Values must match the types the columns declare.");
    // SQLite refuses a WITHOUT ROWID table that has no primary key, hence the hint.
    TRow(*this, Plain, "WithoutRowID")
        .Page("General")
        .Label("Without RowID")
        .Hint("Stored as an index on the primary key. One is required.");
    TRow(*this, Plain, "Fields").Page("Columns").Sortable().Fill().Copy();
    // Without the flag the row is never added, rather than hidden, while the conflict row below
    // stays on the page either way.
    if (GShowConstraintNames) {
        TRow(*this, String, "PrimaryKeyConstraintName")
            .Page("Primary Key")
            .Group("Primary Key")
            .Label("Constraint Name");
    }
    // ConflictRow sets no page, so it is placed here, in the same group as the constraint name.
    ConflictRow(*this, "PrimaryKeyConflictClause").Page("Primary Key").Group("Primary Key").Label("On Conflict");
    // Shares the Primary Key page with the rows above but has its own group, and fills the space
    // they leave.
    TRow(*this, Plain, "PrimaryKeyColumns")
        .Page("Primary Key")
        .Group("Primary Key Columns")
        .HiddenColumn()
        .Sortable()
        .Fill()
        .Copy();
    // This list and the four after it each get a page of their own, which they can fill.
    TRow(*this, Plain, "Indexes").Page("Indexes").HiddenColumn().Fill().Copy();
    TRow(*this, Plain, "Triggers").Page("Triggers").HiddenColumn().Fill().Copy();
    TRow(*this, Plain, "ForeignKeys").Page("Foreign Keys").HiddenColumn().Fill().Copy();
    TRow(*this, Plain, "UniqueConstraints").Page("Unique Constraints").HiddenColumn().Fill().Copy();
    TRow(*this, Plain, "CheckConstraints").Page("Check Constraints").HiddenColumn().Fill().Copy();
    AddScriptPages(*this);
}

TSQLiteViewInfoViewModel::TSQLiteViewInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitObjectSheet(*this, "View Editor");
    TRow(*this, String, "ViewName").Page("General").Label("View Name");
    TRow(*this, Plain, "IsTemporary").Page("General").Label("Temporary");
    // The label must be set before Titled copies it into the column title.
    TRow(*this, FieldList, "Columns").Page("General").Label("Columns").Titled().HiddenColumn();
    // SQLText makes the body fill the General page below the short rows.
    TRow(*this, String, "AsClause").Page("General").Label("View Body").HiddenColumn().SQLText();
    TRow(*this, Plain, "Triggers").Page("Triggers").HiddenColumn().Fill().Copy();
    AddScriptPages(*this);
}

TSQLiteVirtualTableInfoViewModel::TSQLiteVirtualTableInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitObjectSheet(*this, "Virtual Table Editor");
    TRow(*this, String, "TableName").Page("General").Label("Virtual Table Name");
    // Items can come first in the chain because it touches only the pick list, not the page or
    // label.
    TRow(*this, Pick, "ModuleName")
        .Items({QString(), QStringLiteral("FTS3"), QStringLiteral("FTS4"), QStringLiteral("FTS5"),
                QStringLiteral("RTREE")},
               DropDown)
        .Page("General")
        .Label("Module Name")
        .Titled();
    TRow(*this, String, "ModuleArguments").Page("General").Label("Module Arguments").HiddenColumn().SQLText().Copy();
    AddScriptPages(*this);
}

TSQLiteFieldInfoViewModel::TSQLiteFieldInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitItemSheet(*this, "Column Editor", false);
    // Read once, so the five constraint name rows below appear or vanish together. Each stands
    // just before the value it names, as DefaultConstraintName does before DefaultValue.
    const bool named = GShowConstraintNames;
    AddRecNo(*this);
    ItemRow(*this, String, "FieldName", "Column Name");
    // PK and FK are markers for the column list; they can't be edited and don't show in the
    // editor.
    ItemRow(*this, Plain, "PKDisplay", "PK").ListOnly().ReadOnly();
    ItemRow(*this, Plain, "FKDisplay", "FK").ListOnly().ReadOnly();
    // The constructor has no database at hand, so the list holds only the empty item at this
    // point.
    ItemRow(*this, Pick, "SQLType", "SQL Type").Items({QString()}, DropDown);
    ItemRow(*this, Plain, "Size", "Size");
    ItemRow(*this, Plain, "Scale", "Scale");
    if (named) {
        ItemRow(*this, Plain, "DefaultConstraintName", "Default Constraint Name");
    }
    ItemRow(*this, Plain, "DefaultValue", "Default Value");
    if (named) {
        ItemRow(*this, Plain, "NotNullConstraintName", "Not Null Constraint Name");
    }
    ItemRow(*this, Plain, "NotNull", "Not Null");
    ConflictRow(*this, "NotNullConflictClause").Page("General").Label("Not Null Conflict Clause").Titled();
    if (named) {
        ItemRow(*this, Plain, "UniqueConstraintName", "Unique Constraint Name");
    }
    ItemRow(*this, Plain, "Unique", "Unique");
    ConflictRow(*this, "UniqueConflictClause").Page("General").Label("Unique Conflict Clause").Titled();
    if (named) {
        ItemRow(*this, Plain, "CollateConstraintName", "Collate Constraint Name");
    }
    ItemRow(*this, Pick, "CollateValue", "Collate").Items({QString()}, DropDownList);
    if (named) {
        ItemRow(*this, Plain, "GeneratedConstraintName", "Generated Constraint Name");
    }
    ItemRow(*this, Plain, "GeneratedExpr", "Generated Always As");
    // SQLite treats a generated column with no storage keyword as VIRTUAL.
    ItemRow(*this, Pick, "GeneratedStorage", "Storage")
        .Items({QString(), QStringLiteral("STORED"), QStringLiteral("VIRTUAL")}, DropDownList);
    TRow(*this, Plain, "CheckConstraints").Page("Check Constraints").HiddenColumn().Fill().Copy();
}

// Also the base of the primary key column's sheet, so a row added here shows up there too.
TSQLiteIndexFieldInfoViewModel::TSQLiteIndexFieldInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitItemSheet(*this, "Index Column Editor", true);
    AddRecNo(*this);
    // An indexed term in SQLite is either a column name or an expression, which is why both rows
    // exist.
    ItemRow(*this, Pick, "FieldName", "Column Name").Items({QString()}, DropDownList);
    ItemRow(*this, Plain, "Expression", "Expression");
    ItemRow(*this, Pick, "Collate", "Collate").Items({QString()}, DropDownList);
    // With neither keyword, SQLite sorts ascending.
    ItemRow(*this, Pick, "SortOrder", "Sort Order")
        .Items({QString(), QStringLiteral("ASC"), QStringLiteral("DESC")}, DropDownList);
}

// The base constructor has already added its rows and buttons, so this one only replaces the title
// and appends a row. SQLite accepts AUTOINCREMENT only on an INTEGER PRIMARY KEY.
TSQLitePrimaryKeyFieldInfoViewModel::TSQLitePrimaryKeyFieldInfoViewModel(QObject *AParent)
    : TSQLiteIndexFieldInfoViewModel(AParent)
{
    SetTitle(Localize(QStringLiteral("Primary Key Column Editor")));
    ItemRow(*this, Plain, "Autoincrement", "Autoincrement");
}

TSQLiteIndexInfoViewModel::TSQLiteIndexInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitItemSheet(*this, "Index Editor", false);
    AddRecNo(*this);
    ItemRow(*this, String, "IndexName", "Index Name");
    // A read-only summary for the index list; the editable IndexFields row below has no column, so
    // "Columns" heads the list once.
    TRow(*this, Plain, "IndexFieldsDisplay").Page("General").ColumnTitle("Columns").Sortable().ReadOnly().ListOnly();
    ItemRow(*this, Plain, "Unique", "Unique");
    // A WHERE clause makes the index partial: only rows that satisfy it are indexed.
    ItemRow(*this, String, "Where", "WHERE Clause");
    TRow(*this, Plain, "IndexFields").Page("General").Label("Columns").HiddenColumn().Sortable().Fill().Copy();
}

TSQLiteTriggerInfoViewModel::TSQLiteTriggerInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitItemSheet(*this, "Trigger Editor", false);
    AddRecNo(*this);
    ItemRow(*this, String, "TriggerName", "Trigger Name");
    ItemRow(*this, Plain, "IsTemporary", "Temporary");
    // SQLite allows INSTEAD OF only on views, and takes BEFORE when no time is given.
    ItemRow(*this, Pick, "WhenClause", "When")
        .Items({QString(), QStringLiteral("BEFORE"), QStringLiteral("AFTER"), QStringLiteral("INSTEAD OF")},
               DropDownList);
    // No empty item here, since a trigger can't be created without an event.
    ItemRow(*this, Pick, "DatabaseEvent", "Database Event")
        .Items(
            {QStringLiteral("DELETE"), QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("UPDATE OF")},
            DropDownList);
    // The column list matters to UPDATE OF, the one event that names columns.
    ItemRow(*this, FieldList, "Columns", "Columns").HiddenColumn();
    ItemRow(*this, FieldList, "ColumnsDisplay", "Columns").ListOnly().ReadOnly();
    // SQLite has row triggers only, so leaving this empty means the same as FOR EACH ROW.
    ItemRow(*this, Pick, "TriggerAction", "Trigger Action")
        .Items({QString(), QStringLiteral("FOR EACH ROW")}, DropDownList);
    ItemRow(*this, String, "WhenExpression", "WHEN Expression").SQLText();
    // On a page of its own, and with a column title but no label.
    TRow(*this, String, "TriggerBody").Page("Trigger Body").ColumnTitle("Trigger Body").SQLText();
}

TSQLiteForeignKeyInfoViewModel::TSQLiteForeignKeyInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitItemSheet(*this, "Foreign Key Editor", true);
    AddRecNo(*this);
    if (GShowConstraintNames) {
        ItemRow(*this, String, "ConstraintName", "Constraint Name");
    }
    ItemRow(*this, FieldList, "ChildKey", "Child Key").HiddenColumn().Sortable().Copy();
    ItemRow(*this, FieldList, "ChildKeyDisplay", "Child Key").ListOnly().ReadOnly();
    ItemRow(*this, Pick, "ParentTableName", "Parent Table").Items({QString()}, DropDownList);
    ItemRow(*this, FieldList, "ParentKey", "Parent Key").HiddenColumn().Sortable().Copy();
    ItemRow(*this, FieldList, "ParentKeyDisplay", "Parent Key").ListOnly().ReadOnly();
    // Shared by the delete and update rows so both offer the same choices. With the item left
    // empty, SQLite applies NO ACTION.
    const QStringList actions = {QString(),
                                 QStringLiteral("SET NULL"),
                                 QStringLiteral("SET DEFAULT"),
                                 QStringLiteral("CASCADE"),
                                 QStringLiteral("RESTRICT"),
                                 QStringLiteral("NO ACTION")};
    ItemRow(*this, Pick, "OnDeleteAction", "On Delete").Items(actions, DropDownList);
    ItemRow(*this, Pick, "OnUpdateAction", "On Update").Items(actions, DropDownList);
    // SQLite parses MATCH clauses but handles every foreign key as SIMPLE.
    ItemRow(*this, Pick, "MatchIdentifier", "Match")
        .Items({QString(), QStringLiteral("SIMPLE"), QStringLiteral("PARTIAL"), QStringLiteral("FULL")}, DropDown);
    // This row and Initially work together: in SQLite only DEFERRABLE with DEFERRED delays the
    // check until commit. DEFERRABLE with IMMEDIATE, or with nothing, still checks at the end of
    // each statement.
    ItemRow(*this, Pick, "Deferrable", "Deferrable")
        .Items({QString(), QStringLiteral("DEFERRABLE"), QStringLiteral("NOT DEFERRABLE")}, DropDownList);
    ItemRow(*this, Pick, "Initially", "Initially")
        .Items({QString(), QStringLiteral("DEFERRED"), QStringLiteral("IMMEDIATE")}, DropDownList);
}

TSQLiteUniqueConstraintInfoViewModel::TSQLiteUniqueConstraintInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitItemSheet(*this, "Unique Constraint Editor", true);
    AddRecNo(*this);
    if (GShowConstraintNames) {
        ItemRow(*this, String, "ConstraintName", "Constraint Name");
    }
    // The editable columns and their display form carry the same label; one shows in the editor,
    // the other in the list.
    ItemRow(*this, Plain, "Fields", "Columns").HiddenColumn().Sortable().Copy();
    ItemRow(*this, Plain, "FieldsDisplay", "Columns").ListOnly().ReadOnly();
    ConflictRow(*this, "ConflictClause").Page("General").Label("On Conflict").Titled();
}

TSQLiteCheckConstraintInfoViewModel::TSQLiteCheckConstraintInfoViewModel(QObject *AParent) : TSQLiteViewModel(AParent)
{
    InitItemSheet(*this, "Check Constraint Editor", true);
    AddRecNo(*this);
    if (GShowConstraintNames) {
        ItemRow(*this, String, "ConstraintName", "Constraint Name");
    }
    // SQLText fills the page, so the expression gets the room left by the rows above.
    ItemRow(*this, String, "Expression", "Expression").SQLText();
}

bool DesignViewModels::ShowConstraintNames()
{
    return GShowConstraintNames;
}

// Models already built keep the rows they have; create them again to see the change.
void DesignViewModels::SetShowConstraintNames(bool AValue)
{
    GShowConstraintNames = AValue;
}

void DesignViewModels::RegisterViewModels()
{
    using ObjectViewModels::RegisterObjectViewModel;
    RegisterObjectViewModel<TSQLiteTableInfoViewModel>();
    RegisterObjectViewModel<TSQLiteFieldInfoViewModel>();
    RegisterObjectViewModel<TSQLiteCheckConstraintInfoViewModel>();
    RegisterObjectViewModel<TSQLiteIndexFieldInfoViewModel>();
    // Registered separately although it derives from the index column's view model, as it has its
    // own title and extra row.
    RegisterObjectViewModel<TSQLitePrimaryKeyFieldInfoViewModel>();
    RegisterObjectViewModel<TSQLiteIndexInfoViewModel>();
    RegisterObjectViewModel<TSQLiteTriggerInfoViewModel>();
    RegisterObjectViewModel<TSQLiteForeignKeyInfoViewModel>();
    RegisterObjectViewModel<TSQLiteUniqueConstraintInfoViewModel>();
    RegisterObjectViewModel<TSQLiteViewInfoViewModel>();
    RegisterObjectViewModel<TSQLiteVirtualTableInfoViewModel>();
    // A value set before registration is lost here: after SetShowConstraintNames(false) and then
    // this call, the flag is true again.
    GShowConstraintNames = true;
}
