// SPDX-License-Identifier: GPL-3.0-or-later
// The tab-separated text reader: no quoting, values split at TAB, rows ended by
// LF, CR LF or a lone CR; empty lines ended by LF alone are skipped. What the
// grid's plain-text paste reads.
#pragma once

#include "sqlite/Korrin.Data.TextParser.h"

// Owned by its caller; one thread. Every value is a string; never reports an error.
class TTSVParser : public TTextParser {
public:
    TTSVParser(QIODevice *AStream, const TEncoding *AEncoding);
    TVariantArray ReadValues() override;
};
