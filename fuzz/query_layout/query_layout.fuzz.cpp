// SPDX-License-Identifier: GPL-3.0-or-later
// The query builder's saved layout: any text as a layout file the builder
// opens. A layout that reads builds its SELECT, is laid out again, and writes a
// layout that reads back to the same one; text that is no layout leaves the
// diagram as it was.
#include "FuzzSupport.h"

#include "editing/QueryModel.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    TQueryModel model;
    model.AddSource(QStringLiteral("main"), QStringLiteral("kept"), {QStringLiteral("id")});
    const QString before = model.ToXml();
    QString error;
    if (!model.FromXml(FuzzSupport::Utf8Text(AData, ASize), error)) {
        FuzzSupport::Check(!error.isEmpty(), "a refused layout says why");
        FuzzSupport::Check(model.ToXml() == before, "a refused layout leaves the diagram");
        return 0;
    }
    model.BuildSQL();
    const QString written = model.ToXml();
    TQueryModel reread;
    FuzzSupport::Check(reread.FromXml(written, error), "a written layout reads back");
    FuzzSupport::Check(reread.ToXml() == written, "a layout read back writes the same");
    model.Rearrange();
    return 0;
}
