// SPDX-License-Identifier: GPL-3.0-or-later
// The cell editors the main window's commands open on the current field or
// dataset: the text, numeric, JSON, hex and image editors, the value inspector
// and the record editor, served to the shell as ICellEditors. Main thread.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

class TCellEditors : public ICellEditors {
public:
    bool HasEditor(TEditorKind AKind) override;
    void EditText(TField *AField) override;
    bool IsNumericField(TField *AField) override;
    void EditNumber(TField *AField) override;
    // AStorage carries a TJsonFieldStorage; the connection is the field's dataset's.
    bool CanEditJson(TField *AField, int &AStorage) override;
    void EditJson(TField *AField, int AStorage) override;
    void EditBlob(TField *AField) override;
    void EditImage(TField *AField) override;
    void Inspect(TField *AField, TDLSQLiteDatabase *ADatabase) override;
    void EditRecord(TDataSet *ADataSet) override;
};

namespace CellEditors {

// Registers ICellEditors (start-up and test fixtures).
void RegisterServices();

} // namespace CellEditors
