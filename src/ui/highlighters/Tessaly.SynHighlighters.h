// SPDX-License-Identifier: GPL-3.0-or-later
// The program's default colour sets: SQL and JSON, each for light and dark
// backgrounds, in that order. The settings reset to them and complete a stored
// list with those it lacks.
#pragma once

class TKorrinSyntaxHighlighterList;

// Empties the list, then adds the four default sets.
void ResetDefaultHighlighters(TKorrinSyntaxHighlighterList &AList);
// Adds each default set whose language and darkness the list lacks.
void AddDefaultHighlighters(TKorrinSyntaxHighlighterList &AList);
// Registers the highlighter classes stored colour sets may name; called from
// main and from test fixtures.
void RegisterHighlighterClasses();
