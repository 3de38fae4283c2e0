/*
 * Checks decodeHtmlReferences against a table of inputs and expected outputs. The five named
 * references and decimal or hexadecimal numeric references are decoded into GBK text. Anything
 * malformed, out of range, not mappable to GBK or lying inside a double-byte character is kept
 * byte for byte as written. Each row also checks that decoding never makes the text longer.
 */
#include "core/htmlreferences.h"

#include <gtest/gtest.h>

namespace pv {
namespace {

// 中 is U+4E2D, D6 D0 in GBK.
const Text zhong = "\xD6\xD0";

// One row of the table: what names the row in failure messages, text is the input and decoded is
// the expected result.
struct ReferenceCase {
    const char* what;
    Text text, decoded;
};

TEST(HtmlReferences, Table) {
    const ReferenceCase cases[] = {
        {"none", "Big Co", "Big Co"},
        {"&amp;", "Big &amp; Co", "Big & Co"},
        {"&lt; and &gt;", "&lt;b&gt;", "<b>"},
        {"&quot;", "&quot;x&quot;", "\"x\""},
        {"&#39;", "it&#39;s", "it's"},
        {"decimal", "&#65;&#0066;", "AB"},
        {"hexadecimal", "&#x41;&#X42;&#x00004a;", "ABJ"},
        {"decimal to GBK", "&#20013;", zhong},
        {"hexadecimal to GBK", "&#x4E2D;&#x4e2d;", zhong + zhong},
        {"&#47; gives /", "a&#47;b", "a/b"},
        {"a control character", "a&#9;b&#x1F;", "a\tb\x1F"},
        {"decoded once", "&amp;amp;", "&amp;"},
        {"a lone &", "a & b &", "a & b &"},
        {"&& before a reference", "&&amp;", "&&"},
        {"unknown name", "&nbsp;&apos;&copy;", "&nbsp;&apos;&copy;"},
        {"names are case-sensitive", "&AMP;&Lt;", "&AMP;&Lt;"},
        {"no ;", "Big &amp Co", "Big &amp Co"},
        {"no ; at the end", "&amp", "&amp"},
        {"no ; after digits", "&#65 x", "&#65 x"},
        {"not a hexadecimal digit", "&#xZZ;", "&#xZZ;"},
        {"not a decimal digit", "&#6A;", "&#6A;"},
        {"no digits", "&#;&#x;", "&#;&#x;"},
        {"space inside", "&am p;", "&am p;"},
        {"zero", "&#0;&#x0;", "&#0;&#x0;"},
        {"a surrogate", "&#xD800;&#57343;", "&#xD800;&#57343;"},
        {"above U+10FFFF", "&#x110000;&#1114112;", "&#x110000;&#1114112;"},
        {"huge numbers", "&#99999999999999999999999;&#xFFFFFFFFFFFFFFFF41;",
         "&#99999999999999999999999;&#xFFFFFFFFFFFFFFFF41;"},
        {"not in GBK: beyond the BMP", "&#x1F600;", "&#x1F600;"},
        {"not in GBK: U+0080", "&#128;", "&#128;"},
        {"after a double-byte character", zhong + "&amp;", zhong + "&"},
        // A lead byte takes the byte after it, "&" included: searches never split one.
        {"inside a double-byte character", "\xD6&amp;", "\xD6&amp;"},
        {"a lone lead byte at the end", "&amp;\xD6", "&\xD6"},
    };
    // The size check holds for every row, whether decoded or kept: a decoded reference is replaced
    // by fewer bytes than it spelled, and an undecoded one stays as it was.
    for (const auto& c : cases) {
        const Text decoded = decodeHtmlReferences(c.text);
        EXPECT_EQ(decoded, c.decoded) << c.what;
        EXPECT_LE(decoded.size(), c.text.size()) << c.what;
    }
}

} // namespace
} // namespace pv
