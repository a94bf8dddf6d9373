#pragma once

#include <QCoroTask>

class QMainWindow;

// The main window's size, title and first showing.
class DesktopWindowService {
public:
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 720;
    static constexpr int kMinimumWidth = 400;
    static constexpr int kMinimumHeight = 500;

    // Minimum size and title.
    static QCoro::Task<void> bootstrap(QMainWindow* window);
    // Default geometry, centred on the primary screen, then shown.
    static QCoro::Task<void> restoreAndShowOnColdStart(QMainWindow* window);
};
