/*
 * Builds dialogs from a control template as Qt widgets and routes their events back by control id.
 * buildWindow fills the template, converts dialog units to pixels and registers the widgets; their
 * signals pass through dispatchNotify to an attached Control first, then to the mapped handlers.
 * Keys go through a filter that asks PreTranslateMessage up the chain of parents before the widget
 * gets them. Wnd is a handle that looks its widget up on each call, so it finds none once the
 * window is gone. UpdateData moves values between widgets and variables through the DDX functions.
 * DestroyWindow cuts these links.
 */
#include "platform/ui/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionTabWidgetFrame>
#include <QStyle>
#include <QStylePainter>
#include <QTabBar>
#include <QUrl>
#include <algorithm>

#include "platform/text.h"
#include "platform/ui/edit.h"
#include "platform/ui/link.h"
#include "platform/ui/list_ctrl.h"
#include "platform/ui/modal.h"
#include "platform/ui/widgets_p.h"

namespace ui {

// Above zero while a key event is sent straight to a widget; KeyFilter then lets it through
// untouched. It is a counter and not a flag, so that a nested send does not end the bypass of the
// outer one.
int g_keyBypass = 0;

// ---- Text and keys ----

std::string ToDisplay(std::string_view text, TextCodec codec)
{
    switch (codec) {
    case TextCodec::Ansi: return platform::cp1252ToUtf8(text);
    // The first byte alone decides how a face name is read: "Arial" starts with 0x41 and is taken
    // as Windows-1252, while a name that starts with 0xCB is taken as GBK.
    case TextCodec::FaceName:
        return !text.empty() && static_cast<unsigned char>(text[0]) >= 0x80 ? platform::gbkToUtf8(text)
                                                                             : platform::cp1252ToUtf8(text);
    case TextCodec::Native: break;
    }
    return std::string(text);
}

std::string FromDisplay(std::string_view utf8, TextCodec codec)
{
    switch (codec) {
    case TextCodec::Ansi: return platform::utf8ToCp1252(utf8);
    case TextCodec::FaceName: {
        // Windows-1252 is used only if ToDisplay would read the bytes back as the same text. A
        // name that starts with É would fit, but its first byte 0xC9 would be read as GBK, so it
        // is stored as GBK. Characters lost in the conversion fail the round trip and lead to GBK
        // as well.
        std::string ansi = platform::utf8ToCp1252(utf8);
        if (platform::cp1252ToUtf8(ansi) == utf8 && (ansi.empty() || static_cast<unsigned char>(ansi[0]) < 0x80))
            return ansi;
        return platform::utf8ToGbk(utf8);
    }
    case TextCodec::Native: break;
    }
    return std::string(utf8);
}

std::string Dialog::ChooserText(int id, std::string_view utf8) { return FromDisplay(utf8, GetDlgItem(id).Codec()); }

std::string Dialog::ChooserInput(int id, std::string_view held) { return ToDisplay(held, GetDlgItem(id).Codec()); }

int CompareNoCase(std::string_view a, std::string_view b, TextCodec codec)
{
    // Both texts are decoded first, so letters beyond ASCII compare without regard to case too.
    // The order is by character code, not by the rules of a language.
    return QString::compare(toQt(a, codec), toQt(b, codec), Qt::CaseInsensitive);
}

QString toQt(std::string_view text, TextCodec codec)
{
    const std::string s = ToDisplay(text, codec);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string fromQt(const QString& text, TextCodec codec)
{
    const QByteArray b = text.toUtf8();
    return FromDisplay(std::string_view(b.constData(), std::size_t(b.size())), codec);
}

namespace {
struct KeyPair {
    unsigned vk;
    int qt;
};
// Searched in both directions by vkFromQtKey and qtKeyFromVk, so each code should stand here once:
// the first match wins. Letters and digits are left out because both functions pass them through.
constexpr KeyPair kKeys[] = {
    {VK_BACK, Qt::Key_Backspace}, {VK_TAB, Qt::Key_Tab}, {VK_RETURN, Qt::Key_Return},
    {VK_ESCAPE, Qt::Key_Escape}, {VK_SPACE, Qt::Key_Space}, {VK_PRIOR, Qt::Key_PageUp},
    {VK_NEXT, Qt::Key_PageDown}, {VK_END, Qt::Key_End}, {VK_HOME, Qt::Key_Home},
    {VK_LEFT, Qt::Key_Left}, {VK_UP, Qt::Key_Up}, {VK_RIGHT, Qt::Key_Right},
    {VK_DOWN, Qt::Key_Down}, {VK_INSERT, Qt::Key_Insert}, {VK_DELETE, Qt::Key_Delete},
    {VK_F1, Qt::Key_F1},
};
} // namespace

unsigned vkFromQtKey(int key)
{
    // The keypad's Enter counts as Return. The way back is not the same: qtKeyFromVk gives
    // Key_Return for VK_RETURN.
    if (key == Qt::Key_Enter)
        return VK_RETURN;
    for (const auto& k : kKeys)
        if (k.qt == key)
            return k.vk;
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return unsigned(key);   // Qt uses the ASCII codes for these
    // Zero means that there is no such key here; KeyFilter then skips the dialog's key handling
    // and goes on to the attached Edit.
    return 0;
}

int qtKeyFromVk(unsigned vk)
{
    for (const auto& k : kKeys)
        if (k.vk == vk)
            return k.qt;
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return int(vk);
    return 0;
}

unsigned modsFromQt(Qt::KeyboardModifiers m)
{
    unsigned r = 0;
    if (m & Qt::ControlModifier)
        r |= MOD_CONTROL;
    if (m & Qt::ShiftModifier)
        r |= MOD_SHIFT;
    if (m & Qt::AltModifier)
        r |= MOD_ALT;
    return r;
}

Qt::KeyboardModifiers qtModsFrom(unsigned mods)
{
    Qt::KeyboardModifiers m;
    if (mods & MOD_CONTROL)
        m |= Qt::ControlModifier;
    if (mods & MOD_SHIFT)
        m |= Qt::ShiftModifier;
    if (mods & MOD_ALT)
        m |= Qt::AltModifier;
    return m;
}

// Takes either a tab bar or a widget that contains one, such as TabControl, which is what a tab's
// control id leads to. The result is null for other widgets and for null, and callers use that to
// tell whether the control is a tab.
QTabBar* tabBarOf(QWidget* w)
{
    if (auto* t = qobject_cast<QTabBar*>(w))
        return t;
    return w ? w->findChild<QTabBar*>() : nullptr;
}

// Edit controls see typed characters through this.
struct EditAccess {
    // Returns true when the key is used up. Up and Down become scroll steps, a key with exactly
    // one character goes to OnChar, and the rest, such as Left or Home, is left to the widget.
    static bool key(Edit& edit, QKeyEvent* e)
    {
        if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
            edit.OnVScroll(e->key() == Qt::Key_Up ? SB_LINEUP : SB_LINEDOWN);
            return true;
        }
        const QString text = e->text();
        // One character may take two UTF-16 units: U+1F600 arrives as a surrogate pair of size 2,
        // and toUcs4 joins it into one code point. Empty text means a key that types nothing.
        if (text.size() != 1 && !(text.size() == 2 && text[0].isHighSurrogate()))
            return false;
        const char32_t ch = text.toUcs4().value(0);
        // DefaultChar needs the original event, which lives only for the length of this call;
        // hence it is set just around OnChar and cleared at once.
        edit.pendingEvent_ = e;
        edit.OnChar(ch);
        edit.pendingEvent_ = nullptr;
        return true;
    }
    static void wheel(Edit& edit, int delta) { edit.OnVScroll(delta > 0 ? SB_LINEUP : SB_LINEDOWN); }
};

void Edit::DefaultChar()
{
    auto* e = static_cast<QKeyEvent*>(pendingEvent_);
    QWidget* w = NativeWidget(*this);
    if (!e || !w)
        return;
    // Sends the widget a copy of the key that is being handled, so that it does its normal
    // editing. The bypass is needed because KeyFilter would otherwise catch the copy and call
    // OnChar again, without end. Outside OnChar there is no pending event and nothing happens.
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat());
    ++g_keyBypass;
    QCoreApplication::sendEvent(w, &copy);
    --g_keyBypass;
}

namespace {

// A tab control: the tab bar along the top and a panel frame below it, over
// which the dialog places its pages.
class TabControl : public QWidget {
public:
    explicit TabControl(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this))
    {
        bar_->setExpanding(false);
        bar_->setDrawBase(false);
    }
    QTabBar* bar() const { return bar_; }
protected:
    void resizeEvent(QResizeEvent*) override { bar_->setGeometry(0, 0, width(), bar_->sizeHint().height()); }
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionTabWidgetFrame opt;
        opt.initFrom(this);
        // The frame starts one pixel above the lower edge of the bar, so that the tabs join it:
        // with a bar 30 pixels high the frame begins at y = 29.
        const int top = bar_->sizeHint().height() - 1;
        opt.rect = QRect(0, top, width(), height() - top);
        opt.tabBarSize = bar_->sizeHint();
        opt.shape = bar_->shape();
        p.drawPrimitive(QStyle::PE_FrameTabWidget, opt);
    }
private:
    QTabBar* bar_;
};

// Watches the control widgets of one dialog: keys first go through
// PreTranslateMessage of the dialog and its parents, then typed characters
// through an attached Edit.
class KeyFilter : public QObject {
public:
    KeyFilter(Dialog* dialog, int id, QObject* parent) : QObject(parent), dialog_(dialog), id_(id) {}
protected:
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        // Must come first: keys sent by DefaultChar and SendKeyDown have to reach the widget
        // without being handled here again.
        if (g_keyBypass)
            return false;
        if (ev->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(ev);
            const unsigned vk = vkFromQtKey(ke->key());
            // The dialog and its parents get the key before the control does. Returning true ends
            // the event, so the widget never sees a key that they used.
            if (vk && dialog_->dispatchKey(id_, vk, modsFromQt(ke->modifiers())))
                return true;
            if (auto* edit = dynamic_cast<Edit*>(dialog_->attachedControl(id_)))
                return EditAccess::key(*edit, ke);
        } else if (ev->type() == QEvent::Wheel) {
            // With an Edit attached, a wheel event moves by a single line however far the wheel
            // was turned, and the widget does not get the event.
            if (auto* edit = dynamic_cast<Edit*>(dialog_->attachedControl(id_))) {
                EditAccess::wheel(*edit, static_cast<QWheelEvent*>(ev)->angleDelta().y());
                return true;
            }
        }
        return false;
    }
private:
    Dialog* dialog_;
    int id_;
};

void installKeyFilter(Dialog* dialog, int id, QWidget* w)
{
    // Qt sends a key to the widget with the focus, which can be an inner one, such as the line
    // edit of an editable combo box. Children are therefore watched under the id of the outer
    // control. Only those that exist now are covered. The filter belongs to w and is deleted with
    // it.
    auto* filter = new KeyFilter(dialog, id, w);
    w->installEventFilter(filter);
    for (QWidget* child : w->findChildren<QWidget*>())
        child->installEventFilter(filter);
}

bool isRadio(const ControlSpec& s) { return s.kind == ControlKind::RadioButton; }

} // namespace

// ---- Widgets ----

ClientWidget::ClientWidget(Dialog* dialog, QWidget* parent) : QWidget(parent), dialog_(dialog) {}

void ClientWidget::paintEvent(QPaintEvent* e)
{
    QWidget::paintEvent(e);
    // The painter is valid only inside this event, and the DC merely borrows it, so a handler must
    // not keep the DC for later.
    QPainter painter(this);
    DC dc(painter);
    dialog_->dispatchPaint(dc);
}

namespace {
// Collects the UTF-8 paths of the dragged files. URLs that are not local files are passed over, so
// a mixed drag yields just its files, and a drag of web links yields an empty list, which the
// callers treat as nothing to accept.
std::vector<std::string> localFiles(const QMimeData* mime)
{
    std::vector<std::string> paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) {
            const QByteArray b = url.toLocalFile().toUtf8();
            paths.emplace_back(b.constData(), std::size_t(b.size()));
        }
    return paths;
}
} // namespace

void ClientWidget::dragEnterEvent(QDragEnterEvent* e)
{
    if (!localFiles(e->mimeData()).empty())
        e->acceptProposedAction();
}

void ClientWidget::dragMoveEvent(QDragMoveEvent* e)
{
    // Qt asks again while the drag moves, so the test of dragEnterEvent is repeated to give the
    // same answer.
    if (!localFiles(e->mimeData()).empty())
        e->acceptProposedAction();
}

void ClientWidget::dropEvent(QDropEvent* e)
{
    const auto paths = localFiles(e->mimeData());
    if (paths.empty())
        return;
    e->acceptProposedAction();
    dialog_->dispatchDrop(paths);
}

DialogWidget::DialogWidget(Dialog* dialog, QWidget* parent, bool child)
    : QDialog(parent), dialog_(dialog), child_(child)
{
    // A QDialog is a window of its own even with a parent; this flag turns a child page into a
    // plain widget inside the parent's client area.
    if (child)
        setWindowFlags(Qt::Widget);
    client_ = new ClientWidget(dialog, this);
}

void DialogWidget::setClientSize(int w, int h)
{
    w_ = w;
    h_ = h;
    relayout();
}

void DialogWidget::relayout()
{
    // The template's size is that of the client area, so the menu bar's height is added to it:
    // with a client of 300 by 200 and a bar of 24, the widget becomes 300 by 224 and the client
    // starts at y = 24. A window gets a fixed size, a child page can still be resized.
    int top = 0;
    if (menuBar_) {
        top = menuBar_->sizeHint().height();
        menuBar_->setGeometry(0, 0, w_, top);
    }
    client_->setGeometry(0, top, w_, h_);
    if (child_)
        resize(w_, h_ + top);
    else
        setFixedSize(w_, h_ + top);
}

namespace {
// The keys of a menu item's key label ("Insert", "Del", "Enter", "CTRL+O"),
// none when the text has no label or the label names no key.
QList<QKeySequence> labelKeys(const std::string& textAnsi)
{
    // The label is what follows the tab: "Open\tCTRL+O" gives the key Ctrl+O, and "Open" gives
    // none.
    const auto tab = textAnsi.find('\t');
    if (tab == std::string::npos)
        return {};
    QString label = toQt(std::string_view(textAnsi).substr(tab + 1), TextCodec::Ansi).trimmed();
    // The long names of the two keys that the key names write short.
    if (label.compare(QLatin1String("Insert"), Qt::CaseInsensitive) == 0)
        label = QStringLiteral("Ins");
    else if (label.compare(QLatin1String("Delete"), Qt::CaseInsensitive) == 0)
        label = QStringLiteral("Del");
    const QKeySequence seq = QKeySequence::fromString(label, QKeySequence::PortableText);
    if (seq.isEmpty() || seq[0].key() == Qt::Key_unknown)
        return {};
    // Qt has separate codes for the main Enter key and the one on the keypad; a label that names
    // either gets both, with its modifiers kept.
    if (seq[0].key() == Qt::Key_Enter || seq[0].key() == Qt::Key_Return)
        return {QKeySequence(seq[0].keyboardModifiers() | Qt::Key_Return),
                QKeySequence(seq[0].keyboardModifiers() | Qt::Key_Enter)};
    return {seq};
}

// Keys of the menu bar work anywhere in its window, except those that the
// control with the focus uses itself: Enter in a text field, on a button or
// on a drop-down, and the editing keys of a text field (which that field
// claims on its own).
class MenuKeyGuard : public QObject {
public:
    static void install()
    {
        // One guard on the application object serves all menus; fillMenu calls this for each item
        // with a key, and calls after the first do nothing.
        static MenuKeyGuard* guard = nullptr;
        if (!guard && qApp) {
            guard = new MenuKeyGuard(qApp);
            qApp->installEventFilter(guard);
        }
    }
protected:
    using QObject::QObject;
    bool eventFilter(QObject* obj, QEvent* ev) override
    {
        // Qt sends ShortcutOverride to the focused widget before it tries shortcuts. Accepting the
        // event claims the key, which then arrives there as an ordinary key press and does not
        // trigger the menu item.
        if (ev->type() != QEvent::ShortcutOverride)
            return false;
        const auto* ke = static_cast<QKeyEvent*>(ev);
        if (ke->key() != Qt::Key_Return && ke->key() != Qt::Key_Enter)
            return false;
        if (qobject_cast<QLineEdit*>(obj) || qobject_cast<QAbstractButton*>(obj) || qobject_cast<QComboBox*>(obj)) {
            ev->accept();
            return true;
        }
        return false;
    }
};

void fillMenu(QMenu* qmenu, const std::vector<MenuItem>& items, std::map<int, QAction*>* actions,
              const std::function<void(int)>& onCommand)
{
    // Calls itself for submenus and passes the same map and callback down, so items at each depth
    // end up in one id table. Without a map neither the table nor the shortcuts are made; with an
    // empty callback the actions are not connected.
    for (const MenuItem& item : items) {
        if (item.IsSeparator()) {
            qmenu->addSeparator();
        } else if (item.IsPopup()) {
            QMenu* sub = qmenu->addMenu(toQt(item.text, TextCodec::Ansi));
            fillMenu(sub, item.popup, actions, onCommand);
        } else {
            QAction* a = qmenu->addAction(toQt(item.text, TextCodec::Ansi));
            a->setData(item.id);
            a->setEnabled(!item.IsGrayed());
            if (item.flags & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            if (actions) {
                (*actions)[item.id] = a;
                // The key of the label, for the whole window.
                if (const QList<QKeySequence> keys = labelKeys(item.text); !keys.isEmpty()) {
                    a->setShortcuts(keys);
                    a->setShortcutContext(Qt::WindowShortcut);
                    MenuKeyGuard::install();
                }
            }
            // The id is copied because the connection lives longer than this loop's reference to
            // the item.
            const int id = item.id;
            if (onCommand)
                QObject::connect(a, &QAction::triggered, qmenu, [onCommand, id] { onCommand(id); });
        }
    }
}
} // namespace

void DialogWidget::setMenuModel(Menu* menu)
{
    // Only a pointer is kept; the Dialog owns the menu. The old bar is deleted first and the
    // action table cleared with it, since its entries point to actions of that bar. With null the
    // window is left without a menu, and relayout gives the space back.
    menu_ = menu;
    delete menuBar_;
    menuBar_ = nullptr;
    actions_.clear();
    if (menu) {
        menuBar_ = new QMenuBar(this);
        // Keeps the bar inside the window on platforms that would move it elsewhere; relayout
        // counts on its height there.
        menuBar_->setNativeMenuBar(false);
        Dialog* d = dialog_;
        auto onCommand = [d](int id) { d->SendCommand(id, 0); };
        for (const MenuItem& item : menu->Items()) {
            if (item.IsPopup()) {
                QMenu* sub = menuBar_->addMenu(toQt(item.text, TextCodec::Ansi));
                fillMenu(sub, item.popup, &actions_, onCommand);
            } else if (!item.IsSeparator()) {
                QAction* a = menuBar_->addAction(toQt(item.text, TextCodec::Ansi));
                actions_[item.id] = a;
                const int id = item.id;
                QObject::connect(a, &QAction::triggered, menuBar_, [d, id] { d->SendCommand(id, 0); });
            }
        }
        menuBar_->show();
    }
    relayout();
}

void DialogWidget::updateMenuItem(int id)
{
    auto it = actions_.find(id);
    if (it == actions_.end() || !menu_)
        return;
    // The menu model has already changed when this runs; the action is brought into line with it.
    // Ids without an action are ignored.
    const unsigned state = menu_->GetMenuState(id);
    it->second->setEnabled((state & (MF_GRAYED | MF_DISABLED)) == 0);
    // Checkable goes along with checked, as in fillMenu, so that an item without a mark does not
    // gain one just by being clicked.
    it->second->setCheckable((state & MF_CHECKED) != 0);
    it->second->setChecked((state & MF_CHECKED) != 0);
}

void DialogWidget::closeEvent(QCloseEvent* e)
{
    // The close is refused here in each case and the dialog decides instead. The widget has to
    // stay until DestroyWindow deletes it, since widget_ still points to it.
    e->ignore();
    if (!child_)
        dialog_->dispatchClose();
}

void DialogWidget::keyPressEvent(QKeyEvent* e)
{
    if (child_) {
        QWidget::keyPressEvent(e);   // leave Escape and Enter to the window
        return;
    }
    if (e->key() == Qt::Key_Space && (e->modifiers() & Qt::AltModifier)) {
        // The window menu.
        const int cmd = TrackPopupMenu(dialog_, dialog_->GetSystemMenu(),
                                       Point{mapToGlobal(QPoint(0, 0)).x(), mapToGlobal(QPoint(0, 0)).y()});
        if (cmd)
            dialog_->dispatchSysCommand(unsigned(cmd));
        return;
    }
    QDialog::keyPressEvent(e);
}

// QDialog's own version is not called, so the window stays open unless the dialog ends itself.
void DialogWidget::reject()
{
    // Escape and the like: the dialog decides (OnCancel).
    if (!child_)
        dialog_->dispatchCancel();
}

// ---- Template ----

ControlSpec& DialogTemplate::Add(ControlKind kind, int id, std::string_view text, int x, int y, int w, int h)
{
    ControlSpec s;
    s.kind = kind;
    s.id = id;
    s.text = std::string(text);
    // Takes a size but stores edges: x 10, y 20, width 50 and height 14 become the rectangle 10,
    // 20, 60, 34.
    s.rect = Rect{x, y, x + w, y + h};
    controls.push_back(std::move(s));
    return controls.back();
}

// ---- Wnd ----

Wnd::Wnd(Dialog* dialog, int id) : dialog_(dialog), id_(id) {}

Wnd::operator bool() const { return NativeWidget(*this) != nullptr; }

ControlKind Wnd::Kind() const
{
    const ControlSpec* s = dialog_ ? dialog_->controlSpec(id_) : nullptr;
    // An id that the template does not have counts as a static text, just as Codec below falls
    // back to Ansi.
    return s ? s->kind : ControlKind::Static;
}

TextCodec Wnd::Codec() const
{
    const ControlSpec* s = dialog_ ? dialog_->controlSpec(id_) : nullptr;
    return s ? s->codec : TextCodec::Ansi;
}

void Wnd::SetWindowText(std::string_view text)
{
    QWidget* w = NativeWidget(*this);
    if (!w)
        return;
    const QString q = toQt(text, Codec());
    // Holds back the widget's signals, so that a text set by the program is not reported as a
    // change made by the user.
    const QSignalBlocker block(w);
    if (auto* le = qobject_cast<QLineEdit*>(w))
        le->setText(q);
    else if (auto* cb = qobject_cast<QComboBox*>(w)) {
        // A drop-down without an edit field ignores the text; its shown text changes through
        // SetCurSel.
        if (cb->isEditable())
            cb->setEditText(q);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(q);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(q);
    else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(q);
    }
    // A label's text is also kept as a property. GetShownText and LayoutProblems read that
    // property and not the label's own text, so whoever changes a label directly must keep the two
    // in step.
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setProperty("plainText", q);
}

// Gives the text in the control's own encoding; GetShownText gives it as UTF-8. Characters that
// the control's codec lacks can therefore differ between the two.
std::string Wnd::GetWindowText() const { return FromDisplay(GetShownText(), Codec()); }

std::string Wnd::GetShownText() const
{
    QWidget* w = NativeWidget(*this);
    if (!w)
        return {};
    QString q;
    if (auto* le = qobject_cast<QLineEdit*>(w))
        q = le->text();
    else if (auto* cb = qobject_cast<QComboBox*>(w))
        q = cb->currentText();
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        q = b->text();
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        q = g->title();
    else if (qobject_cast<QLabel*>(w))
        q = w->property("plainText").toString();
    const QByteArray b = q.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

void Wnd::EnableWindow(bool enable)
{
    if (QWidget* w = NativeWidget(*this))
        w->setEnabled(enable);
}

bool Wnd::IsWindowEnabled() const
{
    QWidget* w = NativeWidget(*this);
    return w && w->isEnabled();
}

void Wnd::ShowWindow(bool show)
{
    if (QWidget* w = NativeWidget(*this))
        w->setVisible(show);
}

bool Wnd::IsWindowVisible() const
{
    QWidget* w = NativeWidget(*this);
    // Asks whether the control itself was hidden, not whether it can be seen on screen. isVisible
    // would answer false for each control as long as the dialog is not shown.
    return w && !w->isHidden();
}

Rect Wnd::GetWindowRect() const
{
    QWidget* w = NativeWidget(*this);
    if (!w)
        return {};
    // The position is relative to the widget's parent, the client area, and not to the screen;
    // MoveWindow takes the same coordinates. Right and bottom are computed here because
    // QRect::right() is one less than x plus width.
    const QRect g = w->geometry();
    return Rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

void Wnd::MoveWindow(const Rect& r)
{
    if (QWidget* w = NativeWidget(*this))
        w->setGeometry(r.left, r.top, r.Width(), r.Height());
}

void Wnd::SetFocus()
{
    if (QWidget* w = NativeWidget(*this))
        w->setFocus();
}

void Wnd::Invalidate()
{
    if (QWidget* w = NativeWidget(*this))
        w->update();
}

void Wnd::SetRedraw(bool redraw)
{
    // Switching updates on makes Qt repaint the widget, so a call that would change nothing is
    // skipped.
    if (QWidget* w = NativeWidget(*this); w && w->updatesEnabled() != redraw)
        w->setUpdatesEnabled(redraw);
}

void Wnd::SetCheck(int check)
{
    if (auto* b = qobject_cast<QAbstractButton*>(NativeWidget(*this))) {
        // A check mark set by the program must not look like a click, neither to handlers nor to
        // the group logic of the radio buttons.
        const QSignalBlocker block(b);
        b->setChecked(check != 0);
    }
}

int Wnd::GetCheck() const
{
    auto* b = qobject_cast<QAbstractButton*>(NativeWidget(*this));
    return b && b->isChecked() ? 1 : 0;
}

int Wnd::AddString(std::string_view text)
{
    auto* cb = qobject_cast<QComboBox*>(NativeWidget(*this));
    if (!cb)
        return -1;
    const QSignalBlocker block(cb);
    // Qt selects the first item added to an empty box and puts its text into the edit field. Both
    // the index and the typed text are saved here and restored after the insertion, so adding
    // items changes neither; an index of -1 stays -1.
    const int keep = cb->currentIndex();
    const QString editText = cb->isEditable() ? cb->currentText() : QString();
    cb->addItem(toQt(text, Codec()));
    // A drop-down keeps no selection until one is set.
    cb->setCurrentIndex(keep);
    if (cb->isEditable())
        cb->setEditText(editText);
    return cb->count() - 1;
}

void Wnd::ResetContent()
{
    if (auto* cb = qobject_cast<QComboBox*>(NativeWidget(*this))) {
        const QSignalBlocker block(cb);
        cb->clear();
    }
}

int Wnd::GetCount() const
{
    auto* cb = qobject_cast<QComboBox*>(NativeWidget(*this));
    return cb ? cb->count() : 0;
}

int Wnd::GetCurSel() const
{
    auto* cb = qobject_cast<QComboBox*>(NativeWidget(*this));
    return cb ? cb->currentIndex() : -1;
}

void Wnd::SetCurSel(int index)
{
    if (auto* cb = qobject_cast<QComboBox*>(NativeWidget(*this))) {
        const QSignalBlocker block(cb);
        // An index outside the list clears the selection: with 3 items, 3 and -5 both become -1.
        cb->setCurrentIndex(index >= 0 && index < cb->count() ? index : -1);
    }
}

std::string Wnd::GetLBText(int index) const
{
    auto* cb = qobject_cast<QComboBox*>(NativeWidget(*this));
    if (!cb || index < 0 || index >= cb->count())
        return {};
    return fromQt(cb->itemText(index), Codec());
}

void Wnd::SetSel(int start, int end)
{
    QLineEdit* le = qobject_cast<QLineEdit*>(NativeWidget(*this));
    // An editable drop-down is served through its inner line edit; one without an edit field has
    // none and is left alone.
    if (!le)
        if (auto* cb = qobject_cast<QComboBox*>(NativeWidget(*this)))
            le = cb->lineEdit();
    if (!le)
        return;
    const int len = int(le->text().size());
    // A negative end means the end of the text: on "abc", 0 and -1 select all three characters. A
    // start beyond the end is pulled back, so 5 and 2 on the same text give an empty selection at
    // 2.
    if (end < 0 || end > len)
        end = len;
    start = std::clamp(start, 0, end);
    le->setSelection(start, end - start);
}

void Wnd::SetReadOnly(bool readOnly)
{
    if (auto* le = qobject_cast<QLineEdit*>(NativeWidget(*this)))
        le->setReadOnly(readOnly);
}

void Wnd::SetRange(int lower, int upper)
{
    if (auto* p = qobject_cast<QProgressBar*>(NativeWidget(*this)))
        p->setRange(lower, upper);
}

void Wnd::SetPos(int pos)
{
    // QProgressBar ignores a value outside its range, so the bar would stay where it was; the
    // nearest limit is used instead, and 120 in a range of 0 to 100 shows a full bar.
    if (auto* p = qobject_cast<QProgressBar*>(NativeWidget(*this)))
        p->setValue(std::clamp(pos, p->minimum(), p->maximum()));
}

int Wnd::GetPos() const
{
    auto* p = qobject_cast<QProgressBar*>(NativeWidget(*this));
    return p ? p->value() : 0;
}

int Wnd::InsertItem(int index, std::string_view text)
{
    auto* t = tabBarOf(NativeWidget(*this));
    if (!t)
        return -1;
    // The first tab inserted becomes the current one, and without the blocker that would reach the
    // dialog as a SelChange. An index outside the bar appends the tab.
    const QSignalBlocker block(t);
    return t->insertTab(index, toQt(text, Codec()));
}

int Wnd::GetItemCount() const
{
    auto* t = tabBarOf(NativeWidget(*this));
    return t ? t->count() : 0;
}

Rect Wnd::GetItemRect(int index) const
{
    auto* t = tabBarOf(NativeWidget(*this));
    if (!t || index < 0 || index >= t->count())
        return {};
    // The rectangle is in the tab bar's coordinates. TabControl places the bar at 0, 0, so it
    // holds for the whole control as well.
    const QRect r = t->tabRect(index);
    return Rect{r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

int Wnd::GetCurTab() const
{
    auto* t = tabBarOf(NativeWidget(*this));
    return t ? t->currentIndex() : -1;
}

void Wnd::SetCurTab(int index)
{
    if (auto* t = tabBarOf(NativeWidget(*this))) {
        // Unlike the signals used for edits and drop-downs, currentChanged is also sent for
        // changes made by the program, so it has to be held back here.
        const QSignalBlocker block(t);
        t->setCurrentIndex(index);
    }
}

void Wnd::SendKeyDown(unsigned key, unsigned modifiers)
{
    QWidget* w = NativeWidget(*this);
    const int qk = qtKeyFromVk(key);
    if (!w || !qk)
        return;
    // The event carries no text, so it works for keys such as arrows or Delete but types no
    // letters. The bypass keeps it from the dialog's key handling and from an attached Edit.
    QKeyEvent ev(QEvent::KeyPress, qk, qtModsFrom(modifiers));
    ++g_keyBypass;
    QCoreApplication::sendEvent(w, &ev);
    --g_keyBypass;
}

void Wnd::SetFillColor(COLORREF color)
{
    if (QWidget* w = NativeWidget(*this)) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, QColor(GetRValue(color), GetGValue(color), GetBValue(color)));
        w->setPalette(p);
        // A plain widget does not paint its palette's window colour by itself; this makes Qt fill
        // the background with it.
        w->setAutoFillBackground(true);
        w->update();
    }
}

COLORREF Wnd::GetFillColor() const
{
    QWidget* w = NativeWidget(*this);
    if (!w)
        return 0;
    const QColor c = w->palette().color(QPalette::Window);
    return RGB(c.red(), c.green(), c.blue());
}

void Wnd::SimulateClick()
{
    QWidget* w = NativeWidget(*this);
    // A disabled control does not react, as with a real mouse.
    if (!w || !w->isEnabled())
        return;
    // click() emits the button's signal, so the connections made in buildWindow run, including the
    // clearing of a radio group. A link has no such signal and is notified directly.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->click();
    else if (Kind() == ControlKind::Link)
        dialog_->dispatchNotify(id_, Notify::Clicked);
}

void Wnd::SimulateTyping(std::string_view text)
{
    QWidget* w = NativeWidget(*this);
    if (!w || !w->isEnabled())
        return;
    // SetWindowText is silent, so the notification that typing would cause is sent by hand. The
    // whole text is replaced at once, and an attached Edit gets no OnChar; SimulateKeys goes that
    // way.
    SetWindowText(text);
    dialog_->dispatchNotify(id_, Notify::Change);
}

void Wnd::SimulateKeys(std::string_view utf8)
{
    QWidget* w = NativeWidget(*this);
    if (!w)
        return;
    // Keys typed by a user go to the line edit inside the box, so they are sent there too.
    if (auto* cb = qobject_cast<QComboBox*>(w); cb && cb->lineEdit())
        w = cb->lineEdit();
    const QString s = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // Each character becomes a key press of its own that passes through KeyFilter, without the
    // bypass. An "a" is sent as Key_A with the text "a"; a comma has the unknown key code, and
    // only its text counts.
    for (const QChar c : s) {
        int key = 0;
        if (c == u'\b')
            key = Qt::Key_Backspace;
        else if (c.isLetterOrNumber() && c.unicode() < 128)
            key = c.toUpper().unicode();
        else if (c == u'-')
            key = Qt::Key_Minus;
        else
            key = Qt::Key_unknown;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
    }
}

void Wnd::SimulateSelect(int index)
{
    QWidget* w = NativeWidget(*this);
    if (!w || !w->isEnabled())
        return;
    if (qobject_cast<QComboBox*>(w)) {
        // Both SetCurSel and SetCurTab are silent, so the dialog is told here, once for each call,
        // even if the index was already selected.
        SetCurSel(index);
        dialog_->dispatchNotify(id_, Notify::SelChange);
    } else if (tabBarOf(w)) {
        SetCurTab(index);
        dialog_->dispatchNotify(id_, Notify::SelChange);
    }
}

// ---- Data exchange ----

namespace {
bool present(DataExchange& dx, int id)
{
    // Once an exchange has failed, the remaining DDX calls do nothing, so the user sees one
    // message and the focus stays on the first bad field. A control that does not exist leaves its
    // variable unchanged.
    return !dx.failed() && dx.dialog().HasControl(id);
}
} // namespace

void DDX_Text(DataExchange& dx, int id, std::string& value)
{
    if (!present(dx, id))
        return;
    Wnd w = dx.dialog().GetDlgItem(id);
    if (dx.saving())
        value = w.GetWindowText();
    else
        w.SetWindowText(value);
}

void DDX_Text(DataExchange& dx, int id, int& value)
{
    if (!present(dx, id))
        return;
    Wnd w = dx.dialog().GetDlgItem(id);
    if (!dx.saving()) {
        w.SetWindowText(platform::formatInt(value));
        return;
    }
    std::string text = w.GetWindowText();
    const auto first = text.find_first_not_of(" \t");
    const auto last = text.find_last_not_of(" \t");
    // Spaces and tabs around the number are dropped: " 42 " becomes "42", and a field with blanks
    // only becomes empty.
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    const auto parsed = platform::parseInt(text);
    // The bounds are checked before the cast to int, so 3000000000 is refused and not cut down to
    // some other number.
    if (!parsed || *parsed < INT32_MIN || *parsed > INT32_MAX) {
        // On bad input the variable keeps its old value. The focus is set after the message has
        // been closed, and Fail makes UpdateData return false, which keeps OnOK from closing the
        // dialog.
        AfxMessageBox("Please enter an integer.", MB_OK | MB_ICONEXCLAMATION, &dx.dialog());
        w.SetFocus();
        dx.Fail();
        return;
    }
    value = int(*parsed);
}

void DDX_CBIndex(DataExchange& dx, int id, int& index)
{
    if (!present(dx, id))
        return;
    Wnd w = dx.dialog().GetDlgItem(id);
    if (dx.saving())
        index = w.GetCurSel();
    else
        w.SetCurSel(index);
}

void DDX_Check(DataExchange& dx, int id, int& value)
{
    if (!present(dx, id))
        return;
    Wnd w = dx.dialog().GetDlgItem(id);
    if (dx.saving())
        value = w.GetCheck();
    else
        w.SetCheck(value);
}

void DDX_Radio(DataExchange& dx, int firstId, int& value)
{
    if (!present(dx, firstId))
        return;
    // The group: the radio buttons from firstId in template order up to the
    // next one that starts a group.
    std::vector<int> ids;
    bool inGroup = false;
    // The list holds the template's controls of each kind, so a control that is not a radio button
    // ends the group as well. With the buttons 10, 11 and 12, where 12 starts a new group, firstId
    // 10 yields 10 and 11, and value counts from 0 within these two.
    for (const ControlSpec* s : dx.dialog().radioGroupOrder()) {
        if (!inGroup) {
            if (s->id == firstId)
                inGroup = true;
            else
                continue;
        } else if (s->group || !isRadio(*s)) {
            break;
        }
        ids.push_back(s->id);
    }
    if (dx.saving()) {
        // Stays -1 if no button of the group is checked. In the other direction -1, like any index
        // outside the group, clears them all.
        value = -1;
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (dx.dialog().IsDlgButtonChecked(ids[i]))
                value = int(i);
    } else {
        for (std::size_t i = 0; i < ids.size(); ++i)
            dx.dialog().CheckDlgButton(ids[i], int(i) == value ? 1 : 0);
    }
}

void DDX_Control(DataExchange& dx, int id, Control& control)
{
    // Attaches in either direction of the exchange, but just once: a control that is already
    // attached is skipped, so DoDataExchange may run as often as needed.
    if (control.IsWindow() || !dx.dialog().HasControl(id))
        return;
    control.SubclassDlgItem(id, &dx.dialog());
}

// ---- Dialog ----

Dialog::Dialog(int templateId) : templateId_(templateId) {}

Dialog::~Dialog()
{
    DestroyWindow();
    // DestroyWindow returns early when there is no window, so what may be left is undone here.
    // Controls and child dialogs can outlive this object, and without this their own destructors
    // would reach into it through parent_.
    for (auto& [id, c] : attached_)
        c->parent_ = nullptr;
    attached_.clear();
    for (Dialog* child : children_)
        child->parent_ = nullptr;
    if (parent_) {
        auto& v = parent_->children_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
}

std::vector<const ControlSpec*> Dialog::radioGroupOrder() const
{
    std::vector<const ControlSpec*> out;
    for (const ControlSpec& s : template_.controls)
        out.push_back(&s);
    return out;
}

// Creates the widget and its controls but runs no handlers of the dialog and shows nothing.
// Callers must make sure that no window exists yet; Create and DoModal test this first.
void Dialog::buildWindow(Dialog* parent, bool modal)
{
    modal_ = modal;
    ended_ = false;
    endCode_ = 0;
    // The template is filled afresh for each window, so changes made to the last one, such as a
    // new caption, do not carry over.
    template_ = DialogTemplate{};
    BuildTemplate(template_);
    baseUnits_ = DialogBaseUnits();
    // From here on the template is in pixels, and the flag is cleared to say so. The size is
    // mapped as a rectangle at 0, 0, so its right and bottom edges are the new width and height.
    if (template_.dialogUnits) {
        Rect size{0, 0, template_.width, template_.height};
        MapDialogRect(size);
        template_.width = size.right;
        template_.height = size.bottom;
        for (ControlSpec& c : template_.controls)
            MapDialogRect(c.rect);
        template_.dialogUnits = false;
    }
    // A dialog with a parent that is not modal becomes a page inside the parent's client area and
    // joins its children_. A modal one only lies above its owner: parent_ stays unset, so its keys
    // do not travel up to the owner.
    const bool child = parent != nullptr && !modal;
    QWidget* parentWidget = nullptr;
    if (parent && parent->widget_)
        parentWidget = child ? static_cast<QWidget*>(parent->widget_->client()) : static_cast<QWidget*>(parent->widget_);
    widget_ = new DialogWidget(this, parentWidget, child);
    if (child) {
        parent_ = parent;
        parent->children_.push_back(this);
    }
    widget_->setWindowTitle(toQt(template_.caption, TextCodec::Ansi));
    widget_->setClientSize(template_.width, template_.height);
    QWidget* client = widget_->client();

    // Group boxes first, so that they lie below the controls drawn over them.
    std::vector<const ControlSpec*> order;
    for (const ControlSpec& s : template_.controls)
        if (s.kind == ControlKind::GroupBox)
            order.push_back(&s);
    for (const ControlSpec& s : template_.controls)
        if (s.kind != ControlKind::GroupBox)
            order.push_back(&s);

    for (const ControlSpec* sp : order) {
        const ControlSpec& s = *sp;
        const QString text = toQt(s.text, s.codec);
        QWidget* w = nullptr;
        const int id = s.id;
        switch (s.kind) {
        case ControlKind::Static: {
            auto* l = new QLabel(text, client);
            l->setProperty("plainText", text);
            l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            w = l;
            break;
        }
        case ControlKind::Link: {
            auto* l = new LinkLabel(this, id, client);
            l->setText(text);
            l->setProperty("plainText", text);
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, p.color(QPalette::Link));
            l->setPalette(p);
            QFont f = l->font();
            f.setUnderline(true);
            l->setFont(f);
            w = l;
            break;
        }
        case ControlKind::Icon: {
            auto* l = new QLabel(client);
            l->setPixmap(LoadProgramIcon().qicon().pixmap(32, 32));
            w = l;
            break;
        }
        case ControlKind::GroupBox:
            w = new QGroupBox(text, client);
            break;
        case ControlKind::Button:
        case ControlKind::DefButton: {
            auto* b = new QPushButton(text, client);
            // Otherwise Qt would make whichever push button has the focus the default one, and
            // Enter would not stay with the template's default button.
            b->setAutoDefault(false);
            b->setDefault(s.kind == ControlKind::DefButton);
            QObject::connect(b, &QPushButton::clicked, b, [this, id] { dispatchNotify(id, Notify::Clicked); });
            w = b;
            break;
        }
        case ControlKind::CheckBox: {
            auto* b = new QCheckBox(text, client);
            QObject::connect(b, &QCheckBox::clicked, b, [this, id] { dispatchNotify(id, Notify::Clicked); });
            w = b;
            break;
        }
        case ControlKind::RadioButton: {
            auto* b = new QRadioButton(text, client);
            // Qt's automatic exclusion covers all radio buttons with the same parent, and here
            // they all share the client area. It is switched off and each group of the template is
            // handled in the click handler below.
            b->setAutoExclusive(false);
            QObject::connect(b, &QRadioButton::clicked, b, [this, id] {
                // An automatic radio button: checking it clears its group.
                for (const ControlSpec* other : radioGroupOf(id))
                    CheckDlgButton(other->id, other->id == id ? 1 : 0);
                dispatchNotify(id, Notify::Clicked);
            });
            w = b;
            break;
        }
        case ControlKind::Edit:
        case ControlKind::ReadOnlyEdit: {
            auto* e = new QLineEdit(text, client);
            e->setReadOnly(s.kind == ControlKind::ReadOnlyEdit);
            // textEdited is sent only when the user edits, so setText causes no Change
            // notification. The same holds for activated on the drop-downs below.
            QObject::connect(e, &QLineEdit::textEdited, e, [this, id] { dispatchNotify(id, Notify::Change); });
            w = e;
            break;
        }
        case ControlKind::ComboList:
        case ControlKind::ComboEdit: {
            auto* cb = new QComboBox(client);
            cb->setEditable(s.kind == ControlKind::ComboEdit);
            cb->setMaxVisibleItems(20);
            QObject::connect(cb, &QComboBox::activated, cb, [this, id] { dispatchNotify(id, Notify::SelChange); });
            // Null unless the drop-down is editable.
            if (cb->lineEdit()) {
                cb->lineEdit()->setText(text);
                QObject::connect(cb->lineEdit(), &QLineEdit::textEdited, cb,
                                 [this, id] { dispatchNotify(id, Notify::Change); });
            }
            w = cb;
            break;
        }
        case ControlKind::ListView:
            w = new ListWidget(this, id, client);
            break;
        case ControlKind::Tab: {
            auto* tc = new TabControl(client);
            QTabBar* t = tc->bar();
            // This signal also comes when the program changes the tab, which is why InsertItem and
            // SetCurTab block it.
            QObject::connect(t, &QTabBar::currentChanged, t, [this, id] { dispatchNotify(id, Notify::SelChange); });
            w = tc;
            break;
        }
        case ControlKind::Progress: {
            auto* p = new QProgressBar(client);
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            w = p;
            break;
        }
        case ControlKind::Frame: {
            auto* f = new QFrame(client);
            f->setFrameShape(QFrame::StyledPanel);
            w = f;
            break;
        }
        }
        w->setGeometry(s.rect.left, s.rect.top, s.rect.Width(), s.rect.Height());
        // Read back by LayoutProblems to name the control in its messages.
        w->setProperty("controlId", id);
        if (s.kind == ControlKind::GroupBox)
            w->lower();
        // Controls with an id of 0 or less are shown but not registered: HasControl, Wnd and the
        // DDX functions do not find them, and their keys are not filtered.
        if (id > 0) {
            controls_[id] = w;
            installKeyFilter(this, id, w);
        }
    }
    if (!child && parentWidget == nullptr)
        widget_->setAttribute(Qt::WA_DeleteOnClose, false);
}

std::vector<const ControlSpec*> Dialog::radioGroupOf(int id) const
{
    // The group around id: back to the button that starts it, on to the next start.
    const auto& cs = template_.controls;
    std::size_t at = cs.size();
    for (std::size_t i = 0; i < cs.size(); ++i)
        if (cs[i].id == id)
            at = i;
    std::vector<const ControlSpec*> out;
    if (at == cs.size())
        return out;
    std::size_t begin = at;
    // Goes back until a button that starts a group, or until the control before it is no radio
    // button. For the buttons A (start), B, C (start) and D, a click on D goes back to C and gives
    // C and D; a click on B gives A and B. An id that is not in the template gives an empty list.
    while (begin > 0 && !cs[begin].group && isRadio(cs[begin - 1]))
        --begin;
    for (std::size_t i = begin; i < cs.size() && isRadio(cs[i]); ++i) {
        if (i > begin && cs[i].group)
            break;
        out.push_back(&cs[i]);
    }
    return out;
}

bool Dialog::Create(Dialog* parent)
{
    if (widget_)
        return false;
    buildWindow(parent, false);
    // The controls exist at this point, so both handlers may use them. OnInitDialog loads the
    // variables into the controls, so they must have their values before Create is called. The
    // window is not shown here.
    OnCreate();
    OnInitDialog();
    return true;
}

int Dialog::DoModal(Dialog* owner)
{
    if (widget_)
        return -1;
    buildWindow(owner, true);
    widget_->setModal(true);
    OnCreate();
    OnInitDialog();
    // OnCreate or OnInitDialog may already have called EndDialog. The dialog is then never run,
    // and the code given there is returned.
    int result = endCode_;
    if (!ended_) {
        ModalRequest req;
        req.kind = ModalKind::Dialog;
        req.owner = owner;
        req.dialog = this;
        req.caption = ToDisplay(template_.caption, TextCodec::Ansi);
        const ModalAnswer answer = CurrentModalHost().Run(req);
        // The code passed to EndDialog counts before the host's answer, which is used only when
        // the dialog ended in some other way.
        result = ended_ ? endCode_ : answer.result;
    }
    // The widgets are gone when DoModal returns, so callers read the results from the variables
    // that UpdateData filled.
    DestroyWindow();
    return result;
}

void Dialog::DestroyWindow()
{
    if (!widget_)
        return;
    // Called first, while the controls still exist and can be read.
    OnDestroy();
    // A copy, because each child takes itself out of children_ as it is destroyed, which would
    // upset a loop over the original.
    const auto children = children_;
    for (Dialog* child : children)
        child->DestroyWindow();
    // Also a copy, as a control may detach itself while it is told. The loop after it runs over
    // what is still attached and cuts the way back to this dialog.
    const auto attached = attached_;
    for (auto& [id, c] : attached)
        c->OnWindowDestroyed();
    for (auto& [id, c] : attached_)
        c->parent_ = nullptr;
    attached_.clear();
    controls_.clear();
    DialogWidget* w = widget_;
    // Cleared before the delete, so that events sent while the widgets go down find no window.
    // Deleting the widget deletes the controls inside it too, which is why controls_ was emptied
    // before.
    widget_ = nullptr;
    delete w;
    // Only after the widget, which held a plain pointer to this menu.
    menu_.reset();
    if (parent_) {
        auto& v = parent_->children_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        parent_ = nullptr;
    }
}

bool Dialog::IsWindow() const { return widget_ != nullptr; }

void Dialog::EndDialog(int result)
{
    // The result is recorded even without a window, so DoModal sees it if the dialog ends before
    // it is run.
    ended_ = true;
    endCode_ = result;
    if (!widget_)
        return;
    // A running dialog leaves its loop through done(); any other is just hidden, and its widgets
    // stay until DestroyWindow.
    if (widget_->running)
        widget_->done(result);
    else
        widget_->hide();
}

bool Dialog::HasControl(int id) const { return controls_.count(id) != 0; }

void Dialog::CheckRadioButton(int firstId, int lastId, int id)
{
    // Walks through the ids by number, not in template order, so the buttons need consecutive ids;
    // gaps are skipped.
    for (int i = firstId; i <= lastId; ++i)
        if (HasControl(i))
            CheckDlgButton(i, i == id ? 1 : 0);
}

bool Dialog::UpdateData(bool saveAndValidate)
{
    if (!widget_)
        return false;
    // When saving fails, the fields exchanged before the bad one have already been stored in their
    // variables. Without a window the result is false in both directions.
    DataExchange dx(*this, saveAndValidate);
    DoDataExchange(dx);
    return !dx.failed();
}

void Dialog::SetWindowText(std::string_view textAnsi)
{
    // Also kept in the template, since DoModal takes the caption for its request from there.
    template_.caption = std::string(textAnsi);
    if (widget_)
        widget_->setWindowTitle(toQt(textAnsi, TextCodec::Ansi));
}

std::string Dialog::GetWindowText() const
{
    return widget_ ? fromQt(widget_->windowTitle(), TextCodec::Ansi) : std::string();
}

void Dialog::ShowWindow(bool show)
{
    if (widget_)
        widget_->setVisible(show);
}

bool Dialog::IsWindowVisible() const { return widget_ && !widget_->isHidden(); }

void Dialog::EnableWindow(bool enable)
{
    if (widget_)
        widget_->setEnabled(enable);
}

void Dialog::MoveWindow(const Rect& r)
{
    if (!widget_)
        return;
    // A child page takes the whole rectangle and its client area fills it. A window has a fixed
    // size, so only its position is used.
    if (widget_->isChildPage()) {
        widget_->setGeometry(r.left, r.top, r.Width(), r.Height());
        widget_->client()->setGeometry(0, 0, r.Width(), r.Height());
    } else {
        widget_->move(r.left, r.top);
    }
}

Rect Dialog::GetWindowRect() const
{
    if (!widget_)
        return {};
    const QRect g = widget_->geometry();
    return Rect{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
}

Rect Dialog::GetClientRect() const
{
    if (!widget_)
        return {};
    const QRect g = widget_->client()->rect();
    return Rect{0, 0, g.width(), g.height()};
}

void Dialog::Invalidate()
{
    if (widget_)
        widget_->client()->update();
}

void Dialog::SetIcon(const Icon& icon, bool big)
{
    if (widget_ && !icon.IsNull())
        widget_->setWindowIcon(icon.qicon());
}

bool Dialog::IsIconic() const { return widget_ && widget_->isMinimized(); }

void Dialog::SetMenu(const Menu& menu)
{
    // The dialog keeps its own copy, so later changes have to go through GetMenu. The hook passes
    // each change of an item on to the menu bar; it captures this object, which owns the menu.
    menu_ = std::make_unique<Menu>(menu);
    menu_->SetChangeHook([this](int id) {
        if (widget_)
            widget_->updateMenuItem(id);
    });
    if (widget_)
        widget_->setMenuModel(menu_.get());
}

Menu* Dialog::GetMenu() { return menu_.get(); }

void Dialog::DragAcceptFiles(bool accept)
{
    if (widget_) {
        widget_->client()->setAcceptDrops(accept);
        for (auto& [id, w] : controls_)
            w->setAcceptDrops(false);   // drops on controls reach the client
    }
}

// A later handler for the same id replaces the earlier one.
void Dialog::MapCommand(int id, Handler handler) { commands_[id] = std::move(handler); }

void Dialog::MapNotify(int id, Notify code, Handler handler)
{
    notifies_[{id, int(code)}] = std::move(handler);
}

void Dialog::MapListNotify(int id, Notify code, ListHandler handler)
{
    listNotifies_[{id, int(code)}] = std::move(handler);
}

long Dialog::SendCommand(int id, unsigned code) { return OnCommand(id, code); }

long Dialog::OnCommand(int id, unsigned code)
{
    // A click looks for a command handler first; a notify handler for the same id gets it only
    // when there is none. Other codes go straight to the notify handlers.
    if (code == unsigned(Notify::Clicked)) {
        if (auto it = commands_.find(id); it != commands_.end()) {
            const Handler h = it->second;   // the handler may remap
            h();
            return 0;
        }
    }
    if (auto it = notifies_.find({id, int(code)}); it != notifies_.end()) {
        // Copied for the same reason as above: a handler that maps the same key again would
        // otherwise destroy itself while it runs.
        const Handler h = it->second;
        h();
    }
    return 0;
}

void Dialog::dispatchNotify(int id, Notify code)
{
    // The control itself sees its notification first (reflection).
    if (Control* c = attachedControl(id); c && c->OnChildNotify(code))
        return;
    // Reached only if the attached control did not claim the notification by returning true.
    OnCommand(id, unsigned(code));
}

LinkLabel::LinkLabel(Dialog* dialog, int id, QWidget* parent) : QLabel(parent), dialog_(dialog), id_(id)
{
    // Without tracking, Qt reports moves only while a button is held down, and the link would not
    // notice the mouse passing over it.
    setMouseTracking(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void LinkLabel::mouseMoveEvent(QMouseEvent* e)
{
    QLabel::mouseMoveEvent(e);
    // The test is needed because a widget keeps getting moves outside its area as long as a button
    // pressed on it is held.
    if (auto* link = dynamic_cast<LinkCtrl*>(dialog_->attachedControl(id_)))
        link->notifyMouseMove(rect().contains(e->position().toPoint()));
}

void LinkLabel::leaveEvent(QEvent* e)
{
    QLabel::leaveEvent(e);
    // Once the mouse has left, no more moves arrive, so the link is told here that it is no longer
    // under the mouse.
    if (auto* link = dynamic_cast<LinkCtrl*>(dialog_->attachedControl(id_)))
        link->notifyMouseMove(false);
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    // Releasing outside the label cancels the click, as with a button.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        dialog_->dispatchNotify(id_, Notify::Clicked);
}

void Dialog::dispatchListNotify(int id, Notify code, const ListNotifyInfo& info)
{
    if (auto it = listNotifies_.find({id, int(code)}); it != listNotifies_.end()) {
        const ListHandler h = it->second;
        h(info);
    }
}

bool Dialog::dispatchKey(int targetId, unsigned key, unsigned modifiers)
{
    Msg msg;
    msg.type = Msg::KeyDown;
    msg.targetId = targetId;
    msg.key = key;
    msg.modifiers = modifiers;
    // The first dialog that returns true ends the search, and the caller then drops the key. A
    // page inside a window passes its keys on this way, so shortcuts handled by the window also
    // work while a page has the focus.
    for (Dialog* d = this; d; d = d->parent_) {
        if (d->PreTranslateMessage(msg))
            return true;
        msg.targetId = 0;   // for the parents the key comes from a child window
    }
    return false;
}


void Dialog::MapDialogRect(Rect& r) const
{
    // Before a window has been built there are no stored units, so they are measured from the
    // current font.
    const Point base = baseUnits_.x > 0 ? baseUnits_ : DialogBaseUnits();
    auto mul = [](int v, int num, int den) {
        // Rounds to the nearest pixel, halves away from zero. With a base width of 7, 10 units
        // give (70 + 2) / 4 = 18 for 17.5, and -10 gives -18. The product is formed in 64 bits so
        // that it cannot overflow.
        return int((static_cast<long long>(v) * num + (v >= 0 ? den / 2 : -den / 2)) / den);
    };
    r.left = mul(r.left, base.x, 4);
    r.right = mul(r.right, base.x, 4);
    r.top = mul(r.top, base.y, 8);
    r.bottom = mul(r.bottom, base.y, 8);
}

Point DialogBaseUnits()
{
    // The 52 letters are halved in two steps to round the average: a total of 364 pixels gives 364
    // / 26 = 14 and (14 + 1) / 2 = 7, and 390 gives 15 and then 8. Neither unit falls below 1.
    const QFontMetrics fm(QApplication::font());
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the letters, rounded.
    const int x = (fm.horizontalAdvance(letters) / 26 + 1) / 2;
    return Point{std::max(1, x), std::max(1, fm.height())};
}

std::vector<std::string> LayoutProblems(const Dialog& dialog)
{
    // Each control is tested for three things: text wider than the control, a height below that of
    // the font, and a place outside the client area. One control can yield several lines; an empty
    // list also comes back when there is no window.
    std::vector<std::string> out;
    QWidget* client = NativeClient(dialog);
    if (!client)
        return out;
    const QRect area = client->rect();
    // Only direct children, so that inner parts, such as the line edit of a drop-down, are not
    // reported on their own.
    for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (dynamic_cast<DialogWidget*>(w))
            continue;   // a child page: checked on its own
        QString text;
        int need = 0;
        const QFontMetrics fm(w->font());
        if (auto* pb = qobject_cast<QPushButton*>(w)) {
            // The text and the button's margins (the style's minimum width
            // for buttons is not a fit of the text).
            text = pb->text();
            QStyle* st = pb->style();
            need = fm.horizontalAdvance(text) + 2 * st->pixelMetric(QStyle::PM_ButtonMargin, nullptr, pb) +
                   2 * st->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pb);
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            text = b->text();
            need = b->sizeHint().width();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
            need = g->minimumSizeHint().width();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->property("plainText").toString();
            if (!text.isEmpty())
                need = fm.horizontalAdvance(text) + 2 * l->margin() + 2 * l->frameWidth();
        } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
            if (cb->count() > 0 && !cb->isEditable())
                need = cb->sizeHint().width();   // as wide as its longest item
        }
        const QRect g = w->geometry();
        const QString name = QStringLiteral("id %1 \"%2\"").arg(w->property("controlId").toInt()).arg(text);
        if (need > g.width())
            out.push_back(QStringLiteral("%1: text %2 px in %3 px").arg(name).arg(need).arg(g.width()).toStdString());
        if (!text.isEmpty() && g.height() < fm.height())
            out.push_back(QStringLiteral("%1: %2 px high for a font %3 px high").arg(name).arg(g.height()).arg(fm.height()).toStdString());
        if (!area.contains(g))
            out.push_back(QStringLiteral("%1: (%2,%3 %4x%5) outside the client area %6x%7")
                              .arg(name).arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
                              .arg(area.width()).arg(area.height()).toStdString());
    }
    return out;
}

void Dialog::SimulateDrop(const std::vector<std::string>& paths)
{
    if (!widget_)
        return;
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const auto& p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromUtf8(p.data(), qsizetype(p.size()))));
    mime->setUrls(urls);
    ClientWidget* c = widget_->client();
    const QPointF at(c->width() / 2.0, c->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c, &enter);
    // The drop follows only if the first event was accepted, which needs at least one local file,
    // and if DragAcceptFiles has opened the client area.
    if (enter.isAccepted() && c->acceptDrops()) {
        QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(c, &drop);
    }
    // The events only borrow the data, so it is deleted after the last one.
    delete mime;
}

void Dialog::SimulateKey(int targetId, unsigned key, unsigned modifiers)
{
    QWidget* w = targetId ? NativeControl(*this, targetId) : nullptr;
    const int qk = qtKeyFromVk(key);
    // Without a widget or a matching Qt key, no event can be sent. The key then takes the same way
    // through PreTranslateMessage, and OnKeyDown gets it if nobody used it.
    if (!w || !qk) {
        if (!dispatchKey(targetId, key, modifiers))
            OnKeyDown(key, modifiers);
        return;
    }
    QString text;
    // Gives letters their text, so that 'A' types "a" into the control; with Ctrl held the key is
    // a command and types nothing.
    if (key >= 'A' && key <= 'Z' && !(modifiers & MOD_CONTROL))
        text = QChar(char16_t(key - 'A' + 'a'));
    QKeyEvent ev(QEvent::KeyPress, qk, qtModsFrom(modifiers), text);
    QCoreApplication::sendEvent(w, &ev);
}

void Dialog::SimulateClose()
{
    if (widget_ && !widget_->isChildPage()) {
        QCloseEvent ev;
        // Sent as an event, so it takes the path of the close box through closeEvent. A child page
        // has no close box and is skipped.
        QCoreApplication::sendEvent(widget_, &ev);
    }
}

bool Dialog::SaveScreenshot(const std::string& pngPath)
{
    if (!widget_)
        return false;
    // Lets pending events run first, so that the picture shows the latest state.
    PumpMessages();
    const QPixmap pix = widget_->grab();
    return pix.save(QString::fromUtf8(pngPath.c_str()), "PNG");
}

QWidget* NativeAccess::control(const Dialog& dialog, int id)
{
    // The table holds only controls with positive ids, and DestroyWindow empties it; both cases
    // end in null, which the methods of Wnd test for.
    auto it = dialog.controls_.find(id);
    return it == dialog.controls_.end() ? nullptr : it->second;
}

QWidget* NativeControl(const Dialog& dialog, int id) { return NativeAccess::control(dialog, id); }

QWidget* NativeWidget(const Wnd& wnd) { return wnd.GetParent() ? NativeControl(*wnd.GetParent(), wnd.GetDlgCtrlID()) : nullptr; }

QWidget* NativeWidget(const Control& control) { return NativeWidget(control.GetWnd()); }

QWidget* NativeClient(const Dialog& dialog) { return dialog.dialogWidget() ? dialog.dialogWidget()->client() : nullptr; }

std::vector<int> Dialog::ControlIds() const
{
    std::vector<int> ids;
    for (const ControlSpec& c : template_.controls)
        if (c.id != 0)
            ids.push_back(c.id);
    return ids;
}

const ControlSpec* Dialog::controlSpec(int id) const
{
    // The first control with that id counts. The pointer leads into the template and must not be
    // kept beyond the next time the window is built.
    for (const ControlSpec& s : template_.controls)
        if (s.id == id)
            return &s;
    return nullptr;
}

Control* Dialog::attachedControl(int id) const
{
    auto it = attached_.find(id);
    return it == attached_.end() ? nullptr : it->second;
}

void Dialog::attach(int id, Control* control) { attached_[id] = control; }

void Dialog::detach(Control* control)
{
    // A control is removed under each id it is attached to; erase returns the next entry, so the
    // loop goes on from there.
    for (auto it = attached_.begin(); it != attached_.end();)
        it = it->second == control ? attached_.erase(it) : std::next(it);
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::OnOK()
{
    // If a field is refused, the dialog stays open so that the user can correct it.
    if (UpdateData(true))
        EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

// The close box thus counts as Cancel unless a derived dialog handles it in another way.
void Dialog::OnClose() { OnCancel(); }

// ---- Control ----

Control::~Control()
{
    // Takes the control out of the dialog's table, which would otherwise keep a pointer to a
    // deleted object and use it for the next key or notification.
    if (parent_)
        parent_->detach(this);
}

bool Control::SubclassDlgItem(int id, Dialog* parent)
{
    // A control is attached to one dialog at a time; a second call fails until DestroyWindow or
    // the dialog's end has cleared parent_.
    if (!parent || !parent->HasControl(id) || parent_)
        return false;
    parent_ = parent;
    id_ = id;
    // The links are set before the two handlers run, so these can already reach the widget and the
    // dialog.
    parent->attach(id, this);
    PreSubclassWindow();
    OnAttached();
    return true;
}

bool Control::IsWindow() const { return parent_ != nullptr && NativeWidget(*this) != nullptr; }

} // namespace ui
