// The text operators of a text field's appearance, built in process with
// the width measurement and the screen resolution set by the test; the
// widths of the standard fonts; the numbers of the form file.
#include <gtest/gtest.h>

#include "toolkit/annotations/form_fields.h"
#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/xml_document.h"

namespace {

// A field element from its children's (name, text) pairs.
std::unique_ptr<XmlElement> field(const std::vector<std::pair<std::string, std::string>>& children)
{
    auto e = std::make_unique<XmlElement>();
    e->name = "field";
    for (const auto& [name, text] : children) {
        if (name == "bs/w")
            e->AddChild("bs", "")->AddChild("w", text);
        else
            e->AddChild(name, text);
    }
    return e;
}

struct Appearance : ::testing::Test {
    PdfObjectTable table;
    CommandWorkspace ws{table};
    std::string measuredFace;
    double measuredSize = 0;
    Appearance()
    {
        // Every byte is 10 points at size 10: widths easy to follow.
        ws.measureText = [this](std::string_view text, std::string_view face, double size) {
            measuredFace = std::string(face);
            measuredSize = size;
            return double(text.size()) * size;
        };
    }
    std::string build(const std::vector<std::pair<std::string, std::string>>& children, bool password = false)
    {
        auto e = field(children);
        std::string problem;
        const std::string ops = ws.BuildFieldTextAppearance(e.get(), &problem, password);
        EXPECT_EQ(ops.empty(), !problem.empty()) << problem;
        return ops.empty() ? "problem: " + problem : ops;
    }
};

} // namespace

TEST_F(Appearance, StartPositionFollowsAlignmentBorderAndWidth)
{
    struct Case {
        std::string alignment, border;
        int dpi;
        const char* td;
    };
    // Box 200 wide, value "abcd" 40 points at size 10; border 2 pixels.
    const Case cases[] = {
        {"", "", 96, " 2.000000 2.500000 Td\n"},
        {"0", "", 96, " 2.000000 2.500000 Td\n"},
        // Centred: (W - K) / 2 with W = 200.
        {"1", "", 96, " 80.000000 2.500000 Td\n"},
        // Right: W - K - fs.
        {"2", "", 96, " 150.000000 2.500000 Td\n"},
        {"7", "", 96, " 2.000000 2.500000 Td\n"},
        // 2 pixels at 72 dots per inch are 2 points: x1 moves by b/2.
        {"0", "2", 72, " 8.000000 10.500000 Td\n"},
        {"1", "2", 72, " 79.500000 10.500000 Td\n"},
        {"2", "2", 72, " 149.000000 10.500000 Td\n"},
        // At 96 dots per inch 2 pixels are 1.5 points.
        {"0", "2", 96, " 6.500000 8.500000 Td\n"},
    };
    for (const Case& c : cases) {
        ws.screenDpiY = c.dpi;
        std::vector<std::pair<std::string, std::string>> children = {
            {"rect", "300,0,100,20"}, {"value", "abcd"}, {"fontsize", "10"}, {"alignment", c.alignment}};
        if (!c.border.empty())
            children.emplace_back("bs/w", c.border);
        const std::string ops = build(children);
        EXPECT_NE(ops.find(c.td), std::string::npos) << c.alignment << "/" << c.border << "/" << c.dpi << "\n" << ops;
    }
}

TEST_F(Appearance, NumbersAreReadAndWrittenAgainWithDefaults)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> children;
        std::vector<std::string> present;
    };
    const Case cases[] = {
        {{{"rect", "0,0,100,20"}, {"value", "x"}}, {"\n0 0 0 rg\nBT\n", "/F0 8 Tf\n8 TL\n", "(x)Tj\nET\n"}},
        {{{"rect", "0,0,100,20"}, {"value", "x"}, {"fontsize", "12.000000"}, {"fontheight", "14.5"},
          {"fontcolor", "1.000000 0.500000 0.000000"}},
         {"\n1 0.5 0 rg\n", "/F0 12 Tf\n14.5 TL\n"}},
        {{{"rect", "0,0,100,20"}, {"value", "x"}, {"fontcolor", "0.25"}}, {"\n0.25 g\n"}},
        {{{"rect", "0,0,100,20"}, {"value", "x"}, {"fontcolor", "0 1 0 0"}}, {"\n0 1 0 0 k\n"}},
        // Components beyond the range are drawn at its ends.
        {{{"rect", "0,0,100,20"}, {"value", "x"}, {"fontcolor", "2 -1 0.5"}}, {"\n1 0 0.5 rg\n"}},
        // A size of 0 (automatic) is drawn at the default size.
        {{{"rect", "0,0,100,20"}, {"value", "x"}, {"fontsize", "0"}}, {"/F0 8 Tf\n"}},
        // TABs become blanks, CR LF is one break, parentheses and
        // backslashes are escaped.
        {{{"rect", "0,0,100,60"}, {"value", "a\tb\r\n(c)\\"}, {"fontsize", "10"}},
         {"(a        b)Tj\n(\\(c\\)\\\\)'\nET\n"}},
        // Several lines start at the top of the box.
        {{{"rect", "0,0,100,60"}, {"value", "a\nb"}, {"fontsize", "10"}}, {" 2.000000 50.000000 Td\n"}},
        {{{"rect", "0,0,100,20"}, {"value", ""}}, {"8 TL\nET\n"}},
    };
    for (const Case& c : cases) {
        const std::string ops = build(c.children);
        for (const std::string& p : c.present)
            EXPECT_NE(ops.find(p), std::string::npos) << p << "\n" << ops;
    }
}

TEST_F(Appearance, UnusableNumbersGiveNoOperators)
{
    const std::vector<std::pair<std::string, std::string>> bad[] = {
        {{"rect", "0,0,100"}, {"value", "x"}},
        {{"rect", ""}, {"value", "x"}},
        {{"rect", "0,0,1e3,20"}, {"value", "x"}},
        {{"rect", "0,0,2000000,20"}, {"value", "x"}},
        {{"rect", "0,0,100,20"}, {"value", "x"}, {"fontsize", "12 Tf"}},
        {{"rect", "0,0,100,20"}, {"value", "x"}, {"fontsize", "-3"}},
        {{"rect", "0,0,100,20"}, {"value", "x"}, {"fontheight", "nan"}},
        {{"rect", "0,0,100,20"}, {"value", "x"}, {"fontcolor", "0 0 1 rg /X Do"}},
        {{"rect", "0,0,100,20"}, {"value", "x"}, {"fontcolor", "0 0"}},
        {{"rect", "0,0,100,20"}, {"value", "x"}, {"bs/w", "wide"}},
    };
    for (const auto& children : bad)
        EXPECT_EQ(build(children).rfind("problem: ", 0), 0u) << children[0].second << " " << children.back().second;
}

TEST_F(Appearance, MeasuresTheValueAsDrawn)
{
    build({{"rect", "0,0,100,20"}, {"value", "abc"}, {"fontname", "Arial"}, {"fontsize", "9"}});
    EXPECT_EQ(measuredFace, "Arial");
    EXPECT_EQ(measuredSize, 9);
    build({{"rect", "0,0,100,20"}, {"value", "abc"}, {"pdffontname", "Helv"}, {"fontname", "Arial"}});
    EXPECT_EQ(measuredFace, "Helv");
    EXPECT_EQ(measuredSize, 8);
    // A password field shows stars, measured as such.
    const std::string ops = build({{"rect", "0,0,100,20"}, {"value", "secret"}, {"alignment", "2"}}, true);
    EXPECT_NE(ops.find("(******)Tj"), std::string::npos) << ops;
    EXPECT_EQ(ops.find("secret"), std::string::npos);
}

TEST(FormText, StandardFontWidthsAndTheFallback)
{
    // Helvetica: H 722, e 556, l 222, l 222, o 556.
    EXPECT_NEAR(MeasureTextWidth("Hello", "Helvetica", 12), 2278 * 12 / 1000.0, 1e-9);
    EXPECT_NEAR(MeasureTextWidth("Hello", "/Times-Roman", 10), (722 + 444 + 278 + 278 + 500) / 100.0, 1e-9);
    // A face that is not installed is measured as Helvetica.
    EXPECT_NEAR(MeasureTextWidth("Hello", "No Such Face 123", 12), 2278 * 12 / 1000.0, 1e-9);
    EXPECT_EQ(MeasureTextWidth("", "Helvetica", 12), 0);
}

TEST(FormText, NumbersOfTheFormFile)
{
    EXPECT_EQ(ParseFormNumber(" 12.5 ", 100), 12.5);
    EXPECT_EQ(ParseFormNumber("-3", 100), -3);
    EXPECT_EQ(ParseFormNumber("+3", 100), 3);
    for (const char* bad : {"", "1e2", "12 Tf", "0x10", "101", "inf", "nan", "1,5"})
        EXPECT_FALSE(ParseFormNumber(bad, 100).has_value()) << bad;
    EXPECT_EQ(ParseFormNumbers("100.000000,72.000000,300,92", 1e6), (std::vector<double>{100, 72, 300, 92}));
    EXPECT_EQ(ParseFormNumbers("0 0 1", 1e6), (std::vector<double>{0, 0, 1}));
    EXPECT_FALSE(ParseFormNumbers("0 0 1 rg", 1e6).has_value());
    EXPECT_EQ(FormatContentNumber(12), "12");
    EXPECT_EQ(FormatContentNumber(0.1234567), "0.123457");
    EXPECT_EQ(FormatContentNumber(1e7), "10000000");
}

TEST(FormText, OptionIndicesAndButtonKinds)
{
    XmlDocument doc;
    const std::string text = "<options>\n\t<option value=\"a\">A</option>\n\t<option value=\"b\">B</option>\n</options>\n";
    doc.Parse(text.data(), text.size());
    EXPECT_EQ(FindOptionIndex(doc.root.get(), "b"), 1);
    EXPECT_EQ(FindOptionIndex(doc.root.get(), "B"), -1);
    EXPECT_EQ(FindOptionIndex(doc.root.get(), "bb"), -1);
    EXPECT_EQ(FindOptionIndex(nullptr, "a"), -1);
    EXPECT_EQ(GetButtonKind(""), "");
    EXPECT_EQ(GetButtonKind(std::string(32, '0')), "CheckBox");
    std::string radio(32, '0'), push(32, '0');
    radio[16] = '1';
    push[16] = push[17] = '1';
    EXPECT_EQ(GetButtonKind(radio), "Radio");
    EXPECT_EQ(GetButtonKind(push), "Button");
}
