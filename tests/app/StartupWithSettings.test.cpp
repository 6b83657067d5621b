// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up over settings files of every shape a full disk, a hand edit or an
// older version may leave: random values of every type in every place, items
// of the wrong kind in the lists, cut texts and deep nesting. The program
// starts each time, with the whole window as the program builds it.
#include "app/ProgramViews.h"

#include "shell/update/Korrin.VersionCheck.h"
#include "shell/settings/Tessaly.Settings.h"
#include "shell/startup/Tessaly.Startup.h"
#include "system/Korrin.System.JSON.Serializer.h"
#include "system/Tessaly.Folders.h"
#include "ui/dialogs/ScriptedDialogs.h"
#include "ui/forms/Korrin.UI.ViewFactory.Vcl.h"

#include "support/TempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace {

// Each test parameter covers a block of this many seeds: parameter 2 runs seeds 60 to 89.
constexpr int SeedsPerTest = 30;

// Cancels every question: a damaged file is told, a remembered database may ask for its key.
class TCancelEverything : public TScriptedDialogs {
public:
    int GetOption(const QString &, const QString &APrompt, const QStringList &, int, int ACancelAction) override
    {
        // The prompt is kept only to explain a failure: the test prints the collected prompts when
        // the saved settings file is not as expected.
        Prompts.append(APrompt);
        return ACancelAction;
    }
    // False stands for a cancelled input, and the caller's text is left as it was.
    bool ShowTextInput(const QString &, const QString &, const QStringList &, QString &) override { return false; }
    bool PasswordInput(const QString &, const QString &, const QString &, bool, QString &) override { return false; }
    bool InputQuery(const QString &, const QString &, QString &, const QString &, bool, bool, bool) override
    {
        return false;
    }
    bool SelectFields(const QStringList &, const QStringList &, QStringList &, const QString &) override
    {
        return false;
    }
    QStringList Prompts;
};

// Carries the result out of CloseAtFirstTurn, which takes no arguments. StartProgram clears it
// before each run, so a window from an earlier seed cannot count for a later one.
bool GWindowBuilt = false;

// Closes the main window at the loop's first turn, as a user ending the program would.
void CloseAtFirstTurn()
{
    // Any update check made during a run goes to the local machine, not out to the network.
    VersionCheck::SetUpdateSite(QStringLiteral("https://127.0.0.1:9"));
    ProgramViews::Register();
    // The timer is set while the program is still registering its views, but fires only once an
    // event loop turns. That is why the main form is looked up inside the lambda and not before
    // it.
    QTimer::singleShot(0, [] {
        GWindowBuilt = TViewFactoryVcl::MainForm() != nullptr;
        if (QWidget *window = TViewFactoryVcl::MainForm()) {
            window->close();
        }
    });
}

// One run of the program over the settings file as it is; its exit code.
int StartProgram(const QString &ADiagnostics, TCancelEverything &ADialogs)
{
    TProgramSetup setup;
    setup.Register = &CloseAtFirstTurn;
    setup.Unregister = &ProgramViews::Unregister;
    // Every variable but this one reads as empty, so the diagnostics settings of the developer's
    // own shell have no effect on the run.
    setup.Diagnostics.GetEnv = [ADiagnostics](const char *AName) {
        return qstrcmp(AName, "KORRIN_DIAG_DIR") == 0 ? ADiagnostics : QString();
    };
    setup.Diagnostics.ArmCrashGuard = false;
    setup.Diagnostics.ArmHeapProbe = false;
    // Before the program's own: the first service that fits answers.
    ADialogs.Register();
    // Ends a run whose window stays open. It can fire only while an event loop turns, so it does
    // not end code that blocks without one.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::quit(); });
    guard.start(60000);
    // The arrays give argv writable characters that live until the run is over. The closing null
    // pointer is not counted in argc.
    QByteArray program("tessaly"), noSplash("-ns");
    char *argv[] = {program.data(), noSplash.data(), nullptr};
    int argc = 2;
    GWindowBuilt = false;
    const int result = Startup::RunProgram(argc, argv, setup);
    // A guard that is no longer active has fired, and its quit could still have produced exit code
    // 0. The run then counts as -1, so a forced end never passes for a normal one.
    return guard.isActive() ? result : -1;
}

QByteArray ReadAll(const QString &APath)
{
    // A file that cannot be opened reads as empty, which fails the callers' checks on its content.
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TJSONObject Parse(const char *AText)
{
    return TJSONObject::parse(AText);
}

// The document a default run saves, with items in every list the program keeps.
const TJSONObject &Template()
{
    // Built once per process, on the first call, by a complete run of the program. Later calls
    // return the same document, so a caller must copy it before changing it.
    static const TJSONObject document = [] {
        TempFolder diagnostics;
        TCancelEverything dialogs;
        InitTessalyFolders();
        // With no file to read, the run saves its defaults, not what an earlier run left.
        QFile::remove(Settings::UserSettingsFileName());
        EXPECT_EQ(StartProgram(diagnostics.Path(), dialogs), 0);
        // Parsing without exceptions turns an empty or broken file into a value that is not an
        // object. The failure is then recorded here, and an empty object stands in for the
        // template.
        TJSONObject json = TJSONObject::parse(ReadAll(Settings::UserSettingsFileName()).toStdString(), nullptr, false);
        EXPECT_TRUE(json.is_object());
        if (!json.is_object()) {
            return TJSONObject::object();
        }
        TJSONObject &value = json["Value"];
        // The entry has a database item nested within it, so changes can also land several levels
        // down. A list missing from the saved file is created here, since push_back turns a null
        // value into an array.
        value["DbCache"]["Value"]["Items"].push_back(Parse(
            R"({"Type":"TDbCacheItem","Value":{"FileName":"/nonexistent/a.db","AliasName":"a","EncryptionKey":"",)"
            R"("OpenReadOnly":true,"DbItems":{"Type":"TDbItemList","Value":{"Items":[{"Type":"TDbItem","Value":)"
            R"({"FileName":"/nonexistent/b.db","AliasName":"b","EncryptionKey":""}}]}},)"
            R"("Extensions":{"Type":"TExtensionList","Value":{"Items":[]}},"Layout":"","DiagramLayout":""}})"));
        value["FileAssociations"]["Value"]["Items"].push_back(
            Parse(R"({"Type":"TFileAssociation","Value":{"Selected":true,"Extension":".foo"}})"));
        value["RecentDatabases"]["Value"]["Items"].push_back("/nonexistent/a.db");
        return json;
    }();
    return document;
}

// Makes one settings file from a seed.
class TSettingsFuzzer {
public:
    explicit TSettingsFuzzer(unsigned ASeed) : FRandom(ASeed) {}

    QByteArray Text()
    {
        // Works on a copy of the template. The member names are collected before the first change,
        // so they are the real ones and not those that random values bring in.
        TJSONObject document = Template();
        CollectNames(document);
        // Gives 1 to 12 changes. Some of them may do nothing, because inserting into or erasing
        // from a plain value has no effect.
        const int changes = 1 + Below(12);
        for (int i = 0; i < changes; ++i) {
            Change(document);
        }
        const bool deep = Below(5) == 0;
        // Only a marker goes into the document; the nesting replaces it in the finished text.
        // AllNodes and dump work by recursion, and 100000 levels in the document itself could
        // exhaust the stack. Coming after the changes, the marker cannot be overwritten by one of
        // them.
        if (deep) {
            *PickNode(document) = std::string(DeepMarker);
        }
        // Half of the files escape characters outside ASCII and half hold them as UTF-8. The
        // replace handler is needed because RandomText has bytes that are not valid UTF-8, on
        // which dump would otherwise throw.
        std::string text = document.dump(-1, ' ', Below(2) == 0, TJSONObject::error_handler_t::replace);
        if (deep) {
            const std::size_t at = text.find(std::string("\"") + DeepMarker + '"');
            if (at != std::string::npos) {
                // The two extra characters are the marker's quotation marks. Without removing them
                // the nesting would be a string and not a structure.
                text.replace(at, std::strlen(DeepMarker) + 2, DeepNesting());
            }
        }
        if (Below(6) == 0) {
            // The new length is 0 to size - 1, so at least the last character is lost and the file
            // may end up empty.
            text.resize(std::size_t(Below(int(text.size()))));
        }
        return QByteArray::fromStdString(text);
    }

private:
    static constexpr const char *DeepMarker = "@deep@";

    // Draws from 0 to ACount - 1, so Below(6) == 0 holds one time in six. A count of 1 or less
    // gives 0 without a draw, as the distribution must not get an upper bound below its lower one.
    int Below(int ACount) { return ACount <= 1 ? 0 : std::uniform_int_distribution<int>(0, ACount - 1)(FRandom); }

    // The list must not be empty. The result refers into the list, so callers that pass a
    // temporary one copy the value within the same statement.
    template <class T> const T &OneOf(const std::vector<T> &AChoices)
    {
        return AChoices[std::size_t(Below(int(AChoices.size())))];
    }

    std::string DeepNesting()
    {
        // The depths lie just below, at and just above 64, then far beyond it. Brackets are
        // balanced in both forms, so the nesting is valid JSON and only its depth is unusual.
        const int depth = OneOf<int>({63, 64, 65, 1000, 100000});
        if (Below(2) == 0) {
            return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
        }
        std::string text;
        for (int i = 0; i < depth; ++i) {
            text += "{\"Value\":";
        }
        text += "null";
        return text + std::string(std::size_t(depth), '}');
    }

    void CollectNames(const TJSONObject &ANode)
    {
        if (ANode.is_object()) {
            for (auto it = ANode.begin(); it != ANode.end(); ++it) {
                // Repeated names are kept, so a name that occurs often in the settings is also
                // drawn more often.
                FNames.push_back(it.key());
                CollectNames(it.value());
            }
        } else if (ANode.is_array()) {
            for (const TJSONObject &item : ANode) {
                CollectNames(item);
            }
        }
    }

    std::string RandomText()
    {
        // The text with a zero byte needs its length of 10 given, or it would end after "nul".
        static const std::vector<std::string> texts = {"",
                                                       "x",
                                                       "Deutsch",
                                                       "English",
                                                       "ftCurrency",
                                                       "ftWideString",
                                                       "taRightJustify",
                                                       "qcNothing",
                                                       "fsBold,fsItalic",
                                                       "fpFixed",
                                                       "secret:settings/DefaultEncryptionKey",
                                                       "secret:",
                                                       "/nonexistent/a.db",
                                                       ".db",
                                                       "db",
                                                       "x'zz'",
                                                       "x'41'",
                                                       "Dark",
                                                       "System",
                                                       "DeepBlack",
                                                       "1;true;t",
                                                       "TMainForm=0A0B",
                                                       "%1 %s %n",
                                                       "\xC3\xA4\xE2\x82\xAC",
                                                       std::string("nul\0inside", 10),
                                                       "\xFF\xFE broken",
                                                       std::string(5000, 'w')};
        return OneOf(texts);
    }

    std::string ClassName()
    {
        // The name is drawn without regard to the value beside it, so a known class often meets
        // members that belong to another, besides the empty and the unknown name.
        static const std::vector<std::string> names = {"TTessalySettings",
                                                       "TDbCache",
                                                       "TDbCacheItem",
                                                       "TDbItem",
                                                       "TDbItemList",
                                                       "TFileAssociation",
                                                       "TFileAssociationList",
                                                       "TDLTypeMappingsExt",
                                                       "TDLTypeMappingExt",
                                                       "TStringList",
                                                       "TFont",
                                                       "TKorrinSyntaxHighlighterList",
                                                       "TExtensionList",
                                                       "",
                                                       "TNothingKnown"};
        return OneOf(names);
    }

    // The test for an empty list comes first, since OneOf cannot draw from one. Otherwise one name
    // in eight is a random text and the rest are names from the template.
    std::string MemberName() { return FNames.empty() || Below(8) == 0 ? RandomText() : OneOf(FNames); }

    TJSONObject RandomValue(int ADepth)
    {
        // Cases 0 to 8 are plain values, 9 and above contain further values. Below depth 3 only
        // the first nine can be drawn, which ends the recursion: starting at 0, containers occur
        // at depths 0 to 3 and their contents at depth 4 are plain.
        switch (Below(ADepth > 3 ? 9 : 13)) {
        case 0:
            return nullptr;
        case 1:
            return Below(2) == 0;
        case 2:
            return OneOf<qint64>(
                {0, 1, -1, 7, 1000000, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()});
        case 3:
            // Too large for a signed 64-bit integer, unlike the numbers of the case above.
            return std::numeric_limits<quint64>::max();
        case 4:
            return OneOf<double>({0.5, -2.25, 1e308, -1e308, 4.9e-324});
        case 5:
        case 6:
        case 7:
        case 8:
            return RandomText();
        case 9: {
            TJSONObject array = TJSONObject::array();
            for (int i = Below(4); i > 0; --i) {
                array.push_back(RandomValue(ADepth + 1));
            }
            return array;
        }
        case 10: {
            TJSONObject object = TJSONObject::object();
            for (int i = Below(4); i > 0; --i) {
                object[MemberName()] = RandomValue(ADepth + 1);
            }
            return object;
        }
        default: {
            TJSONObject envelope = TJSONObject::object();
            // The envelope copies the Type and Value shape of the real settings, so that reading
            // gets past the outer layer. One time in six each, Type or Value is a random value
            // instead.
            envelope["Type"] = Below(6) == 0 ? RandomValue(ADepth + 1) : TJSONObject(ClassName());
            TJSONObject value = TJSONObject::object();
            if (Below(4) == 0) {
                value["Items"] = RandomValue(ADepth + 1);
            }
            for (int i = Below(4); i > 0; --i) {
                value[MemberName()] = RandomValue(ADepth + 1);
            }
            envelope["Value"] = Below(6) == 0 ? RandomValue(ADepth + 1) : value;
            return envelope;
        }
        }
    }

    static void AllNodes(TJSONObject &ANode, std::vector<TJSONObject *> &ANodes, bool AListsOnly)
    {
        // A node comes before its children, so the root is first in an unfiltered list; PickNode
        // relies on that. The pointers hold only until the document is changed.
        if (!AListsOnly || ANode.is_array()) {
            ANodes.push_back(&ANode);
        }
        if (ANode.is_structured()) {
            for (TJSONObject &child : ANode) {
                AllNodes(child, ANodes, AListsOnly);
            }
        }
    }

    // Any node (the root seldom, since a root of another kind is only one case), or any list.
    TJSONObject *PickNode(TJSONObject &ADocument, bool AListsOnly = false)
    {
        std::vector<TJSONObject *> nodes;
        AllNodes(ADocument, nodes, AListsOnly);
        // Happens when earlier changes have removed every list.
        if (nodes.empty()) {
            return &ADocument;
        }
        if (AListsOnly) {
            return nodes[std::size_t(Below(int(nodes.size())))];
        }
        // With five nodes, 1 + Below(4) picks index 1 to 4. The root is taken one time in a
        // hundred, or when it is the only node.
        return nodes.size() > 1 && Below(100) != 0 ? nodes[std::size_t(1 + Below(int(nodes.size()) - 1))]
                                                   : nodes.front();
    }

    void Change(TJSONObject &ADocument)
    {
        // The lists hold what the program walks at start-up: every third change lands in one.
        TJSONObject &node = *PickNode(ADocument, Below(3) == 0);
        switch (Below(4)) {
        case 0:
            node = RandomValue(0);
            break;
        case 1:
            if (node.is_array()) {
                // The position may be one past the last item, so a list of three can grow at any
                // of four places, its end included.
                node.insert(node.begin() + Below(int(node.size()) + 1), RandomValue(1));
            } else if (node.is_object()) {
                node[MemberName()] = RandomValue(1);
            }
            break;
        case 2:
            if (node.is_array() && !node.empty()) {
                // The cast selects the overload of erase that takes an index.
                node.erase(std::size_t(Below(int(node.size()))));
            } else if (node.is_object() && !node.empty()) {
                node.erase(std::next(node.begin(), Below(int(node.size()))));
            }
            break;
        default:
            if (node.is_array()) {
                // A null item in a list is a case of its own: the list stays valid while one entry
                // has no object behind it.
                node.insert(node.begin() + Below(int(node.size()) + 1), nullptr);
            } else {
                node = nullptr;
            }
            break;
        }
    }

    // The seed fixes every draw, so a failing seed can be repeated with the same build. Adding,
    // removing or reordering a draw gives all seeds other files.
    std::mt19937 FRandom;
    std::vector<std::string> FNames;
};

class StartupWithSettings : public ::testing::TestWithParam<int> {};

} // namespace

TEST_P(StartupWithSettings, StartsWhateverTheSettingsFileHolds)
{
    // Makes the template run happen first, as it removes and rewrites the very settings file that
    // the loop below fills.
    ASSERT_TRUE(Template().is_object());
    // Remembered files that are not absolute resolve here, never in the build tree.
    TempFolder work;
    const QString previousFolder = QDir::currentPath();
    QDir::setCurrent(work.Path());
    const QString file = Settings::UserSettingsFileName();
    for (int seed = GetParam() * SeedsPerTest; seed < (GetParam() + 1) * SeedsPerTest; ++seed) {
        const QByteArray text = TSettingsFuzzer(unsigned(seed)).Text();
        SCOPED_TRACE(QStringLiteral("seed %1: %2").arg(seed).arg(QString::fromUtf8(text.left(400))).toStdString());
        // Both files go, so that nothing the previous seed left can be taken for the result of
        // this one.
        QFile::remove(file);
        QFile::remove(file + QStringLiteral(".bad"));
        {
            // The inner block closes the file, and so writes out its buffer, before the program
            // starts and reads it.
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(text);
        }
        TempFolder diagnostics;
        TCancelEverything dialogs;
        EXPECT_EQ(StartProgram(diagnostics.Path(), dialogs), 0);
        EXPECT_TRUE(GWindowBuilt);
        // The next start reads what this one saved.
        EXPECT_TRUE(ReadAll(file).startsWith("{\"Type\":\"TTessalySettings\""))
            << dialogs.Prompts.join(u'\n').toStdString();
        // Stops at the first failing seed, whose number and text are in the trace. A failure
        // recorded while the template was made also ends the loop here.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    // Leaves the temporary folder before it is deleted at the end of the test.
    QDir::setCurrent(previousFolder);
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".bad"));
}

// The end of the range is not included: parameters 0 to 3 give seeds 0 to 119.
INSTANTIATE_TEST_SUITE_P(Seeds, StartupWithSettings, ::testing::Range(0, 4));
