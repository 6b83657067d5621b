// SPDX-License-Identifier: GPL-3.0-or-later
// The object lists the main window's object copy puts on the clipboard: any
// bytes under its format (an odd first byte) paste nothing or a list that,
// copied again, pastes back the same; and lists made of the input's parts
// (an even one: the alias, then the names) copied and pasted come back the same.
#include "FuzzSupport.h"

#include "ui/controls/Korrin.ClipObjects.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace {

bool Same(const TClipObjects &AOne, const TClipObjects &AOther)
{
    return AOne.DatabaseAlias() == AOther.DatabaseAlias() && AOne.Items() == AOther.Items();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::EnsureApplication(true);
    RegisterClipObjectsClass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    if (ASize < 1) {
        return 0;
    }
    if (AData[0] & 1) {
        auto data = std::make_unique<QMimeData>();
        data->setData(TClipObjects::ClipboardFormat(),
                      QByteArray(reinterpret_cast<const char *>(AData + 1), qsizetype(ASize - 1)));
        QGuiApplication::clipboard()->setMimeData(data.release());
        const std::unique_ptr<TClipObjects> pasted = TClipObjects::FromClipboard();
        if (!pasted) {
            return 0;
        }
        pasted->CopyToClipboard();
        const std::unique_ptr<TClipObjects> again = TClipObjects::FromClipboard();
        FuzzSupport::Check(again && Same(*pasted, *again), "what was pasted, copied again, pastes the same");
        return 0;
    }
    const QStringList parts = FuzzSupport::Parts(AData + 1, ASize - 1, 64);
    TClipObjects copied;
    copied.SetDatabaseAlias(parts.value(0));
    copied.SetItems(parts.mid(1));
    copied.CopyToClipboard();
    FuzzSupport::Check(TClipObjects::ClipboardHasObjects(), "the copy is on the clipboard");
    const std::unique_ptr<TClipObjects> pasted = TClipObjects::FromClipboard();
    FuzzSupport::Check(pasted && Same(copied, *pasted), "a copied list pastes back the same");
    return 0;
}
