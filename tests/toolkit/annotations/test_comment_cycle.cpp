// Export and import in turn: X1 = export(P), X2 = export(import(X1)),
// X3 = export(import(X2)).  X3 equals X2 once object numbers and picture
// names are set aside, X2 keeps every field of X1, and qpdf reads the
// imported annotations of P back with the entries P had.
#include <gtest/gtest.h>

#include <regex>

#include "tests/toolkit/annotations/comment_run.h"

namespace {

std::string normalised(const std::string& xml)
{
    return std::regex_replace(std::regex_replace(xml, std::regex(" id=\"[0-9]+\""), ""), std::regex("stamp[0-9]+\\."),
                              "stampN.");
}

} // namespace

TEST_F(CommentRun, ExportImportCycleIsStable)
{
    // Every kind on pages turned by 0 to 270 degrees, and a stamp with a
    // picture and a transparent colour on each page.
    const std::string made = dir / "made.pdf";
    annotTool({"make", made, "0,90,180,270"});
    const std::string picture = dir / "pic.bmp";
    tool({"/usr/bin/convert", "-size", "20x10", "xc:red", "-fill", "white", "-draw", "rectangle 0,0,9,9",
          "-type", "TrueColor", "BMP3:" + picture});
    const std::string x0 = dir / "x0.xml";
    ASSERT_EQ(quilletRun({"-in", made, "-getcomment", x0}).exitCode, 0);
    std::string withStamp = fixtures::readFile(x0);
    const std::string stamp = "\t<annot>\n\t\t<type>Stamp</type>\n\t\t<rect>450,700,550,750</rect>\n\t\t<ca>0.5</ca>\n"
                              "\t\t<title>Me</title>\n\t\t<image type=\"bmp\">" + picture + "</image>\n"
                              "\t\t<transparentcolor>1.000&spc;1.000&spc;1.000</transparentcolor>\n\t</annot>\n";
    for (std::size_t at = 0; (at = withStamp.find("</page>", at)) != std::string::npos; at += stamp.size() + 7)
        withStamp.insert(at, stamp);
    const std::string p = dir / "p.pdf";
    ASSERT_EQ(writeComment(made, write("x0s.xml", withStamp), p).exitCode, 0);

    std::string pdf = p;
    std::vector<std::string> exports;
    for (int round = 1; round <= 3; ++round) {
        const std::string xml = dir / ("x" + std::to_string(round) + ".xml");
        const ChildRun exported = quilletRun({"-in", pdf, "-getcomment", xml});
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        exports.push_back(fixtures::readFile(xml));
        if (round == 3)
            break;
        const std::string next = dir / ("q" + std::to_string(round) + ".pdf");
        const ChildRun imported = writeComment(pdf, xml, next);
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        EXPECT_TRUE(QpdfCheck(next));
        EXPECT_EQ(dangling(next), "\n");
        const ChildRun render = RunProgram({"/usr/bin/pdftoppm", "-r", "10", "-png", next, dir / "r"});
        EXPECT_EQ(render.output.find("Syntax Error"), std::string::npos) << render.output;
        pdf = next;
    }
    EXPECT_NE(exports[0].find("<type>Stamp</type>"), std::string::npos);
    EXPECT_NE(exports[0].find("<transparentcolor>"), std::string::npos);
    EXPECT_EQ(normalised(exports[2]), normalised(exports[1]));
    EXPECT_EQ(annotTool({"kept-fields", dir / "x1.xml", dir / "x2.xml"}), "\n");
    EXPECT_EQ(annotTool({"compare", p, dir / "q1.pdf"}), "\n");
}
