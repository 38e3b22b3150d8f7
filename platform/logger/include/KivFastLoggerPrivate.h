#pragma once

#include "KivExport.h"

#include <cstddef>
#include <functional>
#include <string>

namespace KIVNS {

// One record as the logger writes it.
struct KivLogRecord {
    std::string tag;
    std::string module;
    std::string function;
    int line = 0;
    unsigned long thread = 0;
};

// A text line of LogShownText as kiv.log has it, for a log window: its level
// (a TextLevel), its time as the file gives it ("YYYY-MM-DD HH:MM:SS.mmm"),
// its module and its text (cut and its line breaks made blanks, as written).
struct KivLogTextLine {
    int level = 0;
    std::string time;
    std::string module;
    std::string text;
};

// Start and end records of exported operations. A call copies the record
// into a fixed-size slot of an in-memory ring (no formatting, no lock, no
// file) and returns; a background writer formats the records and appends
// them to "kiv.log" in the user's cache folder within 100 ms. The log is
// capped and rotated ("kiv.log.1", ...) as the settings file says, and
// processes sharing the folder take turns through a lock file. Records that
// find the ring full, or that cannot be written (folder not writable, disk
// full), are dropped and counted: logging never fails or slows a caller.
// The file holds whole lines only: a write the disk takes only part of is
// taken back. Lines that could not be written are told of by one line
// before the next line written ("... ERROR KivFastLogger: 37 records lost,
// logged from <time> to <time>: the file could not be written (No space
// left on device)").
// The records are info records: a level above info in the settings turns
// them off, and then a call costs one branch.
class KIV_EXPORT KivFastLoggerPrivate {
public:
    using CaptureHook = std::function<void(const KivLogRecord&)>;

    KivFastLoggerPrivate() = default;
    ~KivFastLoggerPrivate() = default;

    long Log(const char* tag, const char* module, const char* function, int line);
    // The same record from texts that live as long as the process (string
    // literals): only their addresses are kept, so a call copies nothing.
    // A library that can be unloaded may pass texts of its own when it holds
    // a KivLogLiteralTexts, which has them copied as it unloads.
    long LogLiteral(const char* tag, const char* module, const char* function, int line);
    // Copies into every record still waiting for the writer the texts it
    // keeps only the addresses of, so that none of them is read later.
    // Meant for a library's unloading (KivLogLiteralTexts): it writes no
    // file, takes no lock of the dynamic loader and waits only for a writer
    // formatting a thread's records.
    static void CopyLiteralTexts();

    // Levels of LogText, on the settings' scale.
    enum TextLevel { TextInfo = 2, TextWarning = 3, TextError = 4 };
    // A line of text for the same file, "time [thread] LEVEL module: text",
    // written when the settings' level lets its level through: the records
    // an operator reads in a program's log window. Line breaks in the text
    // become blanks; a text longer than MaxTextBytes() is cut there. A call
    // takes a lock and copies the text: it is meant for records at the rate
    // people read them, not for the start and end records above. The hook
    // sees it as a record with the level's name as tag, the text as
    // function and line 0.
    static void LogText(TextLevel level, const char* module, const std::string& text);
    // The same line, shown in a log window too: the listeners below hear it.
    static void LogShownText(TextLevel level, const char* module, const std::string& text);
    static std::size_t MaxTextBytes();

    // A log window hears the lines of LogShownText here, stamped once: with
    // the time kiv.log gives them, in the order they go to the file,
    // whatever the settings' level lets into the file (so that the window
    // shows what the level keeps out as well). A listener runs on the
    // thread that logged, while no other text line is taken, so it must be
    // short and must not log or add or remove a listener. Add returns the
    // key that Remove takes; after Remove no call of the listener is
    // running.
    using TextLineListener = std::function<void(const KivLogTextLine&)>;
    static int AddTextLineListener(TextLineListener listener);
    static void RemoveTextLineListener(int key);

    // Tests see every record through the hook, whatever the level; an
    // empty hook removes it. A library that can be unloaded removes a hook
    // it set before it goes (the logger outlives it).
    static void SetCaptureHook(CaptureHook hook);
    // Writes out every record logged so far before it returns.
    static void Flush();
    // Writes out the records and text lines still in memory using
    // async-signal-safe calls only, for a crash handler; best effort, waits
    // a few milliseconds at most. A line the writer is writing meanwhile is
    // left to it, so that each line reaches the file once.
    static void FlushFromSignal() noexcept;
    // Records dropped so far by this process.
    static unsigned long long DroppedRecords();
    // Hears, with the error number, that the file cannot be written: once
    // when that begins, and again only after a line was written in
    // between; at once when it is set while the file cannot be written. It
    // is called on the writer's thread, or on one that calls Flush, and must
    // not call Flush or set the hook itself; it may log. After the hook is
    // replaced, no call to the old one is running. An empty hook removes it;
    // a library that can be unloaded removes a hook it set before it goes.
    using WriteFailureHook = std::function<void(int error)>;
    static void SetWriteFailureHook(WriteFailureHook hook);
    // Path of the current log file.
    static std::string LogFilePath();
};

} // namespace KIVNS
