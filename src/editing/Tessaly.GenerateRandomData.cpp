// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Tessaly.GenerateRandomData.h"

#include "dataset/DataParams.h"
#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.StorageSettings.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "sqlite/Korrin.SQLite3.Driver.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "system/DateTime.h"
#include "system/MainThreadBusy.h"
#include "ui/controls/Korrin.Button.h"
#include "ui/controls/Korrin.Edit.h"
#include "ui/controls/Korrin.ProgressBar.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Intf.h"
#include "ui/dialogs/Korrin.UI.Dialogs.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/WaitCursor.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QUuid>

#include <cmath>

using FieldTypes::TFieldType;

namespace {

// Fills a table with random rows, and shows the modal form that starts, cancels and reports the
// run. The service opens the form, the form makes a generator for each run, and the generator's
// Prepare must come before Run, since it builds the insert statement and the column list that Run
// binds from. Run puts the rows under one savepoint, so they are kept or undone together. Its
// progress callback lets the form handle a Cancel click between rows. The outcome comes back as a
// TResult, which Report turns into text.
constexpr int SQLiteDone = 101;

// The column types that get a random value. A column of another type stays out of the insert and
// takes its default or NULL. A type added here needs its own case in BindRandom or RandomValue, or
// it falls through to the default there and gets a GUID.
bool Supported(TFieldType AType)
{
    switch (AType) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftLargeint:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftGuid:
        return true;
    default:
        return false;
    }
}

// The statement's own scope: finalized on every way out.
class TStatementScope {
public:
    // Takes over the statement, which may be null when there is nothing to insert. The database
    // must outlive the scope, as the destructor reaches the driver through it.
    TStatementScope(TDLSQLiteDatabase &ADatabase, sqlite3_stmt *AStmt) : FDatabase(ADatabase), FStmt(AStmt) {}
    ~TStatementScope()
    {
        if (FStmt) {
            FDatabase.SQLite3Driver()->sqlite3_finalize(FStmt);
        }
    }
    // A copy would finalize the same statement a second time.
    TStatementScope(const TStatementScope &) = delete;
    TStatementScope &operator=(const TStatementScope &) = delete;

private:
    TDLSQLiteDatabase &FDatabase;
    sqlite3_stmt *FStmt;
};

// Runs the form modally and hands its outcome to the caller. No state stays here between calls.
class TRandomDataService : public IRandomDataGenerator {
public:
    // ARecordCount goes in as the proposed count and comes back as the count left in the edit, or
    // 0 if that text is no number. True tells the caller to read the table again. Without a
    // database or table name it returns false and leaves the count alone.
    bool GenerateRandomData(const QFont &AFont, const QString &ATableName, TDLSQLiteDatabase *ADatabase,
                            int &ARecordCount) override
    {
        if (!ADatabase || ATableName.isEmpty()) {
            return false;
        }
        TfrmGenerateRandomData form(Dialogs::DialogOwner(), *ADatabase, ATableName);
        form.setFont(AFont);
        form.SetRandomRecordCount(ARecordCount);
        form.ShowModal();
        ARecordCount = form.RandomRecordCount();
        return form.DataModified();
    }
};

class TRandomDataServiceFactory : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TRandomDataService>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TRandomDataService, IRandomDataGenerator>(QStringLiteral("TRandomDataService"));
    }
};

} // namespace

// ---- TRandomDataGenerator ----------------------------------------------------------------

TRandomDataGenerator::TRandomDataGenerator(TDLSQLiteDatabase &ADatabase, const QString &ATableName)
    : FDatabase(ADatabase), FTableName(ATableName),
      FRandom(quint64(QDateTime::currentMSecsSinceEpoch()) ^ quint64(std::random_device{}()))
{
}

// Builds FInsertSQL and the matching FTypes. Both are filled in the same loop, so the parameter at
// position i + 1 belongs to FTypes[i], which Run relies on. A table with no usable column leaves
// FInsertSQL empty, and Run then counts its tries as failures.
void TRandomDataGenerator::Prepare()
{
    // Re-quoted part by part: the name comes quoted, schema-qualified or not.
    QString schema, name;
    SplitObjectName(FTableName, schema, name);
    const QString table = Identifiers::MakeRawObjectName(UnquoteIdentifier(schema), UnquoteIdentifier(name));
    TDLSQLDataSet query;
    query.SetDatabase(&FDatabase);
    // The limit of no rows opens the query for its field definitions alone.
    query.SetSQLStr(QStringLiteral("select * from %1 limit 0, 0").arg(table));
    query.Open();
    // Generated and hidden columns take no value of their own.
    QStringList names, hidden;
    const QString info = schema.isEmpty() ? QStringLiteral("pragma table_xinfo(%1)").arg(table)
                                          : QStringLiteral("pragma %1.table_xinfo(%2)")
                                                .arg(QuoteIdentifierAlways(UnquoteIdentifier(schema)),
                                                     QuoteIdentifierAlways(UnquoteIdentifier(name)));
    // In the rows of table_xinfo, column 1 is the name and column 6 the hidden flag, which is 0
    // for an ordinary column. The two lists run in parallel.
    FDatabase.QueryValueList(info, names, 1);
    FDatabase.QueryValueList(info, hidden, 6);
    QStringList skipped;
    for (int i = 0; i < names.size() && i < hidden.size(); ++i) {
        if (hidden[i] != QLatin1String("0")) {
            skipped.append(names[i]);
        }
    }
    FColumns.clear();
    FTypes.clear();
    QStringList quoted;
    for (int i = 0; i < query.Fields().Count(); ++i) {
        TField *field = query.Fields()[i];
        // Names are compared without case, as SQLite does for column names.
        if (field->Visible() && field->FieldKind() == TFieldKind::fkData && Supported(field->DataType()) &&
            !skipped.contains(field->FieldName(), Qt::CaseInsensitive)) {
            FColumns.append(field->FieldName());
            FTypes.push_back({field->DataType(), field->Size()});
            quoted.append(QuoteIdentifierAlways(field->FieldName()));
        }
    }
    query.Close();
    // Two columns a and b give insert into "t" ("a", "b") values (?,?). The texts are put in by a
    // single arg call, so a %1 or %2 inside a table or column name is not taken for a placeholder.
    FInsertSQL = quoted.isEmpty() ? QString()
                                  : QStringLiteral("insert into %1 (%2) values (%3)")
                                        .arg(table, quoted.join(QStringLiteral(", ")),
                                             QStringList(quoted.size(), QStringLiteral("?")).join(u','));
}

// A whole number from 0 to ARange - 1, as the distribution includes both its bounds: Random(2)
// gives 0 or 1. ARange must be at least 1.
int TRandomDataGenerator::Random(int ARange)
{
    return int(std::uniform_int_distribution<int>(0, ARange - 1)(FRandom));
}

// Reads a draw as a number in base 26, lowest digit first. Bits of 27 give 'b' (27 % 26 = 1),
// leave 27 / 26 = 1, give 'b' again, and then 'a' for the rest of the thirteen. Fifty letters take
// four draws; what is left of the last one is dropped.
QByteArray TRandomDataGenerator::RandomText(int ALength)
{
    // Thirteen letters from each draw: 26^13 is below 2^64. ASCII, so the bytes are the UTF-8 text.
    QByteArray text(ALength, Qt::Uninitialized);
    quint64 bits = 0;
    int left = 0;
    for (char &c : text) {
        if (left == 0) {
            bits = FRandom();
            left = 13;
        }
        c = char('a' + bits % 26);
        bits /= 26;
        --left;
    }
    return text;
}

// Binds one random value to parameter AIndex, counted from 1, and returns false when SQLite
// refuses the bind. Simple types are bound directly; those whose stored form depends on the
// storage settings go through RandomValue.
bool TRandomDataGenerator::BindRandom(sqlite3_stmt *AStmt, int AIndex, const TColumn &AColumn)
{
    TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
    const auto bindText = [&](const QByteArray &AText) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. The buffer is a temporary
        // that is gone before the statement is stepped.
        return driver.sqlite3_bind_text(AStmt, AIndex, AText.constData(), int(AText.size()), SQLITE_TRANSIENT);
    };
    int result = SQLITE_OK;
    switch (AColumn.Type) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftFixedWideChar:
        // A declared length is filled completely, so a size of 10 gives 10 letters; a column
        // without one gets 50.
        result = bindText(RandomText(AColumn.Size > 0 ? AColumn.Size : 50));
        break;
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
        result = bindText(RandomText(100));
        break;
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic: {
        // Bytes, as the column is declared; the letters of a random text.
        const QByteArray bytes = RandomText(10000);
        result = driver.sqlite3_bind_blob(AStmt, AIndex, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
        // Two decimals, from 0 to 9999.99: a draw of 123456 becomes 1234.56.
        result = driver.sqlite3_bind_double(AStmt, AIndex, Random(1000000) / 100.0);
        break;
    case TFieldType::ftLargeint:
        // From 0 to 999999, so values can repeat. In a UNIQUE column the table refuses the repeat,
        // and Run tries again with a fresh row.
        result = driver.sqlite3_bind_int64(AStmt, AIndex, Random(1000000));
        break;
    default: {
        // Dates, times, Booleans and GUIDs in the forms the storage settings write.
        const Variant value = RandomValue(AColumn);
        // The type of the converted value, not of the column, picks the bind call, because the
        // settings decide how such a value is stored. What is no number and no bytes is bound as
        // text.
        switch (value.Type()) {
        case TVarType::vtBoolean:
        case TVarType::vtInt32:
        case TVarType::vtInt64:
            result = driver.sqlite3_bind_int64(AStmt, AIndex, value.AsInt64());
            break;
        case TVarType::vtDouble:
            result = driver.sqlite3_bind_double(AStmt, AIndex, value.AsDouble());
            break;
        case TVarType::vtBytes: {
            const QByteArray bytes = value.AsBytes();
            result = driver.sqlite3_bind_blob(AStmt, AIndex, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        default:
            result = bindText(value.AsString().toUtf8());
            break;
        }
        break;
    }
    }
    return result == SQLITE_OK;
}

// Makes the value for the types BindRandom does not bind itself. It reads FToday, so Run must have
// set that first.
Variant TRandomDataGenerator::RandomValue(const TColumn &AColumn)
{
    const TSQLiteStorageSettings &settings = *SQLiteStorageSettings();
    const double today = FToday;
    switch (AColumn.Type) {
    case TFieldType::ftBoolean:
        return StoredValues::BooleanToStoredValue(Random(2) == 1);
    case TFieldType::ftDate:
        // A day from today back to 29999 days ago, roughly 82 years.
        return DateTimeToStoredValue(today - Random(30000), AColumn.Type, settings);
    case TFieldType::ftTime:
        // A time is a fraction of a day in whole seconds: a draw of 43200 gives 0.5, which is
        // noon.
        return DateTimeToStoredValue(Random(86400) / 86400.0, AColumn.Type, settings);
    case TFieldType::ftDateTime:
        // Day and time are drawn apart, so a value on the current day may lie later than now.
        return DateTimeToStoredValue(today - Random(30000) + Random(86400) / 86400.0, AColumn.Type, settings);
    default:
        // Reached for GUID columns. The value comes from Qt and not from FRandom, so seeding the
        // generator does not repeat it.
        return GuidToStoredValue(QUuid::createUuid(), settings.GuidType);
    }
}

// Inserts up to ATarget rows under one savepoint and ends in one of three ways: released with the
// rows kept, undone on cancel, or lost because a row or the commit rolled back. Refused rows are
// reported in the result; an error in preparing the statement is raised.
TRandomDataGenerator::TResult TRandomDataGenerator::Run(int ATarget, const TProgress &AProgress)
{
    TResult result;
    QElapsedTimer stopwatch;
    stopwatch.start();
    // Read once: the clock's local time costs a look at the time zone each time.
    FToday = std::floor(DateTime::Now());
    const QString savepoint = QString::fromLatin1(SavepointName);
    // Must be read before the savepoint, which itself opens a transaction when none is active.
    // Afterwards the two cases look the same.
    const bool userTransaction = FDatabase.InTransaction();
    FDatabase.Execute(QStringLiteral("savepoint ") + savepoint);
    sqlite3_stmt *stmt = nullptr;
    try {
        if (!FInsertSQL.isEmpty()) {
            FDatabase.PrepareChecked(FInsertSQL, stmt);
        }
    } catch (...) {
        // Nothing has been inserted yet. Releasing ends the transaction the savepoint may have
        // begun, which would otherwise stay open after the raise.
        FDatabase.Execute(QStringLiteral("release savepoint ") + savepoint);
        throw;
    }
    TSQLite3Driver &driver = *FDatabase.SQLite3Driver();
    const auto libraryMessage = [&] { return QString::fromUtf8(driver.sqlite3_errmsg(FDatabase.Handle())); };
    {
        const TStatementScope statement(FDatabase, stmt);
        // Stops tables that refuse too much. A target of 100 gives up at failure 301, or at
        // failure 100 if no row has gone in; a target of 10 gives up at failure 31. The product is
        // taken in 64 bits, since three times a large int target would overflow.
        while (result.Generated < ATarget && result.Failures <= 3 * qint64(ATarget) &&
               !(result.Generated == 0 && result.Failures == 100)) {
            bool inserted = false;
            if (stmt) {
                bool bound = true;
                for (std::size_t i = 0; i < FTypes.size(); ++i) {
                    // BindRandom stands before the &&, so the remaining columns are still bound
                    // after one has failed.
                    bound = BindRandom(stmt, int(i) + 1, FTypes[i]) && bound;
                }
                try {
                    // An insert that succeeds ends with SQLITE_DONE. After a failed bind the row
                    // is not stepped, and counts as refused.
                    inserted = bound && FDatabase.Step(stmt) == SQLiteDone;
                    if (!inserted) {
                        result.Error = libraryMessage();
                    }
                } catch (const std::exception &AError) {
                    // A row the table refuses (a duplicate key, a CHECK) is counted and tried again.
                    inserted = false;
                    result.Error = QString::fromUtf8(AError.what());
                }
                // Needed after a refused row too: SQLite does not accept new bindings on a stepped
                // statement until it is reset. The library's message is read before this call,
                // which may change it.
                driver.sqlite3_reset(stmt);
            }
            if (!inserted) {
                ++result.Failures;
                // Observed, not assumed: a row may have rolled back the whole
                // transaction, savepoint and all; later rows would commit one by one.
                if (!FDatabase.InTransaction()) {
                    // A constraint with ON CONFLICT ROLLBACK or a trigger's RAISE(ROLLBACK) does
                    // this. If the user had a transaction open, their earlier work went with it.
                    result.RolledBack = true;
                    result.UserTransactionLost = userTransaction;
                    break;
                }
                continue;
            }
            ++result.Generated;
            // Progress is reported every hundredth row and at the last one, so a target of 250
            // reports at 100, 200 and 250. AProgress may be empty. A cancel at the last report
            // still undoes the whole run.
            if ((result.Generated % 100 == 0 || result.Generated == ATarget) && AProgress &&
                !AProgress(result.Generated, ATarget)) {
                result.Cancelled = true;
                break;
            }
        }
    }
    // The savepoint vanished with the transaction, so releasing it below would fail.
    if (result.RolledBack) {
        result.ElapsedMs = stopwatch.elapsed();
        return result;
    }
    if (result.Cancelled) {
        // Rolling back to a savepoint undoes the rows but leaves the savepoint itself in place, so
        // the release below is needed here as well.
        FDatabase.Execute(QStringLiteral("rollback to savepoint ") + savepoint);
    }
    try {
        // Where the savepoint began the transaction, this is its COMMIT (deferred
        // foreign keys are checked here).
        FDatabase.Execute(QStringLiteral("release savepoint ") + savepoint);
        result.Kept = result.Cancelled ? 0 : result.Generated;
    } catch (const std::exception &AError) {
        result.Error = QString::fromUtf8(AError.what());
        result.RolledBack = true;
        result.CommitFailed = true;
        // The rows go, and no transaction is left that can never commit.
        if (FDatabase.InTransaction()) {
            // Inside the user's transaction just the rows since the savepoint are undone, and
            // their earlier work stays open. Otherwise the transaction is this run's own and is
            // rolled back whole.
            if (userTransaction) {
                FDatabase.Execute(QStringLiteral("rollback to savepoint ") + savepoint);
                FDatabase.Execute(QStringLiteral("release savepoint ") + savepoint);
            } else {
                FDatabase.Execute(QStringLiteral("rollback"));
            }
        } else {
            // The failed release had already ended the transaction, so nothing is left to roll
            // back here.
            result.UserTransactionLost = userTransaction;
        }
    }
    result.ElapsedMs = stopwatch.elapsed();
    return result;
}

// ---- TfrmGenerateRandomData ---------------------------------------------------------------

TfrmGenerateRandomData::TfrmGenerateRandomData(QWidget *AOwner, TDLSQLiteDatabase &ADatabase, const QString &ATableName)
    : TViewForm(AOwner), FDatabase(ADatabase), FTableName(ATableName)
{
    QBoxLayout *layout =
        Dialogs::SetUpDialog(*this, QStringLiteral("frmGenerateRandomData"), QStringLiteral("Generate Random Data"));
    const auto guide = GetUxGuide();
    const int marginH = guide->GetSpacingDialogBoxMarginHorz();
    const int marginV = guide->GetSpacingDialogBoxMarginVert();
    QWidget *panel = centralWidget();
    layout->setContentsMargins(marginH, marginV, marginH, marginV);
    layout->setSpacing(guide->GetSpacingUnrelatedControlsVert());

    auto *top = new QHBoxLayout();
    auto *label = new QLabel(QStringLiteral("Number of records to generate:"), panel);
    label->setObjectName(QStringLiteral("lblCount"));
    FCountEdit = new TKorrinEdit(panel);
    FCountEdit->setObjectName(QStringLiteral("edCount"));
    FCountEdit->SetText(QStringLiteral("100"));
    FCountEdit->setFixedHeight(guide->GetTextBoxHeight());
    // Connected after the first text is set, because CountChanged uses FStartButton, which is
    // created further down. The call at the end of the constructor gives the button its first
    // state.
    FCountEdit->SetOnChange(TKorrinNotifyEvent(this, &TfrmGenerateRandomData::CountChanged));
    label->setBuddy(FCountEdit);
    top->setSpacing(guide->GetSpacingRelatedControlsHorz());
    top->addWidget(label);
    top->addWidget(FCountEdit, 1);
    layout->addLayout(top);

    FProgressBar = new TKorrinProgressBar(panel);
    FProgressBar->setObjectName(QStringLiteral("pbProgress"));
    FProgressBar->SetPercentText(true);
    FProgressLabel = new QLabel(panel);
    FProgressLabel->setObjectName(QStringLiteral("lblProgress"));
    // A result with the library's message runs over several lines of the form's
    // width (ShowResult makes the form as high as they need), never past its edge.
    FProgressLabel->setWordWrap(true);
    FProgressLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(FProgressBar);
    layout->addWidget(FProgressLabel);

    auto *bottom = new QHBoxLayout();
    FStartButton = new TKorrinButton(panel);
    FStartButton->setObjectName(QStringLiteral("btnStart"));
    FStartButton->SetCaption(QStringLiteral("Start"));
    FStartButton->SetOnClick(TKorrinNotifyEvent(this, &TfrmGenerateRandomData::StartClick));
    FCloseButton = new TKorrinButton(panel);
    FCloseButton->setObjectName(QStringLiteral("btnClose"));
    FCloseButton->SetCaption(QStringLiteral("Close"));
    FCloseButton->SetModalResult(mrCancel);
    FCloseButton->SetCancel(true);
    for (TKorrinButton *button : {FStartButton, FCloseButton}) {
        // At least the guide's button width, and wider where the caption needs it.
        button->setFixedSize(std::max(guide->GetCommandButtonWidth(), button->GetOptimalWidth()),
                             guide->GetCommandButtonHeight());
    }
    bottom->addWidget(FStartButton);
    bottom->addStretch(1);
    bottom->addWidget(FCloseButton);
    layout->addLayout(bottom);
    Dialogs::FitDialog(*this, QSize(4 * FStartButton->width() + 2 * marginH, 0));
    CountChanged(nullptr);
}

// Reads the edit as an int, ignoring blanks around it: " 250 " gives 250. Text such as "1e3", or a
// number beyond int such as 3000000000, gives 0, which keeps Start disabled.
int TfrmGenerateRandomData::RandomRecordCount() const
{
    bool ok = false;
    const int count = FCountEdit->Text().trimmed().toInt(&ok);
    return ok ? count : 0;
}

void TfrmGenerateRandomData::SetRandomRecordCount(int AValue)
{
    FCountEdit->SetText(QString::number(AValue));
}

void TfrmGenerateRandomData::CountChanged(QObject *)
{
    // While rows are generated this button is the Cancel button, so it stays enabled whatever the
    // count says.
    FStartButton->setEnabled(FGenerating || RandomRecordCount() > 0);
}

// One button both starts and cancels. The second click arrives while Generate is still running,
// from DispatchPending in the progress callback; it just clears FGenerating, and the callback
// returns that to Run as the order to stop.
void TfrmGenerateRandomData::StartClick(QObject *)
{
    if (FGenerating) {
        FGenerating = false;
        return;
    }
    Generate(RandomRecordCount());
}

// Runs the generator with the form switched to its generating state, then reports. Errors raised
// by Prepare or Run pass on to the caller after the controls are restored, and Report is then
// skipped.
void TfrmGenerateRandomData::Generate(int ATarget)
{
    if (ATarget <= 0) {
        return;
    }
    TRandomDataGenerator generator(FDatabase, FTableName);
    // A seed of 0 means none was set, and the generator keeps the one it drew from the clock and
    // the random device.
    if (FSeed != 0) {
        generator.Seed(FSeed);
    }
    TRandomDataGenerator::TResult result;
    {
        // Puts the controls back on every way out, exceptions included. It is declared before the
        // wait cursor and the busy scope, so it is destroyed after them and the form becomes
        // usable again last.
        struct TRestore {
            TfrmGenerateRandomData &Form;
            ~TRestore()
            {
                Form.FStartButton->SetCaption(QStringLiteral("Start"));
                Form.FCloseButton->setEnabled(true);
                Form.FCountEdit->setEnabled(true);
                Form.FGenerating = false;
                TMainThreadBusy::Instance().DisallowDuringBusy(Form.FStartButton);
            }
        } restore{*this};
        FGenerating = true;
        const TWaitCursorScope wait;
        FStartButton->SetCaption(QStringLiteral("Cancel"));
        FCloseButton->setEnabled(false);
        FCountEdit->setEnabled(false);
        FProgressBar->SetMin(0);
        FProgressBar->SetMax(ATarget);
        FProgressBar->SetPosition(0);
        generator.Prepare();
        // Only Cancel reaches the form while the rows go in.
        TMainThreadBusy::Instance().AllowDuringBusy(FStartButton);
        const TMainThreadBusy::TScope busy(this);
        result = generator.Run(ATarget, [this](int AGenerated, int ATotal) {
            FProgressBar->SetPosition(AGenerated);
            FProgressLabel->setText(QStringLiteral("Generating... %1/%2").arg(AGenerated).arg(ATotal));
            TMainThreadBusy::Instance().DispatchPending();
            // Cleared by a Cancel click handled in the line above, in which case Run rolls the
            // rows back.
            return FGenerating;
        });
    }
    // After the busy state: the report's Error box takes the user's answer.
    Report(result, ATarget);
}

// Chooses the message for the run's outcome. RolledBack is tested before Cancelled, because a
// cancelled run whose release fails has both set.
void TfrmGenerateRandomData::Report(const TRandomDataGenerator::TResult &AResult, int ATarget)
{
    // Rows went in (and maybe out again, with the user's earlier work): the caller reads the table again.
    FDataModified = AResult.Generated > 0 || AResult.UserTransactionLost;
    // The bar reports every hundred rows: it ends at what the table kept.
    FProgressBar->SetPosition(AResult.Kept);
    const QString time = QStringLiteral("  Time: %1 ms").arg(AResult.ElapsedMs);
    if (AResult.RolledBack) {
        QString text = AResult.CommitFailed
                           ? QStringLiteral("The %1 rows generated could not be committed and were rolled back: "
                                            "none of them is in the table.")
                                 .arg(AResult.Generated)
                           : QStringLiteral("A row rolled the transaction back: none of the %1 rows generated is in "
                                            "the table.")
                                 .arg(AResult.Generated);
        if (AResult.UserTransactionLost) {
            text += QStringLiteral(" The transaction that was open before was rolled back too.");
        }
        ShowResult(text);
        // Where no dialog service is registered, the label alone tells the outcome, without the
        // library's message.
        if (auto dialog = TryGetService<IOptionDialog>()) {
            dialog->GetOption(QStringLiteral("Error"), text + QStringLiteral("\r\n\r\n") + AResult.Error,
                              {QStringLiteral("OK")}, 0, 0);
        }
    } else if (AResult.Cancelled) {
        ShowResult(QStringLiteral("Cancelled: the rows generated were rolled back."));
    } else if (AResult.Kept == 0) {
        ShowResult(QStringLiteral("Unable to generate random data."));
    } else if (AResult.Kept < ATarget) {
        // The library's message is filled in last, so a percent sign and digit inside it cannot be
        // taken for a placeholder.
        ShowResult(QStringLiteral("Generated %1 of %2 rows: the table refused %3 (%4).")
                       .arg(AResult.Kept)
                       .arg(ATarget)
                       .arg(AResult.Failures)
                       .arg(AResult.Error) +
                   time);
    } else {
        // The label still holds the last progress text, since Run reports the final row:
        // "Generating... 100/100" followed by the time.
        ShowResult(FProgressLabel->text() + time);
    }
}

// Shows the text and makes the form higher when the wrapped lines need it. The form is not made
// lower again for a shorter text.
void TfrmGenerateRandomData::ShowResult(const QString &AText)
{
    FProgressLabel->setText(AText);
    QWidget *panel = centralWidget();
    QLayout *layout = panel->layout();
    // Drops the cached sizes, so the measurement below sees the new text.
    layout->invalidate();
    layout->activate();
    // A wrapped label's height depends on its width, so the layout is asked for the height at the
    // panel's present width.
    const int needed =
        layout->hasHeightForWidth() ? layout->totalHeightForWidth(panel->width()) : layout->totalMinimumSize().height();
    if (needed > panel->height()) {
        // The form grows by what the panel lacks: a panel of 120 that needs 150 adds 30 to the
        // form's height.
        resize(width(), height() + needed - panel->height());
    }
}

namespace GenerateRandomData {

// Must run before the generator is asked for as a service.
void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TRandomDataServiceFactory>());
}

} // namespace GenerateRandomData
