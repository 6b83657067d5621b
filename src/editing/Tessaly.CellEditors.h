// SPDX-License-Identifier: GPL-3.0-or-later
// The cell editors the main window's commands open on the current field: the
// text, numeric, JSON, hex and image editors and the value inspector. Served to the shell as
// ICellEditors; the editors it does not have yet keep their commands
// disabled. Main thread.
#pragma once

#include "shell/Tessaly.MainServices.h"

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
    // Not in the library yet (HasEditor answers false): refuses with an error
    // rather than doing nothing.
    void EditRecord(TDataSet *ADataSet) override;
};

namespace CellEditors {

// Registers ICellEditors (start-up and test fixtures).
void RegisterServices();

} // namespace CellEditors
