#pragma once
// Form documents for the getform and writeform tests: hand-made ones of one
// page, and ReportLab's, made at test time; the quillet run and the oracle
// script that reads them back through qpdf.
#include <string>
#include <vector>

#include "tests/toolkit/commands/command_run.h"

namespace forms {

// A document of one page (612 x 792, the rotation given): object 1 the
// catalog, 2 the page tree, 3 the page with Annots `annots`, 4 the AcroForm
// with Fields `fields` (no AcroForm when fields is empty) and the font Helv
// (object 5, Helvetica) in its DR, then `objects` from number 6 on.
inline std::string OnePagePdf(const std::vector<std::string>& objects, const std::string& annots,
                              const std::string& fields, int rotate = 0)
{
    std::vector<std::string> bodies = {
        fields.empty() ? "<< /Type /Catalog /Pages 2 0 R >>" : "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /Rotate " + std::to_string(rotate) + " /Annots " + annots +
            " /Resources << >> >>",
        "<< /Fields " + (fields.empty() ? std::string("[]") : fields) +
            " /DR << /Font << /Helv 5 0 R >> >> /DA (/Helv 0 Tf 0 g) >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Name /Helv /Encoding /WinAnsiEncoding >>",
    };
    bodies.insert(bodies.end(), objects.begin(), objects.end());
    return fixtures::classicPdf(bodies, "");
}

class FormRun : public CommandRun {
protected:
    // quillet with a font configuration of the test's own (the installed
    // Liberation and DejaVu fonts, the metric aliases), so that measured
    // widths do not depend on the machine; the leak suppressions of the
    // test run are passed on.
    ChildRun quillet(std::vector<std::string> args)
    {
        const std::string conf = home / "fonts.conf";
        if (!exists(conf))
            fixtures::writeFile(conf, "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                                      "<dir>/usr/share/fonts/truetype/liberation2</dir>\n"
                                      "<dir>/usr/share/fonts/truetype/dejavu</dir>\n"
                                      "<cachedir>" + home.path + "/fontcache</cachedir>\n"
                                      "<include>/etc/fonts/conf.d/30-metric-aliases.conf</include>\n</fontconfig>\n");
        args.insert(args.begin(), quilletPath());
        std::vector<std::string> env{"PELORIN_HOME=" + home.path, "FONTCONFIG_FILE=" + conf};
        if (const char* lsan = getenv("LSAN_OPTIONS"))
            env.push_back(std::string("LSAN_OPTIONS=") + lsan);
        return RunProgram(args, env);
    }
    std::string script(const std::string& name) const
    {
        return std::string(PELORIN_SOURCE_DIR) + "/tests/toolkit/annotations/" + name;
    }
    std::string oracle(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"/usr/bin/python3", script("form_oracle.py")};
        argv.insert(argv.end(), args.begin(), args.end());
        return tool(argv);
    }
    // qpdf's view of the fields, one a line: name|type|flags|value|default|page|AS.
    std::string fields(const std::string& pdf) { return oracle({"fields", pdf}); }
    // getform into dir; the XML text ("" when no file was written).
    std::string getForm(const std::string& pdf, const std::string& xmlName = "form.xml")
    {
        const std::string xml = dir / xmlName;
        const ChildRun r = quillet({"-in", pdf, "-getform", xml});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return exists(xml) ? fixtures::readFile(xml) : std::string();
    }
    // The file passes xmllint once the toolkit's entities are mapped.
    bool lintClean(const std::string& xml)
    {
        const std::string mapped = write("mapped.xml", oracle({"standard", xml}));
        const ChildRun r = RunProgram({"/usr/bin/xmllint", "--noout", mapped});
        EXPECT_EQ(r.output, "") << xml;
        return r.exitCode == 0;
    }
    // The ReportLab form: a password text field with MaxLen, a multiline
    // one, a check box, a radio group of three, a combo box with Edit and a
    // multi-select list box with (export, display) pairs.
    std::string reportLabForm()
    {
        const std::string pdf = dir / "reportlab.pdf";
        tool({"/usr/bin/python3", script("make_reportlab_form.py"), pdf});
        return pdf;
    }
};

}  // namespace forms
