#pragma once
// A report list that sorts its rows by the clicked column and owns one
// row-data object per row; the file list's own list and row data.
#include <cstdint>
#include <string>

#include "platform/ui/list_ctrl.h"

// The base of every row-data object: the list deletes any row's data
// through this.
class CListRowData {
public:
    virtual ~CListRowData() = default;
};

// The data of one file list row: its index when it was added and the six
// column texts of that time (the output text empty).  Later changes of the
// list cells are not copied here.
class CFileRow : public CListRowData {
public:
    CFileRow(int index, std::string name, std::string folder, std::string output, std::string size,
             std::string date, std::string type);
    int m_index;
    std::string m_name;
    std::string m_folder;
    std::string m_output;
    std::string m_size;
    std::string m_date;
    std::string m_type;
    // Text of a column (0 name .. 5 type), "" for another column.
    const std::string& Column(int column) const;
};

// The header of a sortable list: the sort column with an arrow drawn in it.
class CSortHeaderCtrl : public ui::HeaderCtrl {
public:
    int m_nSortCol = -1;      // none sorted
    int m_bSortAsc = 1;
    // Stores the column and flag, makes the item owner-drawn and redraws;
    // returns the previous sort column.
    int SetSortColumn(int column, int flag);
    // No column sorted: the arrow goes.
    void ClearSortColumn();
    void DrawItem(ui::DrawItemInfo& info) override;
};

class CSortListCtrl : public ui::ListCtrl {
public:
    CSortListCtrl(bool sortable, bool deleteRowData);
    ~CSortListCtrl() override;
    CSortHeaderCtrl& Header() { return m_header; }
    const CSortHeaderCtrl& Header() const { return m_header; }
    bool IsSortable() const { return m_bSortable; }
    // Compares two rows' data; the base gives 0.
    virtual int CompareRows(const CListRowData* a, const CListRowData* b) const { return 0; }

protected:
    // Called before the rows are sorted by column.
    virtual void PrepareSort(int column) {}
    // Attaches the sort header to the list's header when sortable.
    void PreSubclassWindow() override;
    void OnColumnClick(int column) override;
    void OnDeleteItem(int row, std::uintptr_t data) override;

private:
    bool m_bSortable;
    bool m_bDeleteRowData;
    CSortHeaderCtrl m_header;
};

class CFileListCtrl : public CSortListCtrl {
public:
    CFileListCtrl() : CSortListCtrl(true, true) {}
    int CompareRows(const CListRowData* a, const CListRowData* b) const override;
    CFileRow* GetRow(int row) const { return reinterpret_cast<CFileRow*>(GetItemData(row)); }

protected:
    // The Output cells change with every run while the row data keeps the
    // texts of the time a row was added: sorting by Output takes the cells
    // as they are now.
    void PrepareSort(int column) override;
};

// Compares two texts without regard to letter case; the sign as strcmp.
int CompareNoCase(const std::string& a, const std::string& b);
