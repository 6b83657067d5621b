// SPDX-License-Identifier: GPL-3.0-or-later
// Fills a table with rows of random values: one prepared INSERT bound afresh
// for each row, all inside one savepoint, with progress and Cancel (which
// rolls the rows back), and a report of what the table holds after the run. A headless generator and the modal
// "Generate Random Data" form over it, served to the shell as IRandomDataGenerator. Main thread.
#pragma once

#include "dataset/FieldTypes.h"
#include "dataset/Variant.h"
#include "shell/window/Tessaly.MainServices.h"
#include "ui/forms/Korrin.UI.ViewForm.Vcl.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <random>
#include <vector>

class QLabel;
struct sqlite3_stmt;
class TDLSQLiteDatabase;
class TKorrinButton;
class TKorrinEdit;
class TKorrinProgressBar;

// One run over one table; owned by its caller; main thread.
class TRandomDataGenerator {
public:
    // What a run did, observed on the connection after it: Kept rows of the run
    // are in the table (inside the user's transaction when one was open).
    struct TResult {
        int Generated = 0;
        int Kept = 0;
        int Failures = 0;
        bool Cancelled = false;
        // A row (ON CONFLICT ROLLBACK, a trigger's RAISE(ROLLBACK)) ended the
        // whole transaction, or the closing release failed and the rows were
        // rolled back: none of them is in the table.
        bool RolledBack = false;
        // The closing release (the COMMIT when the run began the transaction) failed.
        bool CommitFailed = false;
        // That transaction was the user's, opened before the run: its earlier work went too.
        bool UserTransactionLost = false;
        // The library's message for the failure that rolled the rows back, or for the last refused row.
        QString Error;
        qint64 ElapsedMs = 0;
    };
    // Told after every 100 rows and at the last: rows so far and the target;
    // answers false to stop (the rows are then rolled back).
    using TProgress = std::function<bool(int AGenerated, int ATarget)>;

    // ATableName quoted part by part ([main].[t]); a bare name must not need quotes.
    TRandomDataGenerator(TDLSQLiteDatabase &ADatabase, const QString &ATableName);

    // Learns the columns; raises when the table cannot be read.
    void Prepare();
    // The columns that get values, and the INSERT bound for each row.
    const QStringList &Columns() const { return FColumns; }
    const QString &InsertSQL() const { return FInsertSQL; }
    void Seed(quint64 AValue) { FRandom.seed(AValue); }
    // Generates ATarget rows inside the savepoint "tessaly_generate_random_data";
    // a failed row is counted and tried again, up to 3 x ATarget failures, or
    // 100 with no row at all. A row that ends the transaction stops the run, and
    // a failed release (the COMMIT when the savepoint began the transaction)
    // rolls the rows back: no transaction is left open that cannot commit.
    // Raises when the savepoint cannot be made.
    TResult Run(int ATarget, const TProgress &AProgress = {});

    static constexpr const char *SavepointName = "tessaly_generate_random_data";

private:
    struct TColumn {
        FieldTypes::TFieldType Type;
        int Size;
    };
    int Random(int ARange);
    QByteArray RandomText(int ALength);
    // Dates, times, Booleans and GUIDs in their stored forms.
    Variant RandomValue(const TColumn &AColumn);
    // Binds a random value for AColumn to parameter AIndex; false when the library refused it.
    bool BindRandom(sqlite3_stmt *AStmt, int AIndex, const TColumn &AColumn);

    TDLSQLiteDatabase &FDatabase;
    QString FTableName;
    QStringList FColumns;
    std::vector<TColumn> FTypes;
    QString FInsertSQL;
    std::mt19937_64 FRandom;
    double FToday = 0;
};

// The dialog; made and freed by GenerateRandomData.
class TfrmGenerateRandomData : public TViewForm {
    Q_OBJECT
public:
    TfrmGenerateRandomData(QWidget *AOwner, TDLSQLiteDatabase &ADatabase, const QString &ATableName);

    int RandomRecordCount() const;
    void SetRandomRecordCount(int AValue);
    bool DataModified() const { return FDataModified; }
    bool Generating() const { return FGenerating; }
    TKorrinEdit *CountEdit() const { return FCountEdit; }
    TKorrinButton *StartButton() const { return FStartButton; }
    TKorrinButton *CloseButton() const { return FCloseButton; }
    TKorrinProgressBar *ProgressBar() const { return FProgressBar; }
    QLabel *ProgressLabel() const { return FProgressLabel; }
    // Seeds the generator of the next run (tests).
    void SetSeed(quint64 AValue) { FSeed = AValue; }

    // Start, or Cancel while generating.
    void StartClick(QObject *ASender);

private:
    void CountChanged(QObject *ASender);
    void Generate(int ATarget);
    // The outcome in the progress label, and failures that lost rows in a message too.
    void Report(const TRandomDataGenerator::TResult &AResult, int ATarget);
    // The result line, the form made as high as its wrapped lines need.
    void ShowResult(const QString &AText);

    TDLSQLiteDatabase &FDatabase;
    QString FTableName;
    TKorrinEdit *FCountEdit = nullptr;
    TKorrinButton *FStartButton = nullptr;
    TKorrinButton *FCloseButton = nullptr;
    TKorrinProgressBar *FProgressBar = nullptr;
    QLabel *FProgressLabel = nullptr;
    bool FGenerating = false;
    bool FDataModified = false;
    quint64 FSeed = 0;
};

namespace GenerateRandomData {

// Registers IRandomDataGenerator (start-up and test fixtures).
void RegisterServices();

} // namespace GenerateRandomData
