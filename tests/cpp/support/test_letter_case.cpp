#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "support/letter_case.hpp"
#include "support/number_text.hpp"

using namespace zorq;

namespace {

// Switches the character classes to a locale for one test, and back.
class CtypeLocale {
public:
    explicit CtypeLocale(const char* name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
        active_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CtypeLocale() { std::setlocale(LC_CTYPE, previous_.c_str()); }
    CtypeLocale(const CtypeLocale&) = delete;
    CtypeLocale& operator=(const CtypeLocale&) = delete;
    bool active() const { return active_; }

private:
    std::string previous_;
    bool active_ = false;
};

}  // namespace

// The host interpreter takes its character classes from the environment.
// In the Turkish single-byte locale the C library lowers 'I' to a dotless
// 'ı' (0xFD), which must not change what a file or a recipe means.
TEST(AsciiCase, FoldingIgnoresTheProcessLocale) {
    CtypeLocale turkish("tr_TR.ISO-8859-9");
    if (!turkish.active()) GTEST_SKIP() << "the tr_TR.ISO-8859-9 locale is not installed";
    EXPECT_EQ(text::parse_f64("INF").value(), text::parse_f64("inf").value());
    EXPECT_EQ(text::parse_f64("-INFINITY").value(), -text::parse_f64("infinity").value());
    EXPECT_TRUE(text::equals_ignore_ascii_case("CL", "cl"));
    EXPECT_TRUE(text::equals_ignore_ascii_case("TIP3P", "tip3p"));
    // Only A-Z fold: the Latin-1 pair É/é stays apart.
    EXPECT_FALSE(text::equals_ignore_ascii_case("\xc9", "\xe9"));
}
