/*
 * Wraps bytes already in memory as an InputText, and checks whether given bytes match an input at
 * an offset, releasing that range only when they match.
 */
#include "platform/input_text.h"

#include <utility>

namespace vintrax::platform {
namespace {

class StringText final : public InputText {
public:
    explicit StringText(std::string text) : text_(std::move(text)) {}
    std::string_view View() const override { return text_; }

private:
    std::string text_;
};

}  // namespace

bool SameBytesAt(const InputText* text, std::size_t at, std::string_view bytes) {
    if (text == nullptr) return false;
    const std::string_view old = text->View();
    // Subtracting rather than adding keeps at plus the length from overflowing; an empty range
    // still matches at the very end.
    if (at > old.size() || old.size() - at < bytes.size() || old.compare(at, bytes.size(), bytes) != 0) return false;
    text->Release(at, bytes.size());
    return true;
}

std::unique_ptr<InputText> TextFromString(std::string text) { return std::make_unique<StringText>(std::move(text)); }

}  // namespace vintrax::platform
