// The folders of a member's collection: each album's name made safe as a folder entry, and
// albums of one name told apart.
#include "collection/albumfolders.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pv {
namespace {

struct FolderNameCase {
    const char* what;
    Text name; // GBK
    std::string folder;
};

TEST(CollectionFolderNames, SafeFolderName) {
    const std::string a255(255, 'a');
    std::string xiang100;
    for (int i = 0; i < 100; ++i)
        xiang100 += "相";
    const Text xiangGbk = utf8ToGbk(xiang100);
    const FolderNameCase cases[] = {
        {"plain", "album", "album"},
        {"GBK to UTF-8", utf8ToGbk("旅行 2024"), "旅行 2024"},
        {"slash", "a/b//c", "a_b__c"},
        {"control bytes", Text("\x01x\x1fy\x7f\t", 6), "_x_y__"},
        {"DEL's neighbours kept", "~ \x20!", "~  !"},
        {"empty", "", "_"},
        {"dot", ".", "_"},
        {"dot dot", "..", "_"},
        {"three dots", "...", "..."},
        {"dot dot slash", "../x", ".._x"},
        {"255 bytes", a255, a255},
        {"256 bytes", a255 + "b", a255},
        {"300 bytes", std::string(300, 'z'), std::string(255, 'z')},
        {"cut at a character: 100 x 3 bytes", xiangGbk, xiang100.substr(0, 255)},
        {"cut at a character: 1 + 100 x 3 bytes", "a" + xiangGbk, "a" + xiang100.substr(0, 252)},
        {"cut at a character: 2 + 100 x 3 bytes", "ab" + xiangGbk, "ab" + xiang100.substr(0, 252)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(safeFolderName(c.name), c.folder) << c.what;
        EXPECT_LE(safeFolderName(c.name).size(), 255u) << c.what;
    }
}

TEST(CollectionFolderNames, SecondOfANameGetsItsCounter) {
    const std::string a255(255, 'a');
    const std::vector<Text> names = {"x",   "x", "x(1)", "x",  "a/b",
                                     "a_b", "",  "..",   a255, a255 + "tail"};
    EXPECT_EQ(albumFolderNames(names),
              (std::vector<std::string>{"x", "x(1)", "x(1)(1)", "x(2)", "a_b", "a_b(1)", "_",
                                        "_(1)", a255, std::string(252, 'a') + "(1)"}));
}

TEST(CollectionFolderNames, CharacterReferencesAreDecoded) {
    const FolderNameCase cases[] = {
        {"&amp;", "Big &amp; Co", "Big & Co"},
        {"&lt; &gt; &quot; &#39;", "&lt;b&gt; &quot;x&quot; it&#39;s", "<b> \"x\" it's"},
        {"numeric, to GBK and on to UTF-8", "&#x65C5;&#34892;", "旅行"},
        {"a decoded / is still _", "a&#47;b&#x2F;c", "a_b_c"},
        {"a decoded control character is still _", "a&#9;b&#x7F;", "a_b_"},
        {"decoded dots are still _", "&#46;&#46;", "_"},
        {"broken, unknown and unrepresentable stay", "&amp &nbsp; &#xZZ; &#0; &#x1F600;",
         "&amp &nbsp; &#xZZ; &#0; &#x1F600;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(albumFolderNames({c.name}), std::vector<std::string>{c.folder}) << c.what;
    // Counters go by the decoded names.
    EXPECT_EQ(albumFolderNames({"a&amp;b", "a&b", "a&#38;b"}),
              (std::vector<std::string>{"a&b", "a&b(1)", "a&b(2)"}));
}

// Folders earlier versions made under the names as listed are used again.
TEST(CollectionFolderNames, AFolderOfTheNameAsListedIsKept) {
    struct Case {
        const char* what;
        std::vector<Text> names;
        std::vector<std::string> existing; // in the member's folder
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"none there", {"Big &amp; Co", "x"}, {}, {"Big & Co", "x"}},
        {"the old one there", {"Big &amp; Co", "x"}, {"Big &amp; Co"}, {"Big &amp; Co", "x"}},
        {"both there: the old one kept",
         {"Big &amp; Co"},
         {"Big &amp; Co", "Big & Co"},
         {"Big &amp; Co"}},
        {"a name without references asks for nothing", {"x"}, {"x"}, {"x"}},
        // Listed "a&b" took "a&b" before; decoded, the first album would take it now.
        {"each keeps its own", {"a&amp;b", "a&b"}, {"a&amp;b", "a&b"}, {"a&amp;b", "a&b"}},
        {"an old name that is another's decoded one",
         {"a&amp;amp;b", "a&amp;b"},
         {"a&amp;amp;b", "a&amp;b"},
         {"a&amp;amp;b", "a&amp;b"}},
        {"a decoded name meeting a kept folder gets a counter",
         {"x&amp;y", "x&amp;amp;y"},
         {"x&amp;y"},
         {"x&amp;y", "x&amp;y(1)"}},
    };
    for (const Case& c : cases) {
        const auto exists = [&c](const std::string& folder) {
            return std::find(c.existing.begin(), c.existing.end(), folder) != c.existing.end();
        };
        EXPECT_EQ(albumFolderNames(c.names, exists), c.folders) << c.what;
    }
}

} // namespace
} // namespace pv
