// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of the start-up benchmark: the bare program of BareQtProgram.cpp,
// linked against the shared libraries the program links (Qt's GUI libraries,
// the editor control, the charset detector), so that the dynamic loader does
// for it what it does for the program.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <Qsci/qsciscintilla.h>
#include <uchardet.h>

#include <cstdio>

namespace {

// Keeps each library needed even where the linker drops unused ones.
const void *volatile UsedLibraries[] = {
    reinterpret_cast<const void *>(&QGuiApplication::platformName),
    reinterpret_cast<const void *>(&QApplication::beep),
    reinterpret_cast<const void *>(&QsciScintilla::staticMetaObject),
    reinterpret_cast<const void *>(&uchardet_new),
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::puts(UsedLibraries[0] ? "started" : "");
    return 0;
}
