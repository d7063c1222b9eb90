#pragma once
// The Qt widgets behind dialogs and controls, for the layer itself and for
// tests that drive a widget with real mouse and key events.  The program's
// own code never includes this.
class QWidget;

namespace ui {

class Dialog;
class Wnd;
class Control;

// Null when the dialog has no window or no control with that id.
QWidget* NativeWidget(const Wnd& wnd);
QWidget* NativeWidget(const Control& control);
QWidget* NativeControl(const Dialog& dialog, int id);
// The client area of a dialog's window.
QWidget* NativeClient(const Dialog& dialog);

struct NativeAccess {
    static QWidget* control(const Dialog& dialog, int id);
};

} // namespace ui
