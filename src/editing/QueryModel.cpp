// SPDX-License-Identifier: GPL-3.0-or-later
#include "editing/QueryModel.h"

#include "dataset/Korrin.Data.Identifier.h"

#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// Edits, saves and lays out the diagram behind a query. Links and rows refer to sources by their
// index in Sources, so the methods that change or read that list must keep those indexes in step.
// Ticking a column adds or drops rows, and the qualifier and expression methods turn a row into
// quoted SQL text. ToXml writes sources ahead of the links and rows that point at them, and
// FromXml relies on that order to check indexes while it reads. Rearrange follows the links to
// compute new positions and changes nothing else.
constexpr int LayoutVersion = 1;

QString BoolText(bool AValue)
{
    return AValue ? QStringLiteral("1") : QStringLiteral("0");
}

// An unsorted row gives an empty string, which FromXml reads back as stNone, as it does any text
// other than "asc" and "desc".
QString SortText(TQueryColumn::TSortType AValue)
{
    switch (AValue) {
    case TQueryColumn::TSortType::stAscending:
        return QStringLiteral("asc");
    case TQueryColumn::TSortType::stDescending:
        return QStringLiteral("desc");
    default:
        return QString();
    }
}

} // namespace

// Links and rows go together with the sources because their indexes would otherwise point into an
// empty list. QuoteChars is left alone, which FromXml counts on when it is given an empty text.
void TQueryModel::Clear()
{
    Sources.clear();
    Links.clear();
    Columns.clear();
    Distinct = false;
}

int TQueryModel::AddSource(const QString &ASchema, const QString &ATable, const QStringList &AColumns)
{
    TQuerySource source;
    source.Schema = ASchema;
    source.Table = ATable;
    source.Columns = AColumns;
    // A source is known by its alias, or by its table name when it has none, so a new name must
    // differ from whichever of the two is in use.
    auto taken = [this](const QString &AName) {
        return std::any_of(Sources.begin(), Sources.end(), [&](const TQuerySource &AOther) {
            return Identifiers::SameText(AOther.Alias.isEmpty() ? AOther.Table : AOther.Alias, AName);
        });
    };
    if (taken(ATable)) {
        int n = 1;
        // The numbered name is tested as well, since a real table or an earlier alias may already
        // hold it. With "orders" and "orders1" present, another "orders" gets the alias "orders2".
        while (taken(ATable + QString::number(n))) {
            ++n;
        }
        source.Alias = ATable + QString::number(n);
    }
    // Uses the count before the push, so boxes cascade: the first lands at (20, 20) and the third
    // at (100, 80).
    source.Position = QPointF(20 + 40 * double(Sources.size()), 20 + 30 * double(Sources.size()));
    Sources.push_back(source);
    return int(Sources.size()) - 1;
}

void TQueryModel::RemoveSource(int AIndex)
{
    if (AIndex < 0 || AIndex >= int(Sources.size())) {
        return;
    }
    Sources.erase(Sources.begin() + AIndex);
    // Links that touch the removed source must go before the renumbering below. In the other order
    // a link to the next source would move down onto AIndex and be deleted by mistake.
    Links.erase(std::remove_if(Links.begin(), Links.end(),
                               [AIndex](const TQueryLink &L) { return L.Left == AIndex || L.Right == AIndex; }),
                Links.end());
    // Both ends close the gap on their own: after removing source 1, a link from 0 to 2 becomes
    // one from 0 to 1.
    for (TQueryLink &link : Links) {
        link.Left -= link.Left > AIndex ? 1 : 0;
        link.Right -= link.Right > AIndex ? 1 : 0;
    }
    Columns.erase(
        std::remove_if(Columns.begin(), Columns.end(), [AIndex](const TQueryColumn &C) { return C.Source == AIndex; }),
        Columns.end());
    // Rows with a free expression hold Source -1, which is never above a valid AIndex, so they
    // keep it.
    for (TQueryColumn &column : Columns) {
        column.Source -= column.Source > AIndex ? 1 : 0;
    }
}

// Matches source and column name exactly, case included, and ignores Output, so a hidden row is
// found too. SetColumnChecked needs this to bring a hidden row back instead of adding a second
// one.
int TQueryModel::FindColumn(int ASource, const QString &AColumn) const
{
    for (int i = 0; i < int(Columns.size()); ++i) {
        if (Columns[size_t(i)].Source == ASource && Columns[size_t(i)].Column == AColumn) {
            return i;
        }
    }
    return -1;
}

// The same column may stand in several rows; one output row among them is enough to count as
// checked.
bool TQueryModel::IsColumnChecked(int ASource, const QString &AColumn) const
{
    return std::any_of(Columns.begin(), Columns.end(),
                       [&](const TQueryColumn &C) { return C.Source == ASource && C.Column == AColumn && C.Output; });
}

void TQueryModel::SetColumnChecked(int ASource, const QString &AColumn, bool AChecked)
{
    const int found = FindColumn(ASource, AColumn);
    if (AChecked) {
        if (found >= 0) {
            // Reusing the row keeps its alias, sorting and criteria. Just the first match is
            // switched on, even when duplicates exist.
            Columns[size_t(found)].Output = true;
            return;
        }
        TQueryColumn column;
        column.Source = ASource;
        column.Column = AColumn;
        Columns.push_back(column);
        return;
    }
    // Unticking handles every output row of the column, since one left over would still make
    // IsColumnChecked return true. Going backwards keeps the indexes still to be visited valid
    // after an erase.
    for (int i = int(Columns.size()) - 1; i >= 0; --i) {
        TQueryColumn &column = Columns[size_t(i)];
        if (column.Source != ASource || column.Column != AColumn || !column.Output) {
            continue;
        }
        // A row that also sorts, groups, filters or carries an alias or aggregate still matters to
        // the query when it isn't selected, so it is hidden rather than erased. Empty entries in
        // OrCriteria don't count as content.
        const bool carriesMore = !column.Aggregate.isEmpty() || !column.Alias.isEmpty() ||
                                 column.SortType != TQueryColumn::TSortType::stNone || column.Grouping ||
                                 !column.Criteria.isEmpty() ||
                                 std::any_of(column.OrCriteria.begin(), column.OrCriteria.end(),
                                             [](const QString &T) { return !T.isEmpty(); });
        if (carriesMore) {
            column.Output = false;
        } else {
            Columns.erase(Columns.begin() + i);
        }
    }
}

// A link is the same pair in either direction: a.id to b.a_id matches b.a_id to a.id. The kind is
// not compared, so adding an existing pair with another AKind returns the old index and leaves its
// kind and direction as they were.
int TQueryModel::AddLink(int ALeft, const QString &ALeftColumn, int ARight, const QString &ARightColumn,
                         TQueryLink::TJoinKind AKind)
{
    for (int i = 0; i < int(Links.size()); ++i) {
        const TQueryLink &link = Links[size_t(i)];
        if ((link.Left == ALeft && link.LeftColumn == ALeftColumn && link.Right == ARight &&
             link.RightColumn == ARightColumn) ||
            (link.Left == ARight && link.LeftColumn == ARightColumn && link.Right == ALeft &&
             link.RightColumn == ALeftColumn)) {
            return i;
        }
    }
    Links.push_back({ALeft, ALeftColumn, ARight, ARightColumn, AKind});
    return int(Links.size()) - 1;
}

QString TQueryModel::SourceQualifier(int AIndex) const
{
    // There is no range check here, so the caller must pass a valid index; ColumnExpression tests
    // it first. An alias replaces the schema as well as the table, because SQL no longer knows an
    // aliased source by its table name.
    const TQuerySource &source = Sources[size_t(AIndex)];
    if (!source.Alias.isEmpty()) {
        return QuoteIdentifierAlways(source.Alias, QuoteChars);
    }
    if (!source.Schema.isEmpty()) {
        return QuoteIdentifierAlways(source.Schema, QuoteChars) + u'.' +
               QuoteIdentifierAlways(source.Table, QuoteChars);
    }
    return QuoteIdentifierAlways(source.Table, QuoteChars);
}

QString TQueryModel::ColumnExpression(const TQueryColumn &AColumn) const
{
    QString text;
    if (AColumn.Source >= 0 && AColumn.Source < int(Sources.size())) {
        // The star stays unquoted, as quoting would turn it into the name of a column called "*".
        text = SourceQualifier(AColumn.Source) + u'.' +
               (AColumn.Column == u"*" ? QStringLiteral("*") : QuoteIdentifierAlways(AColumn.Column, QuoteChars));
    } else {
        text = AColumn.Expression.trimmed();
    }
    // An aggregate over an empty text becomes one over the star, so a row with COUNT and nothing
    // else gives COUNT(*).
    if (!AColumn.Aggregate.isEmpty()) {
        text = AColumn.Aggregate + u'(' + (text.isEmpty() ? QStringLiteral("*") : text) + u')';
    }
    return text;
}

// ---- layout

QString TQueryModel::ToXml() const
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("QueryLayout"));
    xml.writeAttribute(QStringLiteral("version"), QString::number(LayoutVersion));
    xml.writeAttribute(QStringLiteral("distinct"), BoolText(Distinct));
    // Sources carry no number of their own in the document; their order is what the indexes in
    // Link and Row elements refer to.
    for (const TQuerySource &source : Sources) {
        xml.writeStartElement(QStringLiteral("Source"));
        xml.writeAttribute(QStringLiteral("schema"), source.Schema);
        xml.writeAttribute(QStringLiteral("table"), source.Table);
        xml.writeAttribute(QStringLiteral("alias"), source.Alias);
        xml.writeAttribute(QStringLiteral("x"), QString::number(source.Position.x(), 'g', 10));
        xml.writeAttribute(QStringLiteral("y"), QString::number(source.Position.y(), 'g', 10));
        for (const QString &column : source.Columns) {
            xml.writeStartElement(QStringLiteral("Column"));
            xml.writeAttribute(QStringLiteral("name"), column);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    for (const TQueryLink &link : Links) {
        xml.writeStartElement(QStringLiteral("Link"));
        xml.writeAttribute(QStringLiteral("left"), QString::number(link.Left));
        xml.writeAttribute(QStringLiteral("leftColumn"), link.LeftColumn);
        xml.writeAttribute(QStringLiteral("right"), QString::number(link.Right));
        xml.writeAttribute(QStringLiteral("rightColumn"), link.RightColumn);
        xml.writeAttribute(QStringLiteral("kind"), link.Kind == TQueryLink::TJoinKind::jkLeft
                                                       ? QStringLiteral("left")
                                                       : QStringLiteral("inner"));
        xml.writeEndElement();
    }
    for (const TQueryColumn &column : Columns) {
        xml.writeStartElement(QStringLiteral("Row"));
        xml.writeAttribute(QStringLiteral("source"), QString::number(column.Source));
        xml.writeAttribute(QStringLiteral("column"), column.Column);
        xml.writeAttribute(QStringLiteral("expression"), column.Expression);
        xml.writeAttribute(QStringLiteral("output"), BoolText(column.Output));
        xml.writeAttribute(QStringLiteral("aggregate"), column.Aggregate);
        xml.writeAttribute(QStringLiteral("alias"), column.Alias);
        xml.writeAttribute(QStringLiteral("sort"), SortText(column.SortType));
        xml.writeAttribute(QStringLiteral("sortOrder"), QString::number(column.SortOrder));
        xml.writeAttribute(QStringLiteral("grouping"), BoolText(column.Grouping));
        xml.writeAttribute(QStringLiteral("criteriaFor"), column.CriteriaFor == TQueryColumn::TCriteriaFor::cfGroups
                                                              ? QStringLiteral("groups")
                                                              : QStringLiteral("values"));
        xml.writeAttribute(QStringLiteral("criteria"), column.Criteria);
        // Must be written before the Or children, since the stream writer takes attributes only
        // until an element gets content. A missing attribute reads back as an empty Text.
        if (!column.Text.isEmpty()) {
            xml.writeAttribute(QStringLiteral("text"), column.Text);
        }
        for (const QString &criteria : column.OrCriteria) {
            xml.writeStartElement(QStringLiteral("Or"));
            xml.writeAttribute(QStringLiteral("criteria"), criteria);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return text;
}

bool TQueryModel::FromXml(const QString &AXml, QString &AError)
{
    if (AXml.trimmed().isEmpty()) {
        Clear();
        return true;
    }
    // Everything is read into a separate model and moved over at the very end, so an early return
    // leaves this one untouched.
    TQueryModel read;
    QXmlStreamReader xml(AXml);
    auto fail = [&AError](const QString &AText) {
        AError = AText;
        return false;
    };
    // AOk can only fall from true to false, so several numbers can be read in a row and checked
    // once. A missing attribute fails the conversion too and clears it.
    auto number = [](const QXmlStreamAttributes &A, const char *AName, bool &AOk) {
        bool ok = false;
        const int value = A.value(QLatin1String(AName)).toInt(&ok);
        AOk = AOk && ok;
        return value;
    };
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("QueryLayout")) {
        return fail(xml.hasError() ? xml.errorString() : QStringLiteral("The file is not a query layout."));
    }
    const QXmlStreamAttributes root = xml.attributes();
    // A missing or unreadable version converts to 0 and is accepted; a number above LayoutVersion
    // is refused.
    if (root.value(QLatin1String("version")).toInt() > LayoutVersion) {
        return fail(QStringLiteral("The query layout was written by a newer version of the program."));
    }
    read.Distinct = root.value(QLatin1String("distinct")) == QLatin1String("1");
    while (xml.readNextStartElement()) {
        const QXmlStreamAttributes a = xml.attributes();
        bool ok = true;
        if (xml.name() == QLatin1String("Source")) {
            TQuerySource source;
            source.Schema = a.value(QLatin1String("schema")).toString();
            source.Table = a.value(QLatin1String("table")).toString();
            source.Alias = a.value(QLatin1String("alias")).toString();
            source.Position = QPointF(a.value(QLatin1String("x")).toDouble(), a.value(QLatin1String("y")).toDouble());
            // This loop also consumes the closing tag of the Source, which leaves the reader ready
            // for the next sibling. Link elements reach the same state through skipCurrentElement.
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Column")) {
                    source.Columns.append(xml.attributes().value(QLatin1String("name")).toString());
                }
                xml.skipCurrentElement();
            }
            if (source.Table.isEmpty()) {
                return fail(QStringLiteral("A source of the query layout has no table name."));
            }
            read.Sources.push_back(source);
        } else if (xml.name() == QLatin1String("Link")) {
            TQueryLink link;
            link.Left = number(a, "left", ok);
            link.LeftColumn = a.value(QLatin1String("leftColumn")).toString();
            link.Right = number(a, "right", ok);
            link.RightColumn = a.value(QLatin1String("rightColumn")).toString();
            link.Kind = a.value(QLatin1String("kind")) == QLatin1String("left") ? TQueryLink::TJoinKind::jkLeft
                                                                                : TQueryLink::TJoinKind::jkInner;
            // Counts the sources read so far, so a link standing ahead of one of its sources is
            // refused. Both ends must name a source, unlike a row, which may have -1.
            const int count = int(read.Sources.size());
            if (!ok || link.Left < 0 || link.Left >= count || link.Right < 0 || link.Right >= count) {
                return fail(QStringLiteral("A link of the query layout names no source."));
            }
            read.Links.push_back(link);
            xml.skipCurrentElement();
        } else if (xml.name() == QLatin1String("Row")) {
            TQueryColumn column;
            column.Source = number(a, "source", ok);
            column.Column = a.value(QLatin1String("column")).toString();
            column.Expression = a.value(QLatin1String("expression")).toString();
            // Defaults to shown: everything except "0" counts as output, including a missing
            // attribute, whereas distinct and grouping need an explicit "1".
            column.Output = a.value(QLatin1String("output")) != QLatin1String("0");
            column.Aggregate = a.value(QLatin1String("aggregate")).toString();
            column.Alias = a.value(QLatin1String("alias")).toString();
            const auto sort = a.value(QLatin1String("sort"));
            column.SortType = sort == QLatin1String("asc")    ? TQueryColumn::TSortType::stAscending
                              : sort == QLatin1String("desc") ? TQueryColumn::TSortType::stDescending
                                                              : TQueryColumn::TSortType::stNone;
            column.SortOrder = a.value(QLatin1String("sortOrder")).toInt();
            column.Grouping = a.value(QLatin1String("grouping")) == QLatin1String("1");
            column.CriteriaFor = a.value(QLatin1String("criteriaFor")) == QLatin1String("groups")
                                     ? TQueryColumn::TCriteriaFor::cfGroups
                                     : TQueryColumn::TCriteriaFor::cfValues;
            column.Criteria = a.value(QLatin1String("criteria")).toString();
            column.Text = a.value(QLatin1String("text")).toString();
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("Or")) {
                    column.OrCriteria.append(xml.attributes().value(QLatin1String("criteria")).toString());
                }
                xml.skipCurrentElement();
            }
            // Here -1 is valid and marks a row without a source, such as a free expression.
            if (!ok || column.Source < -1 || column.Source >= int(read.Sources.size())) {
                return fail(QStringLiteral("A row of the query layout names no source."));
            }
            // The comparison is case-sensitive, so "SUM" passes and "sum" is refused.
            // ColumnExpression puts the aggregate into the SQL unquoted, so only names from the
            // list get through here.
            if (!column.Aggregate.isEmpty() && !QueryModel::AggregateNames().contains(column.Aggregate)) {
                return fail(QStringLiteral("Unknown aggregate in the query layout: ") + column.Aggregate);
            }
            read.Columns.push_back(column);
        } else {
            // Unknown elements are passed over with all their content, so they don't make a layout
            // unreadable.
            xml.skipCurrentElement();
        }
    }
    // The loop above ends the same way at the closing tag and at malformed XML; this check tells
    // the two apart before the model is replaced.
    if (xml.hasError()) {
        return fail(xml.errorString());
    }
    // The layout doesn't hold the quote pair, so it is carried over before the assignment
    // overwrites it.
    read.QuoteChars = QuoteChars;
    *this = std::move(read);
    return true;
}

// ---- placement

void TQueryModel::Rearrange(double ABoxWidth, const std::function<double(const TQuerySource &)> &AHeightOf, double AGap)
{
    // Without a callback the height is estimated from the column count: three columns give 26 + 18
    // * 4 = 98.
    const auto heightOf = [&AHeightOf](const TQuerySource &ASource) {
        return AHeightOf ? AHeightOf(ASource) : 26 + 18 * double(ASource.Columns.size() + 1);
    };
    const int count = int(Sources.size());
    // A layer of -1 means not reached yet. Link ends index this vector directly, so they must name
    // existing sources.
    std::vector<int> layer(size_t(count), -1);
    // Each connected group starts at its first source; a link's right side goes one layer on.
    double groupTop = 0;
    for (int start = 0; start < count; ++start) {
        if (layer[size_t(start)] >= 0) {
            continue;
        }
        std::vector<int> queue{start};
        layer[size_t(start)] = 0;
        std::vector<int> members;
        // Breadth-first walk: the queue grows while it is read, and a source enters it once, when
        // its layer is set, so circles of links come to an end.
        for (size_t q = 0; q < queue.size(); ++q) {
            const int at = queue[q];
            members.push_back(at);
            for (const TQueryLink &link : Links) {
                // Links are followed in both directions, so a left side reached from its right
                // side is placed one layer further on as well.
                const int other = link.Left == at ? link.Right : link.Right == at ? link.Left : -1;
                if (other >= 0 && layer[size_t(other)] < 0) {
                    layer[size_t(other)] = layer[size_t(at)] + 1;
                    queue.push_back(other);
                }
            }
        }
        // The boxes of a layer stand one under the other; the next group starts below the deepest layer.
        QHash<int, double> layerBottom;
        double deepest = 0;
        for (int member : members) {
            const int column = layer[size_t(member)];
            // The first box of a layer starts half a gap below the group's top; later ones start
            // where the previous box left off, half a gap included.
            const double top = layerBottom.value(column, groupTop + AGap / 2);
            TQuerySource &source = Sources[size_t(member)];
            // With the default width 200 and gap 60, layer 0 stands at x = 30 and layer 1 at x =
            // 290. A 98 high box at y = 30 puts the next one of its layer at 158, and a following
            // group at 188.
            source.Position = QPointF(AGap / 2 + column * (ABoxWidth + AGap), top);
            layerBottom[column] = top + heightOf(source) + AGap / 2;
            deepest = std::max(deepest, layerBottom[column]);
        }
        groupTop = deepest;
    }
}

namespace QueryModel {

const QStringList &AggregateNames()
{
    // Built once on first use and then shared, so the returned reference stays valid. FromXml
    // accepts just these names, so removing one makes saved layouts that use it unreadable.
    static const QStringList Names{QStringLiteral("COUNT"),       QStringLiteral("SUM"), QStringLiteral("AVG"),
                                   QStringLiteral("MIN"),         QStringLiteral("MAX"), QStringLiteral("TOTAL"),
                                   QStringLiteral("GROUP_CONCAT")};
    return Names;
}

} // namespace QueryModel
