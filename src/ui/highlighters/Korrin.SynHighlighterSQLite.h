// SPDX-License-Identifier: GPL-3.0-or-later
// The SQL highlighter in the SQLite dialect, the one the program's editors
// create, and the process-wide list of the current database's routines that
// every such highlighter paints as functions. Whoever knows the current
// database's functions fills the list; the highlighters follow it.
#pragma once

#include "ui/highlighters/Korrin.SynHighlighterSQL.h"

#include <QList>
#include <QPointer>
#include <QStringList>

// An SQL highlighter fixed to the SQLite dialect that follows the process-wide
// function list from its creation on. Main thread.
class TKorrinSynSQLiteSyn : public TKorrinSynSQLSyn {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TKorrinSynSQLiteSyn(QObject *AParent = nullptr);
    ~TKorrinSynSQLiteSyn() override;
};

// A string list that hands its whole content to the FunctionNames of every
// subscribed highlighter, in subscription order, after each change outside an
// update batch. Subscribers are not owned and drop out when destroyed. Main thread.
class TFunctionList {
public:
    TFunctionList() = default;
    ~TFunctionList();
    TFunctionList(const TFunctionList &) = delete;
    TFunctionList &operator=(const TFunctionList &) = delete;

    const QStringList &Strings() const { return FStrings; }
    int Count() const { return static_cast<int>(FStrings.size()); }
    void Assign(const QStringList &AStrings);
    void Add(const QString &AName);
    void Clear();

    void BeginUpdate();
    void EndUpdate();

    void Subscribe(TKorrinSynSQLiteSyn *AHighlighter);
    void Unsubscribe(TKorrinSynSQLiteSyn *AHighlighter);
    int SubscriberCount() const;

private:
    void Changed();

    QStringList FStrings;
    QList<QPointer<TKorrinSynSQLiteSyn>> FSubscribers;
    int FUpdateCount = 0;
};

// The process-wide function list, created on first use.
TFunctionList &FunctionList();
// Nil before the first use and after FreeFunctionList.
TFunctionList *ExistingFunctionList();
// Frees the process-wide list at the end of the run (highlighters left then
// keep the names they hold).
void FreeFunctionList();
