// The update program: takes the instance lock, shows its window, which runs the task list and
// restarts the main program, and releases the lock when the event loop has ended.
#include "Shared/UnitLinuxMutex.h"
#include "Shared/UnitUtils.h"
#include "updater/UnitUpdarterFormMain.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    TLinuxMutex lock;
    // In the program directory, whatever working directory the main program left us in. Not
    // obtained within the time (the main program still ending): go on all the same.
    lock.Lock(1000, GetAppDir() + "ZvMUTEX");
    int rc = 0;
    {
        QApplication app(argc, argv);
        TfrmUpdaterMain form;
        form.show();
        rc = app.exec();
    }
    lock.Unlock();
    return rc;
}
