#pragma once
// The data switches of compress.ini that remove parts of a document before
// it is saved.  Each switch takes out the entries that lead to what it
// removes, then deletes the objects that were reached through those entries
// and that nothing else in the document still reaches, and drops the
// references that other objects kept to them.
#include <cstdint>
#include <vector>

class PdfObject;
class PdfObjectTable;

int RemoveComment(PdfObjectTable& table);
int RemoveBookmarks(PdfObjectTable& table);
int RemoveMetadata(PdfObjectTable& table);
int RemoveJavaScript(PdfObjectTable& table);
int RemoveThumb(PdfObjectTable& table);
int RemoveEmbeddedFile(PdfObjectTable& table);
int RemovePrivateData(PdfObjectTable& table);
int RemoveNamesDestination(PdfObjectTable& table);
int RemoveForm(PdfObjectTable& table);

// Adds to list (by object number, each once) every object reachable from the
// node, not through Parent and P entries; 0 for no node, else 1.
int CollectReachableObjects(PdfObjectTable& table, PdfObject* node, std::vector<int>& list);
// The objects of an outline: the items below and after the item (Next and
// First links), each once.
int CollectOutlineItems(PdfObjectTable& table, PdfObject* item, std::vector<int>& list);
// Deletes the listed objects that nothing outside them reaches from the
// trailer's Root and Info, and the forced objects whatever refers to them,
// and drops the references that remain to what was deleted; the number
// deleted.
int DeleteObjectTree(PdfObjectTable& table, const std::vector<int>& list, const std::vector<int>& forced = {});
