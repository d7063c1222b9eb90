#pragma once
// Installed fonts for the font tests: small faces made at test time
// (make_test_fonts.py) plus DejaVu and WenQuanYi from the system, in a font
// configuration of the tests' own, so that what a face name matches does not
// depend on the machine.  The configuration is set once per process, before
// the first font lookup.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "tests/toolkit/core/pdf_fixtures.h"

namespace fonts {

struct TestFonts {
    fixtures::TempDir dir;
    std::string fontDir;
    bool ready = false;

    TestFonts()
    {
        fontDir = dir / "fonts";
        ::mkdir(fontDir.c_str(), 0700);
        std::string output;
        const int rc = fixtures::run("/usr/bin/python3 '" + std::string(PELORIN_SOURCE_DIR) +
                                         "/tests/toolkit/core/make_test_fonts.py' '" + fontDir + "'",
                                     &output);
        EXPECT_EQ(rc, 0) << output;
        fixtures::writeFile(dir / "fonts.conf",
                            "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                            "  <dir>" + fontDir + "</dir>\n"
                            "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                            "  <dir>/usr/share/fonts/truetype/wqy</dir>\n"
                            "  <cachedir>" + dir.path + "/cache</cachedir>\n"
                            "</fontconfig>\n");
        ::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1);
        ready = rc == 0;
    }
    std::string path(const std::string& name) const { return fontDir + "/" + name; }
};

// The process's test fonts (made on first use).
inline const TestFonts& Installed()
{
    static TestFonts fonts;
    return fonts;
}

} // namespace fonts
