// Link annotations: border style, highlight, destination or action chain.
#include <gtest/gtest.h>

#include <memory>

#include "tests/toolkit/annotations/annot_fixture.h"
#include "toolkit/core/page_list.h"

namespace {

// Both tests share this setup: two bare page objects as possible destinations, and the array that
// receives references to the imported annotations.
struct LinkImport : AnnotWorkspace {
    PdfPageList pages;
    PdfObject* array = nullptr;
    // The page objects are made before the array, so the tests can expect the literal numbers 1 0
    // R and 2 0 R in destinations. An object allocated earlier would shift them.
    LinkImport()
    {
        for (int i = 0; i < 2; ++i) {
            auto info = std::make_unique<PdfPageInfo>();
            info->objectNumber = table.NewObject();
            pages.pages.push_back(std::move(info));
        }
        pages.pageCount = 2;
        array = table.GetObject(table.NewObject());
    }
    std::string Import(XmlElement* link)
    {
        // The table's size is the number the next new object gets, so it must be read before the
        // import. The link is the first object the import makes, and any actions follow it.
        const int before = table.Size();
        EXPECT_EQ(ws.ImportLinkAnnot(pages, array, link), 1);
        return Text(table.GetObject(before));
    }
};

} // namespace

TEST(LinkImport, BorderHighlightAndDestination)
{
    LinkImport t;
    XmlElement* page1 = t.AddPage(1, 612, 792, 0);
    t.AddPage(2, 612, 792, 180);
    XmlElement* link = t.AddAnnot(page1, {{"type", "Link"}, {"rect", "10,10,110,60"}, {"h", "I"}, {"d", "2,0,792,0,0,0,XYZ"}});
    XmlElement* bs = link->AddChild("bs", "");
    bs->AddChild("type", "Border");
    bs->AddChild("W", "1");
    bs->AddChild("d", "3");
    bs->AddChild("s", "D");
    link->AddChild("A", "URI")->AddAttribute("URI", "http://x");
    const std::string text = t.Import(link);
    EXPECT_NE(text.find("/Subtype/Link"), std::string::npos);
    EXPECT_NE(text.find("/BS<<\n/Type/Border\n/W 1/D[ 4 4]\n/S/D\n>>\n/H/I"), std::string::npos) << text;
    // The destination wins over actions; page 2 is the second page object.
    EXPECT_NE(text.find("/Dest[ 2 0 R/XYZ 0.000000 0.000000 0.000000]"), std::string::npos) << text;
    EXPECT_EQ(text.find("/A "), std::string::npos);
    // Rotate follows the page that carries the link: page 1 is unturned, though the destination
    // page is turned by 180.
    EXPECT_EQ(text.find("/Rotate"), std::string::npos);
    EXPECT_NE(t.Text(t.array).find("R]"), std::string::npos);
    EXPECT_EQ(t.array->Kind(), KindArray);

    // The exported form of the destination, on a turned page; an empty h and
    // no bs (and no border) give no H and a border style of width 0.
    XmlElement* page2 = t.comments.root->AddChild("page", "");
    // This element holds only a number, so the Rotate 180 expected below has to come from the
    // geometry set up earlier for page 2.
    page2->AddAttributeInteger("number", 2);
    XmlElement* exported = t.AddAnnot(page2, {{"type", "Link"}, {"rect", "1,2,3,4"}, {"h", ""}});
    exported->AddChild("dest", "")->AddChild("Dest", "1,0,792,0,792,0,Fit");
    const std::string second = t.Import(exported);
    EXPECT_NE(second.find("/Dest[ 1 0 R/Fit]"), std::string::npos) << second;
    EXPECT_NE(second.find("/Rotate 180"), std::string::npos);
    EXPECT_NE(second.find("/BS<<\n/W 0\n>>"), std::string::npos) << second;
    EXPECT_EQ(second.find("/H"), std::string::npos);
}

TEST(LinkImport, ActionChainIsAlwaysNewObjects)
{
    LinkImport t;
    XmlElement* page = t.AddPage(1, 612, 792, 0);
    XmlElement* link = t.AddAnnot(page, {{"type", "Link"}, {"rect", "10,10,110,60"}});
    XmlElement* first = link->AddChild("A", "Named");
    first->AddAttribute("N", "NextPage");
    // An object number in the file must not let the action write into the
    // page object.
    first->AddAttributeInteger("REFID", t.pages.pages[0]->objectNumber);
    link->AddChild("A", "URI")->AddAttribute("URI", "http://example.org/a b");
    // Nothing is allocated between this and the import, so the link gets this number, the first
    // action the next one and the second action the one after.
    const int before = t.table.Size();
    const std::string text = t.Import(link);
    const int firstAction = before + 1;
    EXPECT_NE(text.find("/A " + std::to_string(firstAction) + " 0 R"), std::string::npos) << text;
    const std::string a1 = t.Text(t.table.GetObject(firstAction));
    EXPECT_NE(a1.find("/S/Named"), std::string::npos) << a1;
    EXPECT_NE(a1.find("/Next " + std::to_string(firstAction + 1) + " 0 R"), std::string::npos) << a1;
    EXPECT_NE(t.Text(t.table.GetObject(firstAction + 1)).find("/S/URI"), std::string::npos);
    // The page object was left empty by the constructor, so a child here would mean that the
    // action followed REFID and wrote into it.
    EXPECT_EQ(t.table.GetObject(t.pages.pages[0]->objectNumber)->ChildCount(), 0);
}
