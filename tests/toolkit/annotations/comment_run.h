#pragma once
// quillet runs of the comment commands on fixtures made by PyMuPDF and by
// hand, with the test helper script's summaries.
#include <string>
#include <vector>

#include "tests/toolkit/commands/command_run.h"

class CommentRun : public CommandRun {
protected:
    static std::string toolPath() { return std::string(PELORIN_SOURCE_DIR) + "/tests/toolkit/annotations/annot_tool.py"; }
    std::string annotTool(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"/usr/bin/python3", toolPath()});
        return tool(args);
    }
    // A quillet run; fontconfig's caches, which live as long as the
    // process, are not leaks.
    ChildRun quilletRun(std::vector<std::string> args)
    {
        args.insert(args.begin(), quilletPath());
        return RunProgram(args, {"PELORIN_HOME=" + home.path,
                                 "LSAN_OPTIONS=suppressions=" + std::string(PELORIN_SOURCE_DIR) + "/tests/lsan.supp"});
    }
    // The import into out; the run's exit code and messages.
    ChildRun writeComment(const std::string& pdf, const std::string& xml, const std::string& out)
    {
        return quilletRun({"-in", pdf, "-writecomment", xml, "-o", out});
    }
    // getcomment of original into xml, then writecomment of xml onto blank
    // into out: "" when both ran, else the failed run's messages.
    std::string roundTrip(const std::string& original, const std::string& blank, const std::string& xml,
                          const std::string& out)
    {
        const ChildRun exported = quilletRun({"-in", original, "-getcomment", xml});
        if (exported.exitCode != 0)
            return "getcomment: " + exported.output;
        const ChildRun imported = writeComment(blank, xml, out);
        return imported.exitCode != 0 ? "writecomment: " + imported.output : std::string();
    }
    // References to missing objects and Annots entries that are no arrays.
    std::string dangling(const std::string& pdf) { return annotTool({"dangling", pdf}); }
    std::string json(const std::string& pdf) { return tool({"/usr/bin/qpdf", "--json", "--json-key=qpdf", pdf}); }
};
