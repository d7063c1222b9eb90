/*
 * Turns each modal question into a ModalRequest, gives it to the current ModalHost and reads the
 * ModalAnswer back. The host is the Qt one, which shows real dialogs, unless SetModalHost has put
 * another in g_host. ScriptedModal is such a host: it installs itself when constructed, answers
 * from a list of steps, records the calls and puts the previous host back when destroyed, so
 * nested ones must go in reverse order of creation. The wrapper functions write their output
 * parameters only when the answer is IDOK.
 */
#include "platform/ui/modal.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "platform/ui/dialog.h"
#include "platform/ui/widgets_p.h"

namespace ui {

// Gives the wording used in ScriptedModal's failure lines; a value outside the enumeration gives
// "?".
const char* ModalKindName(ModalKind kind)
{
    switch (kind) {
    case ModalKind::MessageBox: return "message box";
    case ModalKind::FileOpen: return "open-file dialog";
    case ModalKind::FileSave: return "save-file dialog";
    case ModalKind::Folder: return "folder browser";
    case ModalKind::Color: return "colour chooser";
    case ModalKind::Font: return "font chooser";
    case ModalKind::PopupMenu: return "pop-up menu";
    case ModalKind::Dialog: return "modal dialog";
    }
    return "?";
}

// Splits at each bar and pairs the parts as description and patterns. "Text|*.txt|All|*.*||"
// splits into six parts, the last two empty, and gives two filters.
std::vector<FileFilter> ParseFileFilter(std::string_view filter)
{
    std::vector<FileFilter> out;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size after a trailing bar; that pass adds one last empty part and leaves
    // through the break.
    while (start <= filter.size()) {
        const std::size_t bar = filter.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? filter.size() : bar;
        parts.emplace_back(filter.substr(start, end - start));
        if (bar == std::string_view::npos)
            break;
        start = bar + 1;
    }
    // A description without a pattern part after it is dropped, and an empty description ends the
    // list even if more parts follow.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty())
            break;
        out.push_back({parts[i], parts[i + 1]});
    }
    return out;
}

namespace {

// Without an owner that has a widget, the active window becomes the parent; that may be null, and
// the dialog then has no parent.
QWidget* ownerWidget(Dialog* owner)
{
    if (owner && owner->dialogWidget())
        return owner->dialogWidget();
    return QApplication::activeWindow();
}

QString q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }
std::string s(const QString& text)
{
    const QByteArray b = text.toUtf8();
    return std::string(b.constData(), std::size_t(b.size()));
}

QStringList qtFilters(const std::vector<FileFilter>& filters)
{
    QStringList out;
    for (const FileFilter& f : filters) {
        // Both letter cases of each pattern: the file system tells them apart.
        QStringList pats;
        for (const QString& p : q(f.patterns).split(u';', Qt::SkipEmptyParts)) {
            // "*.txt;*.Jpg" becomes "*.txt *.TXT *.Jpg *.JPG"; a pattern already in capitals is
            // added once.
            pats << p.trimmed();
            if (p.trimmed() != QLatin1String("*.*") && p.toUpper() != p)
                pats << p.trimmed().toUpper();
        }
        QString desc = q(f.description);
        // As a glob, "*.*" needs a dot in the name, so it would hide files without an extension.
        // One such pattern replaces the whole list with "*".
        if (pats.contains(QStringLiteral("*.*")))
            pats = QStringList{QStringLiteral("*")};
        out << QStringLiteral("%1 (%2)").arg(desc, pats.join(u' '));
    }
    return out;
}

// What the folder callbacks use to steer the open browser. It only borrows the dialog and the
// label, so it must not outlive either.
class QtFolderWindow : public FolderBrowserWindow {
public:
    QtFolderWindow(QFileDialog& dlg, QLabel& status) : dlg_(dlg), status_(status) {}
    void SetSelection(const std::string& path) override
    {
        // An empty path leaves the browser in the folder it shows.
        if (!path.empty())
            dlg_.setDirectory(q(path));
    }
    void SetStatusText(const std::string& text) override { status_.setText(q(text)); }
private:
    QFileDialog& dlg_;
    QLabel& status_;
};

// The folder browser: the folder that the Directory field names is the
// answer, whatever the list below it has selected (a selection that the
// completion list left behind names another folder, often the shown one).
// A field that names no folder leaves the choice to the browser, which
// then answers with the selected or the shown folder, or says that the
// folder does not exist.
//
// The list below the field selects what the field names, and only that.
// The dialog's own completion adds the entry that the text names so far
// and takes the earlier one off only while the field has the keyboard; a
// window that has lost it meanwhile (the completion list's grab does that
// under some window managers) is left with every prefix typed selected,
// the shown folder itself among them, and the first of them answers.
class FolderChooser : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    // Called once the dialog's own widgets are made.
    void SelectWhatTheFieldNames()
    {
        // These are the object names Qt gives the widgets of its own, non-native dialog. If one is
        // not found, the method returns before the disconnect below, and Qt's completion stays in
        // charge.
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView"));
        auto* model = findChild<QFileSystemModel*>(QStringLiteral("qt_filesystem_model"));
        if (!edit || !list || !model || !list->selectionModel())
            return;
        // Qt's completion slot would select entries alongside the handler below. It is private to
        // QFileDialog, hence the connection is named by string.
        QObject::disconnect(edit, SIGNAL(textChanged(QString)), this, SLOT(_q_autoCompleteFileName(QString)));
        QItemSelectionModel* selection = list->selectionModel();
        QObject::connect(edit, &QLineEdit::textChanged, this, [this, model, selection](const QString& text) {
            if (text.isEmpty() || text.startsWith(u'"'))
                return;     // nothing typed yet, or the names the list itself wrote
            // A relative text is resolved against the shown folder: with "/home/a" shown, "../b"
            // looks up "/home/b". A path that does not exist gives an invalid index, which clears
            // the selection.
            const QModelIndex typed =
                model->index(QDir::cleanPath(QDir(directory()).absoluteFilePath(QDir::fromNativeSeparators(text))));
            if (!typed.isValid()) {
                selection->clearSelection();
                return;
            }
            const QModelIndexList rows = selection->selectedRows();
            if (rows.size() != 1 || rows.front() != typed)
                selection->select(typed, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
    }
    QString chosen() const { return chosen_; }
    // Runs on each attempt to confirm, and the dialog may stay open afterwards. A field that names
    // an existing folder is answered at once; an empty field, a quoted one or one that names no
    // folder goes on to QFileDialog.
    void accept() override
    {
        // Clears what an earlier attempt may have left, so chosen() never reports a folder from a
        // confirmation that did not close the dialog.
        chosen_.clear();
        auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        const QString text = edit ? edit->text().trimmed() : QString();
        if (!text.isEmpty() && !text.startsWith(u'"')) {
            const QFileInfo info(QDir(directory()).absoluteFilePath(QDir::fromNativeSeparators(text)));
            if (info.isDir()) {
                chosen_ = QDir::cleanPath(info.absoluteFilePath());
                // Closes through QDialog directly, because QFileDialog::accept would work from its
                // own selection instead of the folder just found.
                QDialog::accept();
                return;
            }
            // A name that is no folder here is not answered with another
            // folder that happens to be selected.
            if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
                list->clearSelection();
        }
        QFileDialog::accept();
        // QFileDialog::accept can refuse and leave the dialog open, so the selection counts only
        // once the result says Accepted.
        if (result() == QDialog::Accepted && !selectedFiles().isEmpty())
            chosen_ = selectedFiles().front();
    }
private:
    QString chosen_;
};

// Shows each request as a Qt dialog and blocks until the user has answered. Cancelled file,
// folder, colour and font dialogs return the answer as it was constructed, without IDOK.
class QtModalHost : public ModalHost {
public:
    ModalAnswer Run(ModalRequest& r) override
    {
        ModalAnswer a;
        QWidget* parent = ownerWidget(r.owner);
        switch (r.kind) {
        case ModalKind::MessageBox: {
            QMessageBox box(parent);
            box.setText(q(r.text));
            box.setWindowTitle(q(r.caption));
            switch (r.style & MB_ICONMASK) {
            case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
            case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
            case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
            case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
            default: break;
            }
            // Pairs each Qt button with the id reported for it. The same list builds the box and
            // translates the click, so the two cannot drift apart.
            struct B {
                QMessageBox::StandardButton qt;
                int id;
            };
            std::vector<B> buttons;
            switch (r.style & MB_TYPEMASK) {
            case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
            case MB_YESNOCANCEL:
                buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
                break;
            case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
            default: buttons = {{QMessageBox::Ok, IDOK}}; break;
            }
            QMessageBox::StandardButtons set;
            for (const B& b : buttons)
                set |= b.qt;
            box.setStandardButtons(set);
            box.setDefaultButton(buttons.front().qt);
            const int chosen = box.exec();
            // The result when exec returns none of the listed buttons: IDNO for a yes/no box,
            // which has no cancel, IDOK for a plain OK box, and IDCANCEL for the rest.
            a.result = (r.style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
            if ((r.style & MB_TYPEMASK) == MB_OK)
                a.result = IDOK;
            for (const B& b : buttons)
                if (chosen == b.qt)
                    a.result = b.id;
            return a;
        }
        case ModalKind::FileOpen:
        case ModalKind::FileSave: {
            QFileDialog dlg(parent, q(r.file.title));
            const bool save = r.kind == ModalKind::FileSave;
            dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
            // A save may name a new file. For opening, multiple selection is tested first, since
            // ExistingFiles already demands existing files and OFN_FILEMUSTEXIST would add
            // nothing.
            if (save)
                dlg.setFileMode(QFileDialog::AnyFile);
            else if (r.file.flags & OFN_ALLOWMULTISELECT)
                dlg.setFileMode(QFileDialog::ExistingFiles);
            else
                dlg.setFileMode((r.file.flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
            // Qt asks before overwriting by default, so the prompt has to be turned off when the
            // flag is absent.
            if (save && !(r.file.flags & OFN_OVERWRITEPROMPT))
                dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
            if (!r.file.filters.empty())
                dlg.setNameFilters(qtFilters(r.file.filters));
            if (!r.file.defaultExt.empty())
                dlg.setDefaultSuffix(q(r.file.defaultExt));
            if (!r.file.initialDir.empty())
                dlg.setDirectory(q(r.file.initialDir));
            // A name with an asterisk, such as "*.txt", is a pattern and not a file to preselect.
            // This comes after setDirectory because an absolute name moves the dialog to its own
            // folder, which initialDir would otherwise override.
            if (!r.file.fileName.empty() && r.file.fileName.find('*') == std::string::npos)
                dlg.selectFile(q(r.file.fileName));
            if (dlg.exec() != QDialog::Accepted)
                return a;
            for (const QString& f : dlg.selectedFiles())
                a.paths.push_back(s(f));
            // Accepted without a path counts as cancelled, so IDOK from here comes with at least
            // one path.
            a.result = a.paths.empty() ? IDCANCEL : IDOK;
            return a;
        }
        case ModalKind::Folder: {
            FolderChooser dlg(parent, q(r.folder.title));
            dlg.setFileMode(QFileDialog::Directory);
            dlg.setOption(QFileDialog::ShowDirsOnly, true);
            // Only Qt's own dialog has the child widgets and the grid layout that the next steps
            // reach into, so this option must be set before them.
            dlg.setOption(QFileDialog::DontUseNativeDialog, true);
            dlg.SelectWhatTheFieldNames();
            auto* status = new QLabel(&dlg);
            // Puts the label in a new row below the existing ones, across all columns. The dialog
            // is its parent and deletes it.
            if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()))
                grid->addWidget(status, grid->rowCount(), 0, 1, grid->columnCount());
            // The label is hidden and not left out, because QtFolderWindow holds a reference to it
            // and a callback may set its text whatever the flags say.
            if (!(r.folder.flags & BIF_STATUSTEXT))
                status->hide();
            QtFolderWindow window(dlg, *status);
            // The handler captures window and r by reference; both live until after exec returns.
            // An entry that is no folder is reported as an empty path.
            if (r.folder.onSelChanged)
                QObject::connect(&dlg, &QFileDialog::currentChanged, &dlg, [&](const QString& path) {
                    const QFileInfo info(path);
                    r.folder.onSelChanged(window, info.isDir() ? s(info.absoluteFilePath()) : std::string());
                });
            // Called before exec, so the callback can set the starting folder through SetSelection
            // before the user sees the browser.
            if (r.folder.onInitialized)
                r.folder.onInitialized(window);
            // The answer is read from chosen() and not from selectedFiles(), since FolderChooser
            // lets the field outrank the selection.
            if (dlg.exec() != QDialog::Accepted || dlg.chosen().isEmpty())
                return a;
            a.paths.push_back(s(dlg.chosen()));
            a.result = IDOK;
            return a;
        }
        case ModalKind::Color: {
            const QColor c = QColorDialog::getColor(QColor(GetRValue(r.color), GetGValue(r.color), GetBValue(r.color)),
                                                    parent);
            // getColor returns an invalid colour when the user cancels.
            if (!c.isValid())
                return a;
            a.color = RGB(c.red(), c.green(), c.blue());
            a.result = IDOK;
            return a;
        }
        case ModalKind::Font: {
            QFont initial(q(r.font.faceName));
            // The sign of the height is dropped and the value taken as pixels; zero keeps Qt's
            // default size.
            if (r.font.height != 0)
                initial.setPixelSize(std::abs(r.font.height));
            initial.setBold(r.font.weight >= 700);
            initial.setItalic(r.font.italic);
            bool ok = false;
            const QFont f = QFontDialog::getFont(&ok, initial, parent);
            if (!ok)
                return a;
            a.font.faceName = s(f.family());
            // pixelSize() is -1 for a font sized in points, so the height is computed from the
            // screen's resolution: 12 points at 96 dpi give 12 * 96 / 72 = 16 pixels.
            a.font.height = f.pixelSize() > 0 ? f.pixelSize()
                                              : int(std::lround(f.pointSizeF() * ScreenDpiY() / 72.0));
            // Weights come back as 700 or 400 only. An initial weight of 600 is shown as not bold
            // and returns as 400 if the user leaves it.
            a.font.weight = f.bold() ? 700 : 400;
            a.font.italic = f.italic();
            a.result = IDOK;
            return a;
        }
        case ModalKind::PopupMenu: {
            QMenu menu(parent);
            // A std::function, because the lambda calls itself by name to fill nested pop-ups,
            // which an auto variable would not allow here.
            std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* m,
                                                                                const std::vector<MenuItem>& items) {
                for (const MenuItem& item : items) {
                    if (item.IsSeparator())
                        m->addSeparator();
                    else if (item.IsPopup())
                        fill(m->addMenu(toQt(item.text, TextCodec::Ansi)), item.popup);
                    else {
                        QAction* act = m->addAction(toQt(item.text, TextCodec::Ansi));
                        act->setData(item.id);
                        act->setEnabled(!item.IsGrayed());
                    }
                }
            };
            fill(&menu, r.menu.Items());
            QAction* chosen = menu.exec(QPoint(r.pos.x, r.pos.y));
            // Zero means that nothing was chosen, so a command with id 0 could not be told from a
            // dismissed menu.
            a.result = chosen ? chosen->data().toInt() : 0;
            return a;
        }
        case ModalKind::Dialog: {
            DialogWidget* w = r.dialog ? r.dialog->dialogWidget() : nullptr;
            if (!w)
                return a;
            // exec runs a nested event loop; the flag is true just for that time, and the value
            // exec returns becomes the result.
            w->running = true;
            a.result = w->exec();
            w->running = false;
            return a;
        }
        }
        return a;
    }
};

// Built on first use, so a run in which another host answers every request never creates it.
QtModalHost& qtHost()
{
    static QtModalHost host;
    return host;
}

// Borrowed, not owned; null stands for the Qt host.
ModalHost* g_host = nullptr;
std::string g_appTitle = "pelorin";

} // namespace

ModalHost& CurrentModalHost() { return g_host ? *g_host : qtHost(); }

// Returns the host that was set before, null if the Qt host was in force. Passing that value back
// restores either case.
ModalHost* SetModalHost(ModalHost* host)
{
    ModalHost* previous = g_host;
    g_host = host;
    return previous;
}

const std::string& AfxGetAppTitle() { return g_appTitle; }
void AfxSetAppTitle(std::string_view titleAnsi) { g_appTitle = std::string(titleAnsi); }

// The end of the message box chain: AfxMessageBox adds the title, MessageBox converts the text,
// and this converts the caption. The text must already be UTF-8, while the caption must still be
// in the ANSI code page, or it would be converted twice.
int MessageBoxNative(Dialog* owner, std::string_view textUtf8, std::string_view captionAnsi, unsigned style)
{
    ModalRequest r;
    r.kind = ModalKind::MessageBox;
    r.owner = owner;
    r.text = std::string(textUtf8);
    r.caption = ToDisplay(captionAnsi, TextCodec::Ansi);
    r.style = style;
    return CurrentModalHost().Run(r).result;
}

int MessageBox(Dialog* owner, std::string_view textAnsi, std::string_view captionAnsi, unsigned style)
{
    return MessageBoxNative(owner, ToDisplay(textAnsi, TextCodec::Ansi), captionAnsi, style);
}

int AfxMessageBox(std::string_view textAnsi, unsigned style, Dialog* owner)
{
    return MessageBox(owner, textAnsi, AfxGetAppTitle(), style);
}

namespace {
// Shared by the open and save wrappers. True guarantees at least one path, which is why the
// callers may take front() unchecked; on false, paths is left untouched.
bool runFile(ModalKind kind, Dialog* owner, const FileRequest& request, std::vector<std::string>& paths)
{
    ModalRequest r;
    r.kind = kind;
    r.owner = owner;
    r.file = request;
    ModalAnswer a = CurrentModalHost().Run(r);
    if (a.result != IDOK || a.paths.empty())
        return false;
    paths = std::move(a.paths);
    return true;
}
} // namespace

bool GetOpenFileNames(Dialog* owner, const FileRequest& request, std::vector<std::string>& paths)
{
    FileRequest req = request;
    // The function called decides between one file and many: the flag is forced on here and off in
    // GetOpenFileName, whatever the caller's request holds.
    req.flags |= OFN_ALLOWMULTISELECT;
    return runFile(ModalKind::FileOpen, owner, req, paths);
}

bool GetOpenFileName(Dialog* owner, const FileRequest& request, std::string& path)
{
    FileRequest req = request;
    req.flags &= ~unsigned(OFN_ALLOWMULTISELECT);
    std::vector<std::string> paths;
    if (!runFile(ModalKind::FileOpen, owner, req, paths))
        return false;
    path = paths.front();
    return true;
}

bool GetSaveFileName(Dialog* owner, const FileRequest& request, std::string& path)
{
    std::vector<std::string> paths;
    // The request goes through unchanged, since the Qt host does not look at OFN_ALLOWMULTISELECT
    // when saving.
    if (!runFile(ModalKind::FileSave, owner, request, paths))
        return false;
    path = paths.front();
    return true;
}

bool BrowseForFolder(Dialog* owner, const FolderRequest& request, std::string& path)
{
    ModalRequest r;
    r.kind = ModalKind::Folder;
    r.owner = owner;
    r.folder = request;
    ModalAnswer a = CurrentModalHost().Run(r);
    if (a.result != IDOK || a.paths.empty())
        return false;
    path = a.paths.front();
    return true;
}

bool ChooseColor(Dialog* owner, COLORREF initial, bool fullOpen, COLORREF& chosen)
{
    ModalRequest r;
    r.kind = ModalKind::Color;
    r.owner = owner;
    r.color = initial;
    r.fullOpen = fullOpen;
    const ModalAnswer a = CurrentModalHost().Run(r);
    if (a.result != IDOK)
        return false;
    chosen = a.color;
    return true;
}

bool ChooseFont(Dialog* owner, const FontChoice& initial, FontChoice& chosen)
{
    ModalRequest r;
    r.kind = ModalKind::Font;
    r.owner = owner;
    r.font = initial;
    const ModalAnswer a = CurrentModalHost().Run(r);
    if (a.result != IDOK)
        return false;
    chosen = a.font;
    return true;
}

int TrackPopupMenu(Dialog* owner, const Menu& menu, Point screenPos)
{
    ModalRequest r;
    r.kind = ModalKind::PopupMenu;
    r.owner = owner;
    r.menu = menu;
    // Copying the menu copies its change hook too. It is cleared so that a state change on the
    // request's copy does not call back the dialog that shows the original.
    r.menu.SetChangeHook({});
    r.pos = screenPos;
    return CurrentModalHost().Run(r).result;
}

// ---- ScriptedModal ----

ScriptedModal::ScriptedModal() { previous_ = SetModalHost(this); }

ScriptedModal::~ScriptedModal() { SetModalHost(previous_); }

// Steps are used in the order they are added; returning the object lets a test chain them.
ScriptedModal& ScriptedModal::push(Step step)
{
    script_.push_back(std::move(step));
    return *this;
}

ScriptedModal& ScriptedModal::Expect(ModalKind kind, ModalAnswer answer, Check check)
{
    // The two empty members are the folder selection changes and the dialog script, which only
    // Folder and RunDialog fill.
    return push(Step{kind, std::move(answer), std::move(check), {}, {}});
}

ScriptedModal& ScriptedModal::MessageBoxAnswer(int button, Check check)
{
    ModalAnswer a;
    a.result = button;
    return Expect(ModalKind::MessageBox, a, std::move(check));
}

// An empty list acts as a cancel for the caller, because runFile refuses IDOK without paths.
ScriptedModal& ScriptedModal::OpenFiles(std::vector<std::string> paths, Check check)
{
    ModalAnswer a;
    a.result = IDOK;
    a.paths = std::move(paths);
    return Expect(ModalKind::FileOpen, a, std::move(check));
}

ScriptedModal& ScriptedModal::SaveFile(std::string path, Check check)
{
    ModalAnswer a;
    a.result = IDOK;
    a.paths = {std::move(path)};
    return Expect(ModalKind::FileSave, a, std::move(check));
}

// Goes to push directly, as Expect cannot carry selChanges. Run reports these paths to the
// caller's onSelChanged one by one before it returns the answer.
ScriptedModal& ScriptedModal::Folder(std::string path, std::vector<std::string> selChanges, Check check)
{
    ModalAnswer a;
    a.result = IDOK;
    a.paths = {std::move(path)};
    return push(Step{ModalKind::Folder, a, std::move(check), std::move(selChanges), {}});
}

ScriptedModal& ScriptedModal::Color(COLORREF color, Check check)
{
    ModalAnswer a;
    a.result = IDOK;
    a.color = color;
    return Expect(ModalKind::Color, a, std::move(check));
}

ScriptedModal& ScriptedModal::Font(FontChoice font, Check check)
{
    ModalAnswer a;
    a.result = IDOK;
    a.font = std::move(font);
    return Expect(ModalKind::Font, a, std::move(check));
}

// The command is returned by TrackPopupMenu as it stands, so 0 plays a dismissed menu.
ScriptedModal& ScriptedModal::Popup(int command, Check check)
{
    ModalAnswer a;
    a.result = command;
    return Expect(ModalKind::PopupMenu, a, std::move(check));
}

// The script receives the live dialog and acts on it as a user would; its return value becomes the
// modal result. With an empty function the result is IDOK.
ScriptedModal& ScriptedModal::RunDialog(std::function<int(Dialog&)> script, Check check)
{
    return push(Step{ModalKind::Dialog, ModalAnswer{}, std::move(check), {}, std::move(script)});
}

ScriptedModal& ScriptedModal::Cancel(ModalKind kind, Check check)
{
    ModalAnswer a;
    // A dismissed pop-up menu is command 0. For files, folders, colours and fonts any result but
    // IDOK makes the wrapper return false.
    a.result = kind == ModalKind::MessageBox ? IDCANCEL : kind == ModalKind::PopupMenu ? 0 : IDCANCEL;
    return Expect(kind, a, std::move(check));
}

namespace {
// Stands in for the browser and notes what the callbacks ask of it. It writes into the ModalCall,
// so it must be finished with before that call is moved into calls_.
class RecordingFolderWindow : public FolderBrowserWindow {
public:
    explicit RecordingFolderWindow(ModalCall& call) : call_(call) {}
    void SetSelection(const std::string& path) override { call_.selections.push_back(path); }
    void SetStatusText(const std::string& text) override { call_.statusTexts.push_back(text); }
private:
    ModalCall& call_;
};
} // namespace

// Records the request, compares it with the next step and plays that step. A call that does not
// fit is reported through fail and answered like a cancelled one, so the program under test can go
// on.
ModalAnswer ScriptedModal::Run(ModalRequest& request)
{
    ModalCall call;
    call.request = request;
    // The record outlives the call, while the callbacks and pointers may not, so the copy drops
    // them. The step's check still gets the full request.
    call.request.folder.onInitialized = nullptr;
    call.request.folder.onSelChanged = nullptr;
    call.request.dialog = nullptr;
    call.request.owner = nullptr;

    // Builds a line such as: unscripted call: message box "Save?" (Title). It is stored first and
    // then passed to onFailure, if that is set.
    auto fail = [&](const std::string& why) {
        std::string line = why + ": " + ModalKindName(request.kind);
        if (!request.text.empty())
            line += " \"" + request.text + "\"";
        if (!request.caption.empty())
            line += " (" + request.caption + ")";
        failures_.push_back(line);
        if (onFailure)
            onFailure(line);
    };

    ModalAnswer answer;
    answer.result = request.kind == ModalKind::PopupMenu ? 0 : IDCANCEL;
    // A yes/no box has no cancel button, so its fallback is IDNO, as in the Qt host.
    if (request.kind == ModalKind::MessageBox && (request.style & MB_TYPEMASK) == MB_YESNO)
        answer.result = IDNO;
    if (next_ >= script_.size()) {
        fail("unscripted call");
        calls_.push_back(std::move(call));
        return answer;
    }
    Step& step = script_[next_];
    // next_ does not move on a mismatch. If the script expects an open-file dialog and a message
    // box comes first, the message box fails and the open-file step still waits for its call.
    if (step.kind != request.kind) {
        fail(std::string("expected a ") + ModalKindName(step.kind) + ", got a call");
        calls_.push_back(std::move(call));
        return answer;
    }
    // Moves on before the check, the callbacks and the dialog script run, because these may open
    // further modal dialogs, which must get the following steps.
    ++next_;
    if (step.check)
        step.check(request);
    answer = step.answer;
    if (request.kind == ModalKind::Folder) {
        RecordingFolderWindow window(call);
        // Same order as a real browser: the initial callback first, then the selection changes,
        // and the answer last.
        if (request.folder.onInitialized)
            request.folder.onInitialized(window);
        for (const std::string& path : step.selChanges)
            if (request.folder.onSelChanged)
                request.folder.onSelChanged(window, path);
    } else if (request.kind == ModalKind::Dialog && request.dialog) {
        answer.result = step.dialogScript ? step.dialogScript(*request.dialog) : IDOK;
    }
    // Recorded only after the step has played, so the folder window's notes are complete. Calls
    // made from within a dialog script therefore stand in calls_ before the dialog that caused
    // them.
    calls_.push_back(std::move(call));
    return answer;
}

} // namespace ui
