// Resource ids of the program: the string table, dialog templates, bitmaps and icon.
#pragma once

#include "platform/types/win_types.h"

// Icon.
inline constexpr UINT IDR_MAINFRAME = 128;

// Dialog templates.
inline constexpr UINT IDD_DOWNLOADER_DIALOG = 102;
inline constexpr UINT IDD_PROXY_SETTING = 130;
inline constexpr UINT IDD_MESSAGE_BOX = 131;

// Controls of the templates.
inline constexpr UINT IDC_PROGRESS = 1001;

// Skin bitmaps.
inline constexpr UINT IDB_LOGO = 145;                 // 99 x 12, white logo on the band colour
inline constexpr UINT IDB_BUTTON_FILLED = 146;        // filled button, normal
inline constexpr UINT IDB_BUTTON_FILLED_HOVER = 147;  // filled button, under the mouse
inline constexpr UINT IDB_BUTTON_FILLED_DOWN = 148;   // filled button, pressed
inline constexpr UINT IDB_PROXY_BACKGROUND = 149;     // 450 x 308
inline constexpr UINT IDB_MAIN_BACKGROUND = 150;      // 500 x 175
inline constexpr UINT IDB_MESSAGE_BACKGROUND = 151;   // 320 x 180
inline constexpr UINT IDB_OUTLINE_DOWN_LEFT = 152;
inline constexpr UINT IDB_OUTLINE_HOVER_LEFT = 153;
inline constexpr UINT IDB_OUTLINE_LEFT = 154;
inline constexpr UINT IDB_OUTLINE_MIDDLE = 155;
inline constexpr UINT IDB_OUTLINE_RIGHT = 156;
inline constexpr UINT IDB_OUTLINE_HOVER_MIDDLE = 157;
inline constexpr UINT IDB_OUTLINE_HOVER_RIGHT = 158;
inline constexpr UINT IDB_OUTLINE_DOWN_MIDDLE = 159;
inline constexpr UINT IDB_OUTLINE_DOWN_RIGHT = 160;

// String table (language 1041).
inline constexpr WORD RESOURCE_LANGUAGE = 1041;
inline constexpr UINT IDS_NOTICE_XP = 171;
inline constexpr UINT IDS_DOWNLOADING = 172;
inline constexpr UINT IDS_PROXY_INTRO = 173;
inline constexpr UINT IDS_PROXY_NOTE = 174;
inline constexpr UINT IDS_PROXY_CAPTION = 175;
inline constexpr UINT IDS_PROXY_ADDRESS = 176;
inline constexpr UINT IDS_PROXY_PORT = 177;
inline constexpr UINT IDS_PROXY_ID = 178;
inline constexpr UINT IDS_PROXY_PASSWORD = 179;
inline constexpr UINT IDS_PROXY_CONFIRM_CANCEL = 180;
inline constexpr UINT IDS_PROXY_AUTH_FAILED = 181;
inline constexpr UINT IDS_DOWNLOAD_FAILED = 182;
inline constexpr UINT IDS_VERIFY_FAILED = 183;
inline constexpr UINT IDS_UNKNOWN_ERROR = 184;
inline constexpr UINT IDS_OK = 185;
inline constexpr UINT IDS_CANCEL = 186;
inline constexpr UINT IDS_YES = 187;
inline constexpr UINT IDS_NO = 188;
inline constexpr UINT IDS_DETAILS_LINK = 189;
inline constexpr UINT IDS_NOTICE_WIN7 = 190;
inline constexpr UINT IDS_NOTICE_VISTA = 191;
inline constexpr UINT IDS_NOTICE_WIN8 = 192;
