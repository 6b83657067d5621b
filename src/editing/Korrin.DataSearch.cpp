// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/Korrin.DataSearch.h"

#include "editing/Korrin.DataSearchDialog.h"
#include "editing/Korrin.SQLite3.ValueInfo.h"

#include "dataset/DataSet.h"
#include "dataset/Fields.h"
#include "dataset/Korrin.Data.Identifier.h"
#include "dataset/Korrin.Data.RecData.h"
#include "sqlite/Korrin.SQLite3.DataSetData.h"
#include "sqlite/Korrin.SQLite3.SQLDataSet.h"
#include "system/Korrin.System.Services.h"
#include "system/MainThreadBusy.h"
#include "ui/find/TextSearchEngine.h"
#include "ui/forms/Korrin.MessageDlg.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A field's text as the search sees it: a REAL as its shortest round-trip text
// (as the editors show it), not the display's 15 digits, so its exact digits are found.
QString SearchedText(TField *AField)
{
    // For a TDLSQLDataSet the storage class of the row's value decides, not the field's type: an
    // scFloat value is read raw through StoredValue and spelled by ExactDoubleText. Other storage
    // classes drop through to AsString at the end.
    if (auto *data = qobject_cast<TDLSQLDataSet *>(AField->DataSet())) {
        Variant stored;
        if (data->FieldStorageClass(AField) == SQLiteStorageClass::scFloat && data->StoredValue(AField, stored) &&
            stored.Type() == TVarType::vtDouble) {
            return ExactDoubleText(stored.AsDouble());
        }
    } else if (AField->DataType() == TFieldType::ftFloat && !AField->IsNull()) {
        // Datasets of another class have just the field type to go by. The null test in the
        // condition keeps an empty float field from being read as a number; it yields its AsString
        // text instead.
        return ExactDoubleText(AField->AsFloat());
    }
    return AField->AsString();
}

// The stored options compiled once for a whole search.
class TMatcher {
public:
    // FPlain is built in either case, because Matches falls back on it. FRegex is added when the
    // regex option is on and the pattern compiles; it gets whole words off, so that option acts on
    // the literal test alone.
    explicit TMatcher(const TSearchOptions &AOptions)
        : FPlain(AOptions.gsSearchText,
                 TTextSearchOptions{AOptions.gbSearchCaseSensitive, AOptions.gbSearchWholeWords, false})
    {
        if (AOptions.gbSearchRegex) {
            try {
                FRegex = std::make_unique<TTextSearchEngine>(
                    AOptions.gsSearchText, TTextSearchOptions{AOptions.gbSearchCaseSensitive, false, true});
            } catch (const ESearchPattern &) {
                // An invalid pattern still finds the texts that hold it literally.
            }
        }
    }

    // The pattern is tried first, then the literal text. With the regex option on and the search
    // text "a+b", the text "aab" matches by the pattern and "a+b" by the literal test.
    bool Matches(const QString &AText) const
    {
        if (FRegex && RegexMatches(AText)) {
            return true;
        }
        return FPlain.FindNext(AText, 0, 0, AText.size()).Found();
    }

private:
    // Empty matches don't count, otherwise a pattern such as "x*" would match every row. The scan
    // restarts one past an empty match: on "abx" the pattern is empty at 0 and 1, then finds "x"
    // at 2 with length 1.
    bool RegexMatches(const QString &AText) const
    {
        try {
            qsizetype from = 0;
            while (from <= AText.size()) {
                const TSearchMatch match = FRegex->FindNext(AText, from, 0, AText.size());
                if (!match.Found()) {
                    return false;
                }
                if (match.Length > 0) {
                    return true;
                }
                from = match.Start + 1;
            }
        } catch (const ESearchPattern &) {
            // A match past the engine's limits counts as none.
        }
        return false;
    }

    TTextSearchEngine FPlain;
    std::unique_ptr<TTextSearchEngine> FRegex;
};

// The progress panel of the view that holds AGrid: the nearest one found
// going up from the grid.
IOperationProgress *ProgressNear(QWidget *AGrid)
{
    // Widens the search one ancestor at a time, so a panel close to the grid wins over one further
    // out. A null grid, or no panel up to the window, gives nullptr.
    for (QWidget *parent = AGrid ? AGrid->parentWidget() : nullptr; parent; parent = parent->parentWidget()) {
        for (QWidget *child : parent->findChildren<QWidget *>()) {
            if (auto *progress = dynamic_cast<IOperationProgress *>(child)) {
                return progress;
            }
        }
        // Tested after the children, so the window's own contents are still searched but those of
        // a parent window are not.
        if (parent->isWindow()) {
            break;
        }
    }
    return nullptr;
}

// The dataset's controls stay still while the search moves it; a dataset
// that went away meanwhile is left alone.
class TControlsOffScope {
public:
    explicit TControlsOffScope(TDataSet &ADataSet) : FDataSet(&ADataSet) { ADataSet.DisableControls(); }
    ~TControlsOffScope()
    {
        if (FDataSet) {
            FDataSet->EnableControls();
        }
    }
    // A copy would call EnableControls a second time for a single DisableControls.
    TControlsOffScope(const TControlsOffScope &) = delete;
    TControlsOffScope &operator=(const TControlsOffScope &) = delete;

private:
    // Turns null when the dataset is deleted, which can happen while the search pumps events; the
    // destructor then skips EnableControls.
    QPointer<TDataSet> FDataSet;
};

// Each call hands the caller a new TDataSearch without a QObject parent, so two of them share
// neither options nor a last position.
class TDataSearchFactory : public IDataSearchFactory {
public:
    std::unique_ptr<IDataSearch> CreateDataSearch() override { return std::make_unique<TDataSearch>(); }
};

class TDataSearchService : public TServiceFactory {
public:
    TInterfaceRef CreateService() const override { return std::make_shared<TDataSearchFactory>(); }
    TServiceClass ClassType() const override
    {
        return TServiceClass::Of<TDataSearchFactory, IDataSearchFactory>(QStringLiteral("TDataSearchFactory"));
    }
};

} // namespace

TDataSearch::TDataSearch(QObject *AParent) : QObject(AParent) {}

TDataSearch::~TDataSearch() = default;

// True when the caller stands in the column of the last match: same dataset, same grid, same
// field. The row isn't compared, so after moving to another row in that column the search goes on
// from there. A null AField doesn't continue, which also covers the state after
// DataSetBeforeClose.
bool TDataSearch::ContinuesFrom(TDataSet *ADataSet, QWidget *AGrid, QObject *AField) const
{
    return AField && ADataSet && ADataSet == FLastDataSet && AGrid == FLastGrid && AField == FLastField;
}

// Turns the comma-separated gsFieldsText into fields, in the order typed. Empty and unknown names
// are skipped, and a field named twice is kept once. If nothing is left, the whole row is
// searched.
std::vector<TField *> TDataSearch::SearchedFields(TDataSet &ADataSet) const
{
    std::vector<TField *> fields;
    QStringList names;
    SplitIdentifierList(SearchOptions.gsFieldsText, names, QLatin1Char(','));
    for (const QString &name : std::as_const(names)) {
        TField *field = name.isEmpty() ? nullptr : ADataSet.FindField(name);
        if (field && std::find(fields.begin(), fields.end(), field) == fields.end()) {
            fields.push_back(field);
        }
    }
    if (fields.empty()) {
        // Every field, hidden ones too; the grid's row-number column holds no data.
        for (int i = 0; i < ADataSet.Fields().Count(); ++i) {
            if (!IsRecNoField(ADataSet.Fields()[i])) {
                fields.push_back(ADataSet.Fields()[i]);
            }
        }
    }
    return fields;
}

// Empty search text matches nothing. The matcher is built anew for each call, pattern included,
// whereas Search keeps one for its whole run.
bool TDataSearch::TextMatches(const QString &AText) const
{
    return !SearchOptions.gsSearchText.isEmpty() && TMatcher(SearchOptions).Matches(AText);
}

// Hooks BeforeClose once per dataset. Without the early return each search would wrap the handler
// around itself again.
void TDataSearch::Bind(TDataSet *ADataSet)
{
    if (std::find(FWrapped.begin(), FWrapped.end(), ADataSet) != FWrapped.end()) {
        return;
    }
    // Pointers to deleted datasets read as null; dropping them keeps the list from growing with
    // each dataset searched.
    FWrapped.erase(std::remove(FWrapped.begin(), FWrapped.end(), nullptr), FWrapped.end());
    FWrapped.emplace_back(ADataSet);
    // The handler stays in place for the dataset's life: replacing it from
    // inside its own call would free the running function.
    const QPointer<TDataSearch> self(this);
    // The handler found here is kept in previous and called after ours, so other users of the
    // event go on working. The self pointer covers this object being deleted before the dataset.
    ADataSet->BeforeClose = [self, previous = ADataSet->BeforeClose](TDataSet *ADataSetClosing) {
        if (self) {
            self->DataSetBeforeClose(ADataSetClosing);
        }
        if (previous) {
            previous(ADataSetClosing);
        }
    };
}

// Clears the position only if it belongs to the closing dataset. ContinuesFrom is then false and
// the next search starts afresh.
void TDataSearch::DataSetBeforeClose(TDataSet *ADataSet)
{
    if (ADataSet == FLastDataSet) {
        FLastDataSet = nullptr;
        FLastGrid = nullptr;
        FLastField = nullptr;
    }
}

// Walks the dataset's own cursor row by row. Once under way it ends in one of four ways: a match,
// no more rows, a stop by the user, or a dataset closed or deleted while events ran.
bool TDataSearch::Search(TDataSet *ADataSet, QWidget *AGrid, bool AFromCursor, bool ABackwards, TField *AField)
{
    if (!ADataSet || !ADataSet->Active() || SearchOptions.gsSearchText.isEmpty()) {
        return false;
    }
    // Dataset and grid are noted before the walk, FLastField only on a match. Bind also comes
    // first, since the dataset may close while events are pumped.
    FLastDataSet = ADataSet;
    FLastGrid = AGrid;
    Bind(ADataSet);

    const std::vector<TField *> fields = SearchedFields(*ADataSet);
    const int count = int(fields.size());
    // The fields of the starting row still to test, in list order: after the
    // current field forward, before it backward. A current field outside the
    // list is placed by its column, so the rest of the row is still searched.
    std::vector<bool> startRow(fields.size(), true);
    // With three fields and AField at index 1, forward leaves {false, false, true} and backward
    // {true, false, false}. The current field is left out, so Find Next doesn't stop on the same
    // hit again.
    if (AFromCursor && AField) {
        const auto listed = std::find(fields.begin(), fields.end(), AField);
        for (int i = 0; i < count; ++i) {
            if (listed != fields.end()) {
                const int at = int(listed - fields.begin());
                startRow[i] = ABackwards ? i < at : i > at;
            } else {
                startRow[i] = ABackwards ? fields[i]->Index() < AField->Index() : fields[i]->Index() > AField->Index();
            }
        }
    }

    const TMatcher matcher(SearchOptions);
    const QPointer<TDataSet> dataSet(ADataSet);
    TField *match = nullptr;
    bool stopped = false;
    {
        // The bookmark is taken before First or Last moves the cursor, so a failed search can
        // return to it. The block ends before the message box, so by then the busy scope is over
        // and the controls are enabled again.
        const TBookmark start = ADataSet->GetBookmark();
        const TMainThreadBusy::TScope busy(this);
        const TMainThreadBusy::TOperation operation(ProgressNear(AGrid), QStringLiteral("Searching..."));
        const TControlsOffScope disabled(*ADataSet);
        if (!AFromCursor) {
            ABackwards ? ADataSet->Last() : ADataSet->First();
        }
        QElapsedTimer sincePump;
        sincePump.start();
        // Marks the row the cursor was on, the one row to which startRow applies; later rows are
        // tested in full.
        bool firstRow = AFromCursor;
        while (!ADataSet->IsEmpty()) {
            // Backward, a row's fields are tested from last to first, so the hit nearest to where
            // the search came from wins: with three fields n = 0, 1, 2 gives i = 2, 1, 0.
            for (int n = 0; n < count && !match; ++n) {
                const int i = ABackwards ? count - 1 - n : n;
                if ((!firstRow || startRow[i]) && matcher.Matches(SearchedText(fields[i]))) {
                    match = fields[i];
                }
            }
            if (match) {
                break;
            }
            firstRow = false;
            // The end is checked after the move: Bof or Eof now means there is no further row, and
            // the one just left has been tested.
            ABackwards ? ADataSet->Prior() : ADataSet->Next();
            if (ABackwards ? ADataSet->Bof() : ADataSet->Eof()) {
                break;
            }
            // Without this the window would freeze and a stop request could not arrive. The timer
            // restarts after pumping, so time spent in event handlers doesn't count towards the
            // next interval.
            if (sincePump.elapsed() >= PumpInterval) {
                TMainThreadBusy::Instance().PumpEvents();
                sincePump.restart();
                // Handlers run by PumpEvents may have closed or deleted the dataset. The pointers
                // in fields may then be stale and there is no row to return to, so the search
                // leaves without a message.
                if (!dataSet || !dataSet->Active()) {
                    return false;
                }
                if (TMainThreadBusy::Instance().StopRequested()) {
                    stopped = true;
                    break;
                }
            }
        }
        // Reached after a stop too. If the rows changed meanwhile and the bookmark no longer
        // holds, the cursor stays where it is.
        if (!match && !start.isEmpty() && ADataSet->BookmarkValid(start)) {
            ADataSet->GotoBookmark(start);
        }
    }
    if (match) {
        FLastField = match;
        if (auto *grid = qobject_cast<TKorrinDBGridDX *>(AGrid)) {
            grid->SetSelectedField(match);
        }
        return true;
    }
    if (!stopped) {
        MessageDlg(QStringLiteral("Text not found"), TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK});
    }
    return false;
}

// Fills the dialog from SearchOptions and, on mrOk only, copies everything back and searches at
// once. A cancelled dialog leaves the stored options alone.
void TDataSearch::ShowSearchDialog(TDataSet *ADataSet, QWidget *AGrid, QObject *AField)
{
    if (!ADataSet || !ADataSet->Active()) {
        return;
    }
    TfrmDataSearchDialog dialog(AGrid ? AGrid->window() : nullptr);
    const TSearchOptions &o = SearchOptions;
    dialog.SetSearchBackwards(o.gbSearchBackwards);
    dialog.SetSearchCaseSensitive(o.gbSearchCaseSensitive);
    dialog.SetSearchWholeWords(o.gbSearchWholeWords);
    dialog.SetSearchRegularExpression(o.gbSearchRegex);
    dialog.SetSearchTextHistory(o.gsSearchTextHistory);
    dialog.SetSearchText(o.gsSearchText);
    // Taken from the present position rather than the stored gbSearchFromCursor, so it starts on
    // only in the column of the last match.
    dialog.SetSearchFromCursor(ContinuesFrom(ADataSet, AGrid, AField));
    QStringList names, displayNames;
    // Offers the visible fields only. A hidden one can still be typed, as SearchedFields looks
    // names up in the dataset.
    for (int i = 0; i < ADataSet->Fields().Count(); ++i) {
        TField *field = ADataSet->Fields()[i];
        if (field->Visible() && !IsRecNoField(field)) {
            names.append(field->FieldName());
            displayNames.append(field->DisplayName());
        }
    }
    dialog.SetAvailableFields(names, displayNames);
    dialog.SetFieldsTextHistory(o.gsFieldsTextHistory);
    dialog.SetFieldsText(o.gsFieldsText);
    if (dialog.ShowModal() != mrOk) {
        return;
    }
    SearchOptions.gbSearchBackwards = dialog.SearchBackwards();
    SearchOptions.gbSearchCaseSensitive = dialog.SearchCaseSensitive();
    SearchOptions.gbSearchFromCursor = dialog.SearchFromCursor();
    SearchOptions.gbSearchWholeWords = dialog.SearchWholeWords();
    SearchOptions.gbSearchRegex = dialog.SearchRegularExpression();
    SearchOptions.gsSearchText = dialog.SearchText();
    SearchOptions.gsSearchTextHistory = dialog.SearchTextHistory();
    SearchOptions.gsFieldsText = dialog.FieldsText();
    SearchOptions.gsFieldsTextHistory = dialog.FieldsTextHistory();
    if (!SearchOptions.gsSearchText.isEmpty()) {
        Search(ADataSet, AGrid, SearchOptions.gbSearchFromCursor, SearchOptions.gbSearchBackwards,
               qobject_cast<TField *>(AField));
    }
}

// Goes forward whatever gbSearchBackwards says, and starts at the first row when the position
// isn't that of the last match.
void TDataSearch::SearchNext(TDataSet *ADataSet, QWidget *AGrid, QObject *AField)
{
    Search(ADataSet, AGrid, ContinuesFrom(ADataSet, AGrid, AField), false, qobject_cast<TField *>(AField));
}

// Goes backward whatever the dialog stored, and starts at the last row when it doesn't continue.
void TDataSearch::SearchPrev(TDataSet *ADataSet, QWidget *AGrid, QObject *AField)
{
    Search(ADataSet, AGrid, ContinuesFrom(ADataSet, AGrid, AField), true, qobject_cast<TField *>(AField));
}

namespace DataSearch {

void RegisterServices()
{
    RegisterServiceFactory(std::make_unique<TDataSearchService>());
}

} // namespace DataSearch
