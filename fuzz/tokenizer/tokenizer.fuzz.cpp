// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-written tokenizer and the statement classifier over any text (the
// input's UTF-16 code units, so unpaired surrogates and NULs come through), and
// the statement rebuilt from its tokens. Every token must lie in the text, in
// order; the tokenizer's hold the text they cover.
#include "FuzzSupport.h"

#include "sql/Korrin.SQLite3.TinyParser.h"
#include "system/Korrin.System.Exceptions.h"

namespace {

// AExactText: every token holds the text it covers. The classifier merges a
// phrase's words into one token whose text has one blank between them.
void CheckTokens(TTokenizer &ATokenizer, const QString &AText, bool AExactText)
{
    int end = 1;
    for (int i = 0; i < ATokenizer.TokenCount(); ++i) {
        const TToken *token = ATokenizer.Tokens(i);
        FuzzSupport::Check(token->FStartPos >= end && token->FSize >= 0, "tokens come in order, none overlapping");
        FuzzSupport::Check(token->FStartPos - 1 + token->FSize <= AText.size(), "a token lies inside the text");
        FuzzSupport::Check(!AExactText || token->FValue == AText.mid(token->FStartPos - 1, token->FSize),
                           "a token holds the text it covers");
        end = token->FStartPos + token->FSize;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    const QString text = FuzzSupport::Utf16Text(AData, ASize);
    try {
        TTokenizer tokenizer;
        tokenizer.SetText(text);
        CheckTokens(tokenizer, text, true);

        TSQLParser classifier;
        classifier.SetText(text);
        CheckTokens(classifier, text, false);
        classifier.SQLCommand();
        for (int i = 0; i < classifier.TokenCount(); ++i) {
            TinyParser::SQLTokenTypeName(classifier.Tokens(i)->FSQLToken);
        }

        PreprocessSQL(text);
    } catch (const ECustomException &) {
    }
    return 0;
}
