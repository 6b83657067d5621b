// SPDX-License-Identifier: GPL-3.0-or-later
// The reference of the start-up benchmark: the least a Qt program does to print
// one line and exit.
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::puts("started");
    return 0;
}
