// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/Tessaly.ViewModels.h"

#include "ui/binding/Reflection.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the sheets that DesignViewModels registers for the object editor. The registry and the
// constraint name switch are global, so SetUp and TearDown bring both to a known state around each
// test.
class TDesignViewModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first leaves just what RegisterViewModels adds, whatever was registered before.
        ObjectViewModels::ClearObjectViewModels();
        DesignViewModels::RegisterViewModels();
    }
    void TearDown() override
    {
        ObjectViewModels::ClearObjectViewModels();
        // The sheet test ends with the names switched off. Switching them on again keeps that from
        // reaching later tests in the same process.
        DesignViewModels::SetShowConstraintNames(true);
    }

    // The view model the object editor would take for the class.
    static std::unique_ptr<TObjectViewModel> Make(const QMetaObject *AEditedClass)
    {
        // The registry hands back a class, not an object. A null result, when nothing is
        // registered for the edited class, is passed on for the caller to assert.
        const QMetaObject *found = ObjectViewModels::FindObjectViewModelClass(AEditedClass);
        if (!found) {
            return nullptr;
        }
        // Qt's newInstance without arguments needs a constructor marked Q_INVOKABLE that can be
        // called with none; without one it returns null, and so does Make. The caller owns the
        // model.
        return std::unique_ptr<TObjectViewModel>(qobject_cast<TObjectViewModel *>(found->newInstance()));
    }
    // Row names in the order the sheet holds them, so a moved row fails the comparison just as a
    // missing one does.
    static QStringList Names(const TObjectViewModel &AModel)
    {
        QStringList names;
        for (const TProperty *row : AModel.Properties()) {
            names << row->Name();
        }
        return names;
    }
    static QStringList Items(const TObjectViewModel &AModel, const char *AName)
    {
        auto *pick = qobject_cast<TPickListProperty *>(AModel.GetPropertyByName(QString::fromLatin1(AName)));
        // The marker keeps a missing row, or a row that is no pick list, apart from a pick list
        // without items. A failed comparison then shows which of the two it was.
        return pick ? pick->Items() : QStringList{QStringLiteral("<no pick list>")};
    }
};

// What one edited class expects of its sheet. Title is plain Latin-1 text, converted when
// compared.
struct TSheetCase {
    const QMetaObject *EditedClass;
    const char *Title;
    // In the table below, the sheets of tables, views and virtual tables have Apply and no OK, and
    // the sheets of their parts have OK and no Apply. ShowList is set for index columns, primary
    // key columns, foreign keys, unique constraints and check constraints.
    bool ShowOk, ShowApply, ShowList;
    // The rows with the constraint names on, and the ones that go with them off.
    QStringList Rows;
    // A subset of Rows, spelled the same, since the names are removed by exact match. It stays
    // empty for a class whose sheet does not change with the switch.
    QStringList Named;
};

TEST_F(TDesignViewModelsTest, EveryEditedClassHasItsSheetWithTheNamedRowsOnlyWhenAsked)
{
    // Shared by two sheets: index columns use it as it is, and primary key columns add
    // Autoincrement at the end.
    const QStringList indexColumn = {"RecNo", "FieldName", "Expression", "Collate", "SortOrder"};
    const TSheetCase cases[] = {
        {&TSQLiteTableInfo::staticMetaObject,
         "Table Editor",
         false,
         true,
         false,
         {"TableName", "IsTemporary", "Strict", "WithoutRowID", "Fields", "PrimaryKeyConstraintName",
          "PrimaryKeyConflictClause", "PrimaryKeyColumns", "Indexes", "Triggers", "ForeignKeys", "UniqueConstraints",
          "CheckConstraints", "ChangeScript", "LastChangeScript"},
         {"PrimaryKeyConstraintName"}},
        {&TSQLiteViewInfo::staticMetaObject,
         "View Editor",
         false,
         true,
         false,
         {"ViewName", "IsTemporary", "Columns", "AsClause", "Triggers", "ChangeScript", "LastChangeScript"},
         {}},
        {&TSQLiteVirtualTableInfo::staticMetaObject,
         "Virtual Table Editor",
         false,
         true,
         false,
         {"TableName", "ModuleName", "ModuleArguments", "ChangeScript", "LastChangeScript"},
         {}},
        {&TSQLiteFieldInfo::staticMetaObject,
         "Column Editor",
         true,
         false,
         false,
         {"RecNo",
          "FieldName",
          "PKDisplay",
          "FKDisplay",
          "SQLType",
          "Size",
          "Scale",
          "DefaultConstraintName",
          "DefaultValue",
          "NotNullConstraintName",
          "NotNull",
          "NotNullConflictClause",
          "UniqueConstraintName",
          "Unique",
          "UniqueConflictClause",
          "CollateConstraintName",
          "CollateValue",
          "GeneratedConstraintName",
          "GeneratedExpr",
          "GeneratedStorage",
          "CheckConstraints"},
         {"DefaultConstraintName", "NotNullConstraintName", "UniqueConstraintName", "CollateConstraintName",
          "GeneratedConstraintName"}},
        {&TSQLiteIndexFieldInfo::staticMetaObject, "Index Column Editor", true, false, true, indexColumn, {}},
        {&TSQLitePrimaryKeyFieldInfo::staticMetaObject,
         "Primary Key Column Editor",
         true,
         false,
         true,
         indexColumn + QStringList{"Autoincrement"},
         {}},
        {&TSQLiteIndexInfo::staticMetaObject,
         "Index Editor",
         true,
         false,
         false,
         {"RecNo", "IndexName", "IndexFieldsDisplay", "Unique", "Where", "IndexFields"},
         {}},
        {&TSQLiteTriggerInfo::staticMetaObject,
         "Trigger Editor",
         true,
         false,
         false,
         {"RecNo", "TriggerName", "IsTemporary", "WhenClause", "DatabaseEvent", "Columns", "ColumnsDisplay",
          "TriggerAction", "WhenExpression", "TriggerBody"},
         {}},
        {&TSQLiteForeignKeyInfo::staticMetaObject,
         "Foreign Key Editor",
         true,
         false,
         true,
         {"RecNo", "ConstraintName", "ChildKey", "ChildKeyDisplay", "ParentTableName", "ParentKey", "ParentKeyDisplay",
          "OnDeleteAction", "OnUpdateAction", "MatchIdentifier", "Deferrable", "Initially"},
         {"ConstraintName"}},
        {&TSQLiteUniqueConstraintInfo::staticMetaObject,
         "Unique Constraint Editor",
         true,
         false,
         true,
         {"RecNo", "ConstraintName", "Fields", "FieldsDisplay", "ConflictClause"},
         {"ConstraintName"}},
        {&TSQLiteCheckConstraintInfo::staticMetaObject,
         "Check Constraint Editor",
         true,
         false,
         true,
         {"RecNo", "ConstraintName", "Expression"},
         {"ConstraintName"}},
    };
    for (const bool named : {true, false}) {
        // Set before the models are made, so each sheet is both built and read under the setting
        // being checked.
        DesignViewModels::SetShowConstraintNames(named);
        for (const TSheetCase &item : cases) {
            SCOPED_TRACE(std::string(item.EditedClass->className()) + (named ? " named" : " unnamed"));
            const std::unique_ptr<TObjectViewModel> model = Make(item.EditedClass);
            // Stops the test here, because the checks below dereference the model.
            ASSERT_TRUE(model);
            // Checks the link in the other direction: the model found for a class must name that
            // same class as its source.
            EXPECT_EQ(model->SourceClassType(), item.EditedClass);
            EXPECT_EQ(model->Title(), QString::fromLatin1(item.Title));
            EXPECT_EQ(model->ShowOkButton(), item.ShowOk);
            EXPECT_EQ(model->ShowApplyButton(), item.ShowApply);
            EXPECT_EQ(model->ShowList(), item.ShowList);
            // A copy, because the same case is used again in the other pass.
            QStringList rows = item.Rows;
            if (!named) {
                for (const QString &name : item.Named) {
                    // For check constraints, RecNo, ConstraintName, Expression becomes RecNo,
                    // Expression. The column sheet goes from 21 rows to 16.
                    rows.removeAll(name);
                }
            }
            EXPECT_EQ(Names(*model), rows);
            // A row names a published property of the class (the row number is the list's own).
            for (const QString &name : Names(*model)) {
                if (name != QLatin1String("RecNo")) {
                    // Rows are tied to properties by name alone, so renaming a property without
                    // its row still compiles. This lookup is what catches it.
                    EXPECT_TRUE(Reflection::FindProperty(item.EditedClass, name).isValid()) << name.toStdString();
                }
            }
        }
    }
}

TEST_F(TDesignViewModelsTest, PickListsAndSettingsAreTheOnesTheSheetsNeed)
{
    const auto trigger = Make(&TSQLiteTriggerInfo::staticMetaObject);
    // The order of the items is checked too, and UPDATE OF is an item separate from UPDATE. The
    // parentheses around the list are needed because the macro would otherwise split its arguments
    // at the commas inside the braces.
    EXPECT_EQ(Items(*trigger, "DatabaseEvent"), (QStringList{"DELETE", "INSERT", "UPDATE", "UPDATE OF"}));
    EXPECT_EQ(Items(*trigger, "WhenClause"), (QStringList{"", "BEFORE", "AFTER", "INSTEAD OF"}));
    const auto column = Make(&TSQLiteFieldInfo::staticMetaObject);
    // ROLLBACK, ABORT, FAIL, IGNORE and REPLACE are the conflict resolutions SQLite accepts after
    // ON CONFLICT.
    EXPECT_EQ(Items(*column, "NotNullConflictClause"),
              (QStringList{"", "ROLLBACK", "ABORT", "FAIL", "IGNORE", "REPLACE"}));
    // STORED and VIRTUAL are the two kinds of generated column in SQLite.
    EXPECT_EQ(Items(*column, "GeneratedStorage"), (QStringList{"", "STORED", "VIRTUAL"}));
    const auto virtualTable = Make(&TSQLiteVirtualTableInfo::staticMetaObject);
    EXPECT_EQ(Items(*virtualTable, "ModuleName"), (QStringList{"", "FTS3", "FTS4", "FTS5", "RTREE"}));

    // One setting of one row per entry, a sample and not the full set. Values are compared as
    // text, booleans included, so they are spelled "True" and "False".
    const struct {
        const QMetaObject *Class;
        const char *Row;
        const char *Setting;
        const char *Value;
    } settings[] = {
        {&TSQLiteFieldInfo::staticMetaObject, "SQLType", "ColumnTitle", "SQL Type"},
        {&TSQLiteFieldInfo::staticMetaObject, "PKDisplay", "ShowInEditor", "False"},
        {&TSQLiteFieldInfo::staticMetaObject, "CheckConstraints", "Page", "Check Constraints"},
        {&TSQLiteTableInfo::staticMetaObject, "ChangeScript", "ReadOnly", "True"},
        {&TSQLiteTableInfo::staticMetaObject, "LastChangeScript", "Syntax", "SQL"},
        {&TSQLiteTableInfo::staticMetaObject, "PrimaryKeyColumns", "Group", "Primary Key Columns"},
        {&TSQLiteTableInfo::staticMetaObject, "WithoutRowID", "Hint",
         "Stored as an index on the primary key. One is required."},
        {&TSQLiteIndexInfo::staticMetaObject, "IndexFieldsDisplay", "Label", ""},
        {&TSQLiteIndexInfo::staticMetaObject, "IndexFieldsDisplay", "ColumnTitle", "Columns"},
        {&TSQLiteTriggerInfo::staticMetaObject, "TriggerBody", "Page", "Trigger Body"},
        {&TSQLiteTriggerInfo::staticMetaObject, "TriggerBody", "Label", ""},
        {&TSQLiteForeignKeyInfo::staticMetaObject, "ChildKey", "ColumnVisible", "False"},
    };
    for (const auto &item : settings) {
        // Names the failing entry by class, row and setting, for example
        // TSQLiteFieldInfo.SQLType.ColumnTitle.
        SCOPED_TRACE(std::string(item.Class->className()) + "." + item.Row + "." + item.Setting);
        // A new model for each entry, kept in a local so that it outlives the use of the row taken
        // from it.
        const auto model = Make(item.Class);
        const TProperty *row = model->GetPropertyByName(QString::fromLatin1(item.Row));
        // A misspelled or removed row ends the test here instead of dereferencing null on the next
        // line.
        ASSERT_TRUE(row);
        EXPECT_EQ(row->GetValue(QString::fromLatin1(item.Setting)), QString::fromLatin1(item.Value));
    }
}

} // namespace
