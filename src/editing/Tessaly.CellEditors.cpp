// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.CellEditors.h"

#include "editing/Tessaly.CalcView.h"
#include "editing/Tessaly.ImageView.h"
#include "editing/Tessaly.MemoView.h"

#include "system/Korrin.System.Exceptions.h"

namespace {

[[noreturn]] void NotAvailable(const char *AEditor)
{
    throw ECustomException(QStringLiteral("The %1 is not available.").arg(QString::fromLatin1(AEditor)));
}

class TCellEditorsService : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TCellEditors>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TCellEditors, ICellEditors>(QStringLiteral("TCellEditors"));
    }
};

} // namespace

bool TCellEditors::HasEditor(TEditorKind AKind)
{
    return AKind == TEditorKind::ekText || AKind == TEditorKind::ekNumber || AKind == TEditorKind::ekImage;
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

void TCellEditors::EditRecord(TDataSet *)
{
    NotAvailable("record editor");
}

bool TCellEditors::CanEditJson(TField *, int &)
{
    return false;
}

void TCellEditors::EditJson(TField *, int)
{
    NotAvailable("JSON editor");
}

void TCellEditors::Inspect(TField *, TDLSQLiteDatabase *)
{
    NotAvailable("value inspector");
}

void TCellEditors::EditImage(TField *AField)
{
    TfrmImageView::EditImage(AField);
}

void TCellEditors::EditBlob(TField *)
{
    NotAvailable("hex editor");
}

namespace CellEditors {

void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TCellEditorsService>());
}

} // namespace CellEditors
