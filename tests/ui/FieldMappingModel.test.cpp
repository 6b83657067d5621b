// SPDX-License-Identifier: GPL-3.0-or-later
// The field mapping's logic without its dialog: the rows and the pick list,
// Auto by name, choices by hand, Clear All and the pairs by position.
#include "ui/dialogs/FieldMappingModel.h"

#include "dataset/DataSetFields.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.MemDataSet.h"

#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace {

QStringList Pairs(const TFieldMappingModel &AModel)
{
    QStringList sources;
    QStringList dests;
    AModel.Result(sources, dests);
    QStringList pairs;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        pairs << sources.at(i) + QStringLiteral(" > ") + dests.at(i);
    }
    return pairs;
}

} // namespace

TEST(TFieldMappingModel, AutoPairsEqualNamesAndTheListPairsByPosition)
{
    TFieldMappingModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Source names as a paste reads them, duplicates told apart by case only.
    model.SetFields({"qty", "Name", "[zeta x]", "NAME", "id"}, {"ID", "name", "price", "QTY"});
    EXPECT_EQ(model.PickList(), QStringList({"", "id", "Name", "NAME", "qty", "[zeta x]"}));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Source Field"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Destination Field"));
    EXPECT_EQ(Pairs(model), QStringList());

    model.Auto();
    // The first source of a name wins; a field without a source stays out.
    EXPECT_EQ(Pairs(model), QStringList({"id > ID", "Name > name", "qty > QTY"}));
    EXPECT_EQ(model.data(model.index(1, TFieldMappingModel::SourceColumn)).toString(), QStringLiteral("Name"));

    // By hand: only names of the list; one column may fill two fields; the empty entry takes a field out.
    EXPECT_FALSE(model.setData(model.index(2, TFieldMappingModel::SourceColumn), QStringLiteral("nothing")));
    EXPECT_FALSE(model.setData(model.index(2, TFieldMappingModel::DestinationColumn), QStringLiteral("qty")));
    EXPECT_TRUE(model.setData(model.index(2, TFieldMappingModel::SourceColumn), QStringLiteral("qty")));
    EXPECT_TRUE(model.SetSourceField(0, QString()));
    EXPECT_EQ(Pairs(model), QStringList({"Name > name", "qty > price", "qty > QTY"}));
    EXPECT_TRUE(model.flags(model.index(0, TFieldMappingModel::SourceColumn)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, TFieldMappingModel::DestinationColumn)) & Qt::ItemIsEditable);

    model.ClearAll();
    EXPECT_EQ(Pairs(model), QStringList());
    EXPECT_EQ(model.DestinationField(3), QStringLiteral("QTY"));
}

TEST(TFieldMappingModel, OnlyFieldsAPasteCanFillAreRows)
{
    TDLMemDataSet data;
    AddField<TLargeintField>(data, QStringLiteral("id"));
    AddField<TWideStringField>(data, QStringLiteral("locked"), 10)->SetReadOnly(true);
    AddField<TWideStringField>(data, QStringLiteral("hidden"), 10)->SetVisible(false);
    AddField<TLargeintField>(data, QStringLiteral("total"))->SetFieldKind(TFieldKind::fkCalculated);
    AddField<TWideStringField>(data, QStringLiteral("name"), 10);
    EXPECT_EQ(TFieldMappingModel::DestinationFieldNames(data), QStringList({"id", "name"}));
    EXPECT_EQ(TFieldMappingModel::FieldNames(data), QStringList({"id", "locked", "hidden", "total", "name"}));
}
