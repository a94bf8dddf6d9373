#pragma once

class ShellContext;

// Opens the settings as a dialog on a wide window and as a page on a narrow one.
class OpenAppSettings {
public:
    static void show(ShellContext& context);
    // The deploy settings page directly.
    static void showDeploy(ShellContext& context);
};
