// SPDX-License-Identifier: GPL-3.0-or-later
// The reference of the main-window start benchmark: a bare Qt Widgets program
// of the main window's shape, made the plain way. A QMainWindow with the same
// menu bar (the same menus and entries, with their keys and icons), a toolbar
// of as many icon buttons, a status bar of three panels, a tree beside a tab
// widget whose visible page holds two table views of a few text rows, in the
// Fusion style with the program's icon theme and the default font. At the
// window's first paint (the event the program logs as "main window shown") it
// prints its peak memory and quits; with --stay it goes on until it is ended.
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

// A menu (or a toolbar of that name), an entry of one, or a separator.
struct TLine {
    // In MenuLines a Menu line makes a menu or submenu. In ToolbarLines it starts a new toolbar,
    // and the lines after it fill that toolbar.
    enum TKind { Menu, Entry, Separator };
    TKind Kind;
    // The key BuildMenus files a menu under, so that later lines can name it as their parent.
    // Entries and separators leave it empty.
    const char *Name;
    // The Name of the menu that holds this line, empty for a menu of the menu bar itself.
    // BuildToolbars doesn't read it, as there the order of the lines decides.
    const char *Parent;
    const char *Caption;
    // A shortcut in the text form QKeySequence parses, such as "Ctrl+F5"; empty for none. The
    // builders test the first character of Key and Icon, so neither may be null.
    const char *Key;
    // A name looked up in the icon theme, not a file path; empty for an entry without an icon.
    const char *Icon;
};

// Generated from the program's menu and command tables; kind, parent, caption, key, icon.
constexpr TLine MenuLines[] = {
    {TLine::Menu, "miFile", "", "File", "", ""},
    {TLine::Entry, "", "miFile", "New Database", "", "document-new"},
    {TLine::Entry, "", "miFile", "New In-Memory Database", "", "document-new"},
    {TLine::Entry, "", "miFile", "Open Database", "", "document-open"},
    {TLine::Menu, "miFileReopen", "miFile", "Open Recent Database", "", "document-open"},
    {TLine::Entry, "", "miFile", "Open Demo Database", "", "document-open"},
    {TLine::Entry, "", "miFile", "Close Database", "", "document-close"},
    {TLine::Entry, "", "miFile", "Close All Databases", "", "window-close"},
    {TLine::Entry, "", "miFile", "Rename Database Alias", "", "edit-rename"},
    {TLine::Separator, "", "miFile", "", "", ""},
    {TLine::Entry, "", "miFile", "Attach Database", "", "insert-link"},
    {TLine::Entry, "", "miFile", "Detach Database", "", ""},
    {TLine::Separator, "", "miFile", "", "", ""},
    {TLine::Entry, "", "miFile", "Exit", "", "application-exit"},
    {TLine::Menu, "miView", "", "View", "", ""},
    {TLine::Entry, "", "miView", "Tree panel", "", "view-list-tree"},
    {TLine::Entry, "", "miView", "Database tab", "", "tab-new"},
    {TLine::Entry, "", "miView", "Data tab", "", "tab-new"},
    {TLine::Entry, "", "miView", "DDL tab", "", "tab-new"},
    {TLine::Entry, "", "miView", "Design tab", "", "tab-new"},
    {TLine::Entry, "", "miView", "SQL tab", "", "tab-new"},
    {TLine::Entry, "", "miView", "SQL tab results", "", "tab-new"},
    {TLine::Menu, "miDatabase", "", "Database", "", ""},
    {TLine::Entry, "", "miDatabase", "Refresh", "", "view-refresh"},
    {TLine::Entry, "", "miDatabase", "Integrity Check", "", "checkmark"},
    {TLine::Entry, "", "miDatabase", "Backup Database...", "", ""},
    {TLine::Entry, "", "miDatabase", "Repair Database...", "", ""},
    {TLine::Entry, "", "miDatabase", "Recover Database...", "", ""},
    {TLine::Entry, "", "miDatabase", "Vacuum", "", "edit-clear-all"},
    {TLine::Entry, "", "miDatabase", "Vacuum Into...", "", "edit-clear-all"},
    {TLine::Entry, "", "miDatabase", "Reindex All Tables", "", "database-index"},
    {TLine::Entry, "", "miDatabase", "Analyze", "", "office-chart-bar"},
    {TLine::Entry, "", "miDatabase", "Optimize", "", "office-chart-bar"},
    {TLine::Entry, "", "miDatabase", "Incremental Vacuum", "", "edit-clear-all"},
    {TLine::Menu, "miCheckpointWAL", "miDatabase", "Checkpoint WAL", "", ""},
    {TLine::Entry, "", "miCheckpointWAL", "Passive", "", ""},
    {TLine::Entry, "", "miCheckpointWAL", "Full", "", ""},
    {TLine::Entry, "", "miCheckpointWAL", "Restart", "", ""},
    {TLine::Entry, "", "miCheckpointWAL", "Truncate", "", ""},
    {TLine::Menu, "miObject", "", "Object", "", ""},
    {TLine::Entry, "", "miObject", "New Table", "", "insert-table"},
    {TLine::Entry, "", "miObject", "New View", "", "view-preview"},
    {TLine::Entry, "", "miObject", "New Virtual Table", "", "view-list-text"},
    {TLine::Entry, "", "miObject", "Rename Table", "", "edit-rename"},
    {TLine::Entry, "", "miObject", "Reindex Table", "", "database-index"},
    {TLine::Entry, "", "miObject", "Convert to STRICT...", "", "object-locked"},
    {TLine::Entry, "", "miObject", "Empty Table", "", "edit-table-delete-row"},
    {TLine::Entry, "", "miObject", "Delete", "", "edit-delete"},
    {TLine::Menu, "miSQL", "", "SQL", "", ""},
    {TLine::Entry, "", "miSQL", "Execute SQL", "F5", "media-playback-start"},
    {TLine::Entry, "", "miSQL", "Execute SQL (current line)", "Shift+F5", "media-playback-start"},
    {TLine::Entry, "", "miSQL", "Execute SQL (current statement)", "Ctrl+F5", "media-playback-start"},
    {TLine::Entry, "", "miSQL", "Explain Query Plan", "Ctrl+L", "view-process-tree"},
    {TLine::Separator, "", "miSQL", "", "", ""},
    {TLine::Entry, "", "miSQL", "Format SQL", "", "format-indent-more"},
    {TLine::Separator, "", "miSQL", "", "", ""},
    {TLine::Entry, "", "miSQL", "New SQL Tab", "", "tab-new"},
    {TLine::Entry, "", "miSQL", "Close SQL Tab", "", "tab-close"},
    {TLine::Entry, "", "miSQL", "SQL Builder", "", "tab-new"},
    {TLine::Separator, "", "miSQL", "", "", ""},
    {TLine::Entry, "", "miSQL", "Open SQL Script", "", "document-open"},
    {TLine::Menu, "miOpenRecentSQLScript", "miSQL", "Open Recent SQL Script", "", "document-open"},
    {TLine::Entry, "", "miSQL", "Save SQL Script", "Ctrl+S", "document-save"},
    {TLine::Entry, "", "miSQL", "Save SQL Script as...", "", "document-save"},
    {TLine::Menu, "miTransaction", "", "Transaction", "", ""},
    {TLine::Entry, "", "miTransaction", "Begin Transaction", "", "media-record"},
    {TLine::Entry, "", "miTransaction", "New Savepoint", "", "bookmark-new"},
    {TLine::Entry, "", "miTransaction", "Commit", "", "vcs-commit"},
    {TLine::Entry, "", "miTransaction", "Release Savepoint", "", "bookmark-remove"},
    {TLine::Entry, "", "miTransaction", "Rollback", "", "edit-undo"},
    {TLine::Entry, "", "miTransaction", "Rollback To Savepoint", "", "bookmarks"},
    {TLine::Menu, "miTools", "", "Tools", "", ""},
    {TLine::Entry, "", "miTools", "Options", "", "configure"},
    {TLine::Entry, "", "miTools", "Data Transfer Wizard...", "", ""},
    {TLine::Separator, "", "miTools", "", "", ""},
    {TLine::Entry, "", "miTools", "Increase Font Size", "Ctrl++", "zoom-in"},
    {TLine::Entry, "", "miTools", "Decrease Font Size", "Ctrl+-", "zoom-out"},
    {TLine::Menu, "miHelp", "", "Help", "", ""},
    {TLine::Entry, "", "miHelp", "Contents", "", "help-contents"},
    {TLine::Entry, "", "miHelp", "Tessaly Homepage", "", "internet-web-browser"},
    {TLine::Entry, "", "miHelp", "SQLite Online Help", "", "help-browser"},
    {TLine::Entry, "", "miHelp", "SQLite Homepage", "", "internet-web-browser"},
    {TLine::Entry, "", "miHelp", "Send Feedback", "", "help-feedback"},
    {TLine::Entry, "", "miHelp", "Check For New Version", "", "system-software-update"},
    {TLine::Separator, "", "miHelp", "", "", ""},
    {TLine::Entry, "", "miHelp", "About Tessaly", "", "help-about"},
};
// Order carries the meaning here: each entry goes to the toolbar of the nearest Menu line above
// it, so the table must begin with a Menu line. BuildToolbars knows no separators and would make a
// button of one.
constexpr TLine ToolbarLines[] = {
    {TLine::Menu, "miFile", "", "File", "", ""},
    {TLine::Entry, "", "miFile", "New Database", "", "document-new"},
    {TLine::Entry, "", "miFile", "New In-Memory Database", "", "document-new"},
    {TLine::Entry, "", "miFile", "Open Database", "", "document-open"},
    {TLine::Entry, "", "miFile", "Close Database", "", "document-close"},
    {TLine::Entry, "", "miFile", "Rename Database Alias", "", "edit-rename"},
    {TLine::Entry, "", "miFile", "Attach Database", "", "insert-link"},
    {TLine::Entry, "", "miFile", "Load Extension", "", "plugins"},
    {TLine::Entry, "", "miFile", "Unload Extension", "", "list-remove"},
    {TLine::Entry, "", "miFile", "Exit", "", "application-exit"},
    {TLine::Menu, "miDatabase", "", "Database", "", ""},
    {TLine::Entry, "", "miDatabase", "Refresh", "", "view-refresh"},
    {TLine::Entry, "", "miDatabase", "Integrity Check", "", "checkmark"},
    {TLine::Entry, "", "miDatabase", "Vacuum", "", "edit-clear-all"},
    {TLine::Entry, "", "miDatabase", "Analyze", "", "office-chart-bar"},
    {TLine::Entry, "", "miDatabase", "Optimize", "", "office-chart-bar"},
    {TLine::Entry, "", "miDatabase", "Incremental Vacuum", "", "edit-clear-all"},
    {TLine::Entry, "", "miDatabase", "Vacuum Into...", "", "edit-clear-all"},
    {TLine::Entry, "", "miDatabase", "Reindex All Tables", "", "database-index"},
    {TLine::Menu, "miTable", "", "Table", "", ""},
    {TLine::Entry, "", "miTable", "New Table", "", "insert-table"},
    {TLine::Entry, "", "miTable", "Reindex Table", "", "database-index"},
    {TLine::Entry, "", "miTable", "New View", "", "view-preview"},
    {TLine::Menu, "miSQL", "", "SQL", "", ""},
    {TLine::Entry, "", "miSQL", "Execute SQL", "F5", "media-playback-start"},
    {TLine::Entry, "", "miSQL", "Explain Query Plan", "Ctrl+L", "view-process-tree"},
    {TLine::Menu, "miTransaction", "", "Transaction", "", ""},
    {TLine::Entry, "", "miTransaction", "Begin Transaction", "", "media-record"},
    {TLine::Entry, "", "miTransaction", "Commit", "", "vcs-commit"},
    {TLine::Entry, "", "miTransaction", "Rollback", "", "edit-undo"},
    {TLine::Menu, "miTools", "", "Tools", "", ""},
    {TLine::Entry, "", "miTools", "Options", "", "configure"},
    {TLine::Entry, "", "miTools", "Increase Font Size", "Ctrl++", "zoom-in"},
    {TLine::Entry, "", "miTools", "Decrease Font Size", "Ctrl+-", "zoom-out"},
    {TLine::Menu, "miHelp", "", "Help", "", ""},
    {TLine::Entry, "", "miHelp", "Contents", "", "help-contents"},
    {TLine::Entry, "", "miHelp", "Check For New Version", "", "system-software-update"},
    {TLine::Entry, "", "miHelp", "About Tessaly", "", "help-about"},
};

// The process's peak resident size in kB, as the harness reads it for the program.
long PeakKilobytes()
{
    // Linux keeps this file for each process; the VmHWM line in it is the highest resident size
    // reached so far, not the current one.
    QFile status(QStringLiteral("/proc/self/status"));
    // The result is -1 when the size can't be had, which no real size can be, so the printed line
    // keeps its form.
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // Files under /proc report a size of zero, so the text is read to its end, not by size. The
    // loop keeps the list of lines alive while it runs.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // For "VmHWM:   51200 kB", mid(6) drops the label, trimmed() the blanks around the
            // rest, and the first part of "51200 kB" gives 51200.
            return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return -1;
}

// Quits at the window's first expose or paint, the events the program's start-up watches.
class TFirstPaintQuit : public QObject {
public:
    // With AStay the filter still prints its line, but leaves the event loop running.
    explicit TFirstPaintQuit(bool AStay) : FStay(AStay) {}

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        // Whichever of the two events reaches the window first counts; the other then finds no
        // filter.
        if (AEvent->type() == QEvent::Expose || AEvent->type() == QEvent::Paint) {
            // Done before anything else, so that the line is printed once. With --stay each later
            // repaint would otherwise print another.
            AWatched->removeEventFilter(this);
            // A filter runs before the watched object handles the event, so the peak covers
            // building and showing the window, but not the window's own handling of this event.
            std::printf("main window shown %ld\n", PeakKilobytes());
            // Output to a pipe is held in a buffer until the program exits, so with --stay a
            // reader would wait for the line without this flush.
            std::fflush(stdout);
            if (!FStay) {
                // This only asks the loop to end; the rest of the filter still runs, and main()
                // returns once exec() does.
                QCoreApplication::quit();
            }
        }
        // False passes the event on, so the window paints as it would without the filter.
        return false;
    }

private:
    bool FStay;
};

// Makes the action for one Entry line, for menus and toolbars alike. An entry in both tables, such
// as "New Database", gets two separate actions.
QAction *NewAction(const TLine &ALine, QObject *AOwner)
{
    // The owner deletes the action. It has to be given here, because addAction() on a menu or
    // toolbar takes no ownership of an existing action.
    auto *action = new QAction(QString::fromLatin1(ALine.Caption), AOwner);
    // An empty name skips the theme lookup altogether, and the action has no icon.
    if (*ALine.Icon != 0) {
        action->setIcon(QIcon::fromTheme(QString::fromLatin1(ALine.Icon)));
    }
    if (*ALine.Key != 0) {
        // The last plus sign of "Ctrl++" is the key itself, so that text means Ctrl with the plus
        // key.
        action->setShortcut(QKeySequence(QString::fromLatin1(ALine.Key)));
    }
    return action;
}

// Builds all menus in one pass over the table, finding each line's parent by name. A menu must
// therefore stand above every line that names it.
void BuildMenus(QMainWindow &AWindow)
{
    QHash<QString, QMenu *> menus;
    for (const TLine &line : MenuLines) {
        // An unknown or empty name gives null. For a Menu line that means the menu bar; an Entry
        // or Separator line must have a parent already listed, as it is used below without a test.
        QMenu *parent = menus.value(QString::fromLatin1(line.Parent));
        switch (line.Kind) {
        case TLine::Menu: {
            const QString caption = QString::fromLatin1(line.Caption);
            // "miFile" has no parent and goes to the menu bar, which menuBar() creates at its
            // first call. "miFileReopen" names "miFile" and becomes a submenu of it. Either way
            // the menu belongs to what it was added to.
            QMenu *menu = parent ? parent->addMenu(caption) : AWindow.menuBar()->addMenu(caption);
            if (*line.Icon != 0) {
                menu->setIcon(QIcon::fromTheme(QString::fromLatin1(line.Icon)));
            }
            // From here on lines can name this menu as their parent. Names must be unique, as a
            // second menu of the same name would take the place of the first for the lines below
            // it.
            menus.insert(QString::fromLatin1(line.Name), menu);
            break;
        }
        case TLine::Entry:
            parent->addAction(NewAction(line, parent));
            break;
        case TLine::Separator:
            parent->addSeparator();
            break;
        }
    }
}

void BuildToolbars(QMainWindow &AWindow)
{
    // Null until the first Menu line; the table's first line sets it before an entry uses it.
    QToolBar *bar = nullptr;
    for (const TLine &line : ToolbarLines) {
        if (line.Kind == TLine::Menu) {
            // The window owns the toolbar and places it after those already in its top area.
            bar = AWindow.addToolBar(QString::fromLatin1(line.Caption));
            // A fixed size, so that the buttons don't depend on the style's default.
            bar->setIconSize(QSize(16, 16));
        } else {
            bar->addAction(NewAction(line, bar));
        }
    }
}

// A table view of a few text rows, as the window's first page shows them.
QTableView *NewTable(QWidget *AParent, const char *AName)
{
    // Four rows of three columns. The model's parent is the page, because a view doesn't take
    // ownership of the model it is given.
    auto *model = new QStandardItemModel(4, 3, AParent);
    model->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Value"), QStringLiteral("Note")});
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            // The model owns its items. The texts run from "property 0.0" to "property 3.2" for
            // the name "property".
            model->setItem(
                row, column,
                new QStandardItem(QStringLiteral("%1 %2.%3").arg(QLatin1String(AName)).arg(row).arg(column)));
        }
    }
    auto *view = new QTableView(AParent);
    view->setModel(model);
    return view;
}

void BuildCentre(QMainWindow &AWindow)
{
    auto *splitter = new QSplitter(&AWindow);
    // A widget made with the splitter as its parent is added to it at once, so the order of
    // construction sets the places: the tree is 0, the tabs are 1.
    auto *tree = new QTreeWidget(splitter);
    tree->setHeaderHidden(true);
    auto *tabs = new QTabWidget(splitter);
    auto *page = new QWidget(tabs);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(NewTable(page, "property"));
    layout->addWidget(NewTable(page, "pragma"));
    // The first page added becomes the current one, so the two tables are what the first paint
    // shows. The pages added below stay hidden and empty.
    tabs->addTab(page, QStringLiteral("Database"));
    for (const char *caption : {"Data", "DDL", "Design", "SQL", "Schema", "Log"}) {
        tabs->addTab(new QWidget(tabs), QString::fromLatin1(caption));
    }
    // Index 1 is the tab widget: it takes the extra width when the window grows, while the tree
    // keeps its own.
    splitter->setStretchFactor(1, 1);
    AWindow.setCentralWidget(splitter);
}

void BuildStatusBar(QMainWindow &AWindow)
{
    for (int i = 0; i < 3; ++i) {
        // Equal stretch factors divide the width evenly among the three panels.
        AWindow.statusBar()->addWidget(new QLabel(AWindow.statusBar()), 1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Adds to the platform's own search paths and doesn't replace them. The theme is set up before
    // the builders run, as they ask for icons by name.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
    QIcon::setThemeName(QStringLiteral("breeze"));
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    // Read after QApplication is made, since that removes the options it knows from argc and argv.
    // Only the first remaining argument is looked at.
    const bool stay = argc > 1 && std::strcmp(argv[1], "--stay") == 0;
    QMainWindow window;
    BuildMenus(window);
    BuildToolbars(window);
    BuildCentre(window);
    BuildStatusBar(window);
    // A fixed size before show(), so that each run lays out and paints the same area.
    window.resize(900, 600);
    // Lives on the stack until exec() has returned, so the filter is there for as long as events
    // are delivered.
    TFirstPaintQuit quit(stay);
    // Must come before show(), or the first event could pass unseen.
    window.installEventFilter(&quit);
    window.show();
    return QApplication::exec();
}
