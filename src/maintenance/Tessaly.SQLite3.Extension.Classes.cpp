// SPDX-License-Identifier: GPL-3.0-or-later
#include "maintenance/Tessaly.SQLite3.Extension.Classes.h"

// Builds the objects that describe one SQLite extension and names the text encodings of what it
// registers. Functions and collations keep the raw text representation number, flag bits included,
// and turn it into a name on request through EncodingText. The extension object creates its
// function, collation and module lists itself and is their parent, so they are destroyed with it.
TSQLiteFunction::TSQLiteFunction(const QString &AName, const QString &AInstallFunction, int ATextRep, int AArgs)
    : FName(AName), FInstallFunction(AInstallFunction), FTextRep(ATextRep), FArgs(AArgs)
{
}

QString TSQLiteFunction::Encoding() const
{
    return ExtensionClasses::EncodingText(FTextRep);
}

TSQLiteCollation::TSQLiteCollation(const QString &AName, const QString &AInstallFunction, int ATextRep)
    : FName(AName), FInstallFunction(AInstallFunction), FTextRep(ATextRep)
{
}

QString TSQLiteCollation::Encoding() const
{
    return ExtensionClasses::EncodingText(FTextRep);
}

TSQLiteModule::TSQLiteModule(const QString &AName, const QString &AInstallFunction)
    : FName(AName), FInstallFunction(AInstallFunction)
{
}

TSQLiteExtensionInfo::TSQLiteExtensionInfo(QObject *AParent)
    : QObject(AParent), FFunctions(new TSQLiteFunctionList(this)), FCollations(new TSQLiteCollationList(this)),
      FModules(new TSQLiteModuleList(this))
{
}

// Delegates first so that the three lists exist, then fills the fields; FLoadWithDatabase keeps
// its default, false.
TSQLiteExtensionInfo::TSQLiteExtensionInfo(const QString &AFileName, const QString &AEntryPoint, bool AAuto,
                                           bool ALoaded)
    : TSQLiteExtensionInfo()
{
    FFileName = AFileName;
    FEntryPoint = AEntryPoint;
    FAuto = AAuto;
    FLoaded = ALoaded;
}

namespace ExtensionClasses {

QString EncodingText(int ATextRep)
{
    // The low three bits name the encoding; the bits above are flags.
    switch (ATextRep & 0x7) {
    // For example 0x801 & 0x7 is 1, so a registration with a higher flag bit set still reads
    // UTF-8.
    case 1:
        return QStringLiteral("UTF-8");
    case 2:
        return QStringLiteral("UTF16-LE");
    case 3:
        return QStringLiteral("UTF16-BE");
    case 4:
        return QStringLiteral("UTF-16");
    case 5:
        return QStringLiteral("ANY");
    default:
        return {};
    }
}

} // namespace ExtensionClasses
