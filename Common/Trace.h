// The debug trace's front end: turns a printf-style message into one tagged line ("[ERR] ...")
// and sends it to the debugger output (standard error here) or to the enciphered log file
// (Common/LogFile.h). Formats follow Common/WideFormat.h: "%s" takes a wide string.
//
// Shared code traces through a TraceTarget whose kind picks the level:
//   TraceTarget t;
//   InitTraceTarget(&t, kTraceKindAssert);
//   TraceV(&t, L"<%s>, FILE(%s) LINE(%d)", L"NULL != m_hModule", L"TvkI2Wrapper", __LINE__);
// TraceAssertion and TraceError below do exactly that for the two kinds the program uses.
// Tracing never changes the thread's last error.
#pragma once

#include "platform/types/win_types.h"

// Levels and their tags: 1 "LOG", 2 "ASS", 3 "ERR", 4 "WAR", 5 "TRA", 6 "FUN", others "LOG".
inline constexpr BYTE kTraceLevelLog = 1;
inline constexpr BYTE kTraceLevelAssert = 2;
inline constexpr BYTE kTraceLevelError = 3;
inline constexpr BYTE kTraceLevelWarning = 4;
inline constexpr BYTE kTraceLevelTrace = 5;
inline constexpr BYTE kTraceLevelFunction = 6;

// Output selectors: 0 the debugger, anything else the log file.
inline constexpr BYTE kTraceToDebugger = 0;
inline constexpr BYTE kTraceToLogFile = 1;

// Kinds of TraceTarget: what TraceV does with a message.
inline constexpr DWORD kTraceKindLog = 1;     // level 1
inline constexpr DWORD kTraceKindAssert = 2;  // level 2; "<%s>, FILE(%s) LINE(%d)"
inline constexpr DWORD kTraceKindError = 3;   // level 3 with " (LastError:%d)" appended
inline constexpr DWORD kTraceKindTrace = 4;   // level 5, only while the "TRA" switch is on
inline constexpr DWORD kTraceKindMute = 5;    // nothing; building one mutes the trace for good

// The registry switch that lets kind 4 through: HKEY_LOCAL_MACHINE, 64-bit view on AMD64.
inline constexpr wchar_t kTraceSwitchKeyBase[] = L"Software\\Tervik\\GHTW";
inline constexpr wchar_t kTraceSwitchKeyName[] = L"CORVANE10GHT";
inline constexpr wchar_t kTraceSwitchValue[] = L"DebugLog";

struct TraceTarget {
  DWORD kind;
  int output;  // passed on as its low 8 bits
};

// Formats, tags and sends one line.
void LogWrite(BYTE output, BYTE level, const wchar_t* format, ...);
// Formats the message, appends " (LastError:%d)" with the thread's last error and writes it at
// level 3. Returns 0.
int LogWriteLastError(BYTE output, const wchar_t* format, ...);
// Stores the kind and the log-file selector; kind 5 mutes the trace. Returns the record.
TraceTarget* InitTraceTarget(TraceTarget* record, DWORD kind);
// Formats the message and dispatches it by the record's kind.
void TraceV(const TraceTarget* record, const wchar_t* format, ...);
// 1 when the "TRA" switch ("DebugLog" = 1) is on, else 0. Read anew on every call.
int IsTraceSwitchOn();

// An assertion record "<condition>, FILE(file) LINE(line)" to the log file.
void TraceAssertion(const wchar_t* condition, const wchar_t* file, int line);
// An error record to the log file: the message with the thread's last error appended.
void TraceError(const wchar_t* format, ...);
