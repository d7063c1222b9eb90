#pragma once
// Qt widgets behind the dialog layer (internal to the layer).
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QString>
#include <QTreeWidget>
#include <map>
#include <string_view>

#include "platform/ui/dialog.h"
#include "platform/ui/native.h"

class QMenuBar;
class QAction;
class QKeyEvent;

namespace ui {

class ListCtrl;
class HeaderCtrl;

QString toQt(std::string_view text, TextCodec codec);
std::string fromQt(const QString& text, TextCodec codec);
unsigned vkFromQtKey(int key);
int qtKeyFromVk(unsigned vk);
unsigned modsFromQt(Qt::KeyboardModifiers m);
Qt::KeyboardModifiers qtModsFrom(unsigned mods);

// True while the layer itself sends a key to a control (no PreTranslateMessage).
extern int g_keyBypass;

class ClientWidget : public QWidget {
public:
    ClientWidget(Dialog* dialog, QWidget* parent);
protected:
    void paintEvent(QPaintEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
private:
    Dialog* dialog_;
};

class DialogWidget : public QDialog {
public:
    DialogWidget(Dialog* dialog, QWidget* parent, bool child);
    ClientWidget* client() const { return client_; }
    void setClientSize(int w, int h);
    void setMenuModel(Menu* menu);
    void updateMenuItem(int id);
    QMenuBar* menuBar() const { return menuBar_; }
    bool isChildPage() const { return child_; }
    bool running = false;              // inside exec()
protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;
private:
    void relayout();
    Dialog* dialog_;
    bool child_;
    ClientWidget* client_;
    QMenuBar* menuBar_ = nullptr;
    std::map<int, QAction*> actions_;
    Menu* menu_ = nullptr;
    int w_ = 0, h_ = 0;
};

class HeaderView : public QHeaderView {
public:
    HeaderView(QWidget* parent);
    HeaderCtrl* owner = nullptr;
    int pressed = -1;
protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
};

class ListWidget : public QTreeWidget {
public:
    ListWidget(Dialog* dialog, int id, QWidget* parent);
    ListCtrl* owner() const;
    HeaderView* headerView() const { return header_; }
    int suppress = 0;                  // no ItemChanged notifications while > 0
    Dialog* dialog() const { return dialog_; }
    int id() const { return id_; }
    // Lays out rows that wait to be laid out, then brings the view back to
    // the horizontal position it had before and its header with it (a
    // scroll to an item, or a current item set, would move it to the first
    // column).
    void restoreHorizontal(int value);
private:
    Dialog* dialog_;
    int id_;
    HeaderView* header_;
};

// The widget of a Link control: reports clicks and the mouse's moves.
class LinkLabel : public QLabel {
public:
    LinkLabel(Dialog* dialog, int id, QWidget* parent);
protected:
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    Dialog* dialog_;
    int id_;
};

constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kFormatRole = Qt::UserRole + 2;

} // namespace ui
