// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/tools/Tessaly.ViewTools.h"

#include "ui/Korrin.Localization.h"
#include "ui/actions/Korrin.UI.DX.h"
#include "ui/actions/Korrin.UI.Tools.Vcl.h"
#include "ui/forms/Korrin.UI.UxGuide.Intf.h"
#include "ui/forms/Korrin.UI.UxGuide.Vcl.h"
#include "ui/grid/Korrin.DBGrid.DX.h"

#include "sqlite/Korrin.SQLite3.SQLDataSet.h"

#include "dataset/DataSet.h"
#include "dataset/Korrin.Data.DataSet.h"

#include "system/Korrin.System.Services.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QStringList>

namespace {

// Turns what a view holds into what it shows or passes on: a path measured against a font, a
// dataset's properties put into words, a grid's sort order handed to the rows behind it. No
// function here keeps state between calls, so a status label shows the dataset as it was at the
// last UpdateResultStatusLabel, which must run again after a change. That function takes both
// texts from ResultStatus, whose wording passes through Tr. Null labels, grids and datasets are
// accepted and lead to an empty result or no action.
QString Tr(const char *AText)
{
    // The program's own texts: the English text is the key into the language files.
    return Localize(QString::fromUtf8(AText));
}

constexpr QChar Separator = u'/';

} // namespace

namespace ViewTools {

QString ShortenFileName(const QString &AFileName, int AMaxWidth, const QFont &AFont, const QPaintDevice *ADevice)
{
    // Pixel widths depend on the device's resolution, so a path meant for another device has to be
    // measured there.
    const QFontMetrics metrics = ADevice ? QFontMetrics(AFont, ADevice) : QFontMetrics(AFont);
    const auto width = [&metrics](const QString &AText) { return metrics.horizontalAdvance(AText); };
    if (AFileName.isEmpty() || width(AFileName) <= AMaxWidth) {
        return AFileName;
    }
    // Only "/" splits, so a path written with backslashes is a single part and comes back whole
    // from the first width test below.
    const QStringList parts = AFileName.split(Separator);
    // A path that starts with "/" has an empty first part, never a drive.
    const bool hasDrive = parts.first().size() > 1 && parts.first().endsWith(u':');
    const QString last = parts.last();
    const QString ellipsis = QStringLiteral("...") + Separator;
    const int fixed = width(last) + width(ellipsis);
    // The file name is returned even if it alone exceeds AMaxWidth, so callers can still get a
    // text that is too wide.
    if (fixed >= AMaxWidth) {
        return last;
    }
    const QString prefix = hasDrive ? parts.first() + Separator : QString();
    const int prefixed = fixed + width(prefix);
    // The drive gives way before the ellipsis does: with room for ".../" and the name but not for
    // "C:/" as well, the result has no drive.
    if (prefixed >= AMaxWidth) {
        return ellipsis + last;
    }
    const qsizetype first = hasDrive ? 1 : 0;
    QString middle;
    // Folders are added from the file name backwards until one no longer fits. At 10 pixels a
    // character and a limit of 160, "C:/aa/bb/cc/f.txt" (170) starts with 120 for drive, ellipsis
    // and name; "cc/" makes 150, "bb/cc/" would make 180, so the result is "C:/.../cc/f.txt".
    for (qsizetype index = parts.size() - 2; index >= first; --index) {
        const QString candidate = parts.at(index) + Separator + middle;
        if (prefixed + width(candidate) > AMaxWidth) {
            break;
        }
        middle = candidate;
    }
    return prefix + ellipsis + middle + last;
}

TResultStatus ResultStatus(TDataSet *ADataSet)
{
    // Both texts stay empty here, which makes UpdateResultStatusLabel clear a label left from an
    // earlier result.
    if (ADataSet == nullptr || !ADataSet->Active()) {
        return {};
    }
    QStringList words;
    QStringList explanations;
    const auto add = [&](const QString &AWord, const QString &AExplanation) {
        words.append(AWord);
        // An empty explanation is dropped, so the hint can have fewer paragraphs than there are
        // words and no stray blank lines.
        if (!AExplanation.isEmpty()) {
            explanations.append(AExplanation);
        }
    };
    const auto withDetail = [](const QString &AText, const QString &ADetail) {
        return ADetail.isEmpty() ? AText : AText + u'\n' + ADetail;
    };
    // Null for any other kind of dataset, which then gets only the first word, without a reason or
    // a scrolling word.
    auto *sqlDataSet = qobject_cast<TDLSQLDataSet *>(ADataSet);
    if (ADataSet->CanModify()) {
        add(Tr("editable"),
            Tr("The rows in this result can be changed, and the changes are written back to the table."));
    } else {
        add(Tr("read-only"), sqlDataSet ? sqlDataSet->CannotModifyReason() : QString());
    }
    if (sqlDataSet != nullptr) {
        switch (sqlDataSet->ScrollStrategy()) {
        case TDLScrollStrategy::ssSequential:
            add(Tr("sequential scrolling"),
                withDetail(Tr("This result has no ordering key the grid can seek on, so reaching a distant row means "
                              "reading the rows before it. On a large table that takes a while."),
                           sqlDataSet->ScrollStrategyDescription()));
            break;
        case TDLScrollStrategy::ssKeyset:
            add(Tr("fast scrolling"),
                withDetail(Tr("This result has an ordering key, so dragging the scrollbar seeks straight to a row."),
                           sqlDataSet->ScrollStrategyDescription()));
            break;
        case TDLScrollStrategy::ssUnknown:
            break;
        }
    }
    return {words.join(Tr(" · ")), explanations.join(QStringLiteral("\n\n"))};
}

void UpdateResultStatusLabel(QLabel *ALabel, TDataSet *ADataSet)
{
    if (ALabel == nullptr) {
        return;
    }
    const TResultStatus status = ResultStatus(ADataSet);
    if (ALabel->text() != status.Text) {
        ALabel->setText(status.Text);
    }
    // Set even when the words are unchanged, because the explanations can differ under the same
    // words, such as another reason for "read-only".
    SetControlHintParts(ALabel, QString(), status.Hint);
}

TBarManager *FindBarManager(QWidget *AView)
{
    QWidget *form = nullptr;
    if (AView != nullptr) {
        QWidget *window = AView->window();
        // Only a real window counts: a view not placed anywhere yet is its own top level.
        if (qobject_cast<QMainWindow *>(window) != nullptr || qobject_cast<QDialog *>(window) != nullptr) {
            form = window;
        }
    }
    // Reached for a null view, a view not placed yet, and one whose top level is neither a main
    // window nor a dialog.
    if (form == nullptr) {
        const auto guide = TryGetService<IUxGuide>();
        form = guide ? guide->GetMainForm() : nullptr;
    }
    if (form == nullptr) {
        return nullptr;
    }
    // The manager is found by its object name and only among the window's direct children, so one
    // nested deeper is not picked up by mistake.
    return form->findChild<TBarManager *>(QStringLiteral("BarManager"), Qt::FindDirectChildrenOnly);
}

void SetMargins(QWidget *AControl, int ALeft, int ATop, int ARight, int ABottom)
{
    SetControlMargins(AControl, ALeft, ATop, ARight, ABottom);
}

void ApplyGridOrderToDataSet(TKorrinDBGridDX *AGrid)
{
    if (AGrid == nullptr || AGrid->DataSource() == nullptr) {
        return;
    }
    if (auto *dataSet = qobject_cast<TDLSQLDataSet *>(AGrid->DataSource()->DataSet())) {
        dataSet->SetOrderClause(AGrid->OrderClause());
        // The SQL branch clears the selection unconditionally, while the in-memory branch does so
        // only when SortRows reports success.
        AGrid->ClearSelection();
    } else if (auto *rows = qobject_cast<TDLDataSet *>(AGrid->DataSource()->DataSet())) {
        // Rows held in memory (the log, a tool's results) are ordered where they are.
        if (rows->SortRows(AGrid->SortColumns())) {
            AGrid->ClearSelection();
        }
    }
}

} // namespace ViewTools
