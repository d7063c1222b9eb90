#pragma once
// A workspace over an object table with pages of known geometry, and
// annotation elements built in memory, for the tests of the importers.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "toolkit/commands/command_workspace.h"
#include "toolkit/core/object_table.h"
#include "toolkit/core/xml_document.h"

struct AnnotWorkspace {
    PdfObjectTable table;
    CommandWorkspace ws{table};
    XmlDocument comments;

    AnnotWorkspace()
    {
        table.NewObject();   // object 0 is never a real object
        comments.root->name = "annots";
    }
    // A page of the geometry and its page element in the comment file.
    XmlElement* AddPage(int number, float width, float height, int rotate)
    {
        ws.SetPageGeometry(number, {0, 0, width, height, rotate});
        XmlElement* element = comments.root->AddChild("page", "");
        element->AddAttributeInteger("number", number);
        return element;
    }
    // An annot element with one child per (name, text) pair.
    static XmlElement* AddAnnot(XmlElement* page, std::initializer_list<std::pair<const char*, const char*>> children)
    {
        XmlElement* annot = page->AddChild("annot", "");
        for (const auto& [name, text] : children)
            annot->AddChild(name, text);
        return annot;
    }
    std::string Text(PdfObject* node) { return node ? node->ToText() : std::string(); }
};
