#pragma once
// A static text turned into a link: link, hover and visited colours, a hand
// cursor, the target as tooltip, and a click that opens the target.
#include <string>

#include "platform/ui/link.h"

class CHyperLink : public ui::LinkCtrl {
public:
    CHyperLink();

    void SetURL(const std::string& url);
    const std::string& GetURL() const { return m_strURL; }
    void SetUnderline(int underline);
    void SetVisited(int visited);
    int GetVisited() const { return m_bVisited; }
    int IsHovering() const { return m_bOverControl; }

    // Opens the target with the desktop; a result above 32 is success.
    int GotoURL(const std::string& url, int showCommand);
    // Beeps and tells the user why the link could not be opened.
    void ReportError(int code);

    ui::COLORREF m_crLinkColour;
    ui::COLORREF m_crVisitedColour;
    ui::COLORREF m_crHoverColour;

protected:
    void PreSubclassWindow() override;
    bool OnChildNotify(ui::Notify code) override;
    void OnMouseMove(bool inside) override;

private:
    void OnClicked();
    void PositionWindow();
    void UpdateColour();

    std::string m_strURL;
    int m_bOverControl = 0;
    int m_bVisited = 0;
    int m_bUnderline = 1;
    int m_bAdjustToFit = 1;
};

// The message of a failed open: "Unable to open hyperlink:" and the reason.
std::string HyperLinkErrorText(int code);
// Shows that message for an open that failed with code, owned by parent.
void ReportLinkError(int code, ui::Dialog* parent);

// Opens target with the desktop's opener and, when that cannot be started,
// with the default web browser (its command and the target as the last
// argument).  Above 32 is success; 31 when there is nothing to open it with,
// 2 when the browser's program cannot be started.
int OpenWithShellOrBrowser(const std::string& target);
