// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point.
#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
