/*
 * Runs one child process in a job object with its standard streams on pipes, and settles on one
 * verdict for how it ended. Starting makes the job and the pipes, then the process, then a thread
 * for each pipe; with debugging on, a further thread creates the process and takes its debug
 * events. The threads and the caller share the captured text, the input queue and the verdict
 * under one lock, and one condition variable wakes whoever waits for a change. Waiting and ending
 * both close through finish, which ends the job, stores the verdict and joins the threads; later
 * calls return the stored verdict.
 */
#include "platform/win32/win32_child.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/win32/nt_status.h"
#include "platform/win32/win32_error.h"

namespace vorn_host {
namespace {

using clock = win32_child::clock;

// Holds the section for a scope, so early returns and breaks release it. A sleep on the condition
// variable gives up one level of the section, so a function that sleeps must not be called with
// the lock already held.
class guard {
public:
    explicit guard(CRITICAL_SECTION& section) : section_(section) { EnterCriticalSection(&section_); }
    ~guard() { LeaveCriticalSection(&section_); }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;

private:
    CRITICAL_SECTION& section_;
};

// Milliseconds from now to deadline for a Win32 wait (0 when it has passed).
DWORD ms_until(clock::time_point deadline) {
    const auto now = clock::now();
    if (deadline <= now) return 0;
    // The cast drops the fraction, so one is added: with 0.4 ms left the result is 1, and a
    // waiting loop does not spin through the last millisecond.
    const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    // The cap stays clear of 0xFFFFFFFF, which Win32 takes as INFINITE; a far deadline becomes a
    // wait of about 24.8 days.
    return ms > 0x7FFFFFFELL ? 0x7FFFFFFEu : static_cast<DWORD>(ms);
}

clock::time_point after(double seconds) {
    return clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
}

const uint32_t loader_breakpoint = 0x80000003u;    // STATUS_BREAKPOINT, once as the debuggee starts
const uint32_t print_text = 0x40010006u;           // DBG_PRINTEXCEPTION_C
const uint32_t print_wide_text = 0x4001000Au;      // DBG_PRINTEXCEPTION_WIDE_C
// This is also a named error status, so wait would read it as a crash. The paths that end a
// running child therefore set timed_out themselves and do not look at the exit code.
const UINT ended_by_parent = 0xC000013Au;          // the exit code given to a child that is ended
const size_t exceptions_kept = 1000;
const double drain_limit = 2;                      // seconds the pipes may take to close once the child ended
const double exit_limit = 5;                       // seconds an ended child may take to go

// Nulls the handle, so a second close does nothing and other code can test for null.
void close(HANDLE& handle) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = nullptr;
}

// Writes one argument so that the usual Windows splitting gives it back unchanged. An empty
// argument is quoted too, or it would vanish from the line; C:\dir needs no quotes and keeps its
// backslash as it is.
void append_argument(std::string& line, const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += argument;
        return;
    }
    // Quoted: backslashes are literal except before a quote, where each is
    // doubled and the quote escaped.
    line += '"';
    // Backslashes are held back until the next character shows whether they stand before a quote.
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            // Two backslashes and a quote become five backslashes and a quote: four for the pair,
            // one to escape the quote.
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote comes next, so trailing backslashes are doubled as well; a single one
    // would escape that quote and draw the next argument into this one.
    line.append(backslashes * 2, '\\');
    line += '"';
}

}  // namespace

std::string win32_command_line(const std::string& program, const std::vector<std::string>& arguments) {
    // The program's name is split without escapes: quotes only group.
    std::string line = "\"" + program + "\"";
    for (const std::string& a : arguments) {
        line += ' ';
        append_argument(line, a);
    }
    return line;
}

// A timed_out verdict is given without a code, since it also covers a child that end() stopped.
std::string win32_child_end::describe() const {
    switch (how) {
    case running: return "running";
    case exited: {
        char text[48];
        std::snprintf(text, sizeof text, "exited with code %lu", static_cast<unsigned long>(code));
        return text;
    }
    case crashed: return "crashed: " + describe_nt_status(code);
    case timed_out: return "timed out";
    }
    return "?";
}

// Each read thread is handed its own pipe_reader and finds the lock through owner, so this object
// must stay at its address while the threads run.
win32_child::win32_child() {
    InitializeCriticalSection(&lock_);
    InitializeConditionVariable(&changed_);
    out_.owner = this;
    err_.owner = this;
}

win32_child::~win32_child() {
    // This comes first because it joins the threads that still use the pipes and the lock released
    // below.
    if (started_) end();
    close(out_.pipe);
    close(err_.pipe);
    close(input_);
    close(child_in_);
    close(child_out_);
    close(child_err_);
    close(process_);
    close(job_);
    close(attached_);
    DeleteCriticalSection(&lock_);
}

// Starts the child suspended, puts it in the job and then lets it run, so none of its code runs
// outside the job and the processes it starts belong to the job too. It runs on the caller's
// thread, or on the debug loop's when debugging. On failure process_ stays null, which start
// checks.
bool win32_child::create_process(std::string& error) {
    STARTUPINFOEXA info;
    ZeroMemory(&info, sizeof info);
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = child_in_;
    info.StartupInfo.hStdOutput = child_out_;
    info.StartupInfo.hStdError = child_err_;
    // Only the child's three pipe ends are inherited, not whatever else of
    // the parent's is inheritable at the time (another child's pipes).
    HANDLE inherited[3] = {child_in_, child_out_, child_err_};
    SIZE_T listSize = 0;
    // This call is expected to fail; it is made for the size it reports.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> list(listSize);
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW;
    // Processes that the child starts are not debugged, so the debug loop hears of this one
    // process.
    if (options_.debug) flags |= DEBUG_ONLY_THIS_PROCESS;
    bool withList = false;
    if (listSize > 0) {
        info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
        withList = InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &listSize) &&
                   UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                             sizeof inherited, nullptr, nullptr);
    }
    if (withList) {
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    } else {
        // The child still starts without the list, but then inherits whatever is inheritable in
        // the parent.
        info.lpAttributeList = nullptr;
    }

    std::string line = win32_command_line(options_.program, options_.arguments);
    // CreateProcess wants a command line it may write to, so it gets a copy with its own NUL.
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    PROCESS_INFORMATION process;
    ZeroMemory(&process, sizeof process);
    // The child inherits the error mode: no dialog for a crash or a missing
    // DLL, the process ends with the code instead.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const BOOL created = CreateProcessA(options_.program.c_str(), writable.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &info.StartupInfo, &process);
    // Read at once, before the calls below can replace the last error.
    const DWORD createError = GetLastError();
    // The error mode belongs to the whole parent process, so it is changed just for the creation.
    SetErrorMode(oldMode);
    if (withList) DeleteProcThreadAttributeList(info.lpAttributeList);
    if (!created) {
        error = options_.program + ": cannot be started: " + win32_error_text(createError);
        return false;
    }
    if (!AssignProcessToJobObject(job_, process.hProcess)) {
        const DWORD jobError = GetLastError();
        // The child is not in the job here, so ending the job would not reach it.
        TerminateProcess(process.hProcess, ended_by_parent);
        ResumeThread(process.hThread);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        error = options_.program + ": cannot be put in a job object: " + win32_error_text(jobError);
        return false;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    pid_ = process.dwProcessId;
    return true;
}

bool win32_child::start(const win32_child_options& options, std::string& error) {
    // A job left by a failed attempt counts as a start too; a second run would overwrite handles
    // that are still open.
    if (started_ || job_ != nullptr) {
        error = options.program + ": this child was started before";
        return false;
    }
    options_ = options;
    job_ = CreateJobObjectA(nullptr, nullptr);
    if (job_ == nullptr) {
        error = options_.program + ": cannot make a job object: " + win32_error_text(GetLastError());
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof limits);
    // When the last handle to the job closes, the system ends what is still in it, so the child
    // does not outlive the parent even if the parent dies without cleaning up.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = options_.program + ": cannot set up the job object: " + win32_error_text(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Both ends of each pipe are made inheritable, then the parent's ends are taken out again. A
    // child holding the write end of its own input would see no end of file there.
    if (!CreatePipe(&child_in_, &input_, &inheritable, 0) || !CreatePipe(&out_.pipe, &child_out_, &inheritable, 1u << 16) ||
        !CreatePipe(&err_.pipe, &child_err_, &inheritable, 1u << 16) ||
        !SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0) || !SetHandleInformation(out_.pipe, HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(err_.pipe, HANDLE_FLAG_INHERIT, 0)) {
        error = options_.program + ": cannot make the pipes: " + win32_error_text(GetLastError());
        return false;
    }

    if (!options_.debug) {
        if (!create_process(error)) return false;
    } else {
        // The debug events go to the thread that created the process: the
        // debug loop's thread creates it.
        attached_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (attached_ == nullptr) {
            error = options_.program + ": cannot make an event: " + win32_error_text(GetLastError());
            return false;
        }
        debugger_ = CreateThread(nullptr, 0, debug_loop, this, 0, nullptr);
        if (debugger_ == nullptr) {
            error = options_.program + ": cannot start the debug loop: " + win32_error_text(GetLastError());
            return false;
        }
        // The event is set whether or not the process came up; process_ then tells which. Waiting
        // for it also makes the other thread's writes to process_ and start_error_ visible here.
        if (WaitForSingleObject(attached_, ms_until(after(options_.start_limit))) != WAIT_OBJECT_0) {
            {
                guard g(lock_);
                stop_debugging_ = true;
            }
            started_ = true;  // the destructor ends what may still come up
            error = options_.program + ": did not start within the time limit";
            return false;
        }
        if (process_ == nullptr) {
            join(debugger_, after(exit_limit));
            error = start_error_;
            return false;
        }
    }
    started_ = true;
    // While the parent held a write end itself, the readers would get no end of file after the
    // child is gone. The copies can go now that the child has its own.
    close(child_in_);
    close(child_out_);
    close(child_err_);
    out_.thread = CreateThread(nullptr, 0, read_loop, &out_, 0, nullptr);
    err_.thread = CreateThread(nullptr, 0, read_loop, &err_, 0, nullptr);
    writer_ = CreateThread(nullptr, 0, write_loop, this, 0, nullptr);
    if (out_.thread == nullptr || err_.thread == nullptr || writer_ == nullptr) {
        error = options_.program + ": cannot start the pipe threads: " + win32_error_text(GetLastError());
        // Stops the child and joins those threads that did start; join skips the null handles.
        end();
        return false;
    }
    return true;
}

// Keeps draining the pipe even when nothing more is kept, because a full pipe would block the
// child in its writes.
DWORD WINAPI win32_child::read_loop(void* argument) {
    pipe_reader& reader = *static_cast<pipe_reader*>(argument);
    win32_child& child = *reader.owner;
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(reader.pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) break;
        guard g(child.lock_);
        // The limit applies to text not yet taken. With a limit of 1000 and 900 kept, a read of
        // 300 bytes keeps 100 and counts 200 as dropped. The comparison comes first because the
        // unsigned subtraction would wrap.
        const size_t room = child.options_.output_limit > reader.kept.size() ? child.options_.output_limit - reader.kept.size() : 0;
        const size_t keep = std::min<size_t>(room, got);
        reader.kept.append(buffer, keep);
        reader.dropped += got - keep;
        WakeAllConditionVariable(&child.changed_);
    }
    guard g(child.lock_);
    reader.closed = true;
    WakeAllConditionVariable(&child.changed_);
    return 0;
}

// Writes with the lock released, so a child that does not read its input holds up this thread and
// not the callers.
DWORD WINAPI win32_child::write_loop(void* argument) {
    win32_child& child = *static_cast<win32_child*>(argument);
    for (;;) {
        std::string next;
        {
            // The condition variable is shared, so a wake may be about something else and the test
            // is repeated. Closing does not end the loop while pieces are still queued.
            guard g(child.lock_);
            while (child.queued_.empty() && !child.input_closing_) SleepConditionVariableCS(&child.changed_, &child.lock_, 1000);
            if (child.queued_.empty()) break;  // closing, everything written
            next.swap(child.queued_.front());
            child.queued_.pop_front();
        }
        size_t done = 0;
        while (done < next.size()) {
            DWORD wrote = 0;
            // The chunk size keeps a large length within a DWORD; WriteFile may take less, and
            // done advances by what it took.
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(next.size() - done, 1u << 16));
            if (!WriteFile(child.input_, next.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
                guard g(child.lock_);
                // What is queued can no longer be delivered, and write_input returns false from
                // here on.
                child.input_broken_ = true;
                child.queued_.clear();
                return 0;
            }
            done += wrote;
        }
    }
    guard g(child.lock_);
    // Closing the write end gives the child its end of file, so it waits until the queue is
    // written.
    close(child.input_);
    return 0;
}

// Copies the data into the queue and returns without waiting; true means queued, not yet written.
bool win32_child::write_input(const void* data, size_t size) {
    guard g(lock_);
    if (!started_ || input_closing_ || input_broken_ || verdict_.how != win32_child_end::running) return false;
    queued_.emplace_back(static_cast<const char*>(data), size);
    WakeAllConditionVariable(&changed_);
    return true;
}

void win32_child::close_input() {
    guard g(lock_);
    input_closing_ = true;
    WakeAllConditionVariable(&changed_);
}

// Appends what has been captured and waits just when there is nothing. Text left after the pipe
// closed is still handed out; false means that the deadline passed or the pipe closed with nothing
// left.
bool win32_child::read_output(std::string& out, clock::time_point deadline) {
    guard g(lock_);
    while (out_.kept.empty() && !out_.closed) {
        // Worked out again after each wake, since wakes for other changes must not lengthen the
        // wait.
        const DWORD ms = ms_until(deadline);
        if (ms == 0) break;
        SleepConditionVariableCS(&changed_, &lock_, ms);
    }
    if (out_.kept.empty()) return false;
    out += out_.kept;
    out_.kept.clear();
    return true;
}

DWORD WINAPI win32_child::debug_loop(void* argument) {
    win32_child& child = *static_cast<win32_child*>(argument);
    std::string error;
    const bool created = child.create_process(error);
    {
        guard g(child.lock_);
        child.start_error_ = error;
    }
    // Set on failure too, or start would sit out its whole time limit.
    SetEvent(child.attached_);
    if (!created) return 0;
    bool loaderBreakpointSeen = false;
    for (bool exited = false; !exited;) {
        DEBUG_EVENT event;
        // The timeout is how often the stop flag is looked at; events already waiting are taken
        // first.
        if (!WaitForDebugEvent(&event, 50)) {
            guard g(child.lock_);
            if (child.stop_debugging_) break;  // leaving the loop ends the debuggee (kill on exit)
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        // The event hands over an open file handle that the debugger has to close, as with each
        // DLL load below.
        case CREATE_PROCESS_DEBUG_EVENT: close(event.u.CreateProcessInfo.hFile); break;
        case LOAD_DLL_DEBUG_EVENT: close(event.u.LoadDll.hFile); break;
        case OUTPUT_DEBUG_STRING_EVENT: child.on_debug_string(event); break;
        // The event is still continued below, which lets the process finish going away.
        case EXIT_PROCESS_DEBUG_EVENT: exited = true; break;
        case EXCEPTION_DEBUG_EVENT: {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            const uint32_t code = record.ExceptionCode;
            // The system raises one breakpoint in a starting debuggee, which is continued as
            // handled. A later one is the child's own and is treated as an exception.
            if (code == loader_breakpoint && !loaderBreakpointSeen) {
                loaderBreakpointSeen = true;
                break;
            }
            if ((code == print_text || code == print_wide_text) && record.NumberParameters >= 2) {
                // A debugger text raised as an exception (parameters: length
                // with the NUL, address): taken as the text, and handled.
                child.on_debug_text(reinterpret_cast<const void*>(record.ExceptionInformation[1]),
                                    static_cast<size_t>(record.ExceptionInformation[0]), code == print_wide_text);
                break;
            }
            // Taken after the text case above, whose call takes the lock itself.
            guard g(child.lock_);
            if (child.exceptions_.size() < exceptions_kept) child.exceptions_.push_back(code);
            status = DBG_EXCEPTION_NOT_HANDLED;  // the child's own handlers come first
            // An exception comes first with dwFirstChance set and goes to the child's handlers. If
            // they decline, it comes again with it clear, so an unhandled exception is listed
            // twice and a handled one once.
            if (!event.u.Exception.dwFirstChance && !child.crashed_) {
                // Nothing in the child handled it: that is the verdict.
                child.crashed_ = true;
                child.unhandled_ = code;
                TerminateProcess(child.process_, code);
            }
            break;
        }
        default: break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    guard g(child.lock_);
    WakeAllConditionVariable(&child.changed_);
    return 0;
}

void win32_child::on_debug_string(const DEBUG_EVENT& event) {
    const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
    on_debug_text(info.lpDebugStringData, info.nDebugStringLength, info.fUnicode != 0);
}

// Copies the text out of the child while the child stands still at the event. Narrow text is kept
// byte for byte, wide text becomes UTF-8. The lock must be free, as keep_diagnostic takes it.
void win32_child::on_debug_text(const void* address, size_t length, bool wide) {
    // length counts characters and the NUL; only diagnostic_limit of them are read.
    const size_t chars = std::min(length, options_.diagnostic_limit);
    const size_t width = wide ? 2 : 1;
    // The wide text hello counts 6 with its NUL and takes 12 bytes.
    std::vector<char> bytes(chars * width);
    SIZE_T got = 0;
    if (chars > 0 && !ReadProcessMemory(process_, address, bytes.data(), bytes.size(), &got)) got = 0;
    std::string text;
    if (!wide) {
        text.assign(bytes.data(), got);
    } else {
        std::vector<wchar_t> units(got / 2);
        // Copied into wchar_t storage because the byte buffer does not promise the alignment.
        std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(units.size() * 2),
                  reinterpret_cast<char*>(units.data()));
        // The first call measures and the second fills. With no units it returns 0 and the text
        // stays empty.
        const int n = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                          nullptr, nullptr);
        if (n > 0) {
            text.resize(static_cast<size_t>(n));
            WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), &text[0], n, nullptr, nullptr);
        }
    }
    const size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    // Placed after the cut, so an unreadable text is told apart from an empty one.
    if (got == 0 && chars > 0) text = "(debugger text at an unreadable address)";
    keep_diagnostic(std::move(text));
}

// Keeps the earliest texts and counts the rest, so a talkative child cannot fill the parent's
// memory.
void win32_child::keep_diagnostic(std::string text) {
    guard g(lock_);
    if (diagnostics_.size() < options_.diagnostics_kept) {
        diagnostics_.push_back(std::move(text));
    } else {
        ++diagnostics_dropped_;
    }
}

void win32_child::end_job() {
    if (job_ != nullptr) TerminateJobObject(job_, ended_by_parent);
}

// Goes in steps: wait until the deadline, cancel the blocked call and allow another second, then
// terminate the thread. The caller must not hold the lock, which the thread may need to finish.
// The handle ends up null, so joining again does nothing.
void win32_child::join(HANDLE& thread, clock::time_point deadline) {
    if (thread == nullptr) return;
    if (WaitForSingleObject(thread, ms_until(deadline)) == WAIT_TIMEOUT) {
        // A read or write on a pipe some process outside the job holds open.
        CancelSynchronousIo(thread);
        if (WaitForSingleObject(thread, 1000) == WAIT_TIMEOUT) TerminateThread(thread, 1);
    }
    close(thread);
}

// The order matters. Ending the job closes the child's pipe ends, so the readers reach end of
// file; the flags then let the writer and the debug loop leave; the joins come last, outside the
// lock.
win32_child_end win32_child::finish(win32_child_end verdict) {
    end_job();  // the helpers: the run is over
    {
        guard g(lock_);
        verdict_ = verdict;
        input_closing_ = true;
        stop_debugging_ = true;
        WakeAllConditionVariable(&changed_);
    }
    // One deadline serves all three pipe threads, so their waits share the two seconds.
    const auto drained = after(drain_limit);
    join(out_.thread, drained);
    join(err_.thread, drained);
    join(writer_, drained);
    join(debugger_, after(exit_limit));
    return verdict;
}

// Waits for the child itself, not for its helpers, which finish ends afterwards. When the deadline
// passes, the whole job is ended and the verdict is timed_out.
win32_child_end win32_child::wait(clock::time_point deadline) {
    {
        guard g(lock_);
        if (verdict_.how != win32_child_end::running || process_ == nullptr) return verdict_;
    }
    win32_child_end verdict;
    if (WaitForSingleObject(process_, ms_until(deadline)) != WAIT_OBJECT_0) {
        end_job();
        // Ending a job does not wait for its processes to be gone.
        WaitForSingleObject(process_, ms_until(after(exit_limit)));
        verdict.how = win32_child_end::timed_out;
        return finish(verdict);
    }
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    // The debug loop's thread may still be taking the exit event: let it end
    // before reading what it saw.
    if (debugger_ != nullptr) {
        {
            guard g(lock_);
            stop_debugging_ = true;
        }
        join(debugger_, after(exit_limit));
    }
    {
        guard g(lock_);
        // What the debug loop saw outranks the exit code. Without it, a code must be both named
        // and an error to count as a crash: 0xC0000005 does, while 3, the unnamed 0xC0001234 and
        // the milder 0x80000003 are plain exits.
        if (crashed_) {
            verdict.how = win32_child_end::crashed;
            verdict.code = unhandled_;
        } else if (find_nt_status(code) != nullptr && is_error_status(code)) {
            verdict.how = win32_child_end::crashed;
            verdict.code = code;
        } else {
            verdict.how = win32_child_end::exited;
            verdict.code = code;
        }
    }
    return finish(verdict);
}

// Asks without waiting and leaves the verdict open. It is also true when no process was created.
bool win32_child::has_ended() const {
    if (process_ == nullptr) return true;
    return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
}

namespace {

// The console host the system starts for a child without a window (wine puts
// it in the child's job): no helper of the child's.
bool is_console_host(DWORD id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    // A process that cannot be opened is not taken for a console host, so the caller counts it as
    // a helper.
    if (process == nullptr) return false;
    char name[MAX_PATH * 2];
    DWORD length = sizeof name;
    const BOOL named = QueryFullProcessImageNameA(process, 0, name, &length);
    CloseHandle(process);
    if (!named) return false;
    std::string file(name, length);
    const size_t slash = file.find_last_of("\\/");
    if (slash != std::string::npos) file.erase(0, slash + 1);
    // Windows file names ignore case, so the comparison is made in lower case.
    for (char& c : file) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return file == "conhost.exe";
}

}  // namespace

bool win32_child::helpers_running() const {
    if (job_ == nullptr) return false;
    // The job's process ids, the child's own left out: an ended child may
    // still be counted for a moment. The list's header is followed by as
    // many ids as it holds: a buffer of that size, grown when the job has
    // more, and the ids read from the bytes after the header (the header's
    // one-element ProcessIdList is no array of them).
    const size_t header = offsetof(JOBOBJECT_BASIC_PROCESS_ID_LIST, ProcessIdList);
    DWORD room = 64;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<unsigned char> buffer(header + room * sizeof(ULONG_PTR));
        JOBOBJECT_BASIC_PROCESS_ID_LIST head;
        ZeroMemory(&head, sizeof head);
        head.NumberOfAssignedProcesses = room;
        std::memcpy(buffer.data(), &head, header);
        const BOOL asked = QueryInformationJobObject(job_, JobObjectBasicProcessIdList, buffer.data(),
                                                     static_cast<DWORD>(buffer.size()), nullptr);
        // ERROR_MORE_DATA is no failure here: the header is still read for the number of
        // processes. Any other error reads as no helpers.
        if (!asked && GetLastError() != ERROR_MORE_DATA) return false;
        std::memcpy(&head, buffer.data(), header);
        if (head.NumberOfAssignedProcesses > head.NumberOfProcessIdsInList) {
            // The extra 16 leave space for processes that start between two queries: 70 assigned
            // against 64 listed makes room for 86.
            room = head.NumberOfAssignedProcesses + 16;
            continue;
        }
        const DWORD listed = std::min<DWORD>(head.NumberOfProcessIdsInList, room);
        for (DWORD i = 0; i < listed; ++i) {
            ULONG_PTR id = 0;
            std::memcpy(&id, buffer.data() + header + i * sizeof(ULONG_PTR), sizeof id);
            if (static_cast<DWORD>(id) != pid_ && !is_console_host(static_cast<DWORD>(id))) return true;
        }
        return false;
    }
    return true;  // more processes than ever fitted: the child's own are not so many
}

// Stops a child that still runs and reports it as timed_out; one that has already gone gets its
// true verdict.
win32_child_end win32_child::end() {
    {
        guard g(lock_);
        if (verdict_.how != win32_child_end::running) return verdict_;
    }
    // After a debug start that ran out of time there may be no process yet, but finish still has
    // to stop and join the debug loop.
    if (process_ == nullptr) {
        win32_child_end none;
        none.how = win32_child_end::timed_out;
        return finish(none);
    }
    // The process is already signalled, so a deadline of now is enough for wait to read the exit
    // code.
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return wait(clock::now());
    end_job();
    WaitForSingleObject(process_, ms_until(after(exit_limit)));
    win32_child_end verdict;
    verdict.how = win32_child_end::timed_out;
    return finish(verdict);
}

// Emptying the buffer gives the reader its full output_limit again.
std::string win32_child::take_output() {
    guard g(lock_);
    std::string out;
    out.swap(out_.kept);
    return out;
}

std::string win32_child::take_errors() {
    guard g(lock_);
    std::string out;
    out.swap(err_.kept);
    return out;
}

// Counts bytes cut from standard output, not from the error stream; taking the output does not
// reset it.
uint64_t win32_child::output_dropped() const {
    guard g(lock_);
    return out_.dropped;
}

// Taking the texts makes room for new ones, while the dropped count stays.
std::vector<std::string> win32_child::take_diagnostics() {
    guard g(lock_);
    std::vector<std::string> out;
    out.swap(diagnostics_);
    return out;
}

uint64_t win32_child::diagnostics_dropped() const {
    guard g(lock_);
    return diagnostics_dropped_;
}

// Returns a copy and keeps the list. The debug loop fills it, so it stays empty without debugging,
// and it includes exceptions that the child handled itself.
std::vector<uint32_t> win32_child::exceptions_seen() const {
    guard g(lock_);
    return exceptions_;
}

}  // namespace vorn_host
