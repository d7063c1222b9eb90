#pragma once
// Ids of the main dialog, the file list page, the About box, their menus and
// commands, and the program's string table.
#include <string>

enum : int {
    // Dialog templates.
    IDD_ABOUTBOX = 100,
    IDD_STAMP_DIALOG = 102,
    IDD_FILE_LIST_PAGE = 129,
    // Menus.
    IDR_MAIN_MENU = 131,
    IDR_FILE_LIST_MENU = 140,
    // Strings.
    IDS_ABOUTBOX = 101,
    IDS_SELECT_FOLDER = 102,

    // File list page controls.
    IDC_FILE_LIST = 1001,
    IDC_ADD_FILES = 1002,
    IDC_STAMPING = 1003,
    IDC_ADD_DIRECTORIES = 1004,
    // Main dialog controls.
    IDC_TAB = 1019,
    IDC_PREVIEW_GROUP = 1063,
    IDC_FROM_TEXT = 1064,
    IDC_TO_TEXT = 1065,
    IDC_PROGRESS = 1066,
    // About box controls.
    IDC_WEB_LINK = 1067,
    IDC_MAIL_LINK = 1068,
    IDC_BUILD_TEXT = 1069,

    // Commands of the main menu.
    ID_ADD_FILES = 32771,
    ID_ADD_DIRECTORIES = 32772,
    ID_STAMPING = 32773,
    ID_EXIT = 32774,
    ID_SAVE_PROFILE = 32775,
    ID_LOAD_PROFILE = 32776,
    ID_HELP_CONTENTS = 32777,
    ID_TECHNICAL_SUPPORT = 32780,
    ID_ON_THE_WEB = 32781,
    ID_ABOUT = 32782,
    // Commands of the file list's context menu (and some of the main menu).
    ID_CTX_ADD_FILES = 32783,
    ID_CTX_ADD_DIRECTORY = 32784,
    ID_CTX_STAMPING = 32785,
    ID_PREVIEW = 32786,
    ID_VIEW_ORIGINAL = 32787,
    ID_VIEW_STAMPED = 32788,
    ID_DELETE_SELECTED = 32789,
    ID_CLEAR_ALL = 32790,
    ID_MOVE_UP = 32791,
    ID_MOVE_DOWN = 32792,
};

// A text of the string table ("" for an unknown id).
std::string LoadAppString(int id);

// The product's addresses (the About box, "Technical Support...", "On the web").
inline constexpr const char* kProductWebAddress = "https://www.example.org/pelorin/";
inline constexpr const char* kProductWebText = "www.example.org/pelorin";
inline constexpr const char* kSupportMailLink = "mailto:support@example.org";
inline constexpr const char* kSupportMailText = "support@example.org";
