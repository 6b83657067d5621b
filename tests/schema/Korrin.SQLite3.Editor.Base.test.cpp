// SPDX-License-Identifier: GPL-3.0-or-later
#include "schema/Korrin.SQLite3.Editor.Base.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

// Pins the explanation given for a failed rename through three calls: a message that blames a
// view, with the flag true, is framed with advice, while the same kind of message with false, or
// one that blames no object, gives an empty string.
TEST(TSQLiteBaseEditor, ExplainsARenameThatABrokenObjectStopped)
{
    // The padding and line feed around the message are gone from the expected text; the four
    // spaces before "error" belong to the frame.
    EXPECT_EQ(TSQLiteBaseEditor::ExplainFailedRename(QStringLiteral("  error in view v: no such column: x \n"), true),
              QStringLiteral("This change was not applied, because another object in the database no longer works:"
                             "\r\n\r\n    error in view v: no such column: x\r\n\r\n"
                             "Renaming carries the new name into every view and trigger that refers to the old one, "
                             "and SQLite cannot do that while any of them is broken.\r\n\r\n"
                             "Correct or drop the object named above, then try again. Nothing has been changed."));
    EXPECT_EQ(TSQLiteBaseEditor::ExplainFailedRename(QStringLiteral("Error in view v: x"), false), QString());
    EXPECT_EQ(TSQLiteBaseEditor::ExplainFailedRename(QStringLiteral("no such table: t"), true), QString());
}
