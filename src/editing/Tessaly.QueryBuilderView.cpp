// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.QueryBuilderView.h"

#include "editing/Korrin.QueryBuilder.h"
#include "editing/Korrin.SQLiteMetaProvider.h"

#include "sql/Korrin.SQLite3.Parser.h"
#include "sql/Korrin.SQLite3.TinyParser.h"
#include "system/Korrin.System.Async.h"
#include "system/Korrin.System.Exceptions.h"

#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

// Keeps a builder control, the current database's schema, a layout text and the generated SQL in
// step. A change of database or layout queues RestoreLayout, which rebuilds the diagram from
// FLayout and then reads the schema through the provider. The builder's Changed signal leads to
// BuilderChanged, which formats the SQL, shows or clears a build error and copies the diagram back
// into FLayout. FLayoutPending and FLayoutRestored guard that last step, so a cleared or outdated
// diagram never replaces the stored layout. SQL from outside enters through LoadSQL, which first
// runs a restore that is still due.
TTessalyQueryBuilderView::TTessalyQueryBuilderView(QWidget *AOwner) : TViewPanel(AOwner), FAsync(CreateAsync())
{
    setObjectName(QStringLiteral("QueryBuilderView"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    FMessage = new QLabel(this);
    FMessage->setObjectName(QStringLiteral("QueryBuilderMessage"));
    FMessage->setWordWrap(true);
    FMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FMessage->hide();
    layout->addWidget(FMessage);
    FQueryBuilder = new TKorrinQueryBuilder(this);
    FQueryBuilder->SetDatabasePrefixCaption(QStringLiteral("Show \"main.\" prefix"));
    FQueryBuilder->SetDatabasePrefixHint(QStringLiteral("Name objects in the default database as main.customer rather "
                                                        "than customer. An attached database is always named."));
    layout->addWidget(FQueryBuilder);
    FQueryBuilder->SetQuoteChars(QStringLiteral("[]"));
    FProvider = new TKorrinSQLiteMetadataProvider(this);
    FQueryBuilder->SetMetadataProvider(FProvider);
    // Connected after the first quote characters and the provider are set, so nothing those calls
    // emit can reach BuilderChanged while the view is half built.
    connect(FQueryBuilder, &TKorrinQueryBuilder::Changed, this, [this] { BuilderChanged(); });
    connect(FQueryBuilder, &TKorrinQueryBuilder::PopupMenuCompleted, this,
            [this](QMenu *AMenu) { AddBuilderMenuItems(AMenu); });
    connect(FQueryBuilder, &TKorrinQueryBuilder::ShowDatabasePrefixChanged, this, [this] { ScheduleLayoutRestore(); });
    FTimer = new QTimer(this);
    FTimer->setInterval(50);
    connect(FTimer, &QTimer::timeout, this, [this] { SavingTick(); });
    FTimer->start();
}

TTessalyQueryBuilderView::~TTessalyQueryBuilderView()
{
    // A queued restore is bound to this view, so the async object is switched off and released
    // before anything RestoreLayout uses is torn down.
    FAsync->SetActive(false);
    FAsync.reset();
    FTimer->stop();
}

void TTessalyQueryBuilderView::SetCurrentMetadata(TDLSQLiteMetadata *AValue)
{
    if (FCurrentMetadata.data() == AValue) {
        return;
    }
    FCurrentMetadata = AValue;
    // The diagram on show belongs to the previous database; until the next restore has run,
    // BuilderChanged must not take it as the layout of the new one.
    FLayoutRestored = false;
    ScheduleLayoutRestore();
}

void TTessalyQueryBuilderView::SetSQL(const QString &AValue)
{
    if (FSQL == AValue) {
        return;
    }
    // Stored before the event, so a handler that reads SQL sees the new text, and a handler that
    // writes the same text back ends at the comparison above.
    FSQL = AValue;
    FOnSQLChange(this);
}

void TTessalyQueryBuilderView::SetLayout(const QString &AValue)
{
    if (FLayout == AValue) {
        return;
    }
    FLayout = AValue;
    FOnLayoutChange(this);
    // A text the builder already shows needs no restore. Rebuilding it would only clear and redraw
    // the same diagram.
    if (AValue != FQueryBuilder->LayoutText()) {
        ScheduleLayoutRestore();
    }
}

void TTessalyQueryBuilderView::SetQuoteChars(TQuoteChars AValue)
{
    FQuoteChars = AValue;
    // The builder tells of the change, and the SQL is built anew.
    FQueryBuilder->SetQuoteChars(AValue == TQuoteChars::qcDoubleQuotes ? QStringLiteral("\"\"") : QStringLiteral("[]"));
}

void TTessalyQueryBuilderView::SetCapitalization(TCapitalization AValue)
{
    if (FCapitalization != AValue) {
        FCapitalization = AValue;
        // The builder knows nothing of the keyword case, which is applied when its SQL is
        // formatted, so the SQL has to be produced again here.
        BuilderChanged();
    }
}

bool TTessalyQueryBuilderView::ShowSystemTables() const
{
    return FProvider->ShowSystemTables();
}

void TTessalyQueryBuilderView::SetShowSystemTables(bool AValue)
{
    if (FProvider->ShowSystemTables() != AValue) {
        FProvider->SetShowSystemTables(AValue);
        RefreshBuilderMetadata();
    }
}

bool TTessalyQueryBuilderView::ShowShadowTables() const
{
    return FProvider->ShowShadowTables();
}

void TTessalyQueryBuilderView::SetShowShadowTables(bool AValue)
{
    if (FProvider->ShowShadowTables() != AValue) {
        FProvider->SetShowShadowTables(AValue);
        RefreshBuilderMetadata();
    }
}

bool TTessalyQueryBuilderView::DatabaseOpen() const
{
    // FCurrentMetadata is a QPointer, so a metadata object that has been destroyed counts as a
    // closed database.
    return FCurrentMetadata && FCurrentMetadata->Database() && FCurrentMetadata->Database()->Connected();
}

void TTessalyQueryBuilderView::ScheduleLayoutRestore()
{
    // Set now rather than when the task runs: a builder change in between must not be saved as the
    // layout, and LoadSQL has to see that a restore is due. One queued task is enough for several
    // requests, because RestoreLayout reads FLayout and FCurrentMetadata when it runs.
    FLayoutPending = true;
    // Deferred, so a restore never reads the schema while a statement of the connection runs.
    FAsync->DoLater(TThreadProcedure(this, &TTessalyQueryBuilderView::RestoreLayout), TTaskOption::toIfNotQueued);
}

void TTessalyQueryBuilderView::RestoreLayout()
{
    // With no open connection the tree is emptied but FLayout is kept and FLayoutPending stays
    // true, so a later schedule can still restore the same layout.
    if (!DatabaseOpen()) {
        RefreshBuilderMetadata();
        return;
    }
    // Pending while it runs: the cleared builder must not be taken for the layout.
    FLayoutPending = true;
    FQueryBuilder->setUpdatesEnabled(false);
    QString error;
    try {
        FQueryBuilder->Clear();
        if (!FQueryBuilder->SetLayoutText(FLayout, error)) {
            ShowMessage(QStringLiteral("The query layout cannot be shown: ") + error);
        }
        // After the layout: the schema read now drops the objects that are gone.
        RefreshBuilderMetadata();
        FQueryBuilder->RestoreColumnsPaneHeight();
    } catch (...) {
        // Without this the builder would stay unpainted after an exception. FLayoutPending stays
        // true on this path, so the partly built diagram is not taken as the layout.
        FQueryBuilder->setUpdatesEnabled(true);
        throw;
    }
    FQueryBuilder->setUpdatesEnabled(true);
    FQueryBuilder->update();
    // Both flags change before BuilderChanged, so that call may already store a layout that
    // differs because the schema read dropped objects.
    FLayoutPending = false;
    FLayoutRestored = true;
    BuilderChanged();
}

void TTessalyQueryBuilderView::RefreshBuilderMetadata()
{
    if (DatabaseOpen()) {
        // The provider gets its metadata and connection before Connect, and the builder reads
        // through it last.
        FProvider->SetMetadata(FCurrentMetadata);
        FProvider->SetConnection(FCurrentMetadata->Database());
        FProvider->Connect();
        FQueryBuilder->RefreshMetadata();
    } else {
        FProvider->SetMetadata(nullptr);
        FProvider->SetConnection(nullptr);
        FQueryBuilder->ClearMetadataTree();
    }
}

void TTessalyQueryBuilderView::BuilderChanged()
{
    QString sql = FQueryBuilder->SQL();
    if (!sql.isEmpty()) {
        TSQLFormatSettings format = CurrentSQLFormatSettings();
        format.IdentifierQuoting = 0; // every name quoted, with the builder's pair
        format.QuoteChars = FQueryBuilder->QuoteChars();
        format.KeywordCase = FCapitalization == TCapitalization::cpLowerCase ? 1 : 0;
        sql = TSQLiteParser::GetParser(sql)->PostProcessBuilderOutput(format);
    }
    SetSQL(sql);
    // A diagram without SQL says why above the builder until it has SQL again.
    const QString buildError = FQueryBuilder->Model().BuildError();
    if (!buildError.isEmpty()) {
        ShowMessage(buildError);
        // Remembers that the label holds a build error, so the branch below clears only that text
        // and leaves an import or restore message standing.
        FBuildErrorShown = true;
    } else if (FBuildErrorShown) {
        ShowMessage(QString());
        FBuildErrorShown = false;
    }
    if (!FLayoutPending && FLayoutRestored) {
        const QString layout = FQueryBuilder->LayoutText();
        if (layout != FLayout) {
            // Assigned directly because the text comes from the builder itself. When the bound
            // model sends it back, SetLayout finds it equal and stops.
            FLayout = layout;
            FOnLayoutChange(this);
        }
    }
}

void TTessalyQueryBuilderView::SavingTick()
{
    // Sizes are left alone while a restore is due, when the builder may hold a cleared diagram or
    // that of another database.
    if (!FLayoutPending && FLayoutRestored) {
        FQueryBuilder->SaveSizes();
    }
}

void TTessalyQueryBuilderView::MetadataAfterRefresh(QObject *Sender)
{
    // Null is ruled out first, since a null sender would otherwise equal an unset
    // FCurrentMetadata. The second branch lets the refresh of another database retry a restore
    // that has not succeeded yet, for instance because the connection was closed.
    if (Sender != nullptr && Sender == FCurrentMetadata.data()) {
        ScheduleLayoutRestore();
    } else if (!FLayoutRestored && FCurrentMetadata) {
        ScheduleLayoutRestore();
    }
}

void TTessalyQueryBuilderView::AddBuilderMenuItems(QMenu *AMenu)
{
    if (!FCurrentMetadata) {
        return;
    }
    // The QPointer is copied into the menu item, so a click after the action was destroyed does
    // nothing.
    auto run = [](const QPointer<TKorrinAction> &AAction) {
        return [AAction] {
            if (AAction) {
                AAction->Execute();
            }
        };
    };
    FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("-"), nullptr);
    FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("-"), nullptr);
    FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("Build SQL"), run(FBuildSQL),
                                    FBuildSQL && FBuildSQL->OnExecute().IsAssigned());
    FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("Build and Execute SQL"), run(FBuildAndExecuteSQL),
                                    FBuildAndExecuteSQL && FBuildAndExecuteSQL->OnExecute().IsAssigned());
    FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("-"), nullptr);
    FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("Rearrange layout"), [this] { RearrangeLayout(); });
    // The two commands appear together or not at all.
    if (FLoadLayout && FSaveLayout) {
        FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("Load layout..."), [this] { RunCommand(FLoadLayout); });
        FQueryBuilder->PopupMenuAddItem(AMenu, QStringLiteral("Save layout..."), [this] { RunCommand(FSaveLayout); });
    }
}

void TTessalyQueryBuilderView::SetLayoutFileCommands(std::function<void()> ALoad, std::function<void()> ASave)
{
    FLoadLayout = std::move(ALoad);
    FSaveLayout = std::move(ASave);
}

void TTessalyQueryBuilderView::RunCommand(const std::function<void()> &ACommand)
{
    try {
        // ECustomException is caught first to use its own message text; an exception of neither
        // type passes on to the caller.
        ACommand();
    } catch (const ECustomException &AError) {
        ShowMessage(AError.Message());
    } catch (const std::exception &AError) {
        ShowMessage(QString::fromUtf8(AError.what()));
    }
}

void TTessalyQueryBuilderView::ShowMessage(const QString &AText)
{
    FMessage->setText(AText);
    // An empty text hides the label, which is how callers clear a message.
    FMessage->setVisible(!AText.isEmpty());
}

void TTessalyQueryBuilderView::RearrangeLayout()
{
    FQueryBuilder->Rearrange();
    FQueryBuilder->RestoreColumnsPaneHeight();
}

void TTessalyQueryBuilderView::LoadIntoSQLBuilder(QObject *, const QString &SQL)
{
    QString error;
    if (!LoadSQL(SQL, error)) {
        ShowMessage(QStringLiteral("The SQL cannot be shown in the query builder: ") + error);
        // The refused text becomes the view's SQL although the diagram does not match it; the next
        // BuilderChanged replaces it with the builder's own SQL.
        SetSQL(SQL);
    }
}

bool TTessalyQueryBuilderView::LoadSQL(const QString &ASQL, QString &AError)
{
    // A restore still pending runs first: the import reads column names from the
    // schema it loads, and a later restore would replace the diagram.
    if (FLayoutPending && DatabaseOpen()) {
        RestoreLayout();
    }
    const bool loaded = FQueryBuilder->SetSQL(ConvertBacktickQuotes(ASQL), AError);
    FImportError = loaded ? QString() : AError;
    if (loaded) {
        ShowMessage(QString());
    }
    FQueryBuilder->RestoreColumnsPaneHeight();
    return loaded;
}

QString TTessalyQueryBuilderView::ConvertBacktickQuotes(const QString &ASQL)
{
    if (!ASQL.contains(u'`')) {
        return ASQL;
    }
    TTokenizer tokenizer;
    tokenizer.SetText(ASQL);
    QString result;
    for (int i = 0; i < tokenizer.TokenCount(); ++i) {
        QString value = tokenizer.Tokens(i)->FValue;
        // A token `a b` has 5 characters; mid(1, 3) takes a b and the result is [a b]. The size
        // check keeps out a lone back quote, which both starts and ends with itself and would turn
        // into [].
        if (value.size() >= 2 && value.startsWith(u'`') && value.endsWith(u'`')) {
            value = u'[' + value.mid(1, value.size() - 2) + u']';
        }
        result += value + u' ';
    }
    return result;
}
