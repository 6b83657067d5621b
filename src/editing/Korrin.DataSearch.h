// SPDX-License-Identifier: GPL-3.0-or-later
// Find, Find Next and Find Previous over the rows of a grid's dataset: the
// cursor moves to the next row whose searched field holds the text (or a
// match of the regular expression) and the grid selects that field. Owned by
// the main view model through IDataSearch; main thread. A long search
// reports to the progress panel beside the grid and stops from there.
#pragma once

#include "shell/window/Tessaly.MainServices.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class TDataSet;
class TField;
class TKorrinDBGridDX;

struct TSearchOptions {
    bool gbSearchBackwards = false;
    bool gbSearchCaseSensitive = false;
    bool gbSearchFromCursor = false;
    bool gbSearchWholeWords = false;
    bool gbSearchRegex = false;
    QString gsSearchText;
    QString gsSearchTextHistory;
    QString gsFieldsText;
    QString gsFieldsTextHistory;
};

class TDataSearch : public QObject, public IDataSearch {
    Q_OBJECT
public:
    explicit TDataSearch(QObject *AParent = nullptr);
    ~TDataSearch() override;

    // --- IDataSearch
    bool HasSearchText() const override { return !SearchOptions.gsSearchText.isEmpty(); }
    void ShowSearchDialog(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) override;
    void SearchNext(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) override;
    void SearchPrev(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) override;

    // Searches ADataSet with the stored text and fields; true when a row
    // matched (the cursor is on it). Without a match the cursor goes back and
    // "Text not found" is shown; a search the user stopped goes back silently.
    bool Search(TDataSet *ADataSet, QWidget *AGrid, bool AFromCursor, bool ABackwards, TField *AField);
    // Whether AText holds the search text by the stored options.
    bool TextMatches(const QString &AText) const;
    // Forgets the last dataset, grid and field (the dataset is closing).
    void DataSetBeforeClose(TDataSet *ADataSet);

    TDataSet *LastDataSet() const { return FLastDataSet; }
    TField *LastField() const { return FLastField; }

    TSearchOptions SearchOptions;
    // Milliseconds of searching between two turns of the event loop.
    int PumpInterval = 30;

private:
    bool ContinuesFrom(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) const;
    std::vector<TField *> SearchedFields(TDataSet &ADataSet) const;
    void Bind(TDataSet *ADataSet);

    QPointer<TDataSet> FLastDataSet;
    QPointer<QWidget> FLastGrid;
    QPointer<TField> FLastField;
    // The datasets whose BeforeClose leads here.
    std::vector<QPointer<TDataSet>> FWrapped;
};

namespace DataSearch {

// Registers IDataSearchFactory (start-up and test fixtures).
void RegisterServices();

} // namespace DataSearch
