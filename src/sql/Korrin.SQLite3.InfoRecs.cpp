// SPDX-License-Identifier: GPL-3.0-or-later
#include "sql/Korrin.SQLite3.InfoRecs.h"

// Growth can move the records, so keep the index, not references.
int AddFieldInfoRec(TFieldInfoRecs &AFieldInfos)
{
    AFieldInfos.emplace_back();
    return int(AFieldInfos.size()) - 1;
}
