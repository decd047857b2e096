// Message boxes, callable from any thread.
//
// Styles and answers carry the Windows values the engine was written with.
// Caption and text are Shift-JIS. A box asked for on another thread is shown by
// the main thread and the caller waits for the answer; on the main thread it
// runs at once, in a nested loop that goes on serving the queue.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace plat {

constexpr uint32_t MB_OK = 0x00;
constexpr uint32_t MB_OKCANCEL = 0x01;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x02;
constexpr uint32_t MB_YESNOCANCEL = 0x03;
constexpr uint32_t MB_YESNO = 0x04;
constexpr uint32_t MB_RETRYCANCEL = 0x05;
constexpr uint32_t MB_TYPEMASK = 0x0F;
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONASTERISK = 0x40;
constexpr uint32_t MB_ICONMASK = 0xF0;
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
constexpr uint32_t MB_DEFMASK = 0xF00;
constexpr uint32_t MB_APPLMODAL = 0x0000;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a box and returns the button chosen (IDOK...). Boxes are shown while
// the program is quitting too (the main thread's bounded waits serve them);
// once the main loop has ended, a box runs on the caller's thread. After a
// stop signal (signal.h) nobody is asked: a box still echoed, or one open
// when the signal comes, is left with MessageBoxGiveUp's answer.
int MessageBox(Hwnd owner, const std::string& text, const std::string& caption, uint32_t style);

// While the echo is on (the whole run of the program), every box is also
// printed on stderr as one UTF-8 line, its drive-table paths as host paths,
// so that a user at a terminal can tell what went wrong where. A box that is
// not a question (no question icon, no Yes and No buttons) is printed before
// it shows, with the failure of a file call of the calling thread since its
// last such box (platform/file.h FileLastFailureTake); a question once it is
// answered, followed by " -> " and the answer's button ("はい", "いいえ"...).
void MessageBoxEchoSet(bool on);
// One line on stderr, "coralqz: " and the Shift-JIS (or ASCII) text in UTF-8.
// Every line is printed, but one that comes again within a second of its
// printing (the program's clock) is counted instead, and the count follows
// as one line "... (N more times)" when another line comes, when the same
// one comes after that second, at ConsoleEchoReset or at the end.
void ConsoleLine(const std::string& text);
// The same for a text in UTF-8 (host paths, the system's reasons).
void ConsoleLineUtf8(const std::string& text);
// The echo's memory of the last line: its count printed, the line forgotten
// (MessageBoxEchoSet(false) does it too; tests, between runs).
void ConsoleEchoReset();

// The buttons of a style in order, and the default one.
std::vector<int> MessageBoxButtons(uint32_t style);
int MessageBoxDefault(uint32_t style);
// The answer that gives up, for a box nobody can answer: Cancel, else Abort,
// else No, else the default (a Retry would ask again for ever, a Yes could
// overwrite or erase).
int MessageBoxGiveUp(uint32_t style);

}  // namespace plat
