// SPDX-License-Identifier: GPL-3.0-or-later
// A second program start for the single-instance tests: hands its arguments
// to the instance listening in the folder given first, and tells by its exit
// code what happened: 0 handed over (the instance ended it), 3 went on alone.
#include "shell/desktop/SingleInstance.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        return 2;
    }
    TOneInstance instance(arguments.takeFirst());
    instance.SetUseHaltToExit(true);
    instance.Initialize(arguments);
    return 3;
}
