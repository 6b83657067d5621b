// SPDX-License-Identifier: GPL-3.0-or-later
// The object editor's registrations, in the order the automatic choices
// depend on: the description classes, the window toolkit as the
// object-editor class, the property editors (asked from the last to the
// first), and the view models of the framework's own dialogs. Called by
// InitUserInterface and test fixtures; DoneObjectEditor empties them all.
#pragma once

// Registers the description classes, from TProperty to TCommandProperty.
void RegisterPropertyDescriptions();
// Registers the window toolkit's property editors in their order. The
// object-list editor goes between the file-name and radio-group editors;
// the settings register the theme editor between the command and font
// editors and the highlighter-list editor after the font editor.
void RegisterVclPropertyEditors();
// All of the above, the window toolkit as ObjectEditorClass and the input
// query's view model.
void InitObjectEditor();
void DoneObjectEditor();
