// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.QueryBuilder.h"

#include "system/Korrin.KeyValueSettings.Intf.h"
#include "system/Korrin.System.Services.h"

#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QSplitter>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Stands in for the program's settings and keeps them in an open map. The tests read from it what
// a builder saved and plant values in it for the next builder to find, so one map has to outlive
// several builders.
class TMapSettings : public IKeyValueSettings {
public:
    QString GetValues(const QString &AKey) const override { return Values.value(AKey); }
    void SetValues(const QString &AKey, const QString &AValue) override
    {
        // An empty value erases its key, so contains() on the map tells a saved setting from one
        // never written. GetValues gives an empty string for both.
        if (AValue.isEmpty()) {
            Values.remove(AKey);
        } else {
            Values[AKey] = AValue;
        }
    }
    QHash<QString, QString> Values;
};

class TMapSettingsFactory : public TServiceFactory {
public:
    explicit TMapSettingsFactory(TMapSettings *ASettings) : FSettings(ASettings) {}
    // Each service created points at the same map and does not own it, so destroying a service
    // loses no setting.
    TInterfaceRef CreateService() const override { return NonOwningServiceRef<TMapSettings>(FSettings); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TMapSettings, IKeyValueSettings>(QStringLiteral("TMapSettings"));
    }

private:
    TMapSettings *FSettings;
};

class TQueryBuilderSizesTest : public ::testing::Test {
protected:
    // The factory holds a bare pointer to FSettings. TearDown clears the factories before the
    // fixture's members are destroyed, so the pointer does not dangle.
    void SetUp() override { RegisterServiceFactory(std::make_unique<TMapSettingsFactory>(&FSettings)); }
    void TearDown() override { ClearServiceFactories(); }
    TMapSettings FSettings;
};

TEST_F(TQueryBuilderSizesTest, FirstUseWidensColumnsToTheirCaptionsAndLaterStartsTakeTheStoredWidths)
{
    {
        TKorrinQueryBuilder builder;
        builder.resize(900, 600);
        builder.show();
        QApplication::processEvents();
        QTableWidget *grid = builder.Grid();
        const QFontMetrics metrics(grid->horizontalHeader()->font());
        for (int i = TKorrinQueryBuilder::gcOutput; i <= TKorrinQueryBuilder::gcCriteria; ++i) {
            const QString caption = grid->horizontalHeaderItem(i)->text();
            // The grouping column must leave room for five extra letters, the others for two.
            // Measuring in the header's own font keeps the bound right whatever font the platform
            // picks.
            const QString pad = i == TKorrinQueryBuilder::gcGrouping ? QStringLiteral("ZZZZZ") : QStringLiteral("ZZ");
            EXPECT_GE(grid->columnWidth(i), metrics.horizontalAdvance(caption + pad)) << caption.toStdString();
        }
        EXPECT_GE(grid->columnWidth(TKorrinQueryBuilder::gcExpression),
                  metrics.horizontalAdvance(QStringLiteral("[table_name].[column_name]ZZ")));
        EXPECT_EQ(FSettings.Values.value(QStringLiteral("QueryBuilder.ExpressionColumnFloored")), QStringLiteral("1"));
        // Set after the first-use widening, so finding 333 in the next builder shows that the
        // stored width won.
        grid->setColumnWidth(TKorrinQueryBuilder::gcAlias, 333);
    }
    EXPECT_EQ(FSettings.Values.value(QStringLiteral("QueryBuilder.AliasColumnWidth")), QStringLiteral("333"));
    ASSERT_TRUE(FSettings.Values.contains(QStringLiteral("QueryBuilder.MetadataTreeWidth")));

    // A narrow expression width the user chose is kept; a value that is no number is not taken.
    FSettings.Values[QStringLiteral("QueryBuilder.ExpressionColumnWidth")] = QStringLiteral("120");
    FSettings.Values[QStringLiteral("QueryBuilder.AggregateColumnWidth")] = QStringLiteral("wide");
    TKorrinQueryBuilder again;
    QTableWidget *grid = again.Grid();
    const QFontMetrics metrics(grid->horizontalHeader()->font());
    EXPECT_EQ(grid->columnWidth(TKorrinQueryBuilder::gcAlias), 333);
    // The wide first-use minimum is not applied again: 120 stands unless the caption with its
    // padding needs more.
    EXPECT_EQ(grid->columnWidth(TKorrinQueryBuilder::gcExpression),
              std::max(120, metrics.horizontalAdvance(QStringLiteral("ExpressionZZ"))));
    EXPECT_GE(grid->columnWidth(TKorrinQueryBuilder::gcAggregate),
              metrics.horizontalAdvance(QStringLiteral("AggregateZZ")));
}

TEST_F(TQueryBuilderSizesTest, ACollapsedControlSavesNothingAndATallPaneIsBounded)
{
    {
        TKorrinQueryBuilder builder;
        // This builder is 150 pixels wide and never shown, so the 444 set below must not reach the
        // settings.
        builder.resize(150, 900);
        builder.Grid()->setColumnWidth(TKorrinQueryBuilder::gcAlias, 444);
    }
    EXPECT_FALSE(FSettings.Values.contains(QStringLiteral("QueryBuilder.AliasColumnWidth")));

    FSettings.Values[QStringLiteral("QueryBuilder.ColumnsPaneHeight")] = QStringLiteral("5000");
    TKorrinQueryBuilder builder;
    builder.resize(900, 600);
    builder.show();
    QApplication::processEvents();
    const int page = builder.PaneSplitter()->height();
    ASSERT_GE(page, 200);
    const int pane = builder.PaneSplitter()->sizes().value(1);
    EXPECT_LE(pane, page - 100);
    // From the 200 pixels asserted above, three eighths is the smaller term: 200 gives 75 against
    // 100. The stored 5000 must therefore shrink to about that share, with 8 pixels of tolerance.
    EXPECT_NEAR(pane, std::min(page * 3 / 8, page - 100), 8);
}

} // namespace
