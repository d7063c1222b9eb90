#pragma once
// The "PDF File List" tab page: the PDF files a stamping run works through.
#include <cstdint>
#include <string>
#include <vector>

#include <map>

#include "app/page_range.h"
#include "app/sort_list_ctrl.h"
#include "app/stamp_record.h"
#include "platform/files.h"
#include "platform/ui/dialog.h"

class CStampDlg;
struct StampOutcome;

// Column titles, in order.
extern const char* const kFileListColumns[6];
// A column's width in pixels for the dialog font.
int FileListColumnWidth(int column);

// The hidden settings file with the folder the pickers start in.
std::string InitialDirIniPath();
std::string ReadInitialDir();
void WriteInitialDir(const std::string& folder);

// Appends path to list when its extension is ".pdf" in any letter case.
void AddIfPdfFile(const std::string& path, std::vector<std::string>& list);
// The ".pdf" files of folder, and with recurse 1 of its sub-folders (depth
// first, in the order the file system lists them).  Without recursion the
// list is emptied first.  Each folder is visited once, so that links that
// lead back up the tree end the descent.  Returns the number of paths in the list.
int ScanFolderForPdf(const std::string& folder, std::vector<std::string>& list, int recurse);
// The multi-select open dialog for PDF files; keeps InitialDir.
void BrowsePdfFiles(ui::Dialog* owner, std::vector<std::string>& paths);

// Cell texts of a file.
std::string FormatSizeText(std::int64_t bytes);          // "%5d KB" of bytes / 1000
std::string FormatDateText(std::int64_t unixTime);       // "%04d-%02d-%02d %02d:%02d:%02d", local time

class CFileListPage : public ui::Dialog {
public:
    CFileListPage();
    ~CFileListPage() override;

    void AddFiles();
    void AddDirectories();
    void AddRows(const std::vector<std::string>& paths);
    // Sets one cell; column 0 inserts the row.  state and data are set only
    // when they are not -1.
    void SetCellText(const std::string& text, int row, int column, int state = -1, std::intptr_t data = -1);
    void MoveUp();
    void MoveDown();
    void SwapRows(int a, int b);
    void DeleteSelected();
    void ClearAll();
    void ViewOriginal();
    void ViewStamped();
    int HasStampedSelection();
    void ShowContextMenu(ui::Point screenPos);
    void ToggleStamping(int preview);
    void RunStamping(int preview);
    void UpdateButtons();
    // The output of one file by the save mode; "" ends the run.
    std::string MakeOutputPath(const std::string& name, const std::string& folder, int preview, std::string& runFolder);
    void ShowProgress(const std::string& from, const std::string& to, int percent, int row);
    // The engine's result for the file (1 stamped).
    int StampFile(const std::string& input, const std::string& output, const StampPageRange& range,
                  const std::vector<StampRecord>& stamps, int preview, int row);
    void ViewAfterStamp(const std::string& path, int preview);
    static std::string ErrorLogPath();
    // The input file of a row: its folder and name joined.
    std::string GetInputPath(int row);

    CFileListCtrl& List() { return m_list; }

    // 1 while a stamping run is active.
    int m_bRunning = 0;
    // Temporary files made for previews; deleted with the page.
    std::vector<std::string> m_previewFiles;

protected:
    void BuildTemplate(ui::DialogTemplate& t) override;
    void DoDataExchange(ui::DataExchange& dx) override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    bool PreTranslateMessage(const ui::Msg& msg) override;
    void OnKeyDown(unsigned key, unsigned modifiers) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    // A page of the main dialog is never ended by Enter or Escape.
    void OnOK() override {}
    void OnCancel() override {}

private:
    void OnDblClkList(const ui::ListNotifyInfo& info);
    void OnRClickList(const ui::ListNotifyInfo& info);
    void OnItemChangedList(const ui::ListNotifyInfo& info);
    CStampDlg* MainDialog();
    // The Output cell of a row when it names an existing file or folder, else "".
    std::string StampedOutput(int row);

    // Tells the user that the list does not change during a run.
    bool RefusedWhileRunning();
    void AppendErrorLog(const std::string& entry);
    // A file's result: its Output cell, and an "Error.log" entry per error.
    void ShowOutcome(const StampOutcome& outcome, const std::string& input, const std::string& output, int row);
    // The input of this run that had output already ("" for none), by its
    // path or by the file now there; and taking an output for an input.
    std::string RunOutputOwner(const std::string& output) const;
    void TakeRunOutput(const std::string& output, const std::string& input);
    // The input of this run, other than input itself, whose own entry output
    // is ("" for none): writing output would replace that file.
    std::string RunInputAt(const std::string& output, const std::string& input) const;
    CFileListCtrl m_list;
    bool m_errorLogWritten = false;
    // The outputs of the files this run came to, by path and by identity,
    // with their inputs.
    std::map<std::string, std::string> m_runOutputs;
    std::map<platform::FileId, std::string> m_runOutputIds;
    // The inputs of this run: each one's file (links resolved), and the
    // identities of them all.
    std::map<std::string, std::string> m_runInputFiles;
    std::vector<platform::FileId> m_runInputIds;
    // When the progress display was last painted (milliseconds).
    std::uint64_t m_lastProgressPaint = 0;
};
