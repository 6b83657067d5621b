// SPDX-License-Identifier: GPL-3.0-or-later
// The events a connection raises: before and after its statements, their
// profile, the extension loading and its changes. A base of the connection, so
// a listener reaches them through it as before.
#pragma once

#include <QString>

#include <functional>
#include <utility>

class TDLSQLiteDatabase;

namespace SQLiteDatabase {

class TDatabaseEvents {
public:
    using TProgressEvent = std::function<void(TDLSQLiteDatabase *ASender, bool &AContinue)>;
    using TSQLEvent = std::function<void(TDLSQLiteDatabase *ASender, const QString &ASQL)>;
    using TSQLAfterEvent = std::function<void(TDLSQLiteDatabase *ASender, const QString &ASQL, int AErrorCode)>;
    using TPrepareErrorEvent =
        std::function<void(TDLSQLiteDatabase *ASender, const QString &ASQL, int AErrorCode, const QString &AMessage)>;
    using TProfileEvent = std::function<void(TDLSQLiteDatabase *ASender, const QString &ASQL, quint64 ATime)>;
    using TProfileTextEvent = std::function<void(TDLSQLiteDatabase *ASender, const char *ASQL, quint64 ATime)>;
    using TDatabaseEvent = std::function<void(TDLSQLiteDatabase *ASender)>;

    const TProgressEvent &OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent AHandler) { FOnProgress = std::move(AHandler); }
    TSQLEvent BeforePrepare;
    TSQLAfterEvent AfterPrepare;
    // After a prepare that failed only, with the text and the library's message
    // masked: a listener for failures pays for the masking only then. The
    // message is masked here, where the unmasked text still names the secret
    // words a syntax error may quote.
    TPrepareErrorEvent OnPrepareError;
    TSQLEvent BeforeExecute;
    TSQLEvent AfterExecute;
    // Fires on the thread that runs the statement, with the text masked.
    TProfileEvent OnProfile;
    // When set, fires in place of OnProfile with the library's own UTF-8 text,
    // unmasked and valid only during the call: for a handler that keeps the
    // text cheaply and masks (SQLiteStatementFacts::ShownSQL) only what it
    // shows or stores, before it does. The main thread is not marked busy for
    // it: the handler must neither process events nor start statements.
    TProfileTextEvent OnProfileText;
    TDatabaseEvent OnLoadExtension;
    TDatabaseEvent OnChange;

protected:
    TProgressEvent FOnProgress;
};

} // namespace SQLiteDatabase
