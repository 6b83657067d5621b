// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/highlighters/Tessaly.SynHighlighters.h"

#include "system/ClassRegistry.h"
#include "system/PropertyTypes.h"
#include "system/UpdateScope.h"
#include "ui/highlighters/JSONHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighter.h"
#include "ui/highlighters/Korrin.SynHighlighterSQLite.h"
#include "ui/skins/Korrin.UI.ColorTools.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds the SQL and JSON colour sets and puts them into a caller's highlighter list. Each set is
// a real highlighter object whose attributes are recoloured from a small struct of colours, and a
// table of factories makes a fresh one per call. One entry point empties the list first, the other
// adds just the sets whose language and darkness it does not find. No state is kept between calls.
struct TSqlColors {
    TColor Background;
    TColor Comment;
    TColor ReservedWord;
    TColor Literal;
    TColor Plain;
};

struct TJsonColors {
    TColor Background;
    TColor Key;
    TColor Literal;
    TColor Reserved;
    TColor Escape;
    TColor Illegal;
    TColor Plain;
};

std::unique_ptr<TSynCustomHighlighter> MakeSqlSet(const TSqlColors &AColors)
{
    auto set = std::make_unique<TKorrinSynSQLiteSyn>();
    // Comes before the single foregrounds, so the colours set below are the last ones written to
    // those attributes.
    SetHighlighterColors(*set, AColors.Background);
    set->CommentAttri()->SetForeground(AColors.Comment);
    set->ConditionalCommentAttri()->SetForeground(AColors.Comment);
    set->KeyAttri()->SetForeground(AColors.ReservedWord);
    set->StringAttri()->SetForeground(AColors.Literal);
    set->NumberAttri()->SetForeground(AColors.Literal);
    for (TSynHighlighterAttributes *attribute :
         {set->TableNameAttri(), set->VariableAttri(), set->IdentifierAttri(), set->DataTypeAttri(),
          set->FunctionAttri(), set->SpaceAttri(), set->SymbolAttri(), set->DelimitedIdentifierAttri()}) {
        attribute->SetForeground(AColors.Plain);
    }
    return set;
}

std::unique_ptr<TSynCustomHighlighter> MakeJsonSet(const TJsonColors &AColors)
{
    auto set = std::make_unique<TSynJSONSyn>();
    SetHighlighterColors(*set, AColors.Background);
    set->KeyAttri()->SetForeground(AColors.Key);
    set->StringAttri()->SetForeground(AColors.Literal);
    set->NumberAttri()->SetForeground(AColors.Literal);
    set->ReservedAttri()->SetForeground(AColors.Reserved);
    set->EscapeAttri()->SetForeground(AColors.Escape);
    set->IllegalCharAttri()->SetForeground(AColors.Illegal);
    set->SymbolAttri()->SetForeground(AColors.Plain);
    set->SpaceAttri()->SetForeground(AColors.Plain);
    return set;
}

// The four default sets, in the order they are added.
std::vector<std::function<std::unique_ptr<TSynCustomHighlighter>()>> DefaultSets()
{
    // The braces fill the colour structs by position, so reordering a struct's fields silently
    // recolours every set. The first entry reads: white background, gray comments, navy reserved
    // words, green literals, black for the rest.
    return {
        [] {
            return MakeSqlSet({clWhite, clGray, clNavy, clGreen, clBlack});
        },
        [] {
            return MakeSqlSet({clBlack, clSilver, clAqua, clLime, clWhite});
        },
        [] {
            return MakeJsonSet({clWhite, clNavy, clGreen, clPurple, clOlive, clRed, clBlack});
        },
        [] {
            return MakeJsonSet({clBlack, clAqua, clLime, clYellow, clFuchsia, clRed, clWhite});
        },
    };
}

} // namespace

void ResetDefaultHighlighters(TKorrinSyntaxHighlighterList &AList)
{
    // Opened before Clear so that its lifetime spans both the emptying and the refilling.
    TUpdateScope batch(AList);
    AList.Clear();
    for (const auto &make : DefaultSets()) {
        // release() hands the raw pointer to the list; nothing here deletes it afterwards.
        AList.Add(make().release());
    }
}

void AddDefaultHighlighters(TKorrinSyntaxHighlighterList &AList)
{
    TUpdateScope batch(AList);
    for (const auto &make : DefaultSets()) {
        std::unique_ptr<TSynCustomHighlighter> set = make();
        // Language and darkness are asked of the finished set, so it is built before it is known
        // to be needed. One that is not added is destroyed with its unique_ptr at the end of the
        // pass.
        if (AList.Find(set->LanguageName(), IsDarkHighlighter(*set)) == nullptr) {
            AList.Add(set.release());
        }
    }
}

void RegisterHighlighterClasses()
{
    PropertyTypes::RegisterPropertyTypes();
    ClassRegistry::RegisterClass<TKorrinSynSQLiteSyn>();
    ClassRegistry::RegisterClass<TSynJSONSyn>();
}
