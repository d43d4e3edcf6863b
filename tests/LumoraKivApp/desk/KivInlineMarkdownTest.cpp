#include "LumoraKivApp/desk/KivInlineMarkdown.hpp"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(KivInlineMarkdownTest, RichTextEscapesEveryRun) {
    struct Case {
        const char *markdown;
        const char *html;
    } cases[] = {
        {"**x**", "<b>x</b>"},
        {"# x", "# x"},
        {"<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
        {"*soon* and `a<b`", "<i>soon</i> and <code>a&lt;b</code>"},
        {"**bold _and italic_**", "<b>bold </b><b><i>and italic</i></b>"},
        {"line one\nline two", "line one<br>line two"},
        {"snake_case_name", "snake_case_name"},
        {"2 * 3 * 4", "2 * 3 * 4"},
        {"**open", "**open"},
        {"[site](https://example.com/?a=1&b=\"2\")",
         "<a href=\"https://example.com/?a=1&amp;b=&quot;2&quot;\">site</a>"},
        {"[mail](mailto:a@example.com)", "<a href=\"mailto:a@example.com\">mail</a>"},
        {"[run](javascript:alert(1))", "run"},
        {"[file](file:///etc/passwd)", "file"},
        {"![chart](https://example.com/x.png)", "chart"},
        {"\\*kept\\*", "*kept*"},
        {"~~moved~~ to Friday", "<s>moved</s> to Friday"},
        {"**~~both~~**", "<b><s>both</s></b>"},
        {"~5 min and ~10 min", "~5 min and ~10 min"},
        {"~~ spaced ~~", "~~ spaced ~~"},
        {"~~open", "~~open"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KivInlineMarkdown::toRichText(c.markdown), c.html) << c.markdown;
}

TEST(KivInlineMarkdownTest, RunsCarryStyleAndLink) {
    using Run = KivInlineMarkdown::Run;
    EXPECT_EQ(KivInlineMarkdown::runs("Call **Jordan** [now](http://x.org)"),
              (std::vector<Run>{{"Call ", false, false, false, ""},
                                {"Jordan", true, false, false, ""},
                                {" ", false, false, false, ""},
                                {"now", false, false, false, "http://x.org"}}));
}

} // namespace
} // namespace lumora
