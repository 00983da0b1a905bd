// vintrax-update.exe as a Windows user runs it: its own process, started with
// a UTF-16 command line, reading and writing files whose names have spaces and
// letters outside the system code page.
#include <windows.h>

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/module.h"

namespace {

// A source and one clone to move onto it, and what the tool makes of them.
const std::string kScene =
    "o s\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\no vintrax[s] a\nv 10 0 0\nv 11 0 0\nv 10 1 0\nf 4 5 6\n";
const std::string kUpdated =
    "o s\nv 0 0 0\nv 2 0 0\nv 0 2 0\nf 1 2 3\no vintrax[s] a\nv 9.5 -0.5 0\nv 11.5 -0.5 0\nv 9.5 1.5 0\nf 4 5 6\n";

std::string Crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string ReadBytes(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(missing)";
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    CloseHandle(file);
    return text;
}

void WriteBytes(const std::wstring& path, const std::string& text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path);
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
}

// One argument as the runtime's command-line parser splits them: quoted, with
// backslashes before a quote doubled.
std::wstring Quote(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
        } else {
            if (c == L'"') quoted.append(backslashes + 1, L'\\');
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, L'\\');
    return quoted + L"\"";
}

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

struct ToolRun {
    DWORD status = 0xFFFFFFFF;
    std::string out;
    std::string err;
};

class WindowsToolTest : public ::testing::Test {
protected:
    // Greek letters are outside every Western code page, the usual system one.
    static constexpr const wchar_t* kFolderName = L"\u03a9\u03bc\u03ad\u03b3\u03b1 files";

    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
        dir_ = std::wstring(temp) + L"vintrax tool " + std::to_wstring(GetCurrentProcessId()) + L" " + kFolderName;
        ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr)) << GetLastError();
    }
    void TearDown() override { RemoveTree(dir_); }

    std::wstring Path(const std::wstring& name) const { return dir_ + L"\\" + name; }
    std::string U8(const std::wstring& name) const { return Utf8(Path(name)); }

    std::wstring File(const std::wstring& name, const std::string& text) {
        WriteBytes(Path(name), text);
        return Path(name);
    }

    // Runs `program` (the built tool unless given) with `args` (UTF-8) and
    // `input` on its standard input.
    // With `output`, the child's standard output is that handle instead.
    ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "", std::wstring program = L"",
                 HANDLE output = nullptr) {
        if (program.empty()) program = Wide(vintrax::platform::ExecutableFolder()) + L"\\vintrax-update.exe";
        const std::wstring in = dir_ + L"\\..\\vintrax-stdin-" + std::to_wstring(GetCurrentProcessId());
        const std::wstring out = in + L".out";
        const std::wstring err = in + L".err";
        WriteBytes(in, input);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE i = CreateFileW(in.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
        HANDLE o = CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        HANDLE e = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        std::wstring commandLine = Quote(program);
        for (const std::string& arg : args) commandLine += L" " + Quote(Wide(arg));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = i;
        startup.hStdOutput = output != nullptr ? output : o;
        startup.hStdError = e;
        PROCESS_INFORMATION process{};
        ToolRun run;
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                           &process)) {
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &run.status);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        } else {
            ADD_FAILURE() << "cannot start " << Utf8(program) << ": error " << GetLastError();
        }
        CloseHandle(i);
        CloseHandle(o);
        CloseHandle(e);
        run.out = ReadBytes(out);
        run.err = ReadBytes(err);
        DeleteFileW(in.c_str());
        DeleteFileW(out.c_str());
        DeleteFileW(err.c_str());
        return run;
    }

    // The names in `folder` (default: the test's own), sorted: after any run,
    // no temporary file may be left.
    std::vector<std::string> Listing(const std::wstring& folder = L"") const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW found{};
        HANDLE search = FindFirstFileW(((folder.empty() ? dir_ : folder) + L"\\*").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) return names;
        do {
            const std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") names.push_back(Utf8(name));
        } while (FindNextFileW(search, &found));
        FindClose(search);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::wstring dir_;
};

TEST_F(WindowsToolTest, LineEndsComeBackByteForByteThroughFilesAndStandardStreams) {
    struct Case {
        const char* what;
        std::string scene;
        std::string updated;
    };
    const Case cases[] = {{"LF", kScene, kUpdated}, {"CRLF", Crlf(kScene), Crlf(kUpdated)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring scene = File(L"scene one.obj", c.scene);
        const ToolRun fromFile = Tool({Utf8(scene)});
        EXPECT_EQ(fromFile.status, 0u) << fromFile.err;
        EXPECT_EQ(fromFile.out, c.updated);

        const ToolRun fromStdin = Tool({"-", "-o", "-"}, c.scene);
        EXPECT_EQ(fromStdin.status, 0u) << fromStdin.err;
        EXPECT_EQ(fromStdin.out, c.updated);

        // --check: nothing written, 1 while out of date, 0 once updated.
        EXPECT_EQ(Tool({"--check", Utf8(scene)}).status, 1u);
        const ToolRun inPlace = Tool({"--in-place", Utf8(scene)});
        EXPECT_EQ(inPlace.status, 0u) << inPlace.err;
        EXPECT_EQ(ReadBytes(scene), c.updated);
        EXPECT_EQ(Tool({"--check", Utf8(scene)}).status, 0u);
        EXPECT_EQ(Listing(), std::vector<std::string>{"scene one.obj"});
    }
}

TEST_F(WindowsToolTest, BadUsageAndFailuresExitWithTwoNamingTheCause) {
    const std::wstring scene = File(L"scene.obj", kScene);
    const std::wstring bad = File(L"b\u00e4d \u03c3.obj", "o x\nv 1 2\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{U8(L"n\u00f6ne \u03c3.obj")}, "cannot open " + U8(L"n\u00f6ne \u03c3.obj")},
        {{Utf8(bad)}, Utf8(bad) + ":2:"},
        {{"--frobnicate", Utf8(scene)}, "unknown option \"--frobnicate\""},
        {{"-weird.obj"}, "unknown option \"-weird.obj\"; to name a file that begins with -, put -- before it"},
        {{Utf8(scene), Utf8(scene)}, "several inputs need --in-place or --check"},
        {{"--plugin", U8(L"n\u00f6 plugin.dll"), Utf8(scene)}, "cannot load plug-in " + U8(L"n\u00f6 plugin.dll")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, 2u);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // The same prefix as on Linux, not the program's name as started.
        EXPECT_EQ(run.err.rfind("vintrax-update: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(ReadBytes(scene), kScene);
}

TEST_F(WindowsToolTest, AFailedWriteLeavesTheTargetWholeAndNoTemporaryFile) {
    const std::wstring scene = File(L"scene.obj", kScene);
    const std::wstring readOnly = File(L"read only.obj", kScene);
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CreateDirectoryW(Path(L"a folder.obj").c_str(), nullptr));
    // Larger than a 32-bit process can hold, yet sparse: nothing is written to disk.
    const std::wstring huge = Path(L"huge.obj");
    HANDLE file = CreateFileW(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER size{};
    size.QuadPart = 0xFFFFFFFFll;
    ASSERT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {"the target's folder is missing",
         {Utf8(scene), "-o", U8(L"missing\\out.obj")},
         "cannot create a temporary file in " + U8(L"missing") + " to write " + U8(L"missing\\out.obj")},
        {"the target is a folder",
         {Utf8(scene), "-o", U8(L"a folder.obj")},
         U8(L"a folder.obj") + ": it is a directory"},
        {"the target is read-only", {"--in-place", Utf8(readOnly)}, Utf8(readOnly) + ": the file is read-only"},
        {"the input does not fit in memory", {"--in-place", Utf8(huge)}, Utf8(huge) + ": out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, 2u);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"a folder.obj", "huge.obj", "read only.obj", "scene.obj"}));
    }
    EXPECT_EQ(ReadBytes(scene), kScene);
    EXPECT_EQ(ReadBytes(readOnly), kScene);
    EXPECT_EQ(GetFileAttributesW(readOnly.c_str()) & FILE_ATTRIBUTE_READONLY, DWORD{FILE_ATTRIBUTE_READONLY});
}

TEST_F(WindowsToolTest, WildcardsInFileArgumentsExpandToTheMatchingFilesInOrder) {
    File(L"b.obj", kScene);
    File(L"a.obj", kUpdated);
    File(L"notes.txt", kScene);
    ASSERT_TRUE(CreateDirectoryW(Path(L"c.obj").c_str(), nullptr));

    const ToolRun check = Tool({"--check", U8(L"*.obj")});
    EXPECT_EQ(check.status, 1u) << check.err;
    const std::size_t a = check.err.find(U8(L"a.obj"));
    const std::size_t b = check.err.find(U8(L"b.obj"));
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << check.err;
    EXPECT_EQ(check.err.find("c.obj"), std::string::npos) << check.err;
    EXPECT_EQ(check.err.find("notes.txt"), std::string::npos) << check.err;

    const ToolRun update = Tool({"--in-place", U8(L"?.obj")});
    EXPECT_EQ(update.status, 0u) << update.err;
    EXPECT_EQ(ReadBytes(Path(L"a.obj")), kUpdated);
    EXPECT_EQ(ReadBytes(Path(L"b.obj")), kUpdated);
    EXPECT_EQ(ReadBytes(Path(L"notes.txt")), kScene);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"a.obj", "b.obj", "c.obj", "notes.txt"}));

    // A pattern that matches nothing stays as typed, so the error names it.
    const ToolRun none = Tool({"--check", U8(L"*.none")});
    EXPECT_EQ(none.status, 2u);
    EXPECT_NE(none.err.find(U8(L"*.none")), std::string::npos) << none.err;
}

// An update that changes no byte leaves the file as it was (its time too);
// one that would part a hard-linked file from its other name is refused.
TEST_F(WindowsToolTest, UnchangedFilesStayAndHardLinkedOnesAreNotSplit) {
    const std::wstring current = File(L"current.obj", kUpdated);
    FILETIME before{};
    HANDLE file =
        CreateFileW(current.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    GetFileTime(file, nullptr, nullptr, &before);
    CloseHandle(file);
    ToolRun run = Tool({"--in-place", Utf8(current)});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_NE(run.err.find("unchanged, not rewritten"), std::string::npos) << run.err;
    FILETIME after{};
    file = CreateFileW(current.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    GetFileTime(file, nullptr, nullptr, &after);
    CloseHandle(file);
    EXPECT_EQ(CompareFileTime(&before, &after), 0);

    const std::wstring linked = File(L"linked.obj", kScene);
    if (!CreateHardLinkW(Path(L"other name.obj").c_str(), linked.c_str(), nullptr))
        GTEST_SKIP() << "no hard links here";
    run = Tool({"--in-place", Utf8(linked)});
    EXPECT_EQ(run.status, 2u);
    EXPECT_NE(run.err.find("it has 2 hard links"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(linked), kScene);
    EXPECT_EQ(ReadBytes(Path(L"other name.obj")), kScene);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"current.obj", "linked.obj", "other name.obj"}));
}

// What a user runs into first: files without clones, clones pushed past the
// float range, counts of threads, names that are no plain text, long names,
// devices, and temporary files a killed run left.
TEST_F(WindowsToolTest, HostileAndNewUsersCasesHoldAsOnLinux) {
    const std::wstring plain = File(L"plain.obj", "o Arm\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ToolRun run = Tool({"--in-place", Utf8(plain)});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_NE(run.err.find("no clone"), std::string::npos) << run.err;

    const std::string distant =
        "o s\nv 3e38 0 0\nv 3.4e38 0 0\nv 3.2e38 1 0\nf 1 2 3\no vintrax[s]\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 4 5 6\n";
    const std::wstring farFile = File(L"far.obj", distant);
    run = Tool({"--in-place", Utf8(farFile)});
    EXPECT_EQ(run.status, 2u);
    EXPECT_NE(run.err.find("outside the float range"), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(farFile), distant);

    for (const char* jobs : {"0", "-1", "abc"}) {
        run = Tool({"-j", jobs, "--check", Utf8(plain)});
        EXPECT_EQ(run.status, 2u) << jobs;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    run = Tool({"-j", "100000", "--check", Utf8(plain)});
    EXPECT_EQ(run.status, 0u) << run.err;

    // A right-to-left override in a file name would reorder the message.
    const std::wstring bidi = File(L"a\u202Ejbo.obj", "o x\nv 1 2\n");
    run = Tool({"--check", Utf8(bidi)});
    EXPECT_EQ(run.status, 2u);
    EXPECT_NE(run.err.find("a\\xE2\\x80\\xAEjbo.obj"), std::string::npos) << run.err;

    // The temporary name does not grow with the target's.
    const std::wstring longName = File(std::wstring(220, L'n') + L".obj", kScene);
    run = Tool({"--in-place", Utf8(longName)});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(ReadBytes(longName), kUpdated);
    DeleteFileW(longName.c_str());

    run = Tool({"-o", "NUL", Utf8(File(L"scene.obj", kScene))});
    EXPECT_EQ(run.status, 0u) << run.err;

    // Abandoned temporary files go; one a live run holds, and look-alikes, stay.
    File(L".vintrax-00ff00ff00ff00ff.tmp", "left");
    File(L".vintrax-0123456789abcdef.tmp", "held");
    File(L".notes.vintrax-99996-aa.tmp", "the user's");
    HANDLE held = CreateFileW(Path(L".vintrax-0123456789abcdef.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    run = Tool({"--in-place", Utf8(File(L"scene.obj", kScene))});
    CloseHandle(held);
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(Listing(), (std::vector<std::string>{".notes.vintrax-99996-aa.tmp", ".vintrax-0123456789abcdef.tmp",
                                                   Utf8(L"a\u202Ejbo.obj"), "far.obj", "plain.obj", "scene.obj"}));
}

// A pipe is written into as it is: there is no file to replace.
TEST_F(WindowsToolTest, APipeAsTheTargetGetsTheScene) {
    const std::wstring name = L"\\\\.\\pipe\\vintrax-tool-test-" + std::to_wstring(GetCurrentProcessId());
    HANDLE pipe =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 0, 1 << 16, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
    const ToolRun run = Tool({Utf8(File(L"scene.obj", kScene)), "-o", Utf8(name)});
    EXPECT_EQ(run.status, 0u) << run.err;
    ConnectNamedPipe(pipe, nullptr);
    std::string received;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) received.append(buffer, got);
    CloseHandle(pipe);
    EXPECT_EQ(received, kUpdated);
}

// A pipe may never end: its start is judged as a file's would be as soon as it
// is there, and the run fails then, not once memory is gone. The test feeds
// the pipe until the tool leaves it, and at most far more than 4 KiB.
TEST_F(WindowsToolTest, APipeThatIsNotTextIsRefusedByItsStart) {
    const std::wstring named = L"\\\\.\\pipe\\vintrax-tool-input-" + std::to_wstring(GetCurrentProcessId());
    struct Case {
        const char* what;
        bool standardInput;  // else the named pipe, by name
        std::string start;   // then endless bytes of `then`
        char then;
        std::string says;
    };
    const Case cases[] = {
        {"standard input fed NUL bytes", true, "", '\0',
         "<stdin>:1: this is not a text file: it has a NUL byte in its first 4 KiB"},
        {"a named pipe fed a gzip header, then text", false, "\x1F\x8B\x08", 'y',
         Utf8(named) + ":1: this is not a text file: it begins as a gzip archive does"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE reading = nullptr;
        HANDLE writing = nullptr;
        if (c.standardInput) {
            ASSERT_TRUE(CreatePipe(&reading, &writing, &inherit, 1 << 16));
            SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
        } else {
            writing = CreateNamedPipeW(named.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 0,
                                       0, nullptr);
            ASSERT_NE(writing, INVALID_HANDLE_VALUE) << GetLastError();
        }
        const std::wstring err = dir_ + L"\\..\\vintrax-pipe-" + std::to_wstring(GetCurrentProcessId()) + L".err";
        HANDLE e = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        const std::wstring program = Wide(vintrax::platform::ExecutableFolder()) + L"\\vintrax-update.exe";
        std::wstring commandLine = Quote(program) + L" --check " + (c.standardInput ? L"-" : Quote(named));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = c.standardInput ? reading : GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = e;
        startup.hStdError = e;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                   &startup, &process))
            << GetLastError();
        if (reading != nullptr) CloseHandle(reading);
        CloseHandle(e);
        if (!c.standardInput) ConnectNamedPipe(writing, nullptr);
        std::string chunk = c.start + std::string(65536 - c.start.size(), c.then);
        DWORD written = 0;
        std::size_t fed = 0;
        const std::size_t most = std::size_t{256} << 20;
        while (fed < most && WriteFile(writing, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr)) {
            fed += written;
            chunk.assign(65536, c.then);
        }
        CloseHandle(writing);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        const std::string said = ReadBytes(err);
        DeleteFileW(err.c_str());
        EXPECT_EQ(status, 2u) << said;
        EXPECT_EQ(said, "vintrax-update: " + c.says + "\n");
        EXPECT_LT(fed, most) << "the tool read on after the start";
    }
}

// A link at the target is written through, and stays a link.
TEST_F(WindowsToolTest, LinksAtTheTargetAreWrittenThrough) {
    const std::wstring real = File(L"real.obj", "o old\n");
    if (!CreateSymbolicLinkW(Path(L"link.obj").c_str(), real.c_str(), 0)) GTEST_SKIP() << "no symbolic links here";
    const DWORD attributes = GetFileAttributesW(Path(L"link.obj").c_str());
    // Wine answers that it made the link, and makes none.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no symbolic links here";
    const ToolRun run = Tool({Utf8(File(L"scene.obj", kScene)), "-o", U8(L"link.obj")});
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(ReadBytes(real), kUpdated);
    EXPECT_TRUE(GetFileAttributesW(Path(L"link.obj").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

// The test goes on at the Ctrl-C it sends the tool.
BOOL WINAPI KeepGoing(DWORD) { return TRUE; }

// Ctrl-C while the tool reads its standard input, with the page's temporary
// file already there: the last line names both targets, nothing is left
// behind, and the exit status is that of a program Ctrl-C ends.
TEST_F(WindowsToolTest, CtrlCEndsTheRunWithItsLastLine) {
    // A console of the test's own, which the tool shares: Ctrl-C then reaches
    // the two of them and nothing else (not whatever started the test).
    FreeConsole();
    if (!AllocConsole()) GTEST_SKIP() << "no console to send Ctrl-C through";
    SetConsoleCtrlHandler(KeepGoing, TRUE);
    const std::wstring out = File(L"out \u03c3.obj", "o old\n");
    const std::wstring page = Path(L"page.html");
    const std::wstring err = dir_ + L"\\..\\vintrax-ctrl-c-" + std::to_wstring(GetCurrentProcessId()) + L".err";
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reading = nullptr;
    HANDLE writing = nullptr;
    ASSERT_TRUE(CreatePipe(&reading, &writing, &inherit, 4096));
    SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0);
    HANDLE e = CreateFileW(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    const std::wstring program = Wide(vintrax::platform::ExecutableFolder()) + L"\\vintrax-update.exe";
    std::wstring commandLine = Quote(program) + L" -o " + Quote(out) + L" --html " + Quote(page) + L" -";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = reading;
    startup.hStdOutput = e;
    startup.hStdError = e;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &startup, &process))
        << GetLastError();
    CloseHandle(reading);
    CloseHandle(e);
    // More than the pipe holds: once it is written, the tool is reading, so
    // the run has begun and the page's temporary file exists.
    const std::string comment = "# " + std::string(4094, 'x') + "\n";
    DWORD written = 0;
    for (int i = 0; i < 64; ++i)
        WriteFile(writing, comment.data(), static_cast<DWORD>(comment.size()), &written, nullptr);
    const bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    const DWORD sendError = GetLastError();
    const bool ended = sent && WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(writing);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    const std::string said = ReadBytes(err);
    DeleteFileW(err.c_str());
    if (!sent) GTEST_SKIP() << "Ctrl-C could not be sent (error " << sendError << ")";
    ASSERT_TRUE(ended) << "Ctrl-C did not end the tool";
    EXPECT_EQ(status, DWORD{STATUS_CONTROL_C_EXIT});
    EXPECT_EQ(said, "vintrax-update: interrupted: 2 files left as they were (" + Utf8(out) + ", " + Utf8(page) + ")\n");
    EXPECT_EQ(ReadBytes(out), "o old\n");
    EXPECT_EQ(Listing(), std::vector<std::string>{Utf8(L"out \u03c3.obj")});
}

// Installed in a folder whose name the system code page cannot spell, the tool
// still finds the library beside itself and hands it a name of its own module
// that the library's 8-bit loader resolves.
TEST_F(WindowsToolTest, RunsFromAFolderOutsideTheSystemCodePage) {
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, kFolderName, -1, nullptr, 0, nullptr, &lossy);
    if (GetACP() != CP_UTF8) {
        EXPECT_TRUE(lossy) << "the folder name would not need its short form";
    }

    const std::wstring bin = Path(L"b\u00efn \u0436");
    ASSERT_TRUE(CreateDirectoryW(bin.c_str(), nullptr));
    const std::wstring built = Wide(vintrax::platform::ExecutableFolder());
    for (const wchar_t* name : {L"vintrax-update.exe", L"vintrax.dll"})
        ASSERT_TRUE(CopyFileW((built + L"\\" + name).c_str(), (bin + L"\\" + name).c_str(), TRUE)) << GetLastError();
    const std::wstring scene = File(L"scene.obj", kScene);

    const ToolRun run = Tool({Utf8(scene), "-o", U8(L"\u00fcpdated \u03c3.obj")}, "", bin + L"\\vintrax-update.exe");
    EXPECT_EQ(run.status, 0u) << run.err;
    EXPECT_EQ(ReadBytes(Path(L"\u00fcpdated \u03c3.obj")), kUpdated);

    // The library named on the command line from such a folder.
    const ToolRun named = Tool({"--plugin", Utf8(bin + L"\\vintrax.dll"), Utf8(scene)});
    EXPECT_EQ(named.status, 0u) << named.err;
    EXPECT_EQ(named.out, kUpdated);
}

}  // namespace

// A file is known by its volume and file ID, whatever the spelling: the log
// that standard output appends to is standard output under its own name, in
// any letter case or with the \\?\ prefix, and keeps its earlier lines.
TEST_F(WindowsToolTest, StandardOutputIsKnownByIdentityUnderAnySpelling) {
    const std::wstring scene = File(L"scene.obj", kScene);
    const std::wstring log = Path(L"log.txt");
    for (const std::wstring& target : {log, Path(L"LOG.TXT"), L"\\\\?\\" + log}) {
        SCOPED_TRACE(Utf8(target));
        WriteBytes(log, "earlier\n");
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE append = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(append, INVALID_HANDLE_VALUE);
        const ToolRun run = Tool({"-o", Utf8(target), Utf8(scene)}, "", L"", append);
        CloseHandle(append);
        EXPECT_EQ(run.status, 0u) << run.err;
        EXPECT_EQ(ReadBytes(log), "earlier\n" + kUpdated);
    }
    EXPECT_EQ(Listing(), (std::vector<std::string>{"log.txt", "scene.obj"}));
}

// One file under two spellings is updated once or not at all: refused with
// --in-place before anything is read, checked once with --check.
TEST_F(WindowsToolTest, TheSameFileUnderTwoSpellingsIsUpdatedNeverTwice) {
    const std::wstring scene = File(L"scene.obj", kScene);
    std::vector<std::wstring> spellings = {Path(L"SCENE.OBJ"), L"\\\\?\\" + scene, dir_ + L"\\.\\scene.obj"};
    wchar_t shortName[MAX_PATH + 1];
    if (GetShortPathNameW(scene.c_str(), shortName, MAX_PATH + 1) > 0 && scene != shortName)
        spellings.push_back(shortName);
    for (const std::wstring& other : spellings) {
        SCOPED_TRACE(Utf8(other));
        ToolRun run = Tool({"--in-place", Utf8(scene), Utf8(other)});
        EXPECT_EQ(run.status, 2u);
        EXPECT_NE(run.err.find("are the same file"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(scene), kScene);
        run = Tool({"--check", Utf8(scene), Utf8(other)});
        EXPECT_EQ(run.status, 1u) << run.err;
        EXPECT_NE(run.err.find("is the same file as"), std::string::npos) << run.err;
    }
}

// A JSON report that cannot be written (a pipe nobody reads) fails the run.
TEST_F(WindowsToolTest, AJsonReportThatCannotBeWrittenFailsTheRun) {
    const std::wstring scene = File(L"scene.obj", kUpdated);
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, &inherit, 0));
    CloseHandle(reader);
    const ToolRun run = Tool({"--check", "--report=json", Utf8(scene)}, "", L"", writer);
    CloseHandle(writer);
    EXPECT_EQ(run.status, 2u);
    EXPECT_NE(run.err.find("cannot write the report"), std::string::npos) << run.err;
}

// Wildcards the tool expands itself give files, never options, even where a
// file is named like one; a \\?\ prefix is no wildcard. Option values the
// user typed are escaped in messages, and empty ones refused.
TEST_F(WindowsToolTest, ArgumentsAreFilesOrOptionsAsTypedAndNothingElse) {
    File(L"--plugin=payload.obj", kUpdated);
    File(L"scene.obj", kUpdated);
    for (const std::wstring& pattern : {Path(L"*.obj"), L"\\\\?\\" + Path(L"*.obj")}) {
        SCOPED_TRACE(Utf8(pattern));
        const ToolRun run = Tool({"--check", Utf8(pattern)});
        EXPECT_EQ(run.status, 0u) << run.err;
        EXPECT_NE(run.err.find("--plugin=payload.obj:"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("scene.obj:"), std::string::npos) << run.err;
    }
    const std::string scene = U8(L"scene.obj");
    const std::string hostile = "\x1b]0;PWNED\x07";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {{"--objects", hostile, scene}, "--objects takes o, g or auto, not \"\\x1B]0;PWNED\\x07\""},
        {{"--report", hostile, scene}, "--report takes text or json, not \"\\x1B]0;PWNED\\x07\""},
        {{"--plugin", U8(L"p" + Wide(hostile) + L".dll"), scene}, "\\x1B]0;PWNED\\x07"},
        {{"-o", "", scene}, "--output needs a value"},
        {{"-j", "", scene}, "--jobs needs a value"},
        {{"--html", "", scene}, "--html needs a value"},
        {{"--check", ""}, "an empty INPUT names no file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ToolRun run = Tool(c.args);
        EXPECT_EQ(run.status, 2u);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Listing(), (std::vector<std::string>{"--plugin=payload.obj", "scene.obj"}));
}
