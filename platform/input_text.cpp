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

std::unique_ptr<InputText> TextFromString(std::string text) { return std::make_unique<StringText>(std::move(text)); }

}  // namespace vintrax::platform
