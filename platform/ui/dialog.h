#pragma once
// Dialogs and pages whose controls are found by numeric ids.
//
// A dialog describes its controls in BuildTemplate (kind, id, text, place in
// pixels).  Create makes a modeless window (a child page when a parent dialog
// is given), DoModal runs it modally through the modal host (modal.h).
// Handlers are mapped by id in the dialog's constructor or OnInitDialog; they
// run for what the user does (a click, typing, choosing an item) and for the
// Simulate* calls of tests, never for changes that the program makes itself
// (SetWindowText, SetCurSel, UpdateData).
//
// Texts are Windows-1252 bytes for controls whose codec is Ansi (the
// default) and native UTF-8 bytes for controls marked Native.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/dc.h"
#include "platform/ui/menu.h"
#include "platform/ui/types.h"

class QWidget;

namespace ui {

class Dialog;
class Control;
class DialogWidget;

enum class ControlKind {
    Static,        // a label
    GroupBox,
    Icon,          // the program icon
    Link,          // a clickable link text (reports Notify::Clicked)
    Button,
    DefButton,     // the default push button
    CheckBox,
    RadioButton,
    Edit,
    ReadOnlyEdit,
    ComboList,     // drop-down list (choose only)
    ComboEdit,     // drop-down with an editable text
    ListView,      // report-view list with a header
    Tab,           // tab bar (pages are separate child dialogs placed over it)
    Progress,
    Frame,         // an empty framed area (preview and the like)
};

struct ControlSpec {
    ControlKind kind = ControlKind::Static;
    int id = 0;
    std::string text;            // in the control's codec
    Rect rect;                   // in the dialog's client pixels
    bool group = false;          // starts a radio group (DDX_Radio)
    TextCodec codec = TextCodec::Ansi;
};

struct DialogTemplate {
    std::string caption;         // Windows-1252
    int width = 300;             // client size in pixels (or dialog units)
    int height = 200;
    // Rects, width and height are in dialog units: x and widths in quarters
    // of the dialog font's average character width, y and heights in eighths
    // of its height, so that the layout follows the font.
    bool dialogUnits = false;
    std::vector<ControlSpec> controls;
    // Adds a control; returns it for further settings (group, codec).
    ControlSpec& Add(ControlKind kind, int id, std::string_view text, int x, int y, int w, int h);
};

// Notifications of controls to their dialog.
enum class Notify {
    Clicked,       // button, check box, radio button, link
    Change,        // edit or editable drop-down: the user changed the text
    SelChange,     // drop-down or tab bar: the user chose another item
    DblClk,        // list: double click
    RClick,        // list: right click
    ItemChanged,   // list: a row's state changed
};

// What a list reports with its notifications.
struct ListNotifyInfo {
    int item = -1;               // row, -1 when none
    int subItem = -1;            // column
    unsigned oldState = 0;       // LVIS_* (ItemChanged)
    unsigned newState = 0;
    Point point;                 // RClick: screen position
};

// A message as PreTranslateMessage sees it.
struct Msg {
    enum Type { KeyDown } type = KeyDown;
    int targetId = 0;            // id of the control the key is meant for, 0 the dialog itself
    unsigned key = 0;            // VK_* or an upper-case letter or digit
    unsigned modifiers = 0;      // MOD_*
};

// A handle to one control of a dialog, like a window handle: cheap to copy,
// empty when the id is unknown.
class Wnd {
public:
    Wnd() = default;
    Wnd(Dialog* dialog, int id);
    explicit operator bool() const;
    int GetDlgCtrlID() const { return id_; }
    Dialog* GetParent() const { return dialog_; }
    ControlKind Kind() const;
    TextCodec Codec() const;

    void SetWindowText(std::string_view text);
    std::string GetWindowText() const;
    // The text as the control shows it (UTF-8), before the codec: what the
    // user typed, also the characters that the codec cannot hold.
    std::string GetShownText() const;
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    void ShowWindow(bool show);
    bool IsWindowVisible() const;
    Rect GetWindowRect() const;              // in the dialog's client pixels
    void MoveWindow(const Rect& r);
    void SetFocus();
    void Invalidate();
    // false: the control (and what it holds) is not painted until true again,
    // which paints it whole.
    void SetRedraw(bool redraw);

    // Frames: filled with a solid colour from now on.
    void SetFillColor(COLORREF color);
    COLORREF GetFillColor() const;

    // Check boxes and radio buttons: 0 or 1.
    void SetCheck(int check);
    int GetCheck() const;

    // Drop-downs.
    int AddString(std::string_view text);
    void ResetContent();
    int GetCount() const;
    int GetCurSel() const;                   // -1 none
    void SetCurSel(int index);
    std::string GetLBText(int index) const;

    // Edits.
    void SetSel(int start, int end);         // end -1: to the end
    void SetReadOnly(bool readOnly);

    // Progress bar.
    void SetRange(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const;

    // Tab bar.
    int InsertItem(int index, std::string_view text);
    int GetItemCount() const;
    Rect GetItemRect(int index) const;       // in the tab bar's own pixels
    int GetCurTab() const;
    void SetCurTab(int index);               // programmatic: no notification

    // Key-down delivered to the control itself (bypassing PreTranslateMessage).
    void SendKeyDown(unsigned key, unsigned modifiers = 0);

    // ---- What a user does, for tests: each fires the mapped handler ----
    void SimulateClick();                    // buttons, links, check and radio buttons
    void SimulateTyping(std::string_view text);   // edits: replace the text as typed
    void SimulateKeys(std::string_view utf8);     // key presses, one per character
    void SimulateSelect(int index);          // drop-downs and tab bars

private:
    Dialog* dialog_ = nullptr;
    int id_ = 0;
};

// Dialog data exchange between members and controls.
class DataExchange {
public:
    DataExchange(Dialog& dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate) {}
    Dialog& dialog() { return dialog_; }
    bool m_bSaveAndValidate() const { return save_; }
    bool saving() const { return save_; }
    bool failed() const { return failed_; }
    // Marks the exchange failed (after the user was told) so that it stops.
    void Fail() { failed_ = true; }
private:
    Dialog& dialog_;
    bool save_;
    bool failed_ = false;
};

void DDX_Text(DataExchange& dx, int id, std::string& value);
// An integer: a text that is not one is reported ("Please enter an integer.")
// and stops the exchange.
void DDX_Text(DataExchange& dx, int id, int& value);
void DDX_CBIndex(DataExchange& dx, int id, int& index);
void DDX_Check(DataExchange& dx, int id, int& value);
// The checked button of the radio group starting at firstId, -1 for none.
void DDX_Radio(DataExchange& dx, int firstId, int& value);
// Attaches a control object to the control with that id (once).
void DDX_Control(DataExchange& dx, int id, Control& control);

class Dialog {
public:
    explicit Dialog(int templateId);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    int TemplateId() const { return templateId_; }

    // Creates the window: a child page over parent when given, else a
    // top-level window.  Runs OnCreate, then OnInitDialog.
    bool Create(Dialog* parent = nullptr);
    // Creates the window and runs it through the modal host; destroys the
    // window before it returns the end code.
    int DoModal(Dialog* owner = nullptr);
    // OnDestroy of this dialog, then of its child pages, then the window goes.
    void DestroyWindow();
    bool IsWindow() const;
    // Ends a modal run (or, for a modeless window, hides it) with that code.
    void EndDialog(int result);
    bool IsEnded() const { return ended_; }
    int EndCode() const { return endCode_; }

    Wnd GetDlgItem(int id) { return Wnd(this, id); }
    bool HasControl(int id) const;
    // The ids of the dialog's controls (not 0), in template order.
    std::vector<int> ControlIds() const;
    void SetDlgItemText(int id, std::string_view text) { GetDlgItem(id).SetWindowText(text); }
    std::string GetDlgItemText(int id) { return GetDlgItem(id).GetWindowText(); }
    // A chooser's answer (UTF-8: a path, a face name) as the program holds
    // the text of control id: converted by that control's codec, so that a
    // chosen text and the same text typed into the control are the same
    // bytes.
    std::string ChooserText(int id, std::string_view utf8);
    // The other way: a held text as a chooser is given it.
    std::string ChooserInput(int id, std::string_view held);
    void CheckDlgButton(int id, int check) { GetDlgItem(id).SetCheck(check); }
    int IsDlgButtonChecked(int id) { return GetDlgItem(id).GetCheck(); }
    // Checks id and clears the other buttons first..last.
    void CheckRadioButton(int firstId, int lastId, int id);

    // Moves data between members and controls (DoDataExchange); true when
    // every value could be read.  Never runs change handlers.
    bool UpdateData(bool saveAndValidate = true);

    // The dialog's window itself.
    void SetWindowText(std::string_view textAnsi);
    std::string GetWindowText() const;
    void ShowWindow(bool show);
    bool IsWindowVisible() const;
    void EnableWindow(bool enable);
    void MoveWindow(const Rect& r);          // child pages: in the parent's client pixels
    Rect GetWindowRect() const;              // child pages: in the parent's client pixels
    Rect GetClientRect() const;
    // Dialog units of this dialog's font to pixels (see DialogTemplate).
    void MapDialogRect(Rect& r) const;
    void Invalidate();
    void SetIcon(const Icon& icon, bool big);
    bool IsIconic() const;
    Dialog* GetParentDialog() const { return parent_; }

    // Menu bar; GetMenu is null until SetMenu.  Changes of item states
    // (EnableMenuItem) show at once.
    void SetMenu(const Menu& menu);
    Menu* GetMenu();
    void DrawMenuBar() {}
    // The window menu (opened with Alt+Space); its commands reach OnSysCommand.
    Menu& GetSystemMenu() { return systemMenu_; }

    // Accepts files dropped on the window (OnDropFiles).
    void DragAcceptFiles(bool accept = true);

    // ---- Message map ----
    using Handler = std::function<void()>;
    using ListHandler = std::function<void(const ListNotifyInfo&)>;
    // A command: a menu item or a button click with that id.
    void MapCommand(int id, Handler handler);
    void MapNotify(int id, Notify code, Handler handler);
    void MapListNotify(int id, Notify code, ListHandler handler);
    // Sends a command with a notification code to this dialog (0: a click or
    // a menu command); the result of OnCommand.
    long SendCommand(int id, unsigned code = 0);
    // Runs the command id as the menu would (for tests and accelerators).
    void SimulateCommand(int id) { SendCommand(id, 0); }
    void SimulateSysCommand(unsigned id) { OnSysCommand(id, 0); }
    // Drops files on the window through Qt's drag and drop of file URLs.
    void SimulateDrop(const std::vector<std::string>& paths);
    // Sends a key-down as the keyboard would, to the control with that id
    // (0: the dialog), through PreTranslateMessage.
    void SimulateKey(int targetId, unsigned key, unsigned modifiers = 0);
    // Sends the window's close request (the close box).
    void SimulateClose();
    // Paints the whole window (menu bar and pages included) into a PNG file.
    bool SaveScreenshot(const std::string& pngPath);

    // Sends a key-down straight to OnKeyDown.
    void SendKeyDown(unsigned key, unsigned modifiers = 0) { OnKeyDown(key, modifiers); }

    // Layer internals.
    DialogWidget* dialogWidget() const { return widget_; }
    const ControlSpec* controlSpec(int id) const;
    Control* attachedControl(int id) const;
    void attach(int id, Control* control);
    void detach(Control* control);
    void dispatchNotify(int id, Notify code);
    void dispatchListNotify(int id, Notify code, const ListNotifyInfo& info);
    bool dispatchKey(int targetId, unsigned key, unsigned modifiers);
    void dispatchPaint(DC& dc) { OnPaint(dc); }
    void dispatchDrop(const std::vector<std::string>& paths) { OnDropFiles(paths); }
    void dispatchClose() { OnClose(); }
    void dispatchOK() { OnOK(); }
    void dispatchCancel() { OnCancel(); }
    void dispatchSysCommand(unsigned id) { OnSysCommand(id, 0); }
    std::vector<const ControlSpec*> radioGroupOrder() const;
    std::vector<const ControlSpec*> radioGroupOf(int id) const;

protected:
    // The controls of the dialog; called once before the window is made.
    virtual void BuildTemplate(DialogTemplate& t) = 0;
    virtual void DoDataExchange(DataExchange& dx) {}
    // After the window and its controls exist, before OnInitDialog.
    virtual void OnCreate() {}
    // Default: members to controls.
    virtual bool OnInitDialog();
    // Default: read the controls, end with IDOK when they could be read.
    virtual void OnOK();
    // Default: end with IDCANCEL.
    virtual void OnCancel();
    // The close box; default: OnCancel.
    virtual void OnClose();
    virtual void OnDestroy() {}
    // Default: runs the mapped handler; returns its result (0).
    virtual long OnCommand(int id, unsigned code);
    virtual void OnSysCommand(unsigned id, long param) {}
    // A key meant for the dialog or one of its controls, before the control
    // sees it; true keeps it from the control.
    virtual bool PreTranslateMessage(const Msg& msg) { return false; }
    virtual void OnKeyDown(unsigned key, unsigned modifiers) {}
    // After the default painting of the client area.
    virtual void OnPaint(DC& dc) {}
    virtual void OnDropFiles(const std::vector<std::string>& paths) {}

private:
    void buildWindow(Dialog* parent, bool modal);
    friend class Wnd;
    friend struct NativeAccess;
    friend class Control;
    int templateId_;
    Dialog* parent_ = nullptr;
    std::vector<Dialog*> children_;
    DialogWidget* widget_ = nullptr;          // owned; deleted by DestroyWindow
    DialogTemplate template_;
    std::map<int, QWidget*> controls_;
    std::map<int, Control*> attached_;
    std::map<int, Handler> commands_;
    std::map<std::pair<int, int>, Handler> notifies_;
    std::map<std::pair<int, int>, ListHandler> listNotifies_;
    std::unique_ptr<Menu> menu_;
    Menu systemMenu_;
    bool ended_ = false;
    int endCode_ = 0;
    bool modal_ = false;
    Point baseUnits_{};
};

// A control object attached to a control of a dialog (see DDX_Control).
class Control {
public:
    Control() = default;
    virtual ~Control();
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    // Attaches to the control with that id; PreSubclassWindow runs first.
    bool SubclassDlgItem(int id, Dialog* parent);
    bool IsWindow() const;
    Wnd GetWnd() const { return Wnd(parent_, id_); }
    int GetDlgCtrlID() const { return id_; }
    Dialog* GetParent() const { return parent_; }
    void EnableWindow(bool enable) { GetWnd().EnableWindow(enable); }
    void SetWindowText(std::string_view text) { GetWnd().SetWindowText(text); }
    std::string GetWindowText() const { return GetWnd().GetWindowText(); }
    // Called by the dialog when its window goes.
    virtual void OnWindowDestroyed() {}
    // A notification of this control, before its dialog sees it; true keeps
    // it from the dialog.
    virtual bool OnChildNotify(Notify code) { return false; }
protected:
    virtual void PreSubclassWindow() {}
    // After attaching (the layer hooks its widget here).
    virtual void OnAttached() {}
private:
    friend class Dialog;
    Dialog* parent_ = nullptr;
    int id_ = 0;
};

// The dialog font's base units in pixels: its average character width (x)
// and its height (y).
Point DialogBaseUnits();

// Controls of a dialog whose text does not fit them or that reach past the
// dialog's client area, one line each ("id 1044 \"Browse\": text 52 px in
// 40 px"); empty when the layout is sound.
std::vector<std::string> LayoutProblems(const Dialog& dialog);

// Processes every waiting event of the user interface, then runs the pump
// hook when one is set, and returns.
void PumpMessages();
// Sets the function that PumpMessages runs after the waiting events (an
// empty one removes it), so that tests act while a long command works as a
// user would between two of its steps.  The hook is not run from within
// itself.
void SetPumpHook(std::function<void()> hook);
// The warning beep.
void MessageBeep(unsigned type = 0xFFFFFFFFu);
// The screen's vertical resolution in dots per inch.
int ScreenDpiY();
// The desktop's type name of a file ("PDF document"), "" when unknown.
std::string ShellFileTypeName(const std::string& path);

// Text conversions between the program's bytes and what Qt shows.
std::string ToDisplay(std::string_view text, TextCodec codec);    // to UTF-8
std::string FromDisplay(std::string_view utf8, TextCodec codec);  // from UTF-8
// Compares two texts as characters without regard to letter case; the sign
// as strcmp.
int CompareNoCase(std::string_view a, std::string_view b, TextCodec codec);

} // namespace ui
