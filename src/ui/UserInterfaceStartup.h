// SPDX-License-Identifier: GPL-3.0-or-later
// The user interface's registrations in start-up order, and their teardown
// in reverse: the localizer with its Qt translator, property types and converters, the binding engines and the
// form-event dispatchers, the highlighter classes and the editor theme that
// follows the skin, the streamed clipboard objects, the view-factory
// registry, the look-and-feel painters with the program's skins and their
// hooks into the controls, the completion lists' skinned scroll bar, the dialog services and the object editor's
// registries. Called by the start-up routine; main thread.
#pragma once

void InitUserInterface();
void DoneUserInterface();
