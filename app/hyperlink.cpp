/*
 * Opens link targets and lets a click on a static text do so. OnClicked hands the stored target to
 * OpenWithShellOrBrowser, which tries the desktop's opener, then the default browser, and answers
 * with a shell-style code. A code above 32 marks the link visited; other codes clear that mark,
 * beep and show a message. The setters touch the control only once its window exists, and
 * PreSubclassWindow applies what was stored before that.
 */
#include "app/hyperlink.h"

#include <unistd.h>

#include <cctype>
#include <optional>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/ui/modal.h"

namespace {
// The shell's results: above 32 success, 31 nothing to open it with, 2 a
// program that is not there.
constexpr int kOpened = 33;
constexpr int kNoAssociation = 31;
constexpr int kFileNotFound = 2;
} // namespace

namespace {

// Whether the desktop's opener has a program for the target: a web or mail
// address by its scheme, a file by its type.  The opener runs detached and
// tells nobody when it has none, so it is asked first.  A type that cannot
// be told leaves it to the opener.
bool DesktopCanOpen(const std::string& target)
{
    std::string type;
    const auto colon = target.find(':');
    // A scheme needs at least two characters before the colon and no slash ahead of it. In
    // mailto:a@b there is no slash, and npos is greater than the colon's position 6, so it passes.
    // In /data/a:b.pdf the slash at 0 comes first, so the target is taken as a file; so is C:x,
    // with its colon at 1.
    if (colon != std::string::npos && colon > 1 && target.find('/') > colon) {
        std::string scheme = target.substr(0, colon);
        for (char& c : scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        type = "x-scheme-handler/" + scheme;
    } else {
        type = platform::helperFirstLine({"xdg-mime", "query", "filetype", target}).value_or("");
    }
    if (type.empty())
        return true;
    const std::optional<std::string> handler = platform::helperFirstLine({"xdg-mime", "query", "default", type});
    // Only a query that ran and named no program counts as a no. When the query itself gives no
    // result, the opener still gets its try.
    return !handler || !handler->empty();
}
} // namespace

int OpenWithShellOrBrowser(const std::string& target)
{
    // An opener of the user's own choosing is taken at its word.
    const bool ownOpener = !platform::getEnv("PELORIN_OPEN").empty();
    if ((ownOpener || DesktopCanOpen(target)) && platform::shellOpen(target))
        return kOpened;
    std::vector<std::string> command = platform::defaultWebBrowserCommand();
    // Reached when no program is known for the target or the opener could not be started.
    if (command.empty())
        return kNoAssociation;
    command.push_back(target);
    return platform::startDetached(command) ? kOpened : kFileNotFound;
}

CHyperLink::CHyperLink()
    : m_crLinkColour(ui::RGB(0, 0, 238)),
      m_crVisitedColour(ui::RGB(85, 26, 139)),
      m_crHoverColour(ui::GetSysColor(ui::COLOR_HIGHLIGHT))
{
}

void CHyperLink::PreSubclassWindow()
{
    // Address and text stand in for each other when one of them is empty. Both must be settled
    // before PositionWindow, which fits the control to its text, and before the tooltip is set.
    if (m_strURL.empty())
        m_strURL = GetWindowText();
    if (GetWindowText().empty())
        SetWindowText(m_strURL);
    ui::LinkCtrl::SetUnderline(m_bUnderline == 1);
    PositionWindow();
    SetHandCursor();   // without one the control keeps the default cursor
    SetToolTip(m_strURL);
    UpdateColour();
}

void CHyperLink::SetURL(const std::string& url)
{
    m_strURL = url;
    if (IsWindow()) {
        PositionWindow();
        SetToolTip(url);
    }
}

void CHyperLink::SetUnderline(int underline)
{
    m_bUnderline = underline;
    if (IsWindow()) {
        ui::LinkCtrl::SetUnderline(underline == 1);
        PositionWindow();
    }
}

void CHyperLink::SetVisited(int visited)
{
    m_bVisited = visited;
    if (IsWindow())
        UpdateColour();
}

void CHyperLink::PositionWindow()
{
    if (m_bAdjustToFit == 1 && IsWindow())
        FitToText();
}

void CHyperLink::UpdateColour()
{
    // Hovering wins over visited, and visited over the plain link colour, so a visited link gets
    // its own colour back when the pointer leaves.
    SetTextColor(m_bOverControl ? m_crHoverColour : m_bVisited ? m_crVisitedColour : m_crLinkColour);
    RedrawNow();
}

void CHyperLink::OnMouseMove(bool inside)
{
    // Moves that do not cross the border end here, so the control is redrawn only when the pointer
    // enters or leaves.
    if (inside == (m_bOverControl == 1))
        return;
    m_bOverControl = inside ? 1 : 0;
    UpdateColour();
}

bool CHyperLink::OnChildNotify(ui::Notify code)
{
    if (code != ui::Notify::Clicked)
        return false;
    OnClicked();
    return true;
}

void CHyperLink::OnClicked()
{
    const int result = GotoURL(m_strURL, 1);
    if (result > 32) {
        SetVisited(1);
    } else {
        SetVisited(0);
        ui::MessageBeep(ui::MB_ICONEXCLAMATION);
        ReportError(result);
    }
}

int CHyperLink::GotoURL(const std::string& url, int)
{
    return OpenWithShellOrBrowser(url);
}

std::string HyperLinkErrorText(int code)
{
    // OpenWithShellOrBrowser itself fails only with 31 or 2; the other cases serve callers with
    // further shell codes. A code without a case keeps its number in the text: 7 gives "Unknown
    // Error (7) occurred."
    std::string reason;
    switch (code) {
    case 0: reason = "The operating system is out\nof memory or resources."; break;
    case 2: reason = "The specified file was not found."; break;
    case 3: reason = "The specified path was not found."; break;
    case 5: reason = "The operating system denied\naccess to the specified file."; break;
    case 8: reason = "There was not enough memory to complete the operation."; break;
    case 11: reason = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: reason = "A sharing violation occurred. "; break;
    case 27: reason = "The filename association is\nincomplete or invalid."; break;
    case 28: reason = "The DDE transaction could not\nbe completed because the request timed out."; break;
    case 29: reason = "The DDE transaction failed."; break;
    case 30:
        reason = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
        break;
    case 31: reason = "There is no application associated\nwith the given filename extension."; break;
    case 32: reason = "The specified dynamic-link library was not found."; break;
    default: reason = "Unknown Error (" + std::to_string(code) + ") occurred."; break;
    }
    return "Unable to open hyperlink:\n\n" + reason;
}

void ReportLinkError(int code, ui::Dialog* parent)
{
    ui::AfxMessageBox(HyperLinkErrorText(code), ui::MB_ICONEXCLAMATION, parent);
}

void CHyperLink::ReportError(int code) { ReportLinkError(code, GetParent()); }
