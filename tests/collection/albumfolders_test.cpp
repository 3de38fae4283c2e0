// The folders of a member's collection: each album's name made safe as a folder entry, and
// albums of one name told apart.
#include "collection/albumfolders.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pv {
namespace {

struct FolderNameCase {
    const char* what;
    Text name; // GBK
    // The expected folder name is UTF-8, while the album name going in is GBK.
    std::string folder;
};

TEST(CollectionFolderNames, SafeFolderName) {
    // 255 bytes is the longest folder name allowed, as the check in the loop requires.
    const std::string a255(255, 'a');
    std::string xiang100;
    for (int i = 0; i < 100; ++i)
        xiang100 += "相";
    // Each of these characters is 3 bytes in UTF-8, so 100 of them make 300 bytes; the cut keeps
    // 85 whole characters (255 bytes), and with one or two ASCII bytes in front only 84 fit (253
    // or 254 bytes).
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
    // A name already taken gets "(1)": the literal "x(1)" then collides and becomes "x(1)(1)", and
    // the fourth "x" gets "(2)". The long name cut to 255 bytes collides with a255, so it is
    // shortened to 252 bytes to leave room for "(1)".
    EXPECT_EQ(albumFolderNames(names),
              (std::vector<std::string>{"x", "x(1)", "x(1)(1)", "x(2)", "a_b", "a_b(1)", "_",
                                        "_(1)", a255, std::string(252, 'a') + "(1)"}));
}

} // namespace
} // namespace pv
