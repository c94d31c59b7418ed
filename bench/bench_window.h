// What the window benchmarks share: the real main window's program, offscreen unless told otherwise, with
// the engine's synchronised calls run on its thread.
#pragma once

#include "app/main_window/main_window.h"
#include "widgets/qt_dispatcher.h"

#include <QApplication>

class TBenchWindowProgram {
public:
    TBenchWindowProgram(int& argc, char** argv);
    ~TBenchWindowProgram();
    TBenchWindowProgram(const TBenchWindowProgram&) = delete;
    TBenchWindowProgram& operator=(const TBenchWindowProgram&) = delete;

    QApplication& Application() { return m_application; }
    // A window without the tray, so that it shows as a user sees it on a desktop without one.
    static TMainWindowOptions WindowOptions();

private:
    // Set before the application exists: the platform is chosen when it is made.
    bool m_platformChosen;
    QApplication m_application;
    TQtDispatcher m_dispatcher;
};
