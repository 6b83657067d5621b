// SPDX-License-Identifier: GPL-3.0-or-later
#include "system/IniText.h"

#include "support/TempFolder.h"

#include <QFile>

#include <gtest/gtest.h>

// Checks reading and replacing single values in INI files on disk. Each test writes a file into
// its own temporary folder, asks ReadValue for a value, changes the file through WriteValue and
// then compares the whole content byte for byte. That way comments, line ends, other sections and
// a leading byte order mark count as much as the value itself.
TEST(IniText, ReadsAndWritesOneValueKeepingTheRest)
{
    TempFolder temp;
    const QString path = temp.WriteFile(QStringLiteral("x.ini"),
                                        "; comment\r\n[Other]\r\nLevel=9\r\n\r\n[debug]\r\n Level = 2 \r\nName=a\r\n");
    // The file says "[debug]" and " Level = 2 ", so section and key match in any letter case and
    // the spaces around key and value are dropped.
    EXPECT_EQ(IniText::ReadValue(path, QStringLiteral("Debug"), QStringLiteral("level")), QStringLiteral("2"));
    // A missing key and a missing file both give nullopt, which differs from an empty value.
    EXPECT_EQ(IniText::ReadValue(path, QStringLiteral("Debug"), QStringLiteral("Missing")), std::nullopt);
    EXPECT_EQ(
        IniText::ReadValue(temp.FilePath(QStringLiteral("none.ini")), QStringLiteral("Debug"), QStringLiteral("Level")),
        std::nullopt);

    // The three writes replace a line, add a key at the end of its section and add a section at
    // the end of the file. Level=9 under [Other] must survive the first.
    ASSERT_TRUE(IniText::WriteValue(path, QStringLiteral("Debug"), QStringLiteral("Level"), QStringLiteral("0")));
    ASSERT_TRUE(IniText::WriteValue(path, QStringLiteral("Debug"), QStringLiteral("Added"), QStringLiteral("yes")));
    ASSERT_TRUE(IniText::WriteValue(path, QStringLiteral("New"), QStringLiteral("Key"), QStringLiteral("v")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("; comment\r\n[Other]\r\nLevel=9\r\n\r\n[debug]\r\nLevel=0\r\nName=a\r\n"
                                         "Added=yes\r\n[New]\r\nKey=v\r\n"));

    const char *truths[] = {"1", "true", "Yes", "ON"};
    for (const char *text : truths) {
        EXPECT_TRUE(IniText::IsTrue(QString::fromLatin1(text))) << text;
    }
    EXPECT_FALSE(IniText::IsTrue(QStringLiteral("0")));
    EXPECT_FALSE(IniText::IsTrue(QStringLiteral("")));
}

TEST(IniText, AByteOrderMarkIsNotPartOfTheFirstLineAndStays)
{
    TempFolder temp;
    const QString path = temp.WriteFile(QStringLiteral("bom.ini"), "\xEF\xBB\xBF[Debug]\r\nLevel=2\r\n");
    EXPECT_EQ(IniText::ReadValue(path, QStringLiteral("Debug"), QStringLiteral("Level")), QStringLiteral("2"));
    ASSERT_TRUE(IniText::WriteValue(path, QStringLiteral("Debug"), QStringLiteral("Level"), QStringLiteral("0")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF[Debug]\r\nLevel=0\r\n"));
}
