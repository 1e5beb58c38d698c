#pragma once

#include "qstring.h"

#include <memory>

class QWidget;
class Host;

// The application object: picks the host from the command line, owns the event loop and translates.
//
// Options it recognises and removes from argv:
//   -platform offscreen|sdl   (sdl is the default where a display is available)
//   -size WxH                 the device's screen, 240x320 by default
//   -script FILE              offscreen only: the input script ("-" for standard input)
//   -seed N                   srand(N) after the main window is made, just before the loop runs
//   -rotate 0|90              sdl only: show the screen unturned (0) or a quarter turn (90, default)
class QApplication {
public:
    QApplication(int& argc, char** argv);
    virtual ~QApplication();
    QApplication(const QApplication&) = delete;
    QApplication& operator=(const QApplication&) = delete;

    static QApplication* instance() { return instance_; }

    void setMainWidget(QWidget* widget);
    QWidget* mainWidget() const { return mainWidget_; }
    QWidget* focusWidget() const;
    void setFocusWidget(QWidget* widget) { focusWidget_ = widget; }

    // Runs the event loop until the main widget closes; returns the exit code.
    int exec();
    void exit(int code = 0);
    // A widget is going away: forget it.
    void widgetDestroyed(QWidget* widget);
    // The main widget was closed.
    void mainWidgetClosed();

    // The translation of `text` under `context`, as Latin-1; the text itself when there is none.
    QString translate(const char* context, const char* text) const;

    Host* host() const { return host_.get(); }

private:
    static QApplication* instance_;
    std::unique_ptr<Host> host_;
    QWidget* mainWidget_ = nullptr;
    QWidget* focusWidget_ = nullptr;
    bool hasSeed_ = false;
    unsigned seed_ = 0;
};

#define qApp (QApplication::instance())
