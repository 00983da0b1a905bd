#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/console.h"
#include "platform/wide_text_win32.h"

namespace vintrax::platform {
namespace {

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Bytes written to a console are read in its code page, which is not UTF-8,
// so file names outside ASCII would show as mojibake. This buffer hands the
// console UTF-16 instead. It keeps a character whose bytes arrive in two
// writes until it is whole; bytes that are not UTF-8 show as U+FFFD.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        xsputn(&byte, 1);
        return c;
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.append(bytes, static_cast<std::size_t>(count));
        if (pending_.find('\n') != std::string::npos || pending_.size() > 4096) Show();
        return count;
    }

    int sync() override {
        const std::lock_guard<std::mutex> lock(mutex_);
        Show();
        return 0;
    }

private:
    // Everything up to the last whole character goes out.
    void Show() {
        std::size_t whole = pending_.size();
        for (std::size_t back = 1; back <= 3 && back <= pending_.size(); ++back) {
            const unsigned char byte = static_cast<unsigned char>(pending_[pending_.size() - back]);
            if ((byte & 0xC0) != 0x80) {
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                if (length > back) whole = pending_.size() - back;
                break;
            }
        }
        if (whole == 0) return;
        const std::wstring wide = WidenForDisplay(std::string_view(pending_).substr(0, whole));
        const wchar_t* next = wide.data();
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD written = 0;
            if (!WriteConsoleW(console_, next, static_cast<DWORD>(std::min<std::size_t>(left, 8192)), &written,
                               nullptr) ||
                written == 0)
                break;
            next += written;
            left -= written;
        }
        pending_.erase(0, whole);
    }

    HANDLE console_;
    std::mutex mutex_;
    std::string pending_;
};

}  // namespace

bool StandardErrorIsTerminal() { return IsConsole(GetStdHandle(STD_ERROR_HANDLE)); }
bool StandardOutputIsTerminal() { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

struct ConsoleStreams::Saved {
    std::unique_ptr<ConsoleBuffer> out;
    std::unique_ptr<ConsoleBuffer> err;
    std::streambuf* coutBuffer = nullptr;
    std::streambuf* cerrBuffer = nullptr;
};

ConsoleStreams::ConsoleStreams() : saved_(std::make_unique<Saved>()) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); IsConsole(out)) {
        saved_->out = std::make_unique<ConsoleBuffer>(out);
        saved_->coutBuffer = std::cout.rdbuf(saved_->out.get());
    }
    if (HANDLE err = GetStdHandle(STD_ERROR_HANDLE); IsConsole(err)) {
        saved_->err = std::make_unique<ConsoleBuffer>(err);
        saved_->cerrBuffer = std::cerr.rdbuf(saved_->err.get());
    }
}

// The streams outlive this object (the runtime flushes them at exit), so they
// get their own buffers back first.
ConsoleStreams::~ConsoleStreams() {
    if (saved_->out) {
        std::cout.flush();
        std::cout.rdbuf(saved_->coutBuffer);
    }
    if (saved_->err) {
        std::cerr.flush();
        std::cerr.rdbuf(saved_->cerrBuffer);
    }
}

}  // namespace vintrax::platform
