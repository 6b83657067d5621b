// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/actions/Korrin.UI.Menus.h"

#include "support/QtPrinters.h"

#include "system/Korrin.System.Exceptions.h"

#include <gtest/gtest.h>

namespace {

// The tree a menu model describes, one line per item: indentation by depth.
QStringList Outline(const TKorrinMenu &AMenu, const QString &AParent = QString(), int ADepth = 0)
{
    QStringList lines;
    // The menu is a flat list, so each level scans all of it and picks the items that name AParent
    // as their parent. An empty AParent picks the top level.
    for (TKorrinMenuItem *item : AMenu) {
        if (item->ParentName().compare(AParent, Qt::CaseInsensitive) != 0) {
            continue;
        }
        // Separators are tested first, so their caption and action are not looked at.
        const QString text = item->IsSeparator() ? QStringLiteral("-")
                             : item->IsSubItem()
                                 ? item->Caption() + QStringLiteral(" >")
                                 : item->Caption() + QStringLiteral(" [") + item->ActionName() + QLatin1Char(']');
        lines.append(QString(ADepth * 2, QLatin1Char(' ')) + text);
        // An unnamed item, such as a separator, must not be followed: its empty name would select
        // the top level again and the recursion would not end.
        if (!item->Name().isEmpty()) {
            lines += Outline(AMenu, item->Name(), ADepth + 1);
        }
    }
    return lines;
}

} // namespace

TEST(TKorrinMenu, AFlatListDescribesATree)
{
    TKorrinMenu menu;
    menu.AddSubItem(QStringLiteral("miFile"), QString(), QStringLiteral("File"));
    menu.Add(QStringLiteral("miOpen"), QStringLiteral("miFile"), QStringLiteral("acFileOpen"), QStringLiteral("Open"),
             QStringLiteral("pngFileOpen"));
    menu.AddSeparator(QStringLiteral("miFile"));
    // The parent is found although its name is written in another case.
    menu.AddSubItem(QStringLiteral("miRecent"), QStringLiteral("MIFILE"), QStringLiteral("Recent"));
    menu.Add(QStringLiteral("miExit"), QStringLiteral("miFile"), QStringLiteral("acFileExit"), QStringLiteral("Exit"));
    menu.AddSubItem(QStringLiteral("miHelp"), QString(), QStringLiteral("Help"));
    EXPECT_EQ(Outline(menu),
              (QStringList{"File >", "  Open [acFileOpen]", "  -", "  Recent >", "  Exit [acFileExit]", "Help >"}));
    // Open, the separator, Recent and Exit make four. Only direct children count.
    EXPECT_EQ(menu.ChildCount(QStringLiteral("miFile")), 4) << "separators count";
    EXPECT_EQ(menu.ChildCount(QStringLiteral("MIRECENT")), 0);
    EXPECT_EQ(menu.ChildCount(QString()), 2);
    // Items are indexed in the order they were added, so miFile is 0 and miOpen is 1.
    EXPECT_EQ(menu.GetItemByName(QStringLiteral("MIOPEN")), menu.Items(1));
    EXPECT_EQ(menu.Items(1)->ImageName(), QStringLiteral("pngFileOpen"));
    // The caption given to Add serves as the default caption too.
    EXPECT_EQ(menu.Items(1)->DefaultCaption(), QStringLiteral("Open"));
    EXPECT_TRUE(menu.Items(2)->Name().isEmpty());
}

TEST(TKorrinMenu, AnItemUnderAMissingParentIsRefusedAndNotAdded)
{
    TKorrinMenu menu;
    menu.AddSubItem(QStringLiteral("miFile"), QString(), QStringLiteral("File"));
    // Nothing named miEdit was added before, and a parent has to exist when its child is added.
    EXPECT_THROW(
        menu.Add(QStringLiteral("miOpen"), QStringLiteral("miEdit"), QStringLiteral("acOpen"), QStringLiteral("Open")),
        EAssertionFailed);
    EXPECT_THROW(menu.AddSeparator(QStringLiteral("miView")), EAssertionFailed);
    EXPECT_THROW(menu.AddSubItem(QStringLiteral("miSub"), QStringLiteral("miNone"), QStringLiteral("Sub")),
                 EAssertionFailed);
    // Only miFile is left, so none of the three refused calls put a half-made item into the list.
    EXPECT_EQ(menu.Count(), 1);
}

TEST(TKorrinMenuItem, SettersNotifyTheirNamesOnAChange)
{
    // log is declared before item and therefore outlives the item that reports to it.
    class TLog : public QObject {
    public:
        void Changed(QObject *, const QString &AName) { Names.append(AName); }
        QStringList Names;
    } log;
    TKorrinMenuItem item;
    item.AddObserver(TPropertyChangedEvent(&log, &TLog::Changed));
    // The first call reports DefaultCaption and then Caption, as the caption follows the default
    // here. The repeated call changes nothing and reports nothing.
    item.SetDefaultCaption(QStringLiteral("Open"));
    item.SetDefaultCaption(QStringLiteral("Open"));
    item.SetCaption(QStringLiteral("Open..."));
    item.SetIsSubItem(true);
    // The flag is false already, so this adds no fourth kind of name to the log.
    item.SetIsSeparator(false);
    EXPECT_EQ(log.Names, (QStringList{"DefaultCaption", "Caption", "Caption", "IsSubItem"}));
}
