#pragma once
// Reading and writing the XML data files of the document commands.
#include <cstddef>
#include <string>

#include "toolkit/core/xml_document.h"

// Why a file could not be read whole, from the errno value of the read
// ("it does not exist", "it is not a regular file", ...); limit: the bound
// the read had, named for EFBIG.
std::string ReadProblemText(int error, long long limit);
// Loads an XML file for an import after checking it whole: the file must
// exist, be of the encoding it names (DecodeXmlFileText), hold one root
// element, and every element must be closed in order.
// REFID attributes of the file are dropped (the import numbers elements
// itself).  A file whose root element is that of another kind of the
// toolkit's files (an information file given for comments, say) is refused
// before anything of it is used; a root of a name no export writes is taken
// as the kind asked for.  1 when loaded; 0 with the reason in `problem`.
enum class XmlFileKind { DocInfo, Bookmarks, Comments, Form, ContentIndex, PageSizes, AddToContent };
int LoadXmlForImport(const std::string& path, XmlFileKind kind, XmlDocument& doc, std::string& problem);
// What an import reads at most: its cost grows with each element (the
// objects it makes) and with the length of each text, so that a file within
// the size bound could still take minutes and gigabytes without these.
constexpr long long kMaxImportElements = 250000;
constexpr std::size_t kMaxImportTextBytes = std::size_t(16) << 20;
// 1 when the text is a well-formed document of the toolkit's XML form,
// with at most kMaxImportElements elements and no text (between two tags)
// longer than kMaxImportTextBytes.  rootName, when given, gets the root
// element's name.
int CheckXmlText(const std::string& text, std::string& problem, std::string* rootName = nullptr);
// Reads a file that an XML file names, by the bytes of its name, else, when
// the name holds characters beyond ASCII, by the UTF-8 form of its
// characters (how a file written in UTF-8 names a file of this system).
// false as platform::readWholeFile is, errno from the first attempt.
bool ReadFileNamedInXml(const std::string& name, std::string& data);
// Writes an export: to standard output for an empty path, else to the file
// (through a temporary file and a rename).  0, or -1 with a message when
// the file cannot be written.
int WriteXmlOutput(const XmlDocument& doc, const std::string& path);
