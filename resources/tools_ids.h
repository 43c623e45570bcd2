#pragma once
// Developer tools: the resource header tool (dialog 5, RESOURCE_DLG and its menu
// RESOURCE) and the text editor (dialog 6, EDIT_TEXT_DLG and its menu EDIT_TEXT).

// Menu commands (the two "&File" menus share theirs).
#define IDM_FILE_OPEN       2223
#define IDM_FILE_SAVE_AS    2233
#define IDM_FILE_CLOSE      2186
#define IDM_FILE_APPEND     2164
#define IDM_RES_DELETE      2102

// Dialog 5: for each list a count label, a start number field and the list.
#define IDC_RES_IDS_LABEL   5968
#define IDC_RES_IDS_START   5969
#define IDC_RES_IDS_LIST    5970
#define IDC_RES_IDM_LABEL   5321
#define IDC_RES_IDM_START   5322
#define IDC_RES_IDM_LIST    5323
#define IDC_RES_IDC_LABEL   4266
#define IDC_RES_IDC_START   4268
#define IDC_RES_IDC_LIST    4269

// Dialog 6: the text (made by the dialog itself, so that it holds Unicode text).
#define IDC_EDIT_TEXT       6355
