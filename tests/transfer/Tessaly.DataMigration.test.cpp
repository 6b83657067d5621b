// SPDX-License-Identifier: GPL-3.0-or-later
// The migration service registry and the skipped-object log every service shares.
#include "transfer/Tessaly.DataMigration.SQLiteToSQLiteDb.h"

#include "schema/Korrin.SQLite3.Metadata.h"
#include "sqlite/Korrin.SQLite3.Database.h"
#include "system/Korrin.System.Services.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// Adds nothing but a meta-object of its own, one inheritance step below TDLSQLiteDatabase, so a
// lookup can be asked for a class that no service names.
class TDerivedDatabase : public TDLSQLiteDatabase {
    Q_OBJECT
};

// A second service for exactly the pair the database copy serves.
class TRivalCopy : public TDataMigrationService {
public:
    const QMetaObject *SourceClass() const override { return &TDLSQLiteDatabase::staticMetaObject; }
    const QMetaObject *DestClass() const override { return &TDLSQLiteDatabase::staticMetaObject; }
};

// Fails the objects it is given by name, as a concrete service's steps would.
class TFailingService : public TDataMigrationService {
public:
    QStringList Log;
    TFailingService()
    {
        // The handler holds a pointer to this object, so it must not be handed to a service that
        // lives longer.
        OnLog = [this](TDataMigrationService *, const QString &AMessage) { Log.append(AMessage); };
    }
    // Each name raises in its steps; answers whether the transfer went on.
    bool Run(const QStringList &ANames)
    {
        // Starts a fresh skip record with one place per name. The same service is run several
        // times, and skips of an earlier run must not show up in a later summary.
        InitSkipped(int(ANames.size()));
        try {
            for (int i = 0; i < ANames.size(); ++i) {
                TSQLiteTableInfo table;
                table.SetTableName(ANames.at(i));
                // The step raises each time, so ContinueOnError alone decides whether
                // RunObjectSteps notes the skip and returns or lets the exception out of the loop.
                RunObjectSteps(i, &table, [&] { throw ECustomException(QStringLiteral("no ") + ANames.at(i)); });
            }
        } catch (const ECustomException &) {
            // Leaves before LogSkippedSummary, so a transfer ended by its first failure logs no
            // summary.
            return false;
        }
        LogSkippedSummary();
        return true;
    }
    using TDataMigrationService::IsSkipped;
};

// The registry is shared by the whole process, so each test here starts from the standard
// registrations and leaves none behind.
class TDataMigrationRegistry : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clearing first keeps the count of 4 independent of what ran before.
        DataMigration::ClearRegisteredServices();
        DataMigration::RegisterServices();
    }
    void TearDown() override
    {
        DataMigration::ClearRegisteredServices();
        ClearServiceFactories();
    }
};

} // namespace

TEST_F(TDataMigrationRegistry, RegistersEachClassOnceAndRefusesASecondServiceForTheSamePair)
{
    ASSERT_EQ(DataMigration::RegisteredServices().size(), 4u);
    // Registering the same class again is quietly accepted and adds nothing, unlike a different
    // class for a pair already served, which raises.
    RegisterDataMigrationService(
        TDataMigrationServiceClass::Of<TSQLiteToSQLiteDb>(QStringLiteral("TSQLiteToSQLiteDb")));
    EXPECT_EQ(DataMigration::RegisteredServices().size(), 4u);
    try {
        RegisterDataMigrationService(TDataMigrationServiceClass::Of<TRivalCopy>(QStringLiteral("TRivalCopy")));
        ADD_FAILURE() << "registered twice for one pair";
    } catch (const ECustomException &error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Data migration Service already registered"));
    }
    // The refused registration must leave the list as it was.
    EXPECT_EQ(DataMigration::RegisteredServices().size(), 4u);
}

TEST_F(TDataMigrationRegistry, FindsTheClosestServiceAndNeverTheBase)
{
    struct TCase {
        const QMetaObject *Source;
        const QMetaObject *Dest;
        const char *Expected; // nullptr: nothing matches
        // Inheritance steps between the classes asked for and those the service names:
        // TDerivedDatabase is one step from TDLSQLiteDatabase, and QBuffer one step from
        // QIODevice. It is -1 when nothing matches.
        int Distance;
    };
    const TCase cases[] = {
        {&TDLSQLiteDatabase::staticMetaObject, &TDLSQLiteDatabase::staticMetaObject, "TSQLiteToSQLiteDb", 0},
        {&TDerivedDatabase::staticMetaObject, &TDLSQLiteDatabase::staticMetaObject, "TSQLiteToSQLiteDb", 1},
        {&TBaseDatabase::staticMetaObject, &TDerivedDatabase::staticMetaObject, "TBaseDatabaseToSQLite", 1},
        {&TDLSQLiteDatabase::staticMetaObject, &QBuffer::staticMetaObject, "TSQLiteToSQLiteScript", 1},
        {&QObject::staticMetaObject, &QObject::staticMetaObject, nullptr, -1},
    };
    for (const TCase &item : cases) {
        SCOPED_TRACE(std::string(item.Source->className()) + " -> " + item.Dest->className());
        const TDataMigrationServiceClass *best = nullptr;
        // Starts at 0, so the -1 expected without a match has to be written by the lookup itself.
        int distance = 0;
        EXPECT_EQ(FindDataMigrationService(item.Source, item.Dest, best, distance), item.Expected != nullptr);
        EXPECT_EQ(distance, item.Distance);
        // fromLatin1 turns a null Expected into a null QString, which equals the QString() used
        // when there is no best service.
        EXPECT_EQ(best ? best->ClassName : QString(), QString::fromLatin1(item.Expected));
    }
}

TEST(TDataMigrationService, RefusesASourceOrDestinationOfTheWrongClass)
{
    TSQLiteToSQLiteDb service;
    QObject other;
    // A plain QObject is not a database, and the check is made when the source is set, not when
    // the transfer runs.
    EXPECT_THROW(service.SetSource(&other), EAssertionFailed);
    EXPECT_THROW(service.SetDest(nullptr), EAssertionFailed);
    TDLSQLiteDatabase database;
    service.SetDestDatabase(&database);
    EXPECT_EQ(service.DestDatabase(), &database);
}

TEST(TDataMigrationService, SummarisesSkippedObjectsOnceEachOnlyWithContinueOnError)
{
    TFailingService service;
    EXPECT_FALSE(service.Run({QStringLiteral("a")}));
    EXPECT_TRUE(service.Log.isEmpty()) << "nothing logged when the failure ends the transfer";

    service.Options().SetContinueOnError(true);
    // Three objects fail, but "A" repeats "a" without regard to case. The summary therefore counts
    // 2 and keeps the first spelling.
    EXPECT_TRUE(service.Run({QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("A")}));
    // Skips are kept by index, not by name, so the repeated name at index 2 is marked as well.
    EXPECT_TRUE(service.IsSkipped(0) && service.IsSkipped(1) && service.IsSkipped(2));
    // Index 3 lies past the three objects of this run and answers false.
    EXPECT_FALSE(service.IsSkipped(3));
    ASSERT_GE(service.Log.size(), 2);
    EXPECT_EQ(service.Log.at(0), QStringLiteral("Skipped a: no a"));
    // Only the first line and the last two are checked: an empty line sets the summary apart from
    // the messages before it.
    EXPECT_EQ(service.Log.mid(service.Log.size() - 2),
              QStringList({QString(), QStringLiteral("2 object(s) skipped after errors: a, B")}));

    service.Log.clear();
    EXPECT_TRUE(service.Run({}));
    EXPECT_TRUE(service.Log.isEmpty()) << "no summary without failures";
}

#include "Tessaly.DataMigration.test.moc"
