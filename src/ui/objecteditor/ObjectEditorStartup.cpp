// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/objecteditor/ObjectEditorStartup.h"

#include "ui/dialogs/Korrin.Dialogs.h"
#include "ui/objecteditor/Korrin.ObjectEditor.BaseListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CheckListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.CommandProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.DirectoryNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FieldListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.PickListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.StringProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.BoolProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.CheckListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ColorProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.ComboProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.CommandProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.DirectoryNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FieldListProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FileNameProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.FontProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.IntegerProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.MemoProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.RadioProp.h"
#include "ui/objecteditor/Korrin.ObjectEditor.Vcl.StringProp.h"

// Fills and empties the registrations the object editor works from: property descriptions, the
// editor class, property editors and view models. InitObjectEditor makes them in that order, and
// DoneObjectEditor drops them in the exact reverse. The order inside the property editor list
// matters as well, because it decides which editor is asked first.
void RegisterPropertyDescriptions()
{
    using namespace ObjectViewModels;
    RegisterAttribute<TProperty>();
    RegisterAttribute<TStringProperty>();
    RegisterAttribute<TFileNameProperty>();
    RegisterAttribute<TBaseListProperty>();
    RegisterAttribute<TPickListProperty>();
    RegisterAttribute<TCheckListProperty>();
    RegisterAttribute<TDirectoryNameProperty>();
    RegisterAttribute<TFieldListProperty>();
    RegisterAttribute<TCommandProperty>();
}

// The sequence is a priority list read from the bottom: a later line is asked earlier. Of the
// editors registered here the font editor is asked first and the boolean editor last, so moving a
// line can change which editor a property gets.
void RegisterVclPropertyEditors()
{
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclBooleanPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclCheckListPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclIntegerPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclColorPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclStringPropertyEditor>());
    // This editor and those below it are asked before the string editor because they are
    // registered after it. Moved above that line, they would be asked only once the string editor
    // had had its turn.
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclComboPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclDirectoryNamePropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclMemoPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclFieldListPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclFileNamePropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclRadioPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclCommandPropertyEditor>());
    TObjectEditor::RegisterPropertyEditor(PropertyEditorClassOf<TVclFontPropertyEditor>());
}

void InitObjectEditor()
{
    RegisterPropertyDescriptions();
    // Passes the address of the object that Instance() returns; DoneObjectEditor takes it back by
    // setting null.
    SetObjectEditorClass(&VclObjectEditor::Instance());
    RegisterVclPropertyEditors();
    ObjectViewModels::RegisterObjectViewModel<TInputQueryViewModel>();
}

// The clearing calls take no argument, so they are not limited to what InitObjectEditor added:
// property editors registered later, such as those of the settings, go as well. Using the object
// editor again needs a new InitObjectEditor, followed by those additional registrations.
void DoneObjectEditor()
{
    ObjectViewModels::ClearObjectViewModels();
    TObjectEditor::ClearPropertyEditors();
    SetObjectEditorClass(nullptr);
    ObjectViewModels::ClearAttributes();
}
