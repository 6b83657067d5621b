// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/ScriptTransferService.h"

#include "transfer/Tessaly.DataMigration.SQLiteScriptToSQLite.h"
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteScript.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "system/Korrin.System.Encoding.h"
#include "system/Korrin.System.Exceptions.h"

#include <QFile>

namespace {

class TScriptTransferServiceFactory : public TServiceFactory {
public:
    // Each call makes a new service object; the class has no fields, so nothing is shared between
    // them.
    TInterfaceRef CreateService() const override { return std::make_shared<TScriptTransferService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TScriptTransferService, IScriptTransferService>(
            QStringLiteral("TScriptTransferService"));
    }
};

} // namespace

void TScriptTransferService::ExportScript(TDLSQLiteMetadata *ASource, const QList<TMetadataBaseItem *> &AObjects,
                                          const QString &AFileName)
{
    // The options get a bare pointer to this encoding. It is declared before the service and so is
    // destroyed after it.
    const std::unique_ptr<TEncoding> utf8 = TEncoding::UTF8();
    TSQLiteToSQLiteScript service;
    service.InitGlobalOptions();
    // A reference to the service's own options, so what is set here applies to the export below
    // without being handed back.
    TSQLiteToSQLiteScriptOptions &options = service.Options();
    options.SetIncludeDBProperties(false);
    options.SetIncludeComments(true);
    options.SetEncoding(utf8.get());
    service.SetSourceMetadata(ASource);
    for (TMetadataBaseItem *object : AObjects) {
        options.AddObjectOption(object);
    }
    service.ExportToFile(AFileName);
}

// Opens the file, chooses the encoding and lets the runner read the stream into ATarget. A file
// that cannot be opened raises EInOutError before the database is touched.
void TScriptTransferService::RunScript(TDLSQLiteDatabase *ATarget, const QString &AFileName)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EInOutError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    // Peeking leaves the read position at the start, so the runner still gets the stream from its
    // first byte, mark included.
    const QByteArray head = file.peek(4);
    const int codePage = TEncoding::CodePageOfPreamble(head.constData(), head.size());
    const std::unique_ptr<TEncoding> encoding = TEncoding::Create(codePage > 0 ? codePage : TEncoding::CP_UTF8);
    TSQLiteScriptToSQLite runner;
    runner.InitGlobalOptions();
    runner.Options().SetEncoding(encoding.get());
    // The file and the encoding are passed as pointers; both are declared before the runner and
    // outlive it.
    runner.SetSourceStream(&file);
    runner.SetDestDatabase(ATarget);
    runner.Execute();
}

namespace ScriptTransferService {

void Register()
{
    RegisterServiceFactory(std::make_unique<TScriptTransferServiceFactory>());
}

} // namespace ScriptTransferService
