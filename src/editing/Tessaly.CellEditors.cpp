// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.CellEditors.h"

#include "editing/Tessaly.BlobView.h"
#include "editing/Tessaly.CalcView.h"
#include "editing/Tessaly.ImageView.h"
#include "editing/Tessaly.JsonView.h"
#include "editing/Tessaly.MemoView.h"
#include "editing/Tessaly.RecordEditor.h"
#include "editing/Tessaly.ValueInspector.h"

#include "sqlite/Korrin.SQLite3.Json.h"

#include "system/Korrin.System.Exceptions.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"

namespace {

// Adapts the shell's cell editor interface to the separate editor forms and registers a factory
// for it. Calls pass straight to a form's static entry point, so which values can be edited is
// decided there. Two of them do more: JSON calls look up the field's own connection, and record
// editing builds its form here. TCellEditors keeps no state between calls.
class TCellEditorsService : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TCellEditors>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TCellEditors, ICellEditors>(QStringLiteral("TCellEditors"));
    }
};

} // namespace

// Names the editor kinds this class serves. A kind missing from the list reports no editor, even
// if a method here could open one.
bool TCellEditors::HasEditor(TEditorKind AKind)
{
    return AKind == TEditorKind::ekText || AKind == TEditorKind::ekNumber || AKind == TEditorKind::ekJson ||
           AKind == TEditorKind::ekHex || AKind == TEditorKind::ekImage || AKind == TEditorKind::ekInspector ||
           AKind == TEditorKind::ekRecord;
}

void TCellEditors::EditText(TField *AField)
{
    TfrmMemoView::EditText(AField);
}

bool TCellEditors::IsNumericField(TField *AField)
{
    return TfrmCalcView::IsNumericField(AField);
}

void TCellEditors::EditNumber(TField *AField)
{
    TfrmCalcView::EditNumber(AField);
}

void TCellEditors::EditRecord(TDataSet *ADataSet)
{
    // No dataset, or a closed one, opens nothing and raises nothing.
    if (ADataSet && ADataSet->Active()) {
        TfrmRecordEditor form(Dialogs::DialogOwner());
        form.SetDataSet(ADataSet);
        form.Execute();
    }
}

bool TCellEditors::CanEditJson(TField *AField, int &AStorage)
{
    // The storage starts as text and goes back through AStorage even when the answer is false, so
    // AStorage means something just on true.
    TJsonFieldStorage storage = TJsonFieldStorage::jfText;
    const bool result = TfrmJsonView::CanEdit(AField, SQLiteJson::FieldConnection(AField), storage);
    AStorage = static_cast<int>(storage);
    return result;
}

void TCellEditors::EditJson(TField *AField, int AStorage)
{
    // AStorage must be the number CanEditJson gave for this field, because the cast back is
    // unchecked.
    TfrmJsonView::EditJson(AField, SQLiteJson::FieldConnection(AField), static_cast<TJsonFieldStorage>(AStorage));
}

void TCellEditors::Inspect(TField *AField, TDLSQLiteDatabase *ADatabase)
{
    TfrmValueInspector::Inspect(AField, ADatabase);
}

void TCellEditors::EditImage(TField *AField)
{
    TfrmImageView::EditImage(AField);
}

void TCellEditors::EditBlob(TField *AField)
{
    TfrmBlobView::EditBlob(AField);
}

namespace CellEditors {

void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TCellEditorsService>());
}

} // namespace CellEditors
