#pragma once
// What qpdf (through its rewrite), poppler and MuPDF show of a PDF file,
// read by data/peer_reading.py: the yardstick for files that other
// producers wrote or damage left.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace peers {

struct Reading {
    bool opened = false;
    std::string sizes;      // each page's media box, "WxH", space between
    int annotations = -1;   // on every page; -1 where the reader does not tell
    std::string text;       // of every page, white space collapsed
};

// By reader: "qpdf", "poppler", "mupdf".  The path is one of the test's own.
inline std::map<std::string, Reading> readingsOf(const std::string& path)
{
    const std::string command = "/usr/bin/python3 '" + std::string(PELORIN_SOURCE_DIR) +
                                "/tests/toolkit/core/data/peer_reading.py' '" + path + "' 2>/dev/null";
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        ::pclose(p);
    }
    std::map<std::string, Reading> readings;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        Reading& r = readings[line.substr(0, space)];
        const std::string rest = line.substr(space + 1);
        const std::size_t bar = rest.find(" | "), second = rest.find(" | ", bar == std::string::npos ? 0 : bar + 3);
        if (bar == std::string::npos || second == std::string::npos)
            continue;
        r.opened = true;
        r.sizes = rest.substr(0, bar);
        const std::string annotations = rest.substr(bar + 3, second - bar - 3);
        r.annotations = annotations == "-" ? -1 : std::atoi(annotations.c_str());
        r.text = rest.substr(second + 3);
    }
    return readings;
}

} // namespace peers
