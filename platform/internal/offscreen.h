#pragma once

#include "qpixmap.h"

#include <string>

// Drives the offscreen host from a test: the same operations as the lines of an input script.
// All of them require the application to run on the offscreen host (`-platform offscreen`).
namespace offscreen {

// Advance the virtual clock, firing every timer that falls due, in order, each fully handled.
void advance(int ms);
// Press and release a key at the focus widget.
void key(int code);
// Stylus down / up at screen pixel (x, y).
void press(int x, int y);
void release(int x, int y);
// The screen, and with it a maximised main window, becomes w by h.
void resizeScreen(int w, int h);
// Hide / show the main window.
void hideMain();
void showMain();
// What the screen shows now.
QPixmap grab();
bool grabTo(const std::string& path);
// Close the main window, as the environment would.
void closeMain();

} // namespace offscreen
