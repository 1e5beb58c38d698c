// The offscreen host's script reader over any bytes: it must return either commands within the
// bounds that script.h sets or one error with its line, never both, and never crash or hang.
#include "script.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const script::Result result = script::parse(text);
    if (!result.ok()) {
        require(result.commands.empty() && result.errorLine > 0 && !result.error.empty());
        return 0;
    }
    long long totalWait = 0;
    int lastLine = 0;
    for (const script::Command& c : result.commands) {
        require(c.line > lastLine);
        lastLine = c.line;
        switch (c.kind) {
        case script::Kind::Wait:
            require(c.a >= 0);
            totalWait += c.a;
            require(totalWait <= script::maxTotalWait);
            break;
        case script::Kind::Key:
            require(c.a > 0 && c.a <= 0xffff);
            break;
        case script::Kind::Press:
        case script::Kind::Release:
            require(c.a >= 0 && c.a <= script::maxCoordinate && c.b >= 0 && c.b <= script::maxCoordinate);
            break;
        case script::Kind::Resize:
            require(c.a >= 0 && c.a <= script::maxScreenSide && c.b >= 0 && c.b <= script::maxScreenSide);
            break;
        case script::Kind::Grab:
        case script::Kind::GrabView:
            require(!c.file.empty());
            break;
        case script::Kind::ViewKey:
            require(c.a > 0 && c.a <= 0xffff);
            break;
        case script::Kind::Hide:
        case script::Kind::Show:
        case script::Kind::Close:
            break;
        }
    }
    // The word readers on their own, with the input as one word.
    if (auto code = script::keyCode(text))
        require(*code > 0 && *code <= 0xffff);
    if (auto n = script::parseNumber(text, 8192))
        require(*n >= 0 && *n <= 8192);
    return 0;
}
